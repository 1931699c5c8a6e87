#include "adapter/can_bridge.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>

#include "adapter/j1979.h"
#include "adapter/link_io.h"
#include "adapter/uds_answer.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"

namespace vq {
namespace {

constexpr int ATTEMPTS = 3;
constexpr Millis PAUSE_BETWEEN_ATTEMPTS{100};
constexpr Millis SHORT_DRAIN_TIMEOUT{3};
constexpr Millis RESPONSE_DRAIN_TIMEOUT{12};
constexpr Millis ACKNOWLEDGEMENT_LIMIT{1200};
// A CAN ECU answers within 50 ms (P2 on ISO 15765-4), so one read time-out
// covers the ECU and the way through the bridge; waiting out the caller's
// time-out on silence would only spend the connect budget on addressings
// that nobody answers.
constexpr Millis ANSWER_WINDOW = LINK_READ_TIMEOUT;
constexpr std::size_t DRAIN_CHUNK = 512;
constexpr std::size_t READ_CHUNK = 512;
constexpr std::size_t ACKNOWLEDGEMENT_CHUNK = 256;

// A classic CAN frame written as hex digits.
constexpr std::size_t CAN_FRAME_DIGITS = 2 * iso15765::CAN_FRAME_BYTES;
constexpr Millis SELECT_TIMEOUT{2000};

struct BridgeProtocol {
    std::string_view digit;  // the catalog's protocol digit; the first row serves every other
    CanBus bus;
    std::string_view label;
};

constexpr std::array<BridgeProtocol, 4> BRIDGE_PROTOCOLS{{
    {"", {CanIdWidth::bits11, 500000}, "PiCAN2 SocketCAN 11/500"},
    {"7", {CanIdWidth::bits29, 500000}, "PiCAN2 SocketCAN 29/500"},
    {"8", {CanIdWidth::bits11, 250000}, "PiCAN2 SocketCAN 11/250"},
    {"9", {CanIdWidth::bits29, 250000}, "PiCAN2 SocketCAN 29/250"},
}};

const BridgeProtocol& bridge_protocol_for(std::string_view digit) {
    for (const auto& row : BRIDGE_PROTOCOLS)
        if (!row.digit.empty() && row.digit == digit) return row;
    return BRIDGE_PROTOCOLS[0];
}

const BridgeProtocol& bridge_protocol_for(const CanBus& bus) {
    for (const auto& row : BRIDGE_PROTOCOLS)
        if (row.bus.width == bus.width && row.bus.bitrate == bus.bitrate) return row;
    return BRIDGE_PROTOCOLS[0];
}

template <class Predicate>
bool any_line(std::string_view received, Predicate matches) {
    for (auto line : text::split(received, '\n'))
        if (matches(text::trim(line))) return true;
    return false;
}

bool is_acknowledgement(std::string_view line) {
    return text::iequals(line, "OK");
}
bool is_rx_line(std::string_view line) {
    return text::istarts_with(line, "RX ");
}

bool is_trouble_code_request(const ObdRequest& request) {
    return request.bytes.size() == 1 &&
           (request.bytes[0] == j1979::CONFIRMED_DTCS || request.bytes[0] == j1979::PENDING_DTCS ||
            request.bytes[0] == j1979::PERMANENT_DTCS);
}

// The raw text as the log and the failure texts show it: one line.
std::string escape_raw(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c == '\r')
            out.append("\\r");
        else if (c == '\n')
            out.append(" | ");
        else
            out.push_back(c);
    }
    return out;
}

// The last attempt's failure, with why no further attempt was made.
Failure after_attempts(Failure last, std::string_view why) {
    last.text.append(why);
    return last;
}

Status select_protocol(AdapterLink& link, const BridgeProtocol& row, Millis timeout) {
    link.header = CanId::functional(row.bus.width);
    link.protocol_label = row.label;
    drain(link, DRAIN_CHUNK);
    std::string line = "BITRATE " + std::to_string(row.bus.bitrate) + "\n";
    if (auto written = write_all(link, line); !written)
        return fail(written.error().prefixed("PiCAN2 bitrate command failed: "));
    note_traffic(link, TrafficDirection::sent, line);
    MonoTime deadline = wait_end(link, std::min(timeout, ACKNOWLEDGEMENT_LIMIT));
    flush_if_serial(link);
    // A missing acknowledgement is no failure: the bridge may not send one.
    std::string received;
    auto acknowledged =
        read_until(link, deadline, ACKNOWLEDGEMENT_CHUNK, received,
                   [](std::string_view r) { return any_line(r, is_acknowledgement); });
    note_traffic(link, TrafficDirection::received, utf8::repair(received));
    if (!acknowledged) return fail(acknowledged.error().prefixed("PiCAN2 bitrate reply failed: "));
    return {};
}

