#include "app/http_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/page_assets.h"
#include "app/request_policy.h"
#include "base/text.h"
#include "base/version.h"
#include "session/session_texts.h"

namespace vq {
namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
// Answers are sent in pieces of at least this size, most of them whole.
constexpr std::size_t SEND_AT = 64 * 1024;

// One request that has already arrived in full, for the HTTP library to
// parse; its answer is collected and sent in large pieces.
class RequestStream final : public httplib::Stream {
public:
    RequestStream(const Exchange& exchange, std::chrono::milliseconds write_timeout)
        : exchange_(exchange), write_timeout_(write_timeout) {}

    bool is_readable() const override { return read_ < exchange_.request.size(); }
    bool is_writable() const override { return !failed_; }

    ssize_t read(char* ptr, size_t size) override {
        const std::size_t count = std::min(size, exchange_.request.size() - read_);
        std::memcpy(ptr, exchange_.request.data() + read_, count);
        read_ += count;
        return ssize_t(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (failed_) return -1;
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

std::optional<Json> parse_envelope(const std::string& failure) {
    if (failure.empty() || failure.front() != '{') return std::nullopt;
    Json parsed = Json::parse(failure, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

void send_json(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, JSON_TYPE);
}

void send_result(httplib::Response& response, const Result<Json>& result) {
    if (result)
        send_json(response, 200, to_compact_text(*result));
    else
        send_json(response, http_status_for_failure(result.error()), failure_body(result.error()));
}

void send_recording_result(httplib::Response& response, const Result<Json>& result) {
    if (result) return send_json(response, 200, to_compact_text(*result));
    send_json(response, recording_failure_status(result.error()),
              to_compact_text(Json{{"error", result.error()}}));
}

// "application/json", with parameters or without.
bool is_json_type(std::string_view content_type) {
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
    bool answer(httplib::Stream& stream, bool last, bool& closed) {
        return process_request(stream, last, closed, nullptr);
    }
};

int http_status_for_failure(const std::string& failure) {
    if (failure.starts_with("Invalid API path: ")) return 400;
    if (failure == NO_SESSION_TEXT) return 409;
    if (failure.starts_with("Backend panic in ") || failure.starts_with("Backend task failed: "))
        return 500;
    if (auto parsed = parse_envelope(failure)) {
        const std::string title = parsed->value("error", "");
        if (title == "Not found") return 404;
        if (title == "Vehicle lookup unavailable") return 501;
        return 502;  // the adapter or the vehicle failed
    }
    return 400;  // a request the backend cannot act on (for example a connection profile)
}

std::string failure_body(const std::string& failure) {
    if (parse_envelope(failure)) return failure;
    return to_compact_text(Json{{"error", failure}});
}

// A name that cannot be a readable recording is the client's mistake; the
// folder or the disk failing is the server's.
int recording_failure_status(const std::string& failure) {
    // The bridge's own refusals of missing or mistyped arguments, and
    // "Invalid CSV filename" / "Invalid recording filename".
    if (failure.starts_with("Invalid") || failure.starts_with("invalid ") ||
        failure.starts_with("command `"))
        return 400;
    constexpr std::string_view READ_FAILED = "Could not read recording: ";
    if (!failure.starts_with(READ_FAILED)) return 500;
    const std::string_view cause = std::string_view(failure).substr(READ_FAILED.size());
    const auto is = [cause](int error) { return cause == std::generic_category().message(error); };
    if (is(ENOENT)) return 404;
    if (is(EACCES) || is(EPERM)) return 403;
    if (is(ENAMETOOLONG) || is(EISDIR) || cause == "not a regular file" ||
        cause.find("UTF-8") != std::string_view::npos)
        return 400;
    return 500;
}

HttpRoutes::HttpRoutes(CommandBridge& bridge, RouteOptions options)
    : bridge_(bridge), options_(std::move(options)), router_(std::make_unique<Router>()) {
    install();
}

HttpRoutes::~HttpRoutes() = default;

bool HttpRoutes::answer(Exchange& exchange) {
    RequestStream stream(exchange, options_.write_timeout);
    bool closed = false;
    const bool answered = router_->answer(stream, exchange.last, closed);
    return stream.send() && answered && !closed && !exchange.last;
}

void HttpRoutes::install() {
    Router& router = *router_;
    const auto keep_alive = std::chrono::ceil<std::chrono::seconds>(options_.keep_alive);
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
        send_recording_result(response, bridge_.call("list_recordings", Json::object()));
    });
    router.Get("/api/recordings/read",
               [this](const httplib::Request& request, httplib::Response& response) {
                   const std::string name = request.get_param_value("name");
                   auto result = bridge_.call("read_recording_csv", Json{{"filename", name}});
                   if (result) *result = Json{{"contents", std::move(*result)}};
                   send_recording_result(response, result);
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
        const Json arguments = Json::parse(request.body, nullptr, false);
        if (arguments.is_discarded() || !arguments.is_object())
            return send_json(
                response, 400,
                to_compact_text(Json{{"error", "The request body is not a JSON object"}}));
        send_recording_result(response, bridge_.call("save_recording_csv", arguments));
    });
    router.Get("/api/.*", [this](const httplib::Request& request, httplib::Response& response) {
        send_result(response, bridge_.call("api_get", Json{{"path", request.target}}));
    });
    router.Post("/api/.*", [this](const httplib::Request& request, httplib::Response& response) {
        send_result(response, bridge_.call("api_post", Json{{"path", request.target}}));
    });

    if (options_.ui_dir) {
        router.set_mount_point("/", *options_.ui_dir);
        return;
    }
    router.Get("/.*", [](const httplib::Request& request, httplib::Response& response) {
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
