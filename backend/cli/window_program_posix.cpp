/*
 * Finds the window program as an executable file near the running one and swaps this process for
 * it with execv.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "base/program_location.h"
#include "cli/window_program.h"

namespace vq {

bool window_is_app_window() {
    return false;
}

std::optional<std::filesystem::path> find_window_program() {
    const auto folder = program_folder();
    if (!folder) return std::nullopt;
    for (const auto& candidate : {*folder / WINDOW_PROGRAM_NAME,
                                  *folder / VQ_WINDOW_FOLDER_FROM_PROGRAM / WINDOW_PROGRAM_NAME})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal();
    return std::nullopt;
}

std::string_view why_no_window_program() {
    return "it was built without GTK 3 and WebKitGTK 4.1";
}

void exec_window_program(const std::filesystem::path& program, std::span<char*> arguments) {
    std::vector<char*> argv;
    // execv takes pointers to non-const characters, so the name needs a writable copy that lives
    // until the call.
    std::string name = program.string();
    argv.push_back(name.data());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
}

}  // namespace vq
