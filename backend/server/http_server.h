#pragma once
// The local API server of the browser runtime: serves the page and the same
// /api/ paths over HTTP on a loopback address. The connection loop receives
// every request in full under its limits, the request policy decides from
// the head whether it runs at all, and the routes answer it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/command_bridge.h"
#include "app/vin_service.h"
#include "base/clock.h"
#include "base/result.h"
#include "server/connection_loop.h"
#include "server/http_routes.h"
#include "server/launch_secret.h"
#include "server/request_policy.h"

namespace vq {

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 4173;  // 0 picks a free port
    // Serve the page from this folder instead of the copy built into the program.
    std::optional<std::string> ui_dir{};
    // Named to the page by /api/app-info; disabled unless set.
    VinService vin_service{};
    // A request must arrive in full within this time of its first byte, and
    // a connection that carries no request for this long is closed.
    std::chrono::milliseconds read_timeout{4000};
    // Where `serve` writes the launch secret for scripts (readable by the user only).
    std::optional<std::string> token_file{};
    // An app window's host: called for each POST /api/window/heartbeat of its
    // page. Without it that path is not found.
    std::function<void()> on_window_heartbeat{};
};

class ApiServer {
public:
    // The connections' deadlines are read from `clock`; every /api/ request
    // must carry `secret`.
    ApiServer(CommandBridge& bridge, ServeOptions options, Clock& clock, LaunchSecret secret);
    ~ApiServer();

    // Opens the listening socket; returns the port.
    [[nodiscard]] Result<int> bind();
    // Serves until stop(); call after bind().
    void run();
    void stop();

    // "Serving http://127.0.0.1:4173/?token=<secret>"
    std::string serving_line() const;

private:
    bool answer(Exchange& exchange);

    ServeOptions options_;
    LaunchSecret secret_;
    int port_ = 0;
    std::optional<RequestPolicy> policy_;  // known once the port is
    HttpRoutes routes_;
    ConnectionLoop loop_;
};

}  // namespace vq
