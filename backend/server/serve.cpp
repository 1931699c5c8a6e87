#include "server/serve.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "recordings/file_access.h"
#include "server/http_server.h"
#include "server/server_backend.h"
#include "server/stop_requests.h"

namespace vq {
namespace {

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
    // One thread waits for a stop request and stops the server, so shutdown
    // runs on ordinary threads.
    install_stop_requests();

    ServerBackend backend(options.vin_service, demo);
    CommandBridge& bridge = backend.bridge();
    auto secret = LaunchSecret::generate();
    if (!secret) {
        std::cerr << "velquist serve: " << secret.error().text << "\n";
        return 1;
    }
    if (!write_token_file(options, *secret)) return 1;
    ApiServer server(bridge, options, backend.clock(), std::move(*secret));

    auto port = server.bind();
    if (!port) {
        std::cerr << "velquist serve: " << port.error().text << "\n";
        return 1;
    }
    std::atomic<bool> run_returned = false;
    std::thread signal_waiter([&server, &bridge, &run_returned] {
        wait_for_stop_request();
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
    // Wake the waiter if the server ended for another reason than a stop request.
    wake_stop_waiter();
    signal_waiter.join();
    return 0;
}

}  // namespace vq
