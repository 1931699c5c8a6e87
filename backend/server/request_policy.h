#pragma once
// Which requests the local server runs at all, decided from the head alone,
// before any body is read and before any handler runs. A web page the user
// visits elsewhere can make the browser send requests here: those are
// recognised by their Host (DNS rebinding), their Origin and their fetch
// metadata, and refused, so no other site can drive the adapter or clear a
// car's trouble codes. Every /api/ request must also carry the launch
// secret (launch_secret.h), so no other program or user on this machine can
// either; scripts and curl send it as a bearer token.
#include <cstdint>
#include <optional>
#include <string>

#include "server/launch_secret.h"
#include "server/request_head.h"

namespace vq {

// A recording is a few megabytes at most; every other request has no body.
inline constexpr std::uint64_t RECORDING_SAVE_BODY_LIMIT = 4 * 1024 * 1024;
inline constexpr std::string_view RECORDING_SAVE_PATH = "/api/recordings/save";

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(const std::string& host);

class RequestPolicy {
public:
    // The server's own loopback address (as given to listen on) and port;
    // `secret` outlives the policy.
    RequestPolicy(std::string host, int port, const LaunchSecret& secret)
        : host_(std::move(host)), port_(port), secret_(&secret) {}

    std::optional<Refusal> check(const RequestHead& head, std::uint64_t body_length) const;

    // "127.0.0.1:4173", "[::1]:4173", and "localhost:4173" are our own.
    bool host_allowed(std::string_view host_header) const;
    bool origin_allowed(std::string_view origin) const;

private:
    std::optional<Refusal> check_method(const RequestHead& head, bool api) const;
    std::optional<Refusal> check_body(const RequestHead& head, std::uint64_t body_length) const;

    std::string host_;
    int port_;
    const LaunchSecret* secret_;
};

}  // namespace vq
