#pragma once
// What the local server answers: the /api/ paths, and the page's files.
// A request comes here after the connection loop has received it in full
// and admitted it. The /api/ paths are answered here from the head the loop
// has parsed, which keeps a page polling live values cheap; the page's files
// come from PageFiles.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/api_request.h"
#include "app/command_bridge.h"
#include "app/vin_service.h"
#include "server/connection_loop.h"
#include "server/page_files.h"

namespace vq {

struct RouteOptions {
    std::optional<std::string> ui_dir;  // else the page built into the program
    VinService vin_service;
    std::chrono::milliseconds keep_alive{4000};  // announced in Keep-Alive
    std::size_t max_requests_per_connection = 10000;
    std::function<void()> on_window_heartbeat;  // POST WINDOW_HEARTBEAT_PATH, when set
};

// The heartbeat of a page in an app window (see window_watch.h).
inline constexpr std::string_view WINDOW_HEARTBEAT_PATH = "/api/window/heartbeat";

class HttpRoutes {
public:
    HttpRoutes(CommandBridge& bridge, RouteOptions options);
    ~HttpRoutes();

    // Answers the exchange's request on its socket; false when the
    // connection must close afterwards.
    bool answer(Exchange& exchange);

private:
    struct Reply;
    bool answer_page(Exchange& exchange);
    bool answer_api(Exchange& exchange, const ApiRequest& request);
    Reply route_api(const Exchange& exchange, const ApiRequest& request);
    Reply read_recording(std::string_view query);
    Reply save_recording(const Exchange& exchange);
    static bool send(Exchange& exchange, std::string head, std::string body);

    CommandBridge& bridge_;
    RouteOptions options_;
    std::string keep_alive_;  // the Keep-Alive header's value
    PageFiles page_files_;
    std::string security_policy_;  // of every HTML document
};

}  // namespace vq
