/*
 * Builds ReadDataByIdentifier requests for service 01 PIDs and takes the values out of the
 * answers. did_data reads the answer to a single identifier, and its size supplies the lengths
 * that split_did_answer needs for several. The returned spans point into the message, which must
 * outlive them.
 */
#include "obd/uds_data.h"

#include <algorithm>

#include "adapter/j1979.h"
#include "base/text.h"

namespace vq {
namespace {

constexpr std::size_t DID_BYTES = 2;

}  // namespace

std::string did_request_for_pids(const std::vector<std::string>& codes) {
    std::string request = text::hex_number(j1979::UDS_READ_DATA_BY_IDENTIFIER, 2);
    // substr drops the service digits: "010C" leaves "0C" and adds F40C.
    for (const auto& code : codes) request += text::hex_number(PID_DID_HIGH, 2) + code.substr(2, 2);
    return request;
}

std::optional<std::span<const std::uint8_t>> did_data(std::span<const std::uint8_t> message,
                                                      std::uint8_t pid) {
    if (message.size() < 1 + DID_BYTES ||
        message[0] != j1979::UDS_READ_DATA_BY_IDENTIFIER_RESPONSE || message[1] != PID_DID_HIGH ||
        message[2] != pid)
        return std::nullopt;
    return message.subspan(1 + DID_BYTES);
}

std::vector<BatchedData> split_did_answer(std::span<const std::uint8_t> message,
                                          std::span<const BatchedPid> asked) {
    std::vector<BatchedData> found;
    if (message.empty() || message[0] != j1979::UDS_READ_DATA_BY_IDENTIFIER_RESPONSE) return found;
    std::size_t at = 1;
    // The length check below keeps `at` within the message, so this unsigned subtraction cannot
    // wrap. For 62 F4 0C 1A F8 with length 2, `at` goes from 1 to 5 and the loop ends.
    while (message.size() - at >= DID_BYTES && message[at] == PID_DID_HIGH) {
        const std::uint8_t pid = message[at + 1];
        const auto item = std::ranges::find(asked, pid, &BatchedPid::pid);
        if (item == asked.end()) break;
        if (std::ranges::any_of(found, [pid](const BatchedData& d) { return d.pid == pid; })) break;
        if (message.size() - at - DID_BYTES < item->length) break;
        found.push_back({pid, message.subspan(at + DID_BYTES, item->length)});
        at += DID_BYTES + item->length;
    }
    return found;
}

}  // namespace vq
