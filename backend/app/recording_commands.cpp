#include "app/recording_commands.h"

namespace vq {

RecordingCommands make_recording_commands() {
    const auto unavailable = [] { return fail("Recordings are not available in this build yet"); };
    return {[=]() -> Result<Json> { return unavailable(); },
            [=](const std::string&, const std::string&) -> Result<Json> { return unavailable(); },
            [=](const std::string&) -> Result<Json> { return unavailable(); }};
}

}  // namespace vq
