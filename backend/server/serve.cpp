#include "server/serve.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "app/backend_handlers.h"
#include "app/command_bridge.h"
#include "app/devices.h"
#include "app/recording_commands.h"
#include "base/clock.h"
#include "recordings/file_access.h"
#include "server/http_server.h"

namespace vq {
namespace {

// Request jobs serialise on the state lock; a few workers keep a queued
// request from waiting on a free thread behind a long connect.
constexpr std::size_t WORKER_THREADS = 4;

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Libraries the program links may start
// threads before main, and those do not inherit our signal mask. A handler
// that only writes to a pipe lets whichever thread takes the signal hand it
// to the waiter, instead of the default action ending the process.
int stop_pipe[2] = {-1, -1};

void forward_stop(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = write(stop_pipe[1], &byte, 1);
}

void install_stop_handler() {
    if (pipe(stop_pipe) != 0) return;
    struct sigaction action = {};
    action.sa_handler = forward_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Returns once a stop was asked for; this thread also takes the signals.
void wait_for_stop(const sigset_t& signals) {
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

// The secret for scripts, in a file only the user can read.
bool write_token_file(const ServeOptions& options, const LaunchSecret& secret) {
    if (!options.token_file) return true;
    auto written = write_private_file(*options.token_file, secret.text() + "\n");
    if (written) return true;
    std::cerr << "velquist serve: cannot write the token to " << *options.token_file << ": "
              << written.error().text << "\n";
    return false;
}

}  // namespace

int run_serve(const ServeOptions& options, bool demo) {
    // Block the termination signals in every thread; one thread waits for them
    // and stops the server, so shutdown runs on ordinary threads.
    install_stop_handler();
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Clock& clock = real_clock();
    auto devices = make_device_provider(clock, demo);
    auto catalog = make_program_catalog(clock);
    WorkerPool pool(WORKER_THREADS);
    NoWindowHost windows;
    CommandBridge bridge(make_shared_state(), make_api_handlers(clock, *devices, *catalog), pool,
                         windows, make_recording_commands());
    auto secret = LaunchSecret::generate();
    if (!secret) {
        std::cerr << "velquist serve: " << secret.error().text << "\n";
        return 1;
    }
    if (!write_token_file(options, *secret)) return 1;
    ApiServer server(bridge, options, clock, std::move(*secret));

    auto port = server.bind();
    if (!port) {
        std::cerr << "velquist serve: " << port.error().text << "\n";
        return 1;
    }
    std::atomic<bool> run_returned = false;
    std::thread signal_waiter([&server, &bridge, &run_returned, signals] {
        wait_for_stop(signals);
        bridge.abandon_connects();
        // A signal can arrive before the server listens, when a stop does
        // nothing yet: ask again until the server has ended.
        while (!run_returned) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::cout << server.serving_line() << std::endl;

    server.run();
    run_returned = true;
    // Wake the waiter if the server ended for another reason than a signal.
    if (stop_pipe[1] >= 0)
        forward_stop(0);
    else
        pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    pool.shutdown();
    return 0;
}

}  // namespace vq
