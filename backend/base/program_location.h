#pragma once
// Where the running program's executable file is, so that an installed
// program finds the data installed with it wherever it was installed
// (/usr, /usr/local, a user's ~/.local, an unpacked package). One file per
// system: program_location_linux.cpp, program_location_windows.cpp.
#include <filesystem>
#include <optional>

namespace vq {

// The folder that holds the running executable, or nothing when the system
// cannot say.
[[nodiscard]] std::optional<std::filesystem::path> program_folder();

}  // namespace vq
