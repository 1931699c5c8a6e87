/*
 * Orders trouble codes and turns them into text, with the label and the digits built so that a
 * code without a failure type stays bare.
 */
#include "obd/trouble_code.h"

#include "base/text.h"

namespace vq {

std::strong_ordering TroubleCode::operator<=>(const TroubleCode& other) const {
    if (auto by_code = code <=> other.code; by_code != 0) return by_code;
    // -1 lies below every byte value, so P0301 sorts before P0301-00, and a missing type never
    // equals type 00.
    const int mine = failure_type ? int(*failure_type) : -1;
    const int theirs = other.failure_type ? int(*other.failure_type) : -1;
    return mine <=> theirs;
}

std::string trouble_code_label(const TroubleCode& code) {
    if (!code.failure_type) return code.code;
    return code.code + "-" + failure_type_digits(code);
}

std::string failure_type_digits(const TroubleCode& code) {
    return code.failure_type ? text::hex_number(*code.failure_type, 2) : "";
}

std::vector<TroubleCode> plain_trouble_codes(const std::vector<std::string>& codes) {
    std::vector<TroubleCode> plain;
    for (const auto& code : codes) plain.push_back({code, std::nullopt});
    return plain;
}

}  // namespace vq
