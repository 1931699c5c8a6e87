#include "adapter/can_messages.h"

namespace vq {
namespace {

constexpr std::size_t CAN11_HEADER_DIGITS = 3;
constexpr std::size_t CAN29_HEADER_DIGITS = 8;

// ISO 15765-2 protocol control information, high nibble of the first byte.
constexpr std::uint8_t N_PCI_FF = 0x1; /* first frame, 12-bit message length */
constexpr std::uint8_t N_PCI_CF = 0x2; /* consecutive frame, low nibble = sequence number */
constexpr std::size_t FF_PCI_BYTES = 2;
constexpr std::uint8_t SEQUENCE_MASK = 0x0F;

}  // namespace

bool has_can_header(const EcuFrame& frame) {
    return frame.header && (frame.header->size() == CAN11_HEADER_DIGITS ||
                            frame.header->size() == CAN29_HEADER_DIGITS);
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
        if (kind == N_PCI_FF && p.size() >= FF_PCI_BYTES) {
            close();
            announced = (std::size_t(p[0] & SEQUENCE_MASK) << 8) | p[1];
            open.emplace(JoinedMessage{{p.begin() + FF_PCI_BYTES, p.end()}, false});
            next_sequence = 1;
        } else if (kind == N_PCI_CF) {
            if (!open) continue;  // no first frame to join it to
            if ((p[0] & SEQUENCE_MASK) != next_sequence) {
                close();  // keep what arrived in order; the rest is lost
                continue;
            }
            open->bytes.insert(open->bytes.end(), p.begin() + 1, p.end());
            next_sequence = (next_sequence + 1) & SEQUENCE_MASK;
        } else {
            close();
            messages.push_back({p, true});
        }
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
    if (open) messages.push_back({std::move(*open), false});
    return messages;
}

}  // namespace vq
