#pragma once
// The rules every framed answer keeps, whatever text the adapter sent.
// Shared by the framing target and the CAN-bridge target, whose rebuilt
// lines end in the same framing.
#include <string_view>

#include "adapter/framing.h"

namespace vq::fuzz {

// Frames `answer` and checks the result; aborts on a broken rule.
AdapterResponse frame_and_check(std::string_view command, std::string_view answer,
                                ControlBytes control);

}  // namespace vq::fuzz
