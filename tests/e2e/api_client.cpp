#include "e2e/api_client.h"

#include <httplib.h>
#include <signal.h>

#include <mutex>

#include "e2e/programs.h"

namespace vq::e2e {
namespace {

// A server that dies mid-request must fail the test, not kill it with SIGPIPE.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// `send` runs once, between the two clock readings, so a failed request carries its elapsed time
// too, with status 0 and a null body.
template <class Send>
ApiReply timed(Send&& send) {
    const auto start = std::chrono::steady_clock::now();
    httplib::Result result = send();
    ApiReply reply;
    reply.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (!result) {
        reply.transport_error = httplib::to_string(result.error());
        return reply;
    }
    reply.status = result->status;
    reply.text = result->body;
    // With exceptions off, text that is no JSON parses to a discarded value, which the next line
    // turns into null.
    reply.body = Json::parse(reply.text, nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
    return reply;
}

// A body that is no object, a missing member and a member that is no string all give "".
std::string member(const Json& body, const char* name) {
    if (!body.is_object()) return "";
    const auto found = body.find(name);
    return found != body.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

std::string ApiReply::error() const {
    return member(body, "error");
}
std::string ApiReply::details() const {
    return member(body, "details");
}

std::string ApiReply::describe() const {
    std::string line =
        status == 0 ? "no HTTP answer (" + transport_error + ")" : "HTTP " + std::to_string(status);
    line += " after " + std::to_string(elapsed.count()) + " ms: ";
    // Long bodies are cut: 601 bytes become the first 600 and "...".
    line += text.size() > 600 ? text.substr(0, 600) + "..." : text;
    return line;
}

ApiClient::ApiClient(int port, std::chrono::seconds timeout)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    ignore_broken_pipes();
    client_->set_keep_alive(true);
    client_->set_connection_timeout(std::chrono::seconds(5));
    client_->set_read_timeout(timeout);
    client_->set_write_timeout(std::chrono::seconds(5));
    if (const std::string token = server_token(port); !token.empty())
        client_->set_bearer_token_auth(token);
}

// Defined here because the header only forward-declares httplib::Client, and unique_ptr needs the
// complete type to delete it.
ApiClient::~ApiClient() = default;
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;

ApiReply ApiClient::get(const std::string& path) {
    return timed([&] { return client_->Get(path); });
}

ApiReply ApiClient::post(const std::string& path) {
    // The page posts an empty body; a body length is what the server needs.
    return timed([&] { return client_->Post(path, "", "application/json"); });
}

void ApiClient::close() {
    client_->stop();
}

}  // namespace vq::e2e
