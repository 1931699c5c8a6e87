#include "server/http_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>

#include "app/failure_answers.h"
#include "app/page_assets.h"
#include "base/panic.h"
#include "base/text.h"
#include "base/url.h"
#include "base/version.h"
#include "server/body_json.h"
#include "server/http_answer.h"
#include "server/request_policy.h"

namespace vq {
namespace {

// Answers are sent in pieces of at least this size, most of them whole.
constexpr std::size_t SEND_AT = 64 * 1024;

// One request that has already arrived in full, written out again for the
// HTTP library to parse; its answer is collected and sent in large pieces.
class RequestStream final : public httplib::Stream {
public:
    explicit RequestStream(Exchange& exchange)
        // Expect was answered by the connection loop; the library must not answer it again.
        : exchange_(exchange), request_(exchange.head.serialise("Expect") + exchange.body) {}

    bool is_readable() const override { return read_ < request_.size(); }
    bool is_writable() const override { return !exchange_.broken; }

    ssize_t read(char* ptr, size_t size) override {
        const std::size_t count = std::min(size, request_.size() - read_);
        std::memcpy(ptr, request_.data() + read_, count);
        read_ += count;
        return ssize_t(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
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

    // Hands what is held back to the exchange; false once the client has gone.
    bool send() {
        const bool sent = exchange_.send(std::move(pending_));
        pending_.clear();
        return sent;
    }

private:
    Exchange& exchange_;
    const std::string request_;
    std::size_t read_ = 0;
    std::string pending_;
};

// "application/json", with parameters or without.
bool is_json_type(std::string_view content_type) {
    const std::string_view media_type = content_type.substr(0, content_type.find(';'));
    return text::iequals(text::trim(media_type), "application/json");
}

std::string error_body(std::string_view text) {
    return to_compact_text(Json{{"error", text}});
}

}  // namespace

// What an /api/ path answers: a status and a JSON text.
struct HttpRoutes::Reply {
    int status = 200;
    std::string body;

    Reply(int status_code, std::string text) : status(status_code), body(std::move(text)) {}
    Reply(Result<JsonAnswer> result) {  // NOLINT: every command's answer is a reply
        if (result) {
            body = std::move(*result).text();
            return;
        }
        status = http_status(result.error().kind);
        body = http_failure_body(result.error());
    }
};

// The library's router for the page's files, fed one received request at a time.
class HttpRoutes::Router : public httplib::Server {
public:
    bool answer(httplib::Stream& stream, bool last, bool& closed) {
        return process_request(stream, last, closed, nullptr);
    }
};

HttpRoutes::HttpRoutes(CommandBridge& bridge, RouteOptions options)
    : bridge_(bridge), options_(std::move(options)), router_(std::make_unique<Router>()) {
    const auto keep_alive = std::chrono::ceil<std::chrono::seconds>(options_.keep_alive);
    const auto keep_alive_seconds = std::max<std::int64_t>(1, keep_alive.count());
    keep_alive_ = "timeout=" + std::to_string(keep_alive_seconds) +
                  ", max=" + std::to_string(options_.max_requests_per_connection);
    app_info_ = to_compact_text(
        Json{{"version", PROGRAM_VERSION}, {"vinService", options_.vin_service.base}});
    router_->set_keep_alive_timeout(keep_alive_seconds);
    router_->set_keep_alive_max_count(options_.max_requests_per_connection);
    install_page();
}

HttpRoutes::~HttpRoutes() = default;

bool HttpRoutes::answer(Exchange& exchange) {
    const std::string path = exchange.head.decoded_path();
    if (path.starts_with("/api/")) return answer_api(exchange, path);
    return answer_page(exchange);
}

bool HttpRoutes::answer_api(Exchange& exchange, const std::string& path) {
    const bool close = exchange.last || client_closes(exchange.head);
    Reply reply = [&]() -> Reply {
        try {
            return route_api(exchange, path);
        } catch (...) {
            return Reply(
                fail(FailureKind::panic, "Backend panic in " + path + ": " +
                                             describe_caught_panic(std::current_exception())));
        }
    }();
    std::string answer = api_answer_head(reply.status, reply.body.size(), close ? "" : keep_alive_);
    // A large body (a recording) goes out as it is, without a copy in between.
    const bool whole = reply.body.size() < SEND_AT;
    if (whole) answer += reply.body;
    const bool sent =
        exchange.send(std::move(answer)) && (whole || exchange.send(std::move(reply.body)));
    return sent && !close;
}

// The request policy lets only GET and POST reach an /api/ path.
HttpRoutes::Reply HttpRoutes::route_api(const Exchange& exchange, const std::string& path) {
    const RequestHead& head = exchange.head;
    if (head.method == "POST") {
        if (path == RECORDING_SAVE_PATH) return save_recording(exchange);
        return bridge_.answer("api_post", Json{{"path", head.target}});
    }
    if (path == "/api/app-info") return {200, app_info_};
    if (path == "/api/recordings") return bridge_.answer("list_recordings", Json::object());
    if (path == "/api/recordings/read") return read_recording(head);
    return bridge_.answer("api_get", Json{{"path", head.target}});
}

HttpRoutes::Reply HttpRoutes::read_recording(const RequestHead& head) {
    const std::size_t question = head.target.find('?');
    const std::string_view query =
        question == std::string::npos ? "" : std::string_view(head.target).substr(question + 1);
    const QueryPairs pairs = parse_form_urlencoded(query);
    const std::string* name = first_query_value(pairs, "name");
    auto result = bridge_.call("read_recording_csv", Json{{"filename", name ? *name : ""}});
    if (!result || !result->is_string()) return Reply(std::move(result));
    // Hours of samples: written straight to text, not through a Json copy.
    const auto& contents = result->get_ref<const std::string&>();
    std::string body;
    body.reserve(contents.size() + contents.size() / 16 + 16);
    body = "{\"contents\":";
    append_json_string_text(body, contents);
    body += '}';
    return {200, std::move(body)};
}

// The browser runtime's save_recording_csv: the body is the command's
// argument object, the answer what the command answers.
HttpRoutes::Reply HttpRoutes::save_recording(const Exchange& exchange) {
    if (!is_json_type(exchange.head.field("Content-Type").value_or("")))
        return {415, error_body("Send the recording as Content-Type: application/json")};
    auto arguments = parse_body_object(exchange.body);
    if (!arguments) return {400, error_body(arguments.error().text)};
    return bridge_.answer("save_recording_csv", *arguments);
}

bool HttpRoutes::answer_page(Exchange& exchange) {
    RequestStream stream(exchange);
    bool closed = false;
    const bool answered = router_->answer(stream, exchange.last, closed);
    return stream.send() && answered && !closed && !exchange.last;
}

// Every page answer forbids type guessing, and every HTML document carries
// the page's policy.
void HttpRoutes::install_page() {
    Router& router = *router_;
    router.set_post_routing_handler([policy = page_security_policy(options_.vin_service)](
                                        const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Content-Type-Options", "nosniff");
        if (response.get_header_value("Content-Type").starts_with("text/html"))
            response.set_header("Content-Security-Policy", policy);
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
