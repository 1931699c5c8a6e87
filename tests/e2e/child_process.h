#pragma once
// One of our programs started as a separate process, the way a user starts
// it. Its standard output comes through a pipe so the caller can wait for the
// ready lines; its standard error goes to a private file that failure reports
// can quote. It is only ever stopped by its own process id: SIGTERM first,
// SIGKILL once the grace period is over.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vq::e2e {

using SteadyClock = std::chrono::steady_clock;

struct ExitStatus {
    bool signalled = false;
    int code = 0;  // the exit code, or the signal number when signalled

    bool clean() const { return !signalled && code == 0; }
    std::string describe() const;
};

// Changes to the environment a child starts with: a value sets the
// variable, nothing removes it; everything else is inherited.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ChildProcess {
public:
    // argv[0] is the program's path.
    [[nodiscard]] static Result<ChildProcess> start(const std::vector<std::string>& argv,
                                                    const EnvironmentChanges& changes = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // stops the process if it still runs

    pid_t pid() const { return pid_; }

    // The next line of standard output, without its line end.
    [[nodiscard]] Result<std::string> read_line(SteadyClock::time_point deadline);

    // False once the process has ended (and then it has been reaped).
    bool running();

    // SIGTERM, then SIGKILL when it has not ended within `grace`.
    ExitStatus stop(std::chrono::milliseconds grace);

    // What the process wrote to standard error so far.
    std::string error_output() const;

private:
    ChildProcess() = default;
    void release();

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_output_;
    std::string stderr_path_;
    std::optional<ExitStatus> exit_;
};

}  // namespace vq::e2e
