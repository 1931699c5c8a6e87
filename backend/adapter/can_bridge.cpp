#include "adapter/can_bridge.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "adapter/link_io.h"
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

// ISO 15765-2 single frame on classic CAN: one control byte and up to
// seven data bytes, written as 16 hex digits.
constexpr std::size_t SINGLE_FRAME_MAX_DATA = 7;
constexpr std::size_t CAN_FRAME_DIGITS = 16;

struct BridgeProtocol {
    std::string_view digit;  // after "AT SP "; the first row serves every other value
    std::uint32_t bitrate;
    std::string_view header;
    std::string_view label;
};

constexpr std::array<BridgeProtocol, 4> BRIDGE_PROTOCOLS{{
    {"", 500000, "7DF", "PiCAN2 SocketCAN 11/500"},
    {"7", 500000, "18DB33F1", "PiCAN2 SocketCAN 29/500"},
    {"8", 250000, "7DF", "PiCAN2 SocketCAN 11/250"},
    {"9", 250000, "18DB33F1", "PiCAN2 SocketCAN 29/250"},
}};

const BridgeProtocol& bridge_protocol_for(std::string_view digit) {
    for (const auto& row : BRIDGE_PROTOCOLS)
        if (!row.digit.empty() && row.digit == digit) return row;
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

bool is_trouble_code_request(std::string_view c) {
    return c == "03" || c == "07" || c == "0A";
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

Status select_protocol(AdapterLink& link, std::string_view digit, Millis timeout) {
    const BridgeProtocol& row = bridge_protocol_for(digit);
    link.header = row.header;
    link.protocol_label = row.label;
    drain(link, DRAIN_CHUNK);
    std::string line = "BITRATE " + std::to_string(row.bitrate) + "\n";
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

std::string without_blanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (!text::is_space(c)) out.push_back(c);
    return out;
}

Result<AdapterResponse> answer_at_command(AdapterLink& link, std::string_view command,
                                          std::string_view c, Millis timeout) {
    std::string answer = "OK";
    if (c.size() > 5 && c.starts_with("AT SH ")) {
        link.header = without_blanks(c.substr(6));
    } else if (c.size() > 5 && c.starts_with("AT SP ")) {
        if (auto selected = select_protocol(link, text::trim(c.substr(6)), timeout); !selected)
            return std::unexpected(selected.error());
    } else if (c == "AT DP") {
        answer = link.protocol_label;
    }
    return frame_response(command, answer);
}

// Reads until the deadline or, once an RX line shows up, until the bridge
// falls quiet for the rest of a multi-frame or multi-ECU answer.
Result<std::string> collect_frames(AdapterLink& link, MonoTime deadline) {
    std::string received;
    // Lines are ASCII, so the undecoded bytes show the same lines.
    auto arriving = read_until(link, deadline, READ_CHUNK, received,
                               [](std::string_view r) { return any_line(r, is_rx_line); });
    if (!arriving) return fail(arriving.error().prefixed("PiCAN2 read failed: "));
    if (!*arriving) return received;
    if (auto set = set_read_timeout(link, RESPONSE_DRAIN_TIMEOUT); !set)
        return fail(set.error().prefixed("PiCAN2 response drain timeout setup failed: "));
    drain(link, DRAIN_CHUNK, &received);
    if (auto restored = set_read_timeout(link, LINK_READ_TIMEOUT); !restored)
        return fail(restored.error().prefixed("PiCAN2 read timeout restore failed: "));
    return received;
}

Result<std::string> single_frame_data(std::string_view command, std::string_view c) {
    std::string digits;
    for (char ch : c)
        if (text::is_hex_digit(ch)) digits.push_back(ch);
    if (digits.empty() || digits.size() % 2 != 0)
        return fail("Invalid OBD command for PiCAN2 bridge: " + std::string(command));
    // Longer requests keep all their digits behind a length of 7: the bridge
    // gets to refuse them rather than a silently shortened request going out.
    std::size_t length = std::min(digits.size() / 2, SINGLE_FRAME_MAX_DATA);
    std::string data = text::hex_number(length, 2) + digits;
    if (data.size() < CAN_FRAME_DIGITS) data.resize(CAN_FRAME_DIGITS, '0');
    return data;
}

Result<AdapterResponse> send_obd_request(AdapterLink& link, std::string_view command,
                                         std::string_view c, Millis timeout) {
    auto data = single_frame_data(command, c);
    if (!data) return std::unexpected(data.error());
    std::string send_line = "SEND " + link.header + " " + *data;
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

    auto received = collect_frames(link, deadline);
    if (!received) return std::unexpected(received.error());
    std::string decoded = utf8::repair(*received);
    note_traffic(link, TrafficDirection::received, decoded);
    std::string raw = escape_raw(text::trim(decoded));
    log::line("pican2", "RX raw " + raw);

    auto lines = rebuild_bridge_lines(decoded);
    if (!lines.empty())
        return frame_response(command, text::join(lines, "\n"), ControlBytes::removed);
    // The bridge acknowledged the request but no ECU answered: for the
    // trouble-code requests that means "no codes", not a fault.
    if (is_trouble_code_request(c) && raw.starts_with("OK"))
        return frame_response(command, "NO DATA");
    return fail(FailureKind::no_answer, "PiCAN2 bridge timeout for " + send_line +
                                            ". Raw bridge data: " + (raw.empty() ? "<none>" : raw));
}

Result<AdapterResponse> attempt(AdapterLink& link, std::string_view command, std::string_view c,
                                Millis timeout) {
    if (c.starts_with("AT")) return answer_at_command(link, command, c, timeout);
    return send_obd_request(link, command, c, timeout);
}

}  // namespace

Result<AdapterResponse> exchange_can_bridge(AdapterLink& link, std::string_view command,
                                            Millis timeout) {
    std::string c = text::to_upper(text::trim(command));
    for (int attempt_number = 1;; ++attempt_number) {
        auto response = attempt(link, command, c, timeout);
        if (response) return response;
        if (attempt_number == ATTEMPTS)
            return fail(after_attempts(response.error(), " (3 PiCAN2 attempts)"));
        if (deadline_passed(link))
            return fail(after_attempts(response.error(), " (connect budget used up)"));
        pause(link, PAUSE_BETWEEN_ATTEMPTS);
    }
}

std::vector<std::string> rebuild_bridge_lines(std::string_view text) {
    std::vector<std::string> rebuilt;
    for (auto line : text::split(text, '\n')) {
        auto tokens = text::split_whitespace(line);
        if (tokens.size() < 3 || !text::iequals(tokens[0], "RX")) continue;
        std::string data;
        for (std::size_t i = 2; i < tokens.size(); ++i) data.append(tokens[i]);
        data = text::to_upper(data);

        auto control = text::parse_hex_byte(std::string_view(data).substr(0, 2));
        if (!control) continue;  // an unreadable control byte: not a frame
        std::size_t kept = std::min<std::size_t>((data.size() + 1) / 2, *control + 1u);
        if (kept < 2) continue;

        std::string out = text::to_upper(tokens[1]);
        for (std::size_t pair = 1; pair < kept; ++pair) {
            out.push_back(' ');
            out.append(std::string_view(data).substr(pair * 2, 2));
        }
        rebuilt.push_back(std::move(out));
    }
    return rebuilt;
}

}  // namespace vq
