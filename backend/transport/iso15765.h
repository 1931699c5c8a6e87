#pragma once
// ISO 15765-2 framing and the ISO 15765-4 identifiers OBD uses on CAN, and
// the identifier type every layer passes around instead of its hex text.
//
// 11-bit: every ECU is asked at once on 7DF; ECU n (0..7) answers on 7E8 + n
// and is asked alone on 7E0 + n. 29-bit: every ECU is asked on 18DB33F1;
// ECU xx answers on 18DAF1xx and is asked alone on 18DAxxF1 (F1 = the tester).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {
namespace iso15765 {

// Protocol control information: the high nibble of a frame's first byte.
inline constexpr std::uint8_t PCI_SINGLE_FRAME = 0x0;
inline constexpr std::uint8_t PCI_FIRST_FRAME = 0x1;        // 12-bit message length follows
inline constexpr std::uint8_t PCI_CONSECUTIVE_FRAME = 0x2;  // low nibble: sequence number
inline constexpr std::uint8_t PCI_FLOW_CONTROL = 0x3;
inline constexpr std::uint8_t PCI_LOW_NIBBLE = 0x0F;
inline constexpr std::size_t FIRST_FRAME_PCI_BYTES = 2;
inline constexpr std::size_t CAN_FRAME_BYTES = 8;
inline constexpr std::size_t SINGLE_FRAME_MAX_DATA = CAN_FRAME_BYTES - 1;
inline constexpr std::size_t FIRST_FRAME_DATA = CAN_FRAME_BYTES - FIRST_FRAME_PCI_BYTES;

inline constexpr std::uint32_t FUNCTIONAL_REQUEST_11 = 0x7DF;
inline constexpr std::uint32_t FIRST_PHYSICAL_REQUEST_11 = 0x7E0;
inline constexpr std::uint32_t LAST_PHYSICAL_REQUEST_11 = 0x7E7;
inline constexpr std::uint32_t RESPONSE_OFFSET_11 = 8;  // 7E8 answers for 7E0

inline constexpr std::uint32_t FUNCTIONAL_REQUEST_29 = 0x18DB33F1;
inline constexpr std::uint32_t PHYSICAL_29 = 0x18DA0000;  // 18 DA <target> <source>
inline constexpr std::uint32_t PHYSICAL_29_MASK = 0xFFFF0000;
inline constexpr std::uint8_t TESTER_ADDRESS = 0xF1;

inline constexpr std::uint32_t REGULATED_BITRATE = 500000;  // bit/s

}  // namespace iso15765

enum class CanIdWidth { bits11, bits29 };

// What an identifier means to OBD on CAN.
enum class CanIdRole {
    functional_request,  // 7DF, 18DB33F1: every ECU
    physical_request,    // 7E0-7E7, 18DAxxF1: one ECU
    response,            // 7E8-7EF, 18DAF1xx: one ECU's answer
    other,
};

class CanId {
public:
    constexpr CanId(std::uint32_t value, CanIdWidth width) : value_(value), width_(width) {}

    static constexpr CanId functional(CanIdWidth width) {
        return width == CanIdWidth::bits11 ? CanId(iso15765::FUNCTIONAL_REQUEST_11, width)
                                           : CanId(iso15765::FUNCTIONAL_REQUEST_29, width);
    }

    // As an adapter prints it with headers on: 3 hex digits for 11 bits, 8 for
    // 29 bits, blanks between bytes allowed ("18 DA F1 10"). Nothing else is
    // a CAN identifier (a K-line source byte prints as 2 digits).
    static std::optional<CanId> parse(std::string_view printed);

    std::uint32_t value() const { return value_; }
    CanIdWidth width() const { return width_; }
    CanIdRole role() const;

    // The physical request identifier that reaches the ECU answering on this
    // one (7E0 for 7E8, 18DA10F1 for 18DAF110); nothing for other roles.
    std::optional<CanId> request_for_response() const;

    // Upper-case hex, 3 or 8 digits, no blanks.
    std::string text() const;

    bool operator==(const CanId&) const = default;

private:
    std::uint32_t value_;
    CanIdWidth width_;
};

}  // namespace vq
