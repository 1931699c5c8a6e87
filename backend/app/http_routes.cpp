/*
 * Turns a request that is already in memory into an answer on its socket, using the HTTP library
 * for parsing and routing but not for network reads. answer() wraps the exchange in a stream; the
 * library reads the request from it and picks a handler, which calls a named command on the bridge
 * or looks up a page file. The output gathers in the stream and is flushed at the end. Handlers
 * are tried in the order they are installed, so exact /api/ paths come before the catch-all
 * patterns.
 */
#include "app/http_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>

#include "app/failure_answers.h"
#include "app/page_assets.h"
#include "app/request_policy.h"
#include "base/text.h"
#include "base/version.h"

namespace vq {
namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
// Answers are sent in pieces of at least this size, most of them whole.
constexpr std::size_t SEND_AT = 64 * 1024;

// One request that has already arrived in full, for the HTTP library to
// parse; its answer is collected and sent in large pieces.
class RequestStream final : public httplib::Stream {
public:
    // Keeps a reference to the exchange, which must outlive the stream. The timeout is handed to
    // each write_all() call, not spread over the whole answer.
    RequestStream(const Exchange& exchange, std::chrono::milliseconds write_timeout)
        : exchange_(exchange), write_timeout_(write_timeout) {}

    bool is_readable() const override { return read_ < exchange_.request.size(); }
    bool is_writable() const override { return !failed_; }

    // Hands out the next part of the request and gives 0 once it is used up, which the library
    // takes as the end of input. A 300-byte request read 200 bytes at a time yields 200, 100, then
    // 0.
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t count = std::min(size, exchange_.request.size() - read_);
        std::memcpy(ptr, exchange_.request.data() + read_, count);
        read_ += count;
        return ssize_t(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (failed_) return -1;
        // The held-back bytes must go first, because they are what the library wrote earlier, such
        // as the status line and headers.
        if (size >= SEND_AT) {
            // A large body goes out as it is, without a copy in between.
            if (!send() || !write_all(exchange_.socket, {ptr, size}, write_timeout_)) {
                failed_ = true;
                return -1;
            }
            return ssize_t(size);
        }
        // Bytes count as written while they still wait here, so answer() has to call send() at the
        // end. With 40 KiB pending, another 30 KiB passes the 64 KiB mark and 70 KiB go out at
        // once.
        pending_.append(ptr, size);
        if (pending_.size() >= SEND_AT && !send()) return -1;
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = exchange_.addresses->remote_ip;
        port = exchange_.addresses->remote_port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = exchange_.addresses->local_ip;
        port = exchange_.addresses->local_port;
    }
    socket_t socket() const override { return exchange_.socket; }

    // Sends what is still held back; false when the client did not take it.
    bool send() {
        // One failed write marks the stream as failed for good. The pending text is dropped either
        // way, so a later call cannot send it twice.
        if (!failed_ && !write_all(exchange_.socket, pending_, write_timeout_)) failed_ = true;
        pending_.clear();
        return !failed_;
    }

private:
    const Exchange& exchange_;
    std::chrono::milliseconds write_timeout_;
    std::size_t read_ = 0;
    std::string pending_;
    bool failed_ = false;
};

void send_json(httplib::Response& response, int status, std::string body) {
    response.status = status;
    response.body = std::move(body);
    response.set_header("Content-Type", JSON_TYPE);
}

void send_result(httplib::Response& response, Result<JsonAnswer> result) {
    if (result)
        send_json(response, 200, std::move(*result).text());
    else
        send_json(response, http_status(result.error().kind), http_failure_body(result.error()));
}

// "application/json", with parameters or without.
bool is_json_type(std::string_view content_type) {
    // Without a ';' find() gives npos and substr() keeps the whole text. "Application/JSON ;
    // charset=utf-8" is cut before the ';', trimmed, and matches without regard to case.
    const std::string_view media_type = content_type.substr(0, content_type.find(';'));
    return text::iequals(text::trim(media_type), "application/json");
}

bool is_api_path(const std::string& path) {
    return path.starts_with("/api/");
}

// Headers every answer carries: no type guessing anywhere, no cached API
// answers (they describe a car at one moment), and the page's policy on
// every HTML document.
void add_security_headers(const httplib::Request& request, httplib::Response& response,
                          const std::string& page_policy) {
    response.set_header("X-Content-Type-Options", "nosniff");
    if (is_api_path(request.path)) response.set_header("Cache-Control", "no-store");
    if (response.get_header_value("Content-Type").starts_with("text/html"))
        response.set_header("Content-Security-Policy", page_policy);
}

}  // namespace

// The library's router, fed one received request at a time.
class HttpRoutes::Router : public httplib::Server {
public:
    // process_request() is protected in the library's server, so it takes a subclass to reach it.
    bool answer(httplib::Stream& stream, bool last, bool& closed) {
        return process_request(stream, last, closed, nullptr);
    }
};

