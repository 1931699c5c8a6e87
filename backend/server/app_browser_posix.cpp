#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "server/app_browser.h"

extern char** environ;

namespace vq {

// Elsewhere the desktop program is the embedded window; this opens the
// page for a browser named on the command line, or the desktop's default.
Status open_app_browser(const std::string& url, const std::optional<std::string>& browser) {
    std::string program = browser.value_or("xdg-open");
    std::string argument = browser ? "--app=" + url : url;
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int started =
        ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (started != 0)
        return fail(FailureKind::system, "cannot start " + program + ": " + std::strerror(started));
    return {};
}

}  // namespace vq
