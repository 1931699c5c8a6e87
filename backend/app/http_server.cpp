/*
 * Serves the page and the /api/ paths on a loopback address, with the HTTP library doing both the
 * listening and the routing. The constructor installs the handlers, bind() settles address and
 * port, run() blocks while serving and stop() ends it; bind() must succeed before run(). A request
 * first passes the Host and Origin checks, which depend on the port that bind() stored, and then
 * goes to a command on the bridge or to a page file. Failures arrive as text, and helpers work out
 * status and body from that text.
 */
#include "app/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include "base/embedded_file.h"
#include "base/text.h"
#include "base/version.h"
#include "session/session_texts.h"

namespace vq::embedded {
std::span<const EmbeddedFile> ui();
}

namespace vq {
namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

// Tells a failure that is already a JSON object from a plain sentence. The first-character test
// spares plain text a parse; text that starts with a brace but does not parse counts as plain too.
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

std::string content_type_for(std::string_view path) {
    struct Type {
        std::string_view suffix, type;
    };
    static constexpr Type TYPES[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    };
    // The dot in each suffix keeps them apart: neither "app.mjs" nor "data.json" ends in ".js", so
    // the order of the table does not matter. Case does: "A.PNG" gets the default.
    for (const auto& type : TYPES)
        if (path.ends_with(type.suffix)) return std::string(type.type);
    return "application/octet-stream";
}

const EmbeddedFile* find_embedded(std::string_view path) {
    for (const auto& file : embedded::ui())
        if (file.path == path) return &file;
    return nullptr;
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

std::string recording_failure_body(const std::string& failure) {
    return to_compact_text(Json{{"error", failure}});
}

// Reads the cause from the wording, so rewording a message can change the status. The prefix is
// tested first: a text starting with "Invalid" gives 400 even if it also says "No such file".
int recording_failure_status(const std::string& failure) {
    if (failure.starts_with("Invalid")) return 400;
    if (failure.find("No such file") != std::string::npos) return 404;
    return 500;
}

}  // namespace

bool is_loopback_host(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// The cases run from particular to general. "Invalid PID" matches no prefix and is no envelope, so
// it ends at 400; {"error":"Live read failed"} is an envelope with an unlisted title and gives
// 502.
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

// An envelope goes out byte for byte, so its extra fields survive; plain text is wrapped, x
// becoming {"error":"x"}.
std::string failure_body(const std::string& failure) {
    if (parse_envelope(failure)) return failure;
    return to_compact_text(Json{{"error", failure}});
}

ApiServer::ApiServer(CommandBridge& bridge, ServeOptions options)
    : bridge_(bridge), options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
    install_routes();
}

// Joins no thread, so a thread inside run() must have returned before the object is destroyed.
ApiServer::~ApiServer() {
    stop();
}

Result<int> ApiServer::bind() {
    if (!is_loopback_host(options_.host))
        return fail("refusing to listen on " + options_.host + ": only loopback addresses");
    const std::string address = options_.host == "localhost" ? "127.0.0.1" : options_.host;
    if (options_.port == 0) {
        // Port 0 lets the system choose a free port; the number is kept because serving_line() and
        // host_allowed() need it.
        port_ = server_->bind_to_any_port(address);
        if (port_ <= 0) return fail("cannot listen on " + address);
    } else {
        if (!server_->bind_to_port(address, options_.port))
            return fail("cannot listen on " + address + ":" + std::to_string(options_.port));
        port_ = options_.port;
    }
    // Done once listening has succeeded. From here serving_line() prints the numeric address,
    // while host_allowed() still takes "localhost" as well.
    if (options_.host == "localhost") options_.host = address;
    return port_;
}

void ApiServer::run() {
    server_->listen_after_bind();
}

void ApiServer::stop() {
    if (server_) server_->stop();
}

std::string ApiServer::serving_line() const {
    // A colon in a host that carries no port marks an IPv6 literal, which needs brackets before a
    // port can follow: "::1" on port 8080 becomes "[::1]:8080".
    const bool v6 = options_.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.host + "]" : options_.host;
    return "Serving http://" + host + ":" + std::to_string(port_) + "/";
}

bool ApiServer::host_allowed(const std::string& host_header) const {
    const std::string port = ":" + std::to_string(port_);
    const bool v6 = options_.host.find(':') != std::string::npos;
    const std::string own = (v6 ? "[" + options_.host + "]" : options_.host) + port;
    return text::iequals(host_header, own) || text::iequals(host_header, "localhost" + port);
}

bool ApiServer::origin_allowed(const std::string& origin) const {
    if (!text::istarts_with(origin, "http://")) return false;
    // Cuts the seven characters of the scheme. An origin has no path, so what remains has the form
    // of a Host header.
    return host_allowed(origin.substr(7));
}

void ApiServer::install_routes() {
    // Answers are small: without this, Nagle's algorithm and the client's
    // delayed acknowledgement hold every keep-alive reply for tens of ms.
    server_->set_tcp_nodelay(true);
    server_->set_pre_routing_handler([this](const httplib::Request& request,
                                            httplib::Response& response) {
        if (!host_allowed(request.get_header_value("Host"))) {
            send_json(response, 403, to_compact_text(Json{{"error", "Host not allowed"}}));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Checked just when present, since browsers leave Origin out of ordinary same-origin GETs.
        // Handled ends the request before a route runs.
        if (request.has_header("Origin") && !origin_allowed(request.get_header_value("Origin"))) {
            send_json(response, 403,
                      to_compact_text(Json{{"error", "Cross-origin requests are refused"}}));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Runs after a route has set Content-Type, which the test for HTML needs. The policy text is
    // built once, here.
    server_->set_post_routing_handler(
        [policy = page_security_policy(options_.vin_service)](const httplib::Request& request,
                                                              httplib::Response& response) {
            add_security_headers(request, response, policy);
        });

    server_->Get("/api/app-info", [this](const httplib::Request&, httplib::Response& response) {
        send_json(response, 200,
                  to_compact_text(Json{{"version", PROGRAM_VERSION},
                                       {"vinService", options_.vin_service.base}}));
    });
    server_->Get("/api/recordings", [this](const httplib::Request&, httplib::Response& response) {
        auto result = bridge_.call("list_recordings", Json::object());
        if (result) return send_json(response, 200, to_compact_text(*result));
        // Recording failures bypass send_result(): a plain text with "No such file" would get 400
        // there and gets 404 here.
        send_json(response, recording_failure_status(result.error()),
                  recording_failure_body(result.error()));
    });
    server_->Get("/api/recordings/read", [this](const httplib::Request& request,
                                                httplib::Response& response) {
        const std::string name = request.get_param_value("name");
        auto result = bridge_.call("read_recording_csv", Json{{"filename", name}});
        if (result) return send_json(response, 200, to_compact_text(Json{{"contents", *result}}));
        send_json(response, recording_failure_status(result.error()),
                  recording_failure_body(result.error()));
    });
    // Must come after the exact /api/ routes, because the library takes the first pattern that
    // matches.
    server_->Get("/api/.*", [this](const httplib::Request& request, httplib::Response& response) {
        send_result(response, bridge_.call("api_get", Json{{"path", request.target}}));
    });
    server_->Post("/api/.*", [this](const httplib::Request& request, httplib::Response& response) {
        send_result(response, bridge_.call("api_post", Json{{"path", request.target}}));
    });

    // A directory replaces the built-in page entirely: the return skips the handler below.
    if (options_.ui_dir) {
        server_->set_mount_point("/", *options_.ui_dir);
        return;
    }
    server_->Get("/.*", [](const httplib::Request& request, httplib::Response& response) {
        std::string path = request.path == "/" ? "index.html" : request.path.substr(1);
        const EmbeddedFile* file = find_embedded(path);
        if (!file) {
            response.status = 404;
            response.set_content("Not found", "text/plain; charset=utf-8");
            return;
        }
        response.set_content(std::string(file->data), content_type_for(path).c_str());
    });
}

}  // namespace vq
