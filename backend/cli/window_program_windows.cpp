// Windows has no window program yet: its window will be the page in an app
// window of the system's browser, started by velquist.exe itself.
#include "cli/window_program.h"

namespace vq {

std::optional<std::filesystem::path> find_window_program() {
    return std::nullopt;
}

std::string_view why_no_window_program() {
    return "the Windows window is not built yet";
}

void exec_window_program(const std::filesystem::path&, std::span<char*>) {}

}  // namespace vq
