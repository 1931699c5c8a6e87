#pragma once
// The HTTP API as the page in a plain browser reaches it: one keep-alive
// connection to `velquist serve`, GET and POST on /api/ paths, JSON bodies.
#include <chrono>
#include <memory>
#include <string>

#include "base/json.h"

namespace httplib {
class Client;
}

namespace vq::e2e {

struct ApiReply {
    int status = 0;                 // 0 when no HTTP answer came at all
    std::string transport_error{};  // why no HTTP answer came
    std::string text{};             // the body as received
    Json body{};                    // the body parsed, null when it is no JSON
    std::chrono::milliseconds elapsed{0};

    bool ok() const { return status == 200; }
    // The envelope's members, or "" when absent.
    std::string error() const;
    std::string details() const;
    // One line for failure messages: status, elapsed time and body.
    std::string describe() const;
};

class ApiClient {
public:
    // `timeout` bounds one request; a connect may legitimately take 80 s.
    // Requests carry the launch secret of the server on `port` (server_token).
    explicit ApiClient(int port, std::chrono::seconds timeout = std::chrono::seconds(180));
    ~ApiClient();
    ApiClient(ApiClient&&) noexcept;
    ApiClient& operator=(ApiClient&&) noexcept;

    ApiReply get(const std::string& path);
    ApiReply post(const std::string& path);
    // Closes the keep-alive connection; the next request opens a new one.
    void close();

private:
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace vq::e2e
