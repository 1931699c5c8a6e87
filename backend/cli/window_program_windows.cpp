// Windows has no window program: its window is the page in an app window of
// the system's browser, served by velquist.exe itself.
#include "cli/window_program.h"

namespace vq {

bool window_is_app_window() {
    return true;
}

std::optional<std::filesystem::path> find_window_program() {
    return std::nullopt;
}

std::string_view why_no_window_program() {
    return "Windows opens the page in an app window";
}

void exec_window_program(const std::filesystem::path&, std::span<char*>) {}

}  // namespace vq
