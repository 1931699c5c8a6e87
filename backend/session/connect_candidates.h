#pragma once
// What one connect request tries: ports x protocols x bauds, in that nesting.
// Only USB serial ports get the fallback baud rates.
#include <string>
#include <vector>

#include "transport/adapter_catalog.h"
#include "transport/connection_profile.h"

namespace vq {

struct ConnectCandidates {
    std::vector<std::string> ports;  // at most three
    std::vector<ProtocolDescriptor> protocols;
    std::vector<std::string> bauds;
};

ConnectCandidates build_connect_candidates(const ConnectionProfile& profile);

}  // namespace vq
