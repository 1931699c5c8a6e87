#include "adapter/exchange.h"

#include "adapter/can_bridge.h"
#include "adapter/link_io.h"
#include "base/utf8.h"

namespace vq {
namespace {

constexpr std::size_t READ_CHUNK = 256;
constexpr char PROMPT = '>';

std::string command_failure(std::string_view step, std::string_view command,
                            std::string_view cause) {
    std::string text(step);
    text.append(" failed for ").append(command).append(": ").append(cause);
    return text;
}

Result<AdapterResponse> exchange_elm327(AdapterLink& link, std::string_view command,
                                        Millis timeout) {
    std::string line(command);
    line.push_back('\r');
    if (auto written = write_all(link, line); !written)
        return fail(command_failure("Write", command, written.error()));
    flush_if_serial(link);

    std::string buffer;
    auto prompted = read_until(
        link, wait_end(link, timeout), READ_CHUNK, buffer,
        [](std::string_view received) { return received.find(PROMPT) != std::string_view::npos; });
    if (!prompted) return fail(command_failure("Read", command, prompted.error()));
    if (!*prompted) return fail("ELM327 timeout for command " + std::string(command));

    std::string answer = utf8::repair(buffer);
    std::erase(answer, '\0');
    answer.resize(answer.find(PROMPT));
    return frame_response(command, answer);
}

}  // namespace

Result<AdapterResponse> exchange(AdapterLink& link, std::string_view command, Millis timeout) {
    if (deadline_passed(link)) return fail("Connect budget used up before " + std::string(command));
    if (link.pican2) return exchange_can_bridge(link, command, timeout);
    return exchange_elm327(link, command, timeout);
}

}  // namespace vq
