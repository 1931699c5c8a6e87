/*
 * Wraps the recording file functions as three callables bound to the process environment, turning
 * their results into Json and passing errors on unchanged.
 */
#include "app/recording_commands.h"

#include <utility>

#include "recordings/recording_files.h"

namespace vq {

RecordingCommands make_recording_commands() {
    // The lambdas capture this by reference, so the lookup has to outlive the returned commands.
    const HomeLookup& home = process_environment();
    RecordingCommands commands;
    commands.list = [&home]() -> Result<Json> { return list_recordings(home); };
    commands.save = [&home](const std::string& filename,
                            const std::string& contents) -> Result<Json> {
        auto path = save_recording_csv(filename, contents, home);
        if (!path) return std::unexpected(path.error());
        return Json(*path);
    };
    commands.read = [&home](const std::string& filename) -> Result<Json> {
        auto text = read_recording_csv(filename, home);
        if (!text) return std::unexpected(text.error());
        // The CSV text becomes a single JSON string; it is not split into rows.
        return Json(std::move(*text));
    };
    return commands;
}

}  // namespace vq
