/*
 * Serves the page to one browser window and ends when its heartbeat stops or a stop is requested.
 * The calling thread binds the port, opens the browser and then stays in server.run. The watcher
 * thread turns a lost heartbeat into a wake-up of the stop waiter, and the stopper thread answers
 * that or a real stop request by closing the adapter link and stopping the server.
 */
#include "server/app_window.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "server/app_browser.h"
#include "server/http_server.h"
#include "server/server_backend.h"
#include "server/stop_requests.h"
#include "server/window_watch.h"

namespace vq {
namespace {

constexpr std::chrono::milliseconds WATCH_INTERVAL{250};

// The page learns from /api/app-info that it runs in an app window, and
// then sends its heartbeat.
void mark_app_window(ApiHandlers& handlers) {
    Json info = handlers.app_info();
    info["window"] = "app";
    // The handler keeps its own copy of the info, so it answers the values as they were at set-up.
    handlers.app_info = [info] { return info; };
}

// Closes the adapter link as the page's Disconnect does; a connect under way
// gives up first.
void close_adapter_link(CommandBridge& bridge) {
    bridge.abandon_connects();
    auto closed = bridge.answer("api_post", Json{{"path", "/api/session/disconnect"}});
    if (!closed) std::cerr << "velquist: closing the adapter link: " << closed.error().text << "\n";
}

}  // namespace

int run_app_window(const AppWindowOptions& options) {
    install_stop_requests();
    ServerBackend backend(options.vin_service, options.demo, mark_app_window);
    Clock& clock = backend.clock();
    WindowWatch watch(clock.now());

    ServeOptions serve;
    // Port 0 lets the system pick a free port, which bind then returns for the address.
    serve.port = 0;
    serve.vin_service = options.vin_service;
    serve.on_window_heartbeat = [&watch, &clock] { watch.beat(clock.now()); };
    auto secret = LaunchSecret::generate();
    if (!secret) {
        std::cerr << "velquist: " << secret.error().text << "\n";
        return 1;
    }
    // Copied first, because the secret is moved into the server below.
    const std::string secret_text = secret->text();
    ApiServer server(backend.bridge(), serve, clock, std::move(*secret));
    auto port = server.bind();
    if (!port) {
        std::cerr << "velquist: " << port.error().text << "\n";
        return 1;
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(*port) + "/";
    if (auto opened = open_app_browser(address + "?token=" + secret_text, options.browser);
        !opened) {
        std::cerr << "velquist: " << opened.error().text << "\n";
        return 1;
    }
    // The printed address leaves out the token.
    std::cout << "Velquist runs in an app window at " << address << std::endl;

    std::atomic<bool> run_returned = false;
    std::thread watcher([&] {
        while (!run_returned && !watch.gone(clock.now()))
            std::this_thread::sleep_for(WATCH_INTERVAL);
        wake_stop_waiter();
    });
    std::thread stopper([&] {
        wait_for_stop_request();
        close_adapter_link(backend.bridge());
        // Stopping is repeated until run has returned, so a request that comes before run has
        // started still takes effect.
        while (!run_returned) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    server.run();
    run_returned = true;
    // If run returned by itself the stopper is still waiting, and joining it without this wake-up
    // would block.
    wake_stop_waiter();
    stopper.join();
    watcher.join();
    return 0;
}

}  // namespace vq