// The rest of a multi-frame or multi-ECU answer: what comes until the
// bridge falls quiet.
Status drain_answer(AdapterLink& link, std::string& received) {
    if (auto set = set_read_timeout(link, RESPONSE_DRAIN_TIMEOUT); !set)
        return fail(set.error().prefixed("PiCAN2 response drain timeout setup failed: "));
    drain(link, DRAIN_CHUNK, &received);
    if (auto restored = set_read_timeout(link, LINK_READ_TIMEOUT); !restored)
        return fail(restored.error().prefixed("PiCAN2 read timeout restore failed: "));
    return {};
}

// How many ECUs the RX lines so far came from.
std::size_t ecus_heard(const std::string& received) {
    std::set<std::string> ecus;
    for (const auto& frame : bridge_response(received).frames)
        if (frame.header) ecus.insert(*frame.header);
    return ecus.size();
}

// Reads on once an RX line comes after `seen` bytes, until the bridge falls
// quiet again; false when nothing came before the deadline.
Result<bool> read_more_frames(AdapterLink& link, MonoTime deadline, std::string& received) {
    const std::size_t seen = received.size();
    auto more = read_until(link, deadline, READ_CHUNK, received, [seen](std::string_view r) {
        return any_line(r.substr(seen), is_rx_line);
    });
    if (!more) return fail(more.error().prefixed("PiCAN2 read failed: "));
    if (!*more) return false;
    if (auto drained = drain_answer(link, received); !drained) return std::unexpected(drained.error());
    return true;
}

// Reads until the deadline or, once an RX line shows up, until the bridge
// falls quiet for the rest of a multi-frame or multi-ECU answer. ECUs answer
// up to P2 after the request, not within the quiet gap of each other: while
// fewer ECUs than `expected` have answered, reading goes on to the deadline.
Result<std::string> collect_frames(AdapterLink& link, MonoTime deadline, std::size_t expected) {
    std::string received;
    // Lines are ASCII, so the undecoded bytes show the same lines.
    auto arriving = read_until(link, deadline, READ_CHUNK, received,
                               [](std::string_view r) { return any_line(r, is_rx_line); });
    if (!arriving) return fail(arriving.error().prefixed("PiCAN2 read failed: "));
    if (!*arriving) return received;
    if (auto drained = drain_answer(link, received); !drained) return std::unexpected(drained.error());
    // One RX line is one ECU heard already: only a count above one needs the parse.
    while (expected > 1 && ecus_heard(received) < expected) {
        auto more = read_more_frames(link, deadline, received);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
    }
    // An ECU that said "response pending" answers within P2*; each new
    // pending answer starts that wait again.
    while (awaits_final_answer(bridge_response(received))) {
        auto more = read_more_frames(link, wait_end(link, RESPONSE_PENDING_LIMIT), received);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
    }
    return received;
}

Result<std::string> single_frame_data(const ObdRequest& request) {
    if (request.bytes.empty())
        return fail(FailureKind::bad_request, "Invalid OBD command for PiCAN2 bridge: (empty)");
    // Longer requests keep all their bytes behind a length of 7: the bridge
    // gets to refuse them rather than a silently shortened request going out.
    const std::size_t length = std::min(request.bytes.size(), iso15765::SINGLE_FRAME_MAX_DATA);
    std::string data = text::hex_number(length, 2) + text::hex_bytes(request.bytes);
    if (data.size() < CAN_FRAME_DIGITS) data.resize(CAN_FRAME_DIGITS, '0');
    return data;
}

AdapterResponse no_data() {
    AdapterResponse response;
    response.raw = "NO DATA";
    response.lines = {"NO DATA"};
    return response;
}

Result<AdapterResponse> send_obd_request(AdapterLink& link, const ObdRequest& request,
                                         Millis timeout) {
    auto data = single_frame_data(request);
    if (!data) return std::unexpected(data.error());
    std::string send_line = "SEND " + link.header.text() + " " + *data;
    log::line("pican2", "TX " + send_line);

    if (auto set = set_read_timeout(link, SHORT_DRAIN_TIMEOUT); !set)
        return fail(set.error().prefixed("PiCAN2 short drain timeout setup failed: "));
    drain(link, DRAIN_CHUNK);
    if (auto restored = set_read_timeout(link, LINK_READ_TIMEOUT); !restored)
        return fail(restored.error().prefixed("PiCAN2 read timeout restore failed: "));
    if (auto written = write_all(link, send_line + "\n"); !written)
        return fail(written.error().prefixed("PiCAN2 write failed: "));
    note_traffic(link, TrafficDirection::sent, send_line);
    MonoTime deadline = wait_end(link, std::min(timeout, ANSWER_WINDOW));
    flush_if_serial(link);

    auto received = collect_frames(link, deadline, request.expected_answers);
    if (!received) return std::unexpected(received.error());
    std::string decoded = utf8::repair(*received);
    note_traffic(link, TrafficDirection::received, decoded);
    std::string raw = escape_raw(text::trim(decoded));
    log::line("pican2", "RX raw " + raw);

    AdapterResponse response = bridge_response(decoded);
    if (!response.frames.empty()) return response;
    // The bridge acknowledged the request but no ECU answered: for the
    // trouble-code requests that means "no codes", not a fault.
    if (is_trouble_code_request(request) && raw.starts_with("OK"))
        return no_data();
    return fail(FailureKind::no_answer, "PiCAN2 bridge timeout for " + send_line +
                                            ". Raw bridge data: " + (raw.empty() ? "<none>" : raw));
}

