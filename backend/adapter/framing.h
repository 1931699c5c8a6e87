#pragma once
// Turns the text of one adapter answer into kept lines and per-ECU frames.
// Both adapter kinds end here: the ELM327 passes its text up to the prompt,
// the CAN bridge passes lines it rebuilt from its RX frames. Nothing is
// reassembled: every line stays one frame, so a multi-frame answer keeps its
// ISO 15765-2 control bytes for the services to sort out.
//
// Three kinds of line carry an answer (headers on, as the set-up asks):
// - ISO 15765-4 (CAN): the identifier, the ISO 15765-2 control byte and the
//   data, padding included ("7E8 06 41 00 BE 3F A8 13 00", "18DAF110...").
//   A single frame's length byte goes and so does the padding after it.
// - ISO 9141-2, ISO 14230-4 (KWP) and SAE J1850 (PWM, VPW): three header
//   bytes (priority or format byte, target, source), the data and one check
//   byte ("48 6B 10 41 0C 1A F8 xx"). The ECU address is the source byte
//   ("10"); the check byte is verified (the 8-bit sum on the K-line, the
//   J1850 CRC-8) and a line that fails it is no answer at all.
// - Headers off: the data alone; no ECU can be named.
// Text that frames as none of these (adapter words, "NO DATA") contributes
// nothing to the bytes: its hexadecimal letters are not data. A line the
// adapter marked as corrupt ("7E8 06 41 00 BE <RX ERROR", "<DATA ERROR")
// is never a frame, whatever its bytes.
//
// Transient faults (AdapterResponse::transient_fault): CAN ERROR, BUS ERROR,
// BUS BUSY, BUFFER FULL, DATA ERROR, <DATA ERROR, <RX ERROR, FB ERROR,
// STOPPED. NO DATA is none: it is what a silent bus looks like.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

enum class FrameKind {
    headerless,  // headers off: the answer cannot be put under an ECU
    can,         // ISO 15765-4: an 11-bit or 29-bit identifier
    non_can,     // ISO 9141-2, ISO 14230-4, SAE J1850: the source byte names the ECU
};

struct EcuFrame {
    std::vector<std::uint8_t> payload;
    // The ECU's address as printed: "7E8" on 11-bit CAN, "18DAF110" on
    // 29-bit CAN, the source byte "10" on the other buses; absent when the
    // line showed none (headers off).
    std::optional<std::string> header;

    FrameKind kind() const;

    bool operator==(const EcuFrame&) const = default;
};

// The kind of line an ECU address comes from: only the other buses' lines
// give two digits (their source byte); every other header is a CAN identifier.
FrameKind address_kind(std::string_view address);

// When an ELM327 answer came, counted from the end of the request's write:
// its first byte, and its prompt. An adapter that returns when the expected
// answers are in shows both close together; one that listens out its whole
// time-out shows the prompt that much later.
struct AnswerTiming {
    std::chrono::milliseconds first_byte{0};
    std::chrono::milliseconds prompt{0};

    bool operator==(const AnswerTiming&) const = default;
};

struct AdapterResponse {
    std::string raw;                 // the kept lines joined with one blank
    std::vector<std::string> lines;  // trimmed, without echo, prompt and SEARCHING notices
    // Every frame's payload, in line order.
    std::vector<std::uint8_t> bytes;
    std::vector<EcuFrame> frames;  // one per framed line, in line order
    // A line said the bus, the adapter's buffer or a received frame failed,
    // or the adapter stopped: what came may be part of the answer only, and
    // asking again may bring all of it.
    bool transient_fault = false;
    AnswerTiming timing;  // ELM327 answers only

    bool operator==(const AdapterResponse&) const = default;
};

// Whether an ISO 15765-2 single-frame length byte may still lead the data of
// a line (an ELM327 prints it with headers on), or every control byte has
// been taken off already (the CAN bridge's rebuilt lines). In the second case
// a data byte that merely looks like a length must stay: a consecutive frame
// "04 56 ..." (the code P0456) would otherwise lose its first byte.
enum class ControlBytes { may_lead, removed };

// Whether a kept line is one of the transient fault words or carries a
// corrupt mark.
bool is_transient_fault_line(std::string_view line);

// Never fails: adapter words such as "NO DATA" or "?" stay in `lines` for the
// caller to judge. `command` only serves to recognise the adapter's echo.
AdapterResponse frame_response(std::string_view command, std::string_view answer,
                               ControlBytes control = ControlBytes::may_lead);

}  // namespace vq
