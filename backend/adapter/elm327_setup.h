#pragma once
// ELM327 dialogues built on the exchange: the bring-up after a link opens,
// and aiming requests at a functional identifier on 11- or 29-bit CAN. On a
// CAN-bridge link they run unchanged through the bridge emulation.
#include <cstdint>

#include "base/result.h"
#include "transport/adapter_catalog.h"
#include "transport/adapter_link.h"

namespace vq {

// Reset, echo, line feeds and spaces off, the candidate's protocol, headers
// on; the link's protocol label becomes the "AT DP" answer. Answers are not
// judged; only a failing exchange ends the bring-up, with its failure text.
[[nodiscard]] Status initialise_adapter(AdapterLink& link, const ProtocolDescriptor& protocol);

enum class AddressingKind { can11, can29, other };

struct CanAddressing {
    AddressingKind kind = AddressingKind::can11;
    std::uint32_t bitrate = 500000;       // bit/s
    std::uint32_t functional_id = 0x7DF;  // 0x7DF, 0x18DB33F1, ...
};

// Selects protocol 6 or 7 and the request header. On an ELM327 link the
// current header changes only when both exchanges succeed; a CAN bridge takes
// the header with "AT SP" itself, before its BITRATE exchange. Refused before
// anything is sent:
//   "ELM327/PiCAN2 connection is not a DoIP transport"   kind is not CAN
//   "Unsupported regulated OBD CAN bitrate: <bitrate>"    anything but 500000
[[nodiscard]] Status set_can_addressing(AdapterLink& link, const CanAddressing& addressing);

}  // namespace vq