// Each step gets three attempts, 100 ms apart.
template <class Step>
auto with_attempts(AdapterLink& link, Step step) -> decltype(step()) {
    for (int attempt_number = 1;; ++attempt_number) {
        auto outcome = step();
        if (outcome) return outcome;
        if (attempt_number == ATTEMPTS)
            return fail(after_attempts(outcome.error(), " (3 PiCAN2 attempts)"));
        if (deadline_passed(link))
            return fail(after_attempts(outcome.error(), " (connect budget used up)"));
        pause(link, PAUSE_BETWEEN_ATTEMPTS);
    }
}

// The bytes of one RX line's frame: hex digit pairs, blanks anywhere.
std::vector<std::uint8_t> frame_bytes(std::span<const std::string_view> tokens) {
    std::string digits;
    for (auto token : tokens) digits.append(token);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        auto byte = text::parse_hex_byte(std::string_view(digits).substr(i, 2));
        if (!byte) return bytes;
        bytes.push_back(*byte);
    }
    return bytes;
}

// One RX line as the services read frames: the control byte goes, a single
// frame keeps the data bytes it announces, other frames keep the rest.
std::optional<EcuFrame> rx_frame(std::string_view line) {
    auto tokens = text::split_whitespace(line);
    if (tokens.size() < 3 || !text::iequals(tokens[0], "RX")) return std::nullopt;
    auto id = CanId::parse(tokens[1]);
    if (!id) return std::nullopt;
    auto bytes = frame_bytes(std::span(tokens).subspan(2));
    if (bytes.empty()) return std::nullopt;
    const std::size_t kept = std::min<std::size_t>(bytes.size(), bytes[0] + 1u);
    if (kept < 2) return std::nullopt;
    return EcuFrame{{bytes.begin() + 1, bytes.begin() + std::ptrdiff_t(kept)}, id->text()};
}

Status select(AdapterLink& link, const BridgeProtocol& row) {
    begin_exchange_note(link);
    return with_attempts(link, [&] { return select_protocol(link, row, SELECT_TIMEOUT); });
}

class CanBridgeDialogue final : public VehicleDialogue {
public:
    // The bridge has nothing to reset.
    Status bring_up(AdapterLink& link, const ProtocolDescriptor& protocol,
                    AdapterReset) const override {
        return select(link, bridge_protocol_for(protocol.elm));
    }

    Status select_can_bus(AdapterLink& link, const CanBus& bus) const override {
        if (auto regulated = check_regulated_bitrate(bus); !regulated) return regulated;
        return select(link, bridge_protocol_for(bus));
    }

    Status aim(AdapterLink& link, CanId target) const override {
        link.header = target;
        return {};
    }

    Result<AdapterResponse> request(AdapterLink& link, const ObdRequest& request,
                                    Millis timeout) const override {
        if (deadline_passed(link))
            return fail(FailureKind::device,
                        "Connect budget used up before " + text::hex_bytes(request.bytes));
        begin_exchange_note(link);
        return with_attempts(link, [&] { return send_obd_request(link, request, timeout); });
    }

    Result<std::optional<double>> adapter_voltage(AdapterLink&) const override {
        return std::optional<double>{};
    }

    ControlBytes control_bytes() const override { return ControlBytes::removed; }
};

}  // namespace

const VehicleDialogue& can_bridge_dialogue() {
    static const CanBridgeDialogue dialogue;
    return dialogue;
}

AdapterResponse bridge_response(std::string_view text) {
    AdapterResponse response;
    for (auto line : text::split(text, '\n')) {
        auto frame = rx_frame(line);
        if (!frame) continue;
        std::string shown = *frame->header;
        for (auto byte : frame->payload) shown += " " + text::hex_number(byte, 2);
        if (!response.lines.empty()) response.raw.push_back(' ');
        response.raw.append(shown);
        response.lines.push_back(std::move(shown));
        response.bytes.insert(response.bytes.end(), frame->payload.begin(), frame->payload.end());
        response.frames.push_back(std::move(*frame));
    }
    return response;
}

}  // namespace vq
