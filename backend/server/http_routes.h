#pragma once
// What the local server answers: the /api/ paths, and the page's files.
// A request comes here after the connection loop has received it in full
// and admitted it. The /api/ paths are answered here from the head the loop
// has parsed, which keeps a page polling live values cheap; the page's files
// are served by the HTTP library (types, ranges, compression), which never
// reads from a client itself.
#include <chrono>
#include <memory>
#include <string>

#include "app/command_bridge.h"
#include "app/vin_service.h"
#include "server/connection_loop.h"

namespace vq {

struct RouteOptions {
    std::optional<std::string> ui_dir;  // else the page built into the program
    VinService vin_service;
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
    struct Reply;
    void install_page();
    bool answer_page(Exchange& exchange);
    bool answer_api(Exchange& exchange, const std::string& path);
    Reply route_api(const Exchange& exchange, const std::string& path);
    Reply read_recording(const RequestHead& head);
    Reply save_recording(const Exchange& exchange);

    CommandBridge& bridge_;
    RouteOptions options_;
    std::string keep_alive_;  // the Keep-Alive header's value
    std::string app_info_;    // the answer of /api/app-info
    std::unique_ptr<Router> router_;
};

}  // namespace vq
