#pragma once
// The desktop window is a program of its own, so that `velquist serve`,
// `--version` and `--help` never load the window's libraries. `velquist`
// finds it beside itself (a build folder) or in the libexec folder beside its
// bin folder (an installed copy) and replaces itself with it.
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace vq {

inline constexpr const char* WINDOW_PROGRAM_NAME = "velquist-window";

// True where the desktop program is the page in a browser's app window,
// served from this process (server/app_window.h), rather than a window program.
bool window_is_app_window();

// Where the window program is for the running `velquist`, if it exists.
std::optional<std::filesystem::path> find_window_program();

// Why a build has no window program, for the message that says so.
std::string_view why_no_window_program();

// Replaces this process with `program`, given `arguments` after its name;
// returns only when that failed, with errno set.
void exec_window_program(const std::filesystem::path& program, std::span<char*> arguments);

}  // namespace vq
