/*
 * Sorts an adapter response's payloads by CAN header and rebuilds multi-frame messages from each
 * resulting run. A run holds pointers into the response, so the response must outlive it. Both
 * join functions keep at most one message open, close it once the announced byte count is reached
 * and report it as incomplete otherwise. The ELM327 join also checks sequence numbers, while the
 * bridge join has only the count and the caller's callback to go by.
 */
#include "adapter/can_messages.h"

#include "transport/iso15765.h"

namespace vq {
namespace {

using iso15765::FIRST_FRAME_PCI_BYTES;
using iso15765::PCI_CONSECUTIVE_FRAME;
using iso15765::PCI_FIRST_FRAME;
constexpr std::uint8_t SEQUENCE_MASK = iso15765::PCI_LOW_NIBBLE;

}  // namespace

bool has_can_header(const EcuFrame& frame) {
    return frame.header && CanId::parse(*frame.header);
}

std::map<std::string, FrameRun> can_frames_by_ecu(const AdapterResponse& response) {
    std::map<std::string, FrameRun> runs;
    for (const auto& frame : response.frames)
        if (has_can_header(frame)) runs[*frame.header].push_back(&frame.payload);
    return runs;
}

std::vector<JoinedMessage> join_elm327_frames(const FrameRun& frames) {
    std::vector<JoinedMessage> messages;
    std::optional<JoinedMessage> open;
    std::size_t announced = 0;
    std::uint8_t next_sequence = 0;
    auto close = [&] {
        if (!open) return;
        open->complete = open->bytes.size() >= announced;
        messages.push_back(std::move(*open));
        open.reset();
    };
    for (const MessageBytes* payload : frames) {
        const MessageBytes& p = *payload;
        if (p.empty()) continue;
        const std::uint8_t kind = p[0] >> 4;
        if (kind == PCI_FIRST_FRAME && p.size() >= FIRST_FRAME_PCI_BYTES) {
            close();
            // The low nibble of the first byte holds the upper four length bits: 10 14 gives 20,
            // and 12 34 would give 0x234, which is 564.
            announced = (std::size_t(p[0] & SEQUENCE_MASK) << 8) | p[1];
            open.emplace(JoinedMessage{{p.begin() + FIRST_FRAME_PCI_BYTES, p.end()}, false});
            next_sequence = 1;
        } else if (kind == PCI_CONSECUTIVE_FRAME) {
            if (!open) continue;  // no first frame to join it to
            if ((p[0] & SEQUENCE_MASK) != next_sequence) {
                close();  // keep what arrived in order; the rest is lost
                continue;
            }
            open->bytes.insert(open->bytes.end(), p.begin() + 1, p.end());
            // The mask wraps the number, so 2F is followed by 20.
            next_sequence = (next_sequence + 1) & SEQUENCE_MASK;
        } else {
            close();
            messages.push_back({p, true});
        }
        // Tested after first frames too, so a message already long enough is closed before another
        // frame can be appended.
        if (open && open->bytes.size() >= announced) {
            open->bytes.resize(announced);  // the last frame's padding goes
            close();
        }
    }
    close();
    return messages;
}

std::vector<JoinedMessage> join_bridge_lines(const FrameRun& lines,
                                             const FirstFrameLength& first_frame_length) {
    std::vector<JoinedMessage> messages;
    std::optional<MessageBytes> open;
    std::size_t needed = 0;
    for (const MessageBytes* payload : lines) {
        const MessageBytes& line = *payload;
        if (open) {
            open->insert(open->end(), line.begin(), line.end());
        } else if (auto length = first_frame_length(line)) {
            needed = *length;
            // Skipping the length byte needs a non-empty line, so the callback must return no
            // length for an empty one.
            open.emplace(line.begin() + 1, line.end());
        } else {
            messages.push_back({line, true});
            continue;
        }
        if (open->size() >= needed) {
            open->resize(needed);
            messages.push_back({std::move(*open), true});
            open.reset();
        }
    }
    // Still open here means that the lines ran out before the count was reached.
    if (open) messages.push_back({std::move(*open), false});
    return messages;
}

}  // namespace vq
