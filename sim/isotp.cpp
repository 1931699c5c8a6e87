/*
 * Cuts a message into CAN data fields and takes the message back out of a single frame. The two
 * functions are independent and keep no state; messages of several frames are produced here but
 * not reassembled, and no flow control is awaited between the frames.
 */
#include "sim/isotp.h"

#include <algorithm>

namespace vq::sim::isotp {

namespace {

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> frame, std::uint8_t padding) {
    frame.resize(CAN_DATA_BYTES, padding);
    return frame;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> segment(std::span<const std::uint8_t> message,
                                               std::uint8_t padding) {
    std::vector<std::vector<std::uint8_t>> frames;
    const std::size_t length = std::min(message.size(), MAX_PAYLOAD);
    if (length <= SF_MAX_PAYLOAD) {
        std::vector<std::uint8_t> frame{std::uint8_t(N_PCI_SF | length)};
        frame.insert(frame.end(), message.begin(), message.begin() + long(length));
        frames.push_back(padded(std::move(frame), padding));
        return frames;
    }
    // The top four bits of the length share the first byte, so 20 bytes start with 10 14. Two
    // control bytes and six data bytes fill the frame, which therefore needs no padding.
    std::vector<std::uint8_t> first{std::uint8_t(N_PCI_FF | (length >> 8)),
                                    std::uint8_t(length & 0xFF)};
    first.insert(first.end(), message.begin(), message.begin() + long(FF_PAYLOAD));
    frames.push_back(std::move(first));
    std::uint8_t sequence = 1;
    for (std::size_t offset = FF_PAYLOAD; offset < length; offset += CF_PAYLOAD) {
        const std::size_t take = std::min(CF_PAYLOAD, length - offset);
        std::vector<std::uint8_t> frame{std::uint8_t(N_PCI_CF | sequence)};
        frame.insert(frame.end(), message.begin() + long(offset),
                     message.begin() + long(offset + take));
        frames.push_back(padded(std::move(frame), padding));
        // Wraps within four bits, so control byte 2F is followed by 20.
        sequence = std::uint8_t((sequence + 1) & 0x0F);
    }
    return frames;
}

std::optional<std::vector<std::uint8_t>> single_frame_payload(std::span<const std::uint8_t> frame) {
    if (frame.empty() || (frame[0] & 0xF0) != N_PCI_SF) return std::nullopt;
    const std::size_t length = frame[0] & 0x0F;
    // Padding is left out by the length: 02 01 0C 00 00 00 00 00 yields 01 0C.
    if (length == 0 || length > SF_MAX_PAYLOAD || length + 1 > frame.size()) return std::nullopt;
    return std::vector<std::uint8_t>(frame.begin() + 1, frame.begin() + 1 + long(length));
}

}  // namespace vq::sim::isotp
