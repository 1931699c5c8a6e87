#include "server/http_routes.h"

#include <algorithm>

#include "app/failure_answers.h"
#include "base/panic.h"
#include "base/text.h"
#include "base/url.h"
#include "base/version.h"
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
    app_info_ = to_compact_text(
        Json{{"version", PROGRAM_VERSION}, {"vinService", options_.vin_service.base}});
}

HttpRoutes::~HttpRoutes() = default;

bool HttpRoutes::answer(Exchange& exchange) {
    const std::string path = exchange.head.decoded_path();
    if (path.starts_with("/api/")) return answer_api(exchange, path);
    return answer_page(exchange);
}

bool HttpRoutes::answer_api(const Exchange& exchange, const std::string& path) {
    const bool close = exchange.last || client_closes(exchange.head);
    const Reply reply = [&]() -> Reply {
        try {
            return route_api(exchange, path);
        } catch (...) {
            return Reply(
                fail(FailureKind::panic, "Backend panic in " + path + ": " +
                                             describe_caught_panic(std::current_exception())));
        }
    }();
    const std::string head =
        api_answer_head(reply.status, reply.body.size(), close ? "" : keep_alive_);
    return send(exchange, head, reply.body) && !close;
}

// A large body (a recording) goes out as it is, without a copy in between.
bool HttpRoutes::send(const Exchange& exchange, std::string head, std::string_view body) const {
    const bool whole = body.size() < SEND_AT;
    if (whole) head += body;
    return write_all(exchange.socket, head, options_.write_timeout) &&
           (whole || write_all(exchange.socket, body, options_.write_timeout));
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
    const Json arguments = Json::parse(exchange.body, nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object())
        return {400, error_body("The request body is not a JSON object")};
    return bridge_.answer("save_recording_csv", arguments);
}

// Every page answer forbids type guessing, and every HTML document carries
// the page's policy.
bool HttpRoutes::answer_page(const Exchange& exchange) {
    const bool close = exchange.last || client_closes(exchange.head);
    const PageFile file = page_files_.find(exchange.head.decoded_path());
    const std::string head = page_answer_head(file.status, file.content_type, file.body.size(),
                                              close ? "" : keep_alive_, security_policy_);
    const bool with_body = exchange.head.method != "HEAD";
    return send(exchange, head, with_body ? std::string_view(file.body) : "") && !close;
}

}  // namespace vq
