/*
 * Starts a program with posix_spawn, its standard output on a pipe and its standard error in a
 * temporary file, and owns the process id, the pipe's read end and the file until release. Lines
 * are cut from a buffer that poll and read refill. The exit status is stored once the process is
 * reaped, and that stored value decides whether it may still be signalled or waited for. Moving
 * hands all of this over and leaves the source with nothing to release.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace vq::e2e {
namespace {

constexpr auto STOP_POLL_INTERVAL = std::chrono::milliseconds(5);

std::string errno_text(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// WEXITSTATUS means something only for a normal exit, so death by signal is tested first.
ExitStatus exit_status_from(int status) {
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

// Spawn attributes: the child starts with the default signal handling and an
// empty mask, whatever the test process did to its own.
struct SpawnAttributes {
    posix_spawnattr_t attr{};
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        // An ignored signal stays ignored across exec, so a SIGPIPE ignored in the test process
        // would otherwise be ignored in the child as well.
        for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &empty);
        // The two sets above take effect only with these flags.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// The environment of this process with `changes` applied, as "NAME=value" texts.
std::vector<std::string> changed_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool changed = std::ranges::any_of(
            changes, [name](const auto& change) { return change.first == name; });
        if (!changed) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

}  // namespace

std::string ExitStatus::describe() const {
    if (signalled) return std::string("killed by signal ") + strsignal(code);
    return "exit code " + std::to_string(code);
}

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         const EnvironmentChanges& changes) {
    // Close-on-exec everywhere: tests start processes from several threads at
    // once, and a pipe end leaked into a sibling would keep a pipe open.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(FailureKind::system, errno_text("pipe2"));

    std::string stderr_path = "/tmp/vq-e2e-stderr-XXXXXX";
    // mkostemp replaces the X's in place, so from here on the string holds the real path.
    const int stderr_fd = ::mkostemp(stderr_path.data(), O_CLOEXEC);
    if (stderr_fd < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return fail(FailureKind::system, errno_text("mkostemp"));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the target, so the child keeps descriptors 1 and 2 while
    // the originals close on exec.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    SpawnAttributes attributes;

    std::vector<char*> args;
    // These pointers lead into the strings of `argv`, and those in `env` into `environment`, so
    // both must stay alive until posix_spawn returns.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const std::vector<std::string> environment = changed_environment(changes);
    std::vector<char*> env;
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, which is why the failure text
    // is built from `spawned`. It takes args[0] as a path and does not search PATH.
    const int spawned =
        ::posix_spawn(&pid, args[0], &actions, &attributes.attr, args.data(), env.data());
    // The parent must give up its copy of the write end, or read_line would never see the end of
    // output after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    ::close(stderr_fd);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        ::unlink(stderr_path.c_str());
        return fail(FailureKind::system, "cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    ChildProcess child;
    child.pid_ = pid;
    child.stdout_fd_ = pipe_fds[0];
    child.stderr_path_ = std::move(stderr_path);
    return child;
}

// The members' initial values (-1, -1, empty) make the release inside the assignment do nothing
// here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this == &other) return *this;
    // Whatever this object held is stopped and cleaned up before the new process is taken over.
    release();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    pending_output_ = std::move(other.pending_output_);
    stderr_path_ = std::move(other.stderr_path_);
    // A moved-from string has an unspecified value, and a path left behind would let the source's
    // destructor delete the file.
    other.stderr_path_.clear();
    exit_ = std::exchange(other.exit_, std::nullopt);
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

void ChildProcess::release() {
    // The process is stopped before its pipe is closed, so output written while it shuts down does
    // not meet a broken pipe.
    if (pid_ > 0 && !exit_) stop(std::chrono::seconds(5));
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    if (!stderr_path_.empty()) ::unlink(stderr_path_.c_str());
    pid_ = -1;
    stdout_fd_ = -1;
    stderr_path_.clear();
}

Result<std::string> ChildProcess::read_line(SteadyClock::time_point deadline) {
    for (;;) {
        // Buffered text is searched before the deadline is checked, so a line already received is
        // returned even when time is up. From "ready\nport" the caller gets "ready", and "port"
        // waits for the rest of its line.
        if (const auto end = pending_output_.find('\n'); end != std::string::npos) {
            std::string line = pending_output_.substr(0, end);
            pending_output_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return fail(FailureKind::system, "no line on standard output in time");
        pollfd wait{stdout_fd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(FailureKind::system, errno_text("poll"));
        if (ready == 0) continue;
        char buffer[512];
        const ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 is the end of output; an unfinished last line is reported as this failure,
        // not returned.
        if (n <= 0) return fail(FailureKind::system, "standard output closed before a full line");
        pending_output_.append(buffer, std::size_t(n));
    }
}

bool ChildProcess::running() {
    // After reaping, the system may give the process id to another process, so it is not waited
    // for again.
    if (exit_ || pid_ <= 0) return false;
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) exit_ = exit_status_from(status);
    return !exit_;
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
    // An ended process gets no signal, and its stored status is returned. An object without a
    // process, such as one moved from, gives the default status.
    if (!running()) return exit_.value_or(ExitStatus{});
    ::kill(pid_, SIGTERM);
    const auto give_up = SteadyClock::now() + grace;
    while (running() && SteadyClock::now() < give_up)
        std::this_thread::sleep_for(STOP_POLL_INTERVAL);
    // The last running() call in the loop may have reaped the process, so `exit_` decides, not the
    // clock. SIGKILL cannot be caught or ignored, so the wait below can block without a time
    // limit.
    if (!exit_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exit_ = exit_status_from(status);
    }
    return *exit_;
}

std::string ChildProcess::error_output() const {
    // The file is opened anew by its path for each call, so this works while the child is still
    // writing, and until release removes the file.
    std::ifstream file(stderr_path_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace vq::e2e
