#pragma once
// Which requests the local server runs at all, decided from the head alone,
// before any body is read and before any handler runs. A web page the user
// visits elsewhere can make the browser send requests here: those are
// recognised by their Host (DNS rebinding), their Origin and their fetch
// metadata, and refused, so no other site can drive the adapter or clear a
// car's trouble codes. Scripts and curl send neither Origin nor fetch
// metadata and are served as before.
#include <cstdint>
#include <optional>
#include <string>

#include "server/request_head.h"

namespace vq {

// A recording is a few megabytes at most; every other request has no body.
inline constexpr std::uint64_t RECORDING_SAVE_BODY_LIMIT = 4 * 1024 * 1024;
inline constexpr std::string_view RECORDING_SAVE_PATH = "/api/recordings/save";

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(const std::string& host);

class RequestPolicy {
public:
    // The server's own loopback address (as given to listen on) and port.
    RequestPolicy(std::string host, int port) : host_(std::move(host)), port_(port) {}

    std::optional<Refusal> check(const RequestHead& head, std::uint64_t body_length) const;

    // "127.0.0.1:4173", "[::1]:4173", and "localhost:4173" are our own.
    bool host_allowed(std::string_view host_header) const;
    bool origin_allowed(std::string_view origin) const;

private:
    std::optional<Refusal> check_method(const RequestHead& head, bool api) const;
    std::optional<Refusal> check_body(const RequestHead& head, std::uint64_t body_length) const;

    std::string host_;
    int port_;
};

}  // namespace vq
