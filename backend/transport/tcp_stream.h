#pragma once
// Network adapters over TCP. A "host:port" target ("[::1]:35000" for IPv6
// literals) is resolved by the system resolver and each address is tried in
// the resolver's order with a connect time-out; the first that answers wins.
// The stream reads with a 240 ms time-out, writes with a 3 s time-out and
// sends small writes at once (no-delay). A peer that closed the connection
// reads as data with count 0.
//
// Failures:
//   "Resolve TCP address <target> failed: " + error
//   "TCP connect to <target> failed: " + last connect error, or "no resolved address"
//   "TCP read timeout setup failed: " + error
//   "TCP write timeout setup failed: " + error
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "transport/byte_stream.h"

namespace vq {

struct TcpTimeouts {
    Millis connect{1500};  // per resolved address
    Millis read{240};
    Millis write{3000};
};

struct HostPort {
    std::string host;  // without the brackets of an IPv6 literal
    std::string port;  // decimal, 0 to 65535
};

// Splits at the last colon; a bracketed host keeps its colons.
[[nodiscard]] Result<HostPort> split_host_port(std::string_view target);

[[nodiscard]] Result<std::unique_ptr<ByteStream>> open_tcp_stream(const std::string& target,
                                                                  const TcpTimeouts& timeouts = {},
                                                                  Clock& clock = real_clock());

}  // namespace vq
