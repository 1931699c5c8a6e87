/*
 * Turns received CAN frames and K-line or J1850 messages into the text an ELM327 prints, one
 * string per printed line. Settings arrive with each call and no state is kept, so a multi-frame
 * reply is formatted frame by frame and never reassembled here. Data bytes all pass through
 * hex_run, which decides the spacing in one place.
 */
#include "sim/elm327_format.h"

#include "base/text.h"
#include "sim/isotp.h"

namespace vq::sim::elm {

std::string hex_run(std::span<const std::uint8_t> bytes, bool spaces) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    return spaces ? text::hex_bytes_spaced(copy) : text::hex_bytes(copy);
}

std::string can_id_text(std::uint32_t id, bool extended, bool spaces) {
    if (!extended) return text::hex_number(id & 0x7FF, 3);
    // Most significant byte first, so 0x18DAF110 reads in the order 18 DA F1 10.
    const std::uint8_t bytes[4] = {std::uint8_t(id >> 24), std::uint8_t(id >> 16),
                                   std::uint8_t(id >> 8), std::uint8_t(id)};
    return hex_run(bytes, spaces);
}

std::vector<std::string> can_frame_lines(const CanFrame& frame, const PrintSettings& print) {
    const std::span<const std::uint8_t> data(frame.data);
    const std::string gap = print.spaces ? " " : "";
    if (print.headers) {
        std::string line = can_id_text(frame.id, frame.extended, print.spaces);
        if (print.dlc) line += gap + std::to_string(data.size());
        if (!data.empty()) line += gap + hex_run(data, print.spaces);
        return {line};
    }
    // The empty check also protects the read of data[0] below.
    if (!print.caf || data.empty()) return {hex_run(data, print.spaces)};
    const std::uint8_t pci = data[0];
    // The high nibble picks the frame type. Flow control and unknown types match no case and reach
    // the plain dump at the end.
    switch (pci & 0xF0) {
        case isotp::N_PCI_SF: {
            // Clamped to the bytes present: a PCI of 07 followed by three bytes yields three.
            const std::size_t length = std::min<std::size_t>(pci & 0x0F, data.size() - 1);
            return {hex_run(data.subspan(1, length), print.spaces)};
        }
        case isotp::N_PCI_FF: {
            // Without its second byte the length is incomplete, so the frame is dumped as it is.
            if (data.size() < 2) break;
            // Twelve-bit length: 10 14 gives 0x014, printed as "014" for 20 bytes.
            const unsigned total = unsigned(pci & 0x0F) << 8 | data[1];
            return {text::hex_number(total, 3),
                    "0:" + gap + hex_run(data.subspan(2), print.spaces)};
        }
        case isotp::N_PCI_CF:
            return {text::hex_number(pci & 0x0F, 1) + ":" + gap +
                    hex_run(data.subspan(1), print.spaces)};
    }
    return {hex_run(data, print.spaces)};
}

std::string non_can_message_line(const NonCanMessage& message, const PrintSettings& print) {
    const std::span<const std::uint8_t> bytes(message.bytes);
    if (print.headers) return hex_run(bytes, print.spaces);
    // Skips the header and drops the trailing check byte: seven bytes with data_begin 3 leave
    // three. The message must hold at least data_begin + 1 bytes, or the unsigned subtraction
    // wraps.
    return hex_run(bytes.subspan(message.data_begin, bytes.size() - message.data_begin - 1),
                   print.spaces);
}

std::string protocol_name(char digit) {
    switch (digit) {
        case '1':
            return "SAE J1850 PWM";
        case '2':
            return "SAE J1850 VPW";
        case '3':
            return "ISO 9141-2";
        case '4':
            return "ISO 14230-4 (KWP 5BAUD)";
        case '5':
            return "ISO 14230-4 (KWP FAST)";
        case '6':
            return "ISO 15765-4 (CAN 11/500)";
        case '7':
            return "ISO 15765-4 (CAN 29/500)";
        case '8':
            return "ISO 15765-4 (CAN 11/250)";
        case '9':
            return "ISO 15765-4 (CAN 29/250)";
        case 'A':
            return "SAE J1939 (CAN 29/250)";
        case 'B':
            return "USER1 CAN (11* bit ID, 125* kbaud)";
        case 'C':
            return "USER2 CAN (11* bit ID, 50* kbaud)";
    }
    // Any other character, '0' included, ends up here.
    return "AUTO";
}

}  // namespace vq::sim::elm
