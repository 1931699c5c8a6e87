#include "server/http_routes.h"

#include <algorithm>

#include "app/failure_answers.h"
#include "base/panic.h"
#include "base/text.h"
#include "base/url.h"
#include "server/body_json.h"
#include "server/http_answer.h"
#include "server/request_policy.h"

namespace vq {
namespace {

// Answers are sent in pieces of at least this size, most of them whole.
constexpr std::size_t SEND_AT = 64 * 1024;

// "application/json", with parameters or without.
bool is_json_type(std::string_view content_type) {
    const std::string_view media_type = content_type.substr(0, content_type.find(';'));
    return text::iequals(text::trim(media_type), "application/json");
}

std::string error_body(FailureKind kind, std::string_view text) {
    return failure_answer_text(Failure{kind, std::string(text), {}, {}});
}

ApiMethod api_method(const RequestHead& head) {
    return head.method == "POST" ? ApiMethod::post : ApiMethod::get;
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
        body = failure_answer_text(result.error());
    }
};

HttpRoutes::HttpRoutes(CommandBridge& bridge, RouteOptions options)
    : bridge_(bridge),
      options_(std::move(options)),
      page_files_(options_.ui_dir ? std::optional<std::filesystem::path>(*options_.ui_dir)
                                  : std::nullopt),
      security_policy_(page_security_policy(options_.vin_service)) {
    const auto keep_alive = std::chrono::ceil<std::chrono::seconds>(options_.keep_alive);
    const auto keep_alive_seconds = std::max<std::int64_t>(1, keep_alive.count());
    keep_alive_ = "timeout=" + std::to_string(keep_alive_seconds) +
                  ", max=" + std::to_string(options_.max_requests_per_connection);
}

HttpRoutes::~HttpRoutes() = default;

// The request policy decided on the same decoded path whether the request
// is one for the API.
bool HttpRoutes::answer(Exchange& exchange) {
    if (!exchange.head.decoded_path().starts_with("/api/")) return answer_page(exchange);
    return answer_api(exchange, parse_api_request(api_method(exchange.head), exchange.head.target));
}

bool HttpRoutes::answer_api(Exchange& exchange, const ApiRequest& request) {
    const bool close = exchange.last || client_closes(exchange.head);
    Reply reply = [&]() -> Reply {
        try {
            return route_api(exchange, request);
        } catch (...) {
            return Reply(
                fail(FailureKind::panic, "Backend panic in " + request.target + ": " +
                                             describe_caught_panic(std::current_exception())));
        }
    }();
    const std::string head =
        api_answer_head(reply.status, reply.body.size(), close ? "" : keep_alive_);
    return send(exchange, head, std::move(reply.body)) && !close;
}

// A large body (a recording) goes out as it is, without a copy in between;
// what the socket does not take at once the connection loop finishes.
bool HttpRoutes::send(Exchange& exchange, std::string head, std::string body) {
    const bool whole = body.size() < SEND_AT;
    if (whole) head += body;
    return exchange.send(std::move(head)) && (whole || exchange.send(std::move(body)));
}

// The request policy lets only GET and POST reach an /api/ path. The
// recording paths are the browser's form of the recording commands, which
// the window calls by name; every other path goes to the route table.
HttpRoutes::Reply HttpRoutes::route_api(const Exchange& exchange, const ApiRequest& request) {
    const std::string_view path = request.url ? std::string_view(request.url->path) : "";
    if (request.method == ApiMethod::post) {
        if (path == RECORDING_SAVE_PATH) return save_recording(exchange);
        if (request.target == WINDOW_HEARTBEAT_PATH && options_.on_window_heartbeat) {
            options_.on_window_heartbeat();
            return {200, R"({"ok":true})"};
        }
    } else if (path == "/api/recordings") {
        return bridge_.answer("list_recordings", Json::object());
    } else if (path == "/api/recordings/read") {
        return read_recording(request.url->query);
    }
    return bridge_.answer_request(request);
}

HttpRoutes::Reply HttpRoutes::read_recording(std::string_view query) {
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
        return {415, error_body(FailureKind::bad_request,
                                "Send the recording as Content-Type: application/json")};
    auto arguments = parse_body_object(exchange.body);
    if (!arguments) return Reply(std::unexpected(arguments.error()));
    return bridge_.answer("save_recording_csv", *arguments);
}

// Every page answer forbids type guessing, and every HTML document carries
// the page's policy.
bool HttpRoutes::answer_page(Exchange& exchange) {
    const bool close = exchange.last || client_closes(exchange.head);
    PageFile file = page_files_.find(exchange.head.decoded_path());
    const std::string head = page_answer_head(file.status, file.content_type, file.body.size(),
                                              close ? "" : keep_alive_, security_policy_);
    const bool with_body = exchange.head.method != "HEAD";
    return send(exchange, head, with_body ? std::move(file.body) : std::string()) && !close;
}

}  // namespace vq