HttpRoutes::HttpRoutes(CommandBridge& bridge, RouteOptions options)
    : bridge_(bridge), options_(std::move(options)), router_(std::make_unique<Router>()) {
    install();
}

// Defined here, where Router is complete, because unique_ptr must see the whole type to delete it.
HttpRoutes::~HttpRoutes() = default;

bool HttpRoutes::answer(Exchange& exchange) {
    RequestStream stream(exchange, options_.write_timeout);
    bool closed = false;
    const bool answered = router_->answer(stream, exchange.last, closed);
    // send() stands first so that the gathered answer goes out even when the request was not
    // processed or the connection is about to close; the other conditions just decide whether it
    // stays open.
    return stream.send() && answered && !closed && !exchange.last;
}

void HttpRoutes::install() {
    Router& router = *router_;
    const auto keep_alive = std::chrono::ceil<std::chrono::seconds>(options_.keep_alive);
    // Rounded up to whole seconds and at least 1: 4000 ms gives 4, 4500 ms gives 5, 0 gives 1.
    router.set_keep_alive_timeout(std::max<time_t>(1, keep_alive.count()));
    router.set_keep_alive_max_count(options_.max_requests_per_connection);
    router.set_post_routing_handler(
        [policy = page_security_policy(options_.vin_service)](const httplib::Request& request,
                                                              httplib::Response& response) {
            add_security_headers(request, response, policy);
        });

    router.Get("/api/app-info", [this](const httplib::Request&, httplib::Response& response) {
        send_json(response, 200,
                  to_compact_text(Json{{"version", PROGRAM_VERSION},
                                       {"vinService", options_.vin_service.base}}));
    });
    router.Get("/api/recordings", [this](const httplib::Request&, httplib::Response& response) {
        send_result(response, bridge_.answer("list_recordings", Json::object()));
    });
    router.Get("/api/recordings/read",
               [this](const httplib::Request& request, httplib::Response& response) {
                   const std::string name = request.get_param_value("name");
                   auto result = bridge_.call("read_recording_csv", Json{{"filename", name}});
                   // Failures and non-string results take the general path, so get_ref() below,
                   // which throws on another type, is sure to find a string.
                   if (!result || !result->is_string()) return send_result(response, result);
                   // Hours of samples: written straight to text, not through a Json copy.
                   const auto& contents = result->get_ref<const std::string&>();
                   std::string body;
                   // Leaves a sixteenth extra for escapes, such as a line break that grows to two
                   // characters, and 16 for the wrapper. More escapes than that merely cost a
                   // reallocation.
                   body.reserve(contents.size() + contents.size() / 16 + 16);
                   body = "{\"contents\":";
                   append_json_string_text(body, contents);
                   body += '}';
                   send_json(response, 200, std::move(body));
               });
    // The browser runtime's save_recording_csv: the body is the command's
    // argument object, the answer what the command answers.
    router.Post(std::string(RECORDING_SAVE_PATH), [this](const httplib::Request& request,
                                                         httplib::Response& response) {
        if (!is_json_type(request.get_header_value("Content-Type")))
            return send_json(response, 415,
                             to_compact_text(Json{{"error",
                                                   "Send the recording as "
                                                   "Content-Type: application/json"}}));
        // With exceptions turned off, bad JSON comes back as a discarded value. Arrays and bare
        // values are turned away too, since the command takes an object.
        const Json arguments = Json::parse(request.body, nullptr, false);
        if (arguments.is_discarded() || !arguments.is_object())
            return send_json(
                response, 400,
                to_compact_text(Json{{"error", "The request body is not a JSON object"}}));
        send_result(response, bridge_.answer("save_recording_csv", arguments));
    });
    router.Get("/api/.*", [this](const httplib::Request& request, httplib::Response& response) {
        // target still carries the query string, which path has lost.
        send_result(response, bridge_.answer("api_get", Json{{"path", request.target}}));
    });
    router.Post("/api/.*", [this](const httplib::Request& request, httplib::Response& response) {
        send_result(response, bridge_.answer("api_post", Json{{"path", request.target}}));
    });

    if (options_.ui_dir) {
        router.set_mount_point("/", *options_.ui_dir);
        return;
    }
    router.Get("/.*", [](const httplib::Request& request, httplib::Response& response) {
        // Assets are looked up without the leading slash: "/" becomes "index.html" and "/app.js"
        // becomes "app.js".
        std::string path = request.path == "/" ? "index.html" : request.path.substr(1);
        const EmbeddedFile* file = find_page_asset(path);
        if (!file) {
            response.status = 404;
            response.set_content("Not found", "text/plain; charset=utf-8");
            return;
        }
        response.set_content(std::string(file->data), page_asset_content_type(path).c_str());
    });
}

}  // namespace vq
