#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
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
    // The browser (or xdg-open, which hands over and ends at once) is
    // waited for beside the server, so that its end leaves no zombie behind.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace vq
