/*
 * Notes whether the slot holds a session before reset() empties it, since has_value() is false
 * afterwards.
 */
#include "session/disconnect.h"

#include "base/log.h"

namespace vq {

bool disconnect_session(std::optional<VehicleSession>& slot) {
    const bool had_session = slot.has_value();
    slot.reset();
    log::line("session",
              std::string("disconnected had_session=") + (had_session ? "true" : "false"));
    return had_session;
}

}  // namespace vq
