#pragma once
// Turns the text of one adapter answer into kept lines and per-ECU frames.
// Both adapter kinds end here: the ELM327 passes its text up to the prompt,
// the CAN bridge passes lines it rebuilt from its RX frames. Nothing is
// reassembled: every line stays one frame, so a multi-frame answer keeps its
// ISO 15765-2 control bytes for the services to sort out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct EcuFrame {
    std::vector<std::uint8_t> payload;
    // The ECU's identifier as printed: "7E8" on 11-bit CAN, "18DAF110" on
    // 29-bit CAN; absent when the line showed none (headers off).
    std::optional<std::string> header;

    bool operator==(const EcuFrame&) const = default;
};

struct AdapterResponse {
    std::string raw;                 // the kept lines joined with one blank
    std::vector<std::string> lines;  // trimmed, without echo, prompt and SEARCHING notices
    // Every frame's payload and every other line's hexadecimal digit pairs,
    // in line order.
    std::vector<std::uint8_t> bytes;
    std::vector<EcuFrame> frames;  // one per framed line, in line order

    bool operator==(const AdapterResponse&) const = default;
};

// Whether an ISO 15765-2 single-frame length byte may still lead the data of
// a line (an ELM327 prints it with headers on), or every control byte has
// been taken off already (the CAN bridge's rebuilt lines). In the second case
// a data byte that merely looks like a length must stay: a consecutive frame
// "04 56 ..." (the code P0456) would otherwise lose its first byte.
enum class ControlBytes { may_lead, removed };

// Never fails: adapter words such as "NO DATA" or "?" stay in `lines` for the
// caller to judge. `command` only serves to recognise the adapter's echo.
AdapterResponse frame_response(std::string_view command, std::string_view answer,
                               ControlBytes control = ControlBytes::may_lead);

}  // namespace vq
