#pragma once
// What the local server answers: the page's files and the /api/ paths. The
// HTTP library routes one request at a time here, after the connection loop
// has received it in full and admitted it; it never reads from a client
// itself.
#include <chrono>
#include <memory>
#include <string>

#include "app/command_bridge.h"
#include "app/connection_loop.h"
#include "app/vin_service.h"

namespace vq {

struct RouteOptions {
    std::optional<std::string> ui_dir;  // else the page built into the program
    VinService vin_service;
    std::chrono::milliseconds write_timeout{5000};
    std::chrono::milliseconds keep_alive{4000};  // announced in Keep-Alive
    std::size_t max_requests_per_connection = 10000;
};

class HttpRoutes {
public:
    HttpRoutes(CommandBridge& bridge, RouteOptions options);
    ~HttpRoutes();

    // Answers the exchange's request on its socket; false when the
    // connection must close afterwards.
    bool answer(Exchange& exchange);

private:
    class Router;
    void install();

    CommandBridge& bridge_;
    RouteOptions options_;
    std::unique_ptr<Router> router_;
};

}  // namespace vq
