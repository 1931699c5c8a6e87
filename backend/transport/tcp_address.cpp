// The target text, read the same way on every system.
#include "base/text.h"
#include "transport/tcp_stream.h"

namespace vq {

Result<HostPort> split_host_port(std::string_view target) {
    std::size_t colon = target.rfind(':');
    if (colon == std::string_view::npos) return fail(FailureKind::device, "invalid socket address");
    std::string_view host = target.substr(0, colon), port = target.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return fail(FailureKind::device,
                    "invalid socket address");  // an IPv6 literal needs its brackets
    auto number = text::parse_u32(port);
    if (!number || *number > 65535) return fail(FailureKind::device, "invalid port value");
    return HostPort{std::string(host), std::to_string(*number)};
}

}  // namespace vq
