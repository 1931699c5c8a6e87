#include "adapter/exchange.h"

#include <algorithm>

#include "adapter/can_bridge.h"
#include "adapter/link_io.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"

namespace vq {
namespace {

constexpr std::size_t READ_CHUNK = 256;
constexpr char PROMPT = '>';
// Only what has already arrived is stale; waiting for more would cost every
// request the wait.
constexpr Millis STALE_INPUT_WAIT{0};

// Bytes as the log shows them: printable text as it is, the rest escaped.
std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c >= ' ' && c <= '~')
            out.push_back(c);
        else
            out += "\\x" + text::hex_number(std::uint8_t(c), 2);
    }
    return out;
}

// Whatever waits in the input before a command is written belongs to an
// earlier one: the late answer of an exchange that timed out, a banner,
// line noise. Read as part of this command's answer it would pass for it.
void discard_stale_input(AdapterLink& link, std::string_view command) {
    (void)set_read_timeout(link, STALE_INPUT_WAIT);
    std::string stale;
    drain(link, READ_CHUNK, &stale);
    (void)set_read_timeout(link, LINK_READ_TIMEOUT);
    if (stale.empty()) return;
    log::line("elm327", "discarded " + std::to_string(stale.size()) + " byte(s) waiting before " +
                            std::string(command) + ": " + printable(stale));
}

Failure command_failure(std::string_view step, std::string_view command, const Failure& cause) {
    std::string text(step);
    text.append(" failed for ").append(command).append(": ");
    return cause.prefixed(text);
}

Result<AdapterResponse> exchange_elm327(AdapterLink& link, std::string_view command,
                                        Millis timeout) {
    discard_stale_input(link, command);
    std::string line(command);
    line.push_back('\r');
    if (auto written = write_all(link, line); !written)
        return fail(command_failure("Write", command, written.error()));
    note_traffic(link, TrafficDirection::sent, command);
    flush_if_serial(link);

    std::string buffer;
    auto prompted = read_until(
        link, wait_end(link, timeout), READ_CHUNK, buffer,
        [](std::string_view received) { return received.find(PROMPT) != std::string_view::npos; });
    std::string answer = utf8::repair(buffer);
    std::erase(answer, '\0');
    // What came before a time-out or a read error was received all the same.
    answer.resize(std::min(answer.find(PROMPT), answer.size()));
    note_traffic(link, TrafficDirection::received, answer);
    if (!prompted) return fail(command_failure("Read", command, prompted.error()));
    if (!*prompted)
        return fail(FailureKind::no_answer, "ELM327 timeout for command " + std::string(command));
    return frame_response(command, answer);
}

}  // namespace

Result<AdapterResponse> exchange(AdapterLink& link, std::string_view command, Millis timeout) {
    if (deadline_passed(link)) return fail("Connect budget used up before " + std::string(command));
    begin_exchange_note(link);
    if (link.adapter == AdapterKind::pican2) return exchange_can_bridge(link, command, timeout);
    return exchange_elm327(link, command, timeout);
}

}  // namespace vq
