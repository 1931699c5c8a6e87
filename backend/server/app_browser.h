#pragma once
// Opening the page in an app window of a browser the program does not own.
// One file per system: app_browser_windows.cpp (Edge, else the default
// browser) and app_browser_posix.cpp.
#include <optional>
#include <string>

#include "base/result.h"

namespace vq {

// Starts `browser` (a program named on the command line) with "--app=URL";
// without one, the system's choice: Edge's app window on Windows, falling
// back to the default browser. Returns once the program has started.
[[nodiscard]] Status open_app_browser(const std::string& url,
                                      const std::optional<std::string>& browser);

}  // namespace vq
