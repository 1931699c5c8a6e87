/*
 * Finds the running executable's folder by reading the link /proc/self/exe; an unreadable link or
 * non-absolute target gives nothing.
 */
#include "base/program_location.h"

#include <system_error>

namespace vq {

std::optional<std::filesystem::path> program_folder() {
    std::error_code error;
    auto file = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !file.is_absolute()) return std::nullopt;
    return file.parent_path();
}

}  // namespace vq
