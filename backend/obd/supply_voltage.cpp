#include "obd/supply_voltage.h"

#include <charconv>

#include "adapter/exchange.h"
#include "adapter/j1979.h"
#include "base/text.h"
#include "obd/answer_reading.h"
#include "obd/pid_rows.h"

namespace vq {
namespace {

constexpr Millis READ_VOLTAGE_TIMEOUT{2200};
constexpr Millis HEADERS_ON_TIMEOUT{1800};
constexpr Millis PID_TIMEOUT{2200};
constexpr std::string_view VOLTAGE_PID = "0142";
constexpr std::uint8_t VOLTAGE_PID_BYTE = j1979::PID_MODULE_VOLTAGE;

// Plain decimal notation only ("12.6", "-0.5"): from_chars alone would also
// take "inf" and "nan" as numbers.
bool is_decimal_text(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    bool digit_seen = false;
    bool point_seen = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            digit_seen = true;
        } else if (c == '.' && !point_seen) {
            point_seen = true;
        } else {
            return false;
        }
    }
    return digit_seen;
}

// "12.6V" -> 12.6: the first token that is a number once its trailing V
// characters are gone.
std::optional<double> voltage_token(std::string_view raw) {
    for (auto token : text::split_whitespace(raw)) {
        while (!token.empty() && (token.back() == 'V' || token.back() == 'v'))
            token.remove_suffix(1);
        if (!is_decimal_text(token)) continue;
        if (token.front() == '+') token.remove_prefix(1);
        double value = 0;
        auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
        if (parsed.ec == std::errc() && parsed.ptr == token.data() + token.size()) return value;
    }
    return std::nullopt;
}

double number_or_zero(const PidValue& value) {
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return double(*whole);
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* json = std::get_if<Json>(&value); json && json->is_number())
        return json->get<double>();
    return 0.0;
}

Result<double> control_module_voltage(AdapterLink& link, const CatalogSnapshot& catalog) {
    if (auto headers = exchange(link, "AT H1", HEADERS_ON_TIMEOUT); !headers)
        return std::unexpected(headers.error());
    auto response = exchange(link, VOLTAGE_PID, PID_TIMEOUT);
    if (!response) return std::unexpected(response.error());

    const std::string upper = text::to_upper(response->raw);
    if (upper.find("NO DATA") != std::string::npos ||
        upper.find("UNABLE TO CONNECT") != std::string::npos)
        return 0.0;

    std::optional<PidRow> row;
    for (const auto& answer : mode01_answers(*response, VOLTAGE_PID_BYTE, control_bytes_of(link))) {
        auto data = pid_data(answer.message, VOLTAGE_PID_BYTE);
        if (!data || !answer.address) continue;
        auto decoded = decode_pid(catalog, VOLTAGE_PID, *data, response->raw,
                                  lines_of_ecu(*response, *answer.address));
        if (decoded && !row) row = std::move(decoded);
    }
    if (!row) {
        if (response->raw.empty()) return 0.0;
        return fail("PID " + std::string(VOLTAGE_PID) +
                    " response did not include an ECU header. Raw response: " + response->raw);
    }
    return number_or_zero(row->value);
}

}  // namespace

Result<double> read_supply_voltage(AdapterLink& link, const CatalogSnapshot& catalog) {
    auto reading = exchange(link, "AT RV", READ_VOLTAGE_TIMEOUT);
    if (!reading) return std::unexpected(reading.error());
    if (auto volts = voltage_token(reading->raw)) return *volts;
    return control_module_voltage(link, catalog);
}

}  // namespace vq
