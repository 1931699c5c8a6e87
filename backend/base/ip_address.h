#pragma once
// Numeric IP addresses as text, read by the system's own parser (one file
// per system).
#include <string>

namespace vq {

// "127.0.0.2", "::1", "0:0::1": true; a name, a mapped or any other address:
// false. The server and the simulator listen on these addresses only.
bool is_loopback_address(const std::string& text);

// "::1", "fe80::1", "2001:db8::8:800:200c:417a": true.
bool is_ipv6_address(const std::string& text);

}  // namespace vq
