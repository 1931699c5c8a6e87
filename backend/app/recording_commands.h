/*
 * Supplies the list, save and read callables for recordings as one set.
 */
#pragma once
#include "app/command_bridge.h"

namespace vq {

RecordingCommands make_recording_commands();

}  // namespace vq
