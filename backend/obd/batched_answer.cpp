/*
 * Walks a joined service 01 message from PID to PID, using the known data lengths to find where
 * the next one starts. The results keep views into the message, so its bytes must outlive them.
 */
#include "obd/batched_answer.h"

#include <algorithm>

#include "adapter/j1979.h"

namespace vq {

std::vector<BatchedData> split_batched_answer(std::span<const std::uint8_t> message,
                                              std::span<const BatchedPid> asked) {
    std::vector<BatchedData> found;
    if (message.empty() || message[0] != j1979::CURRENT_DATA_RESPONSE) return found;
    std::size_t at = 1;
    while (at < message.size()) {
        const std::uint8_t pid = message[at];
        const auto item = std::ranges::find(asked, pid, &BatchedPid::pid);
        if (item == asked.end()) break;
        if (std::ranges::any_of(found, [pid](const BatchedData& d) { return d.pid == pid; })) break;
        // `at` is below the size here, so the subtraction cannot wrap. For 41 0D 32 0C 1A, `at` is
        // 3 and one byte is left where 0C needs two, so reading stops.
        if (message.size() - at - 1 < item->length) break;
        found.push_back({pid, message.subspan(at + 1, item->length)});
        at += 1 + item->length;
    }
    return found;
}

}  // namespace vq
