// SIGINT and SIGTERM are blocked in every thread; one thread waits for them.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "server/stop_requests.h"

namespace vq {
namespace {

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Libraries the program links may start threads before main, and those do
// not inherit our signal mask. A handler that only writes to a pipe lets
// whichever thread takes the signal hand it to the waiter, instead of the
// default action ending the process.
int stop_pipe[2] = {-1, -1};

void forward_stop(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = write(stop_pipe[1], &byte, 1);
}

}  // namespace

void install_stop_requests() {
    if (pipe(stop_pipe) == 0) {
        struct sigaction action = {};
        action.sa_handler = forward_stop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void wait_for_stop_request() {
    const sigset_t signals = termination_signals();
    if (stop_pipe[0] < 0) {
        int received = 0;
        sigwait(&signals, &received);
        return;
    }
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    char byte = 0;
    while (read(stop_pipe[0], &byte, 1) != 1) {
    }
}

void wake_stop_waiter() {
    if (stop_pipe[1] >= 0)
        forward_stop(0);
    else
        kill(getpid(), SIGTERM);  // every thread blocks it: the waiter's sigwait takes it
}

}  // namespace vq
