/*
 * Joins the connection loop, the request policy and the routes into one server. The loop calls
 * back into this class twice: with a request's head for the policy's verdict, and with an exchange
 * to answer. Call bind() before run(), because the policy is created only once the port is known.
 */
#include "server/http_server.h"

#include "server/http_answer.h"

namespace vq {
namespace {

ConnectionSettings connection_settings(const ServeOptions& options) {
    ConnectionSettings settings;
    settings.read_timeout = options.read_timeout;
    return settings;
}

RouteOptions route_options(const ServeOptions& options, const ConnectionSettings& settings) {
    RouteOptions routes;
    routes.ui_dir = options.ui_dir;
    routes.vin_service = options.vin_service;
    // The page is told the same idle time the loop enforces.
    routes.keep_alive = settings.read_timeout;
    routes.max_requests_per_connection = settings.max_requests_per_connection;
    routes.on_window_heartbeat = options.on_window_heartbeat;
    return routes;
}

}  // namespace

ApiServer::ApiServer(CommandBridge& bridge, ServeOptions options, Clock& clock,
                     LaunchSecret secret)
    : options_(std::move(options)),
      secret_(std::move(secret)),
      routes_(bridge, route_options(options_, connection_settings(options_))),
      loop_(
          connection_settings(options_), clock,
          [this](const RequestHead& head, std::uint64_t body_length) {
              // policy_ is empty until bind() succeeds; the lambda reads it at call time, not at
              // construction.
              return policy_->check(head, body_length);
          },
          [this](Exchange& exchange) { return answer(exchange); }) {}

ApiServer::~ApiServer() {
    stop();
}

Result<int> ApiServer::bind() {
    if (!is_loopback_host(options_.host))
        return fail(FailureKind::bad_request,
                    "refusing to listen on " + options_.host + ": only loopback addresses");
    // The policy and the printed address then both use the numeric host.
    if (options_.host == "localhost") options_.host = "127.0.0.1";
    auto port = loop_.listen(options_.host, options_.port);
    if (!port) return std::unexpected(port.error());
    // With a requested port of 0, only this value is the real port.
    port_ = *port;
    policy_.emplace(options_.host, port_, secret_);
    return port_;
}

// The page loaded from the address `serve` printed: the secret becomes the
// page's cookie, and the address shown loses it.
bool ApiServer::answer(Exchange& exchange) {
    if (auto redirect = secret_page_load_answer(exchange.head, secret_, port_)) {
        return exchange.send(std::move(*redirect)) && !exchange.last &&
               !client_closes(exchange.head);
    }
    return routes_.answer(exchange);
}

void ApiServer::run() {
    loop_.run();
}

void ApiServer::stop() {
    loop_.stop();
}

std::string ApiServer::serving_line() const {
    // A colon marks an IPv6 host, which a URL needs in brackets: "::1" becomes "[::1]", keeping it
    // apart from the port.
    const bool v6 = options_.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.host + "]" : options_.host;
    return "Serving http://" + host + ":" + std::to_string(port_) + "/?" +
           std::string(SECRET_PARAMETER) + "=" + secret_.text();
}

}  // namespace vq
