#include "obd/answer_reading.h"

#include <algorithm>

#include "base/text.h"

namespace vq {

std::optional<std::span<const std::uint8_t>> bytes_after_pair(
    const std::vector<std::uint8_t>& payload, std::uint8_t first, std::uint8_t second) {
    const std::uint8_t pair[] = {first, second};
    auto found = std::search(payload.begin(), payload.end(), std::begin(pair), std::end(pair));
    if (found == payload.end()) return std::nullopt;
    return std::span<const std::uint8_t>(found + 2, payload.end());
}

std::vector<std::string> lines_of_ecu(const AdapterResponse& response, std::string_view address) {
    std::vector<std::string> lines;
    for (const auto& line : response.lines) {
        std::string_view rest = line;
        while (!rest.empty() && text::is_space(rest.front())) rest.remove_prefix(1);
        if (rest.starts_with(address)) lines.push_back(line);
    }
    return lines;
}

std::optional<std::uint8_t> pid_byte(std::string_view code) {
    if (code.size() < 4) return std::nullopt;
    return text::parse_hex_byte(code.substr(2, 2));
}

std::string pid_code(unsigned pid) {
    return "01" + text::hex_number(pid, 2);
}

}  // namespace vq
