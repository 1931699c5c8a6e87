// Windows has no window program of its own: see app_window_windows.cpp.
#include "cli/window_program.h"

namespace vq {

std::optional<std::filesystem::path> find_window_program() {
    return std::nullopt;
}

void exec_window_program(const std::filesystem::path&, std::span<char*>) {}

}  // namespace vq
