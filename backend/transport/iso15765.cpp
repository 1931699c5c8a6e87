/*
 * Turns printed CAN identifiers into CanId values and back, and works out what each one means to
 * OBD. Parsing fixes the width from the digit count, and the role, the matching request and the
 * printed text all branch on that stored width. The request for a response is computed only after
 * the role check has confirmed a response.
 */
#include "transport/iso15765.h"

#include "base/text.h"

namespace vq {
namespace {

constexpr std::size_t DIGITS_11 = 3;
constexpr std::size_t DIGITS_29 = 8;
constexpr std::uint32_t MAX_11 = 0x7FF;
constexpr std::uint32_t MAX_29 = 0x1FFFFFFF;

std::uint8_t target_byte(std::uint32_t id) {
    return std::uint8_t(id >> 8);
}
std::uint8_t source_byte(std::uint32_t id) {
    return std::uint8_t(id);
}

CanIdRole role_11(std::uint32_t id) {
    using namespace iso15765;
    if (id == FUNCTIONAL_REQUEST_11) return CanIdRole::functional_request;
    if (id >= FIRST_PHYSICAL_REQUEST_11 && id <= LAST_PHYSICAL_REQUEST_11)
        return CanIdRole::physical_request;
    // Shifted by 8, the request range 7E0-7E7 becomes 7E8-7EF, so 7F0 is already outside.
    if (id >= FIRST_PHYSICAL_REQUEST_11 + RESPONSE_OFFSET_11 &&
        id <= LAST_PHYSICAL_REQUEST_11 + RESPONSE_OFFSET_11)
        return CanIdRole::response;
    return CanIdRole::other;
}

CanIdRole role_29(std::uint32_t id) {
    using namespace iso15765;
    if (id == FUNCTIONAL_REQUEST_29) return CanIdRole::functional_request;
    if ((id & PHYSICAL_29_MASK) != PHYSICAL_29) return CanIdRole::other;
    // The target is tested first, so 18DAF1F1, with the tester on both sides, counts as a
    // response.
    if (target_byte(id) == TESTER_ADDRESS) return CanIdRole::response;
    if (source_byte(id) == TESTER_ADDRESS) return CanIdRole::physical_request;
    return CanIdRole::other;
}

}  // namespace

std::optional<CanId> CanId::parse(std::string_view printed) {
    std::string digits;
    for (char c : printed)
        if (!text::is_space(c)) digits.push_back(c);
    // stoul throws when it finds no digit to convert, so text that is not hex has to leave here.
    if (!text::is_all_hex(digits)) return std::nullopt;
    // Cutting to 8 digits keeps the value within 32 bits. Longer text is still refused, because
    // the checks below use the uncut digit count.
    const auto value = std::uint32_t(std::stoul(digits.substr(0, DIGITS_29), nullptr, 16));
    if (digits.size() == DIGITS_11 && value <= MAX_11) return CanId(value, CanIdWidth::bits11);
    if (digits.size() == DIGITS_29 && value <= MAX_29) return CanId(value, CanIdWidth::bits29);
    return std::nullopt;
}

CanIdRole CanId::role() const {
    return width_ == CanIdWidth::bits11 ? role_11(value_) : role_29(value_);
}

std::optional<CanId> CanId::request_for_response() const {
    if (role() != CanIdRole::response) return std::nullopt;
    if (width_ == CanIdWidth::bits11) return CanId(value_ - iso15765::RESPONSE_OFFSET_11, width_);
    // The ECU moves from source to target: 18DAF110 gives 10, which makes 18DA10F1.
    const std::uint32_t ecu = source_byte(value_);
    return CanId(iso15765::PHYSICAL_29 | (ecu << 8) | iso15765::TESTER_ADDRESS, width_);
}

std::string CanId::text() const {
    return text::hex_number(value_, width_ == CanIdWidth::bits11 ? int(DIGITS_11) : int(DIGITS_29));
}

}  // namespace vq
