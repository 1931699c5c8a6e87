#include "adapter/exchange.h"

#include <algorithm>

#include "adapter/link_io.h"
#include "adapter/uds_answer.h"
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
constexpr char INTERRUPT = ' ';
// Long enough for STOPPED and the prompt to cross a slow Bluetooth link.
constexpr Millis INTERRUPT_WAIT{1000};
constexpr std::string_view SEARCHING = "SEARCHING";
// A search through every bus, slow K-line initialisations included.
constexpr Millis SEARCH_LIMIT{15000};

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

Millis elapsed(MonoTime from, MonoTime to) {
    return std::chrono::duration_cast<Millis>(to - from);
}

// An adapter that has not shown its prompt is still at work (a search, a
// slow bus, an answer late on a slow link): the next command would stop it
// and lose its first byte to the stop. One space interrupts it (an idle
// ELM327 drops spaces); then the prompt, after STOPPED or the late answer,
// says it listens again. What came is logged and dropped.
void interrupt(AdapterLink& link, std::string_view command) {
    if (deadline_passed(link) || !write_all(link, std::string(1, INTERRUPT))) return;
    flush_if_serial(link);
    std::string late;
    auto settled = read_until(link, wait_end(link, INTERRUPT_WAIT), READ_CHUNK, late,
                              [](std::string_view r) { return r.find(PROMPT) != r.npos; });
    log::line("elm327", "interrupted " + std::string(command) + " after its time-out; " +
                            (settled && *settled ? "prompt back" : "no prompt") +
                            (late.empty() ? "" : ", dropped: " + printable(late)));
}

// The text before the first prompt.
std::string_view before_prompt(std::string_view received) {
    return received.substr(0, std::min(received.find(PROMPT), received.size()));
}

bool awaits_answer(std::string_view command, std::string_view received) {
    return awaits_final_answer(frame_response(command, before_prompt(received)));
}

std::size_t pending_answers(std::string_view command, std::string_view received) {
    const auto frames = frame_response(command, before_prompt(received)).frames;
    return std::size_t(std::ranges::count_if(
        frames, [](const EcuFrame& frame) { return is_response_pending(frame.payload); }));
}

// Reads up to the prompt. An ECU that answers "response pending" (7F xx 78)
// sends its answer within P2*: each new pending answer moves the end of the
// wait to P2* from its arrival, should the adapter hold its prompt that long.
Result<bool> read_to_prompt(AdapterLink& link, std::string_view command, Millis timeout,
                            std::string& buffer,
                            const std::function<bool(std::string_view)>& has_prompt) {
    MonoTime deadline = wait_end(link, timeout);
    std::size_t pending = 0;
    for (;;) {
        auto prompted = read_until(link, deadline, READ_CHUNK, buffer, [&](std::string_view r) {
            return has_prompt(r) || pending_answers(command, r) > pending;
        });
        if (!prompted || !*prompted || buffer.find(PROMPT) != buffer.npos) return prompted;
        pending = pending_answers(command, buffer);
        deadline = std::max(deadline, wait_end(link, RESPONSE_PENDING_LIMIT));
    }
}

// An adapter that gives its prompt right after a "response pending" answer
// prints the late answer's lines as they come: reading goes on (nothing is
// written) until their prompt or the end of P2*. What came joins the answer,
// with or without that prompt.
Result<bool> read_on_after_pending(AdapterLink& link, std::string_view command,
                                   std::string& buffer) {
    if (!awaits_answer(command, buffer)) return true;
    const std::size_t after_prompt = buffer.find(PROMPT) + 1;
    log::line("elm327", "response pending for " + std::string(command) + "; reading on");
    auto more = read_until(link, wait_end(link, RESPONSE_PENDING_LIMIT), READ_CHUNK, buffer,
                           [after_prompt](std::string_view r) {
                               return r.find(PROMPT, after_prompt) != r.npos;
                           });
    if (!more) return more;
    // The late lines join the answer: the prompt between goes.
    buffer.erase(after_prompt - 1, 1);
    return true;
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

    const MonoTime sent = link.clock->now();
    std::optional<MonoTime> first_byte;
    std::string buffer;
    auto has_prompt = [&](std::string_view received) {
        if (!first_byte) first_byte = link.clock->now();
        return received.find(PROMPT) != std::string_view::npos;
    };
    auto prompted = read_to_prompt(link, command, timeout, buffer, has_prompt);
    // A protocol search takes what it takes (several seconds when it goes
    // through the slow buses); within the link's deadline it is waited for.
    if (prompted && !*prompted && text::icontains(buffer, SEARCHING))
        prompted = read_until(link, wait_end(link, SEARCH_LIMIT), READ_CHUNK, buffer, has_prompt);
    if (prompted && *prompted) prompted = read_on_after_pending(link, command, buffer);
    AnswerTiming timing{elapsed(sent, first_byte.value_or(link.clock->now())),
                        elapsed(sent, link.clock->now())};
    // What came before a time-out or a read error was received all the same.
    std::string answer(before_prompt(utf8::repair(buffer)));
    std::erase(answer, '\0');
    note_traffic(link, TrafficDirection::received, answer);
    if (!prompted) return fail(command_failure("Read", command, prompted.error()));
    if (!*prompted) {
        interrupt(link, command);
        return fail(FailureKind::no_answer, "ELM327 timeout for command " + std::string(command));
    }
    AdapterResponse response = frame_response(command, answer);
    response.timing = timing;
    return response;
}

}  // namespace

Result<AdapterResponse> exchange(AdapterLink& link, std::string_view command, Millis timeout) {
    if (deadline_passed(link))
        return fail(FailureKind::device, "Connect budget used up before " + std::string(command));
    begin_exchange_note(link);
    return exchange_elm327(link, command, timeout);
}

}  // namespace vq
