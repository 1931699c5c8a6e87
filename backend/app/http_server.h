#pragma once
// The local API server of the browser runtime: serves the page and the same
// /api/ paths over HTTP on a loopback address. It answers only requests whose
// Host names its own address and port (no DNS rebinding), refuses
// cross-origin requests, and sends no CORS headers: a web page elsewhere must
// never be able to drive the adapter or clear a car's trouble codes.
#include <memory>
#include <optional>
#include <string>

#include "app/command_bridge.h"
#include "app/vin_service.h"
#include "base/result.h"

namespace httplib {
class Server;
}

namespace vq {

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 4173;  // 0 picks a free port
    // Serve the page from this folder instead of the copy built into the program.
    std::optional<std::string> ui_dir;
    // Named to the page by /api/app-info; disabled unless set.
    VinService vin_service{};
};

class ApiServer {
public:
    ApiServer(CommandBridge& bridge, ServeOptions options);
    ~ApiServer();

    // Binds the listening socket; returns the port.
    [[nodiscard]] Result<int> bind();
    // Serves until stop(); call after bind().
    void run();
    void stop();

    // "Serving http://127.0.0.1:4173/"
    std::string serving_line() const;

private:
    void install_routes();
    bool host_allowed(const std::string& host_header) const;
    bool origin_allowed(const std::string& origin) const;

    CommandBridge& bridge_;
    ServeOptions options_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(const std::string& host);

// HTTP status for a failed api_get/api_post, from its failure text.
int http_status_for_failure(const std::string& failure);

// The body of a failed request: the failure text itself when it is a JSON
// envelope, else {"error": text}, so the page can always show a message.
std::string failure_body(const std::string& failure);

}  // namespace vq
