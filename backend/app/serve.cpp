#include "app/serve.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "app/backend_handlers.h"
#include "app/command_bridge.h"
#include "app/devices.h"
#include "app/http_server.h"
#include "app/recording_commands.h"
#include "base/clock.h"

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

}  // namespace

int run_serve(const CliRequest& request) {
    // Block the termination signals in every thread; one thread waits for them
    // and stops the server, so shutdown runs on ordinary threads.
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Clock& clock = real_clock();
    auto devices = make_device_provider(clock, request.demo);
    WorkerPool pool(WORKER_THREADS);
    NoWindowHost windows;
    CommandBridge bridge(make_shared_state(), make_api_handlers(clock, *devices), pool, windows,
                         make_recording_commands());
    ApiServer server(bridge, request.serve);

    auto port = server.bind();
    if (!port) {
        std::cerr << "velquist serve: " << port.error() << "\n";
        return 1;
    }
    std::atomic<bool> run_returned = false;
    std::thread signal_waiter([&server, &run_returned, signals] {
        int received = 0;
        sigwait(&signals, &received);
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
    pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    pool.shutdown();
    return 0;
}

}  // namespace vq
