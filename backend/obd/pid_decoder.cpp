#include "obd/pid_decoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "base/text.h"

namespace vq {
namespace {

// ---- decode rules --------------------------------------------------------

// Bytes of a rule's raw integer; 0 for a source the format does not know.
std::size_t source_width(std::string_view source) {
    if (source == "u8" || source == "s8") return 1;
    if (source == "u16be" || source == "s16be") return 2;
    if (source == "u24be") return 3;
    if (source == "u32be") return 4;
    return 0;
}

// The number a raw integer stands for: two's complement for the signed
// sources, the integer itself for the others.
double source_number(const Json& rule, std::uint32_t x) {
    const std::string* source = json_text_member(rule, "source");
    if (source && *source == "s8") return double(std::int8_t(std::uint8_t(x)));
    if (source && *source == "s16be") return double(std::int16_t(std::uint16_t(x)));
    return double(x);
}

double number_or(const Json& rule, std::string_view key, double fallback) {
    const Json* value = json_member(rule, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

std::size_t byte_index_of(const Json& rule) {
    const Json* value = json_member(rule, "byteIndex");
    if (!value || !value->is_number_unsigned()) return 0;
    const auto index = value->get<std::uint64_t>();
    return index > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                           : std::size_t(index);
}

// Decimals to round to; nothing means "do not round".
std::optional<std::int64_t> precision_of(const Json& rule) {
    const Json* value = json_member(rule, "precision");
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto p = value->get<std::uint64_t>();
        if (p > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(p);
    }
    return std::max<std::int64_t>(0, value->get<std::int64_t>());
}

// Half away from zero. A precision so large that the scaled value leaves the
// range of doubles cannot change the value, and rounding it anyway would turn
// it into infinity or not-a-number.
double round_to(double value, std::int64_t decimals) {
    const double scale = std::pow(10.0, double(decimals));
    const double scaled = value * scale;
    if (!std::isfinite(scaled) || !std::isfinite(scale)) return value;
    return std::round(scaled) / scale;
}

std::int64_t saturating_int64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (value < -LIMIT) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(value);
}

std::optional<PidValue> linear_value(const Json& rule, std::uint32_t x) {
    const double factor = number_or(rule, "factor", 1.0);
    const double divisor = number_or(rule, "divisor", 1.0);
    const double offset = number_or(rule, "offset", 0.0);
    if (!std::isfinite(factor) || !std::isfinite(offset) || !std::isfinite(divisor) ||
        divisor == 0.0)
        return std::nullopt;
    const double value = factor * source_number(rule, x) / divisor + offset;
    // JSON has no infinity: such a value would reach the page as null, which
    // means "no value". The built-in decoder is the better answer.
    if (!std::isfinite(value)) return std::nullopt;
    const auto precision = precision_of(rule);
    if (!precision) return PidValue(value);
    const double rounded = round_to(value, *precision);
    if (*precision == 0) return PidValue(saturating_int64(rounded));
    return PidValue(rounded);
}

// Texts and null, the usual enumeration values, become plain values; any
// other JSON the catalog gives is carried as it is written.
PidValue catalog_value(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return std::monostate{};
    return value;
}

PidValue enum_value(const Json& rule, std::uint32_t x) {
    if (const Json* values = json_member(rule, "values"); values && values->is_object()) {
        auto hit = values->find(std::to_string(x));
        if (hit != values->end()) return catalog_value(*hit);
    }
    if (const Json* fallback = json_member(rule, "default")) return catalog_value(*fallback);
    return "0x" + text::hex_number(x, 2);
}

std::string bitmask_value(const Json& rule, std::uint32_t x) {
    std::vector<std::string> labels;
    if (const Json* bits = json_member(rule, "bits"); bits && bits->is_array()) {
        for (const Json& bit : *bits) {
            const Json* number = json_member(bit, "bit");
            if (!number || !number->is_number_unsigned()) continue;
            const auto position = number->get<std::uint64_t>();
            if (position >= 32 || ((x >> position) & 1u) == 0) continue;
            const std::string* label = json_text_member(bit, "label");
            if (!label) continue;
            const auto trimmed = text::trim(*label);
            if (!trimmed.empty()) labels.emplace_back(trimmed);
        }
    }
    if (!labels.empty()) return text::join(labels, ", ");
    if (const std::string* empty = json_text_member(rule, "empty")) return *empty;
    return "None";
}

// ---- rules of named parts ------------------------------------------------

// The number of a value with `precision` decimals, or its shortest form
// when the rule gives none. A rounded zero is written without its sign.
std::string number_text(double value, std::optional<std::int64_t> precision) {
    char buffer[1024];
    std::to_chars_result result;
    if (precision && *precision <= 300) {
        double rounded = round_to(value, *precision);
        if (rounded == 0) rounded = 0;
        result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed,
                               int(*precision));
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    if (result.ec != std::errc{}) return "?";
    return std::string(buffer, result.ptr);
}

// A part's raw integer: its bytes, then its mask with the mask's lowest set
// bit moved to bit 0 (a mask of 0x70 reads bits 4 to 6 as 0 to 7).
std::optional<std::uint32_t> part_raw(const Json& part, std::span<const std::uint8_t> data) {
    const std::string* source = json_text_member(part, "source");
    auto x = read_source_value(data, source ? *source : "", byte_index_of(part));
    if (!x) return std::nullopt;
    const Json* mask = json_member(part, "mask");
    if (!mask || !mask->is_number_unsigned()) return x;
    const auto bits = std::uint32_t(mask->get<std::uint64_t>() & 0xFFFFFFFFu);
    if (bits == 0) return 0u;
    return (*x & bits) >> std::countr_zero(bits);
}

bool is_optional_part(const Json& part) {
    const Json* optional = json_member(part, "optional");
    return optional && optional->is_boolean() && optional->get<bool>();
}

// Many PIDs say in their first byte which of the values after it the ECU
// fills in; a part whose `presentBit` is clear there is not shown.
bool is_absent_part(const Json& part, std::span<const std::uint8_t> data) {
    const Json* bit = json_member(part, "presentBit");
    if (!bit || !bit->is_number_unsigned()) return false;
    const auto position = bit->get<std::uint64_t>();
    return position >= 8 || ((data[0] >> position) & 1u) == 0;
}

// The text of one part: a named raw value, a list of set bits, or a number
// with its unit; nothing when the number is not finite.
std::optional<std::string> part_value_text(const Json& part, std::uint32_t x) {
    if (const Json* values = json_member(part, "values"); values && values->is_object()) {
        auto hit = values->find(std::to_string(x));
        if (hit != values->end() && hit->is_string()) return hit->get<std::string>();
    }
    if (json_member(part, "bits")) return bitmask_value(part, x);
    const double factor = number_or(part, "factor", 1.0);
    const double divisor = number_or(part, "divisor", 1.0);
    const double offset = number_or(part, "offset", 0.0);
    if (divisor == 0.0) return std::nullopt;
    const double value = factor * source_number(part, x) / divisor + offset;
    if (!std::isfinite(value)) return std::nullopt;
    std::string text = number_text(value, precision_of(part));
    const std::string* unit = json_text_member(part, "unit");
    if (unit && !unit->empty()) text += " " + *unit;
    return text;
}

// A part that the data does not reach leaves the whole value missing,
// unless the part is optional (a third bank's fuel trim); then it is left out.
enum class PartsOutcome { text, cut_short, unusable };

PartsOutcome parts_text(const Json& rule, std::span<const std::uint8_t> data, std::string& out) {
    const Json* parts = json_member(rule, "parts");
    if (!parts || !parts->is_array() || parts->empty()) return PartsOutcome::unusable;
    std::vector<std::string> texts;
    for (const Json& part : *parts) {
        if (!part.is_object()) return PartsOutcome::unusable;
        const std::string* source = json_text_member(part, "source");
        if (source_width(source ? *source : "") == 0) return PartsOutcome::unusable;
        const auto x = part_raw(part, data);
        if (!x) {
            if (is_optional_part(part)) continue;
            return PartsOutcome::cut_short;
        }
        if (is_absent_part(part, data)) continue;
        auto text = part_value_text(part, *x);
        if (!text) return PartsOutcome::unusable;
        const std::string* label = json_text_member(part, "label");
        texts.push_back(label && !label->empty() ? *label + " " + *text : *text);
    }
    out = texts.empty() ? "none reported" : text::join(texts, ", ");
    return PartsOutcome::text;
}

// An answer cut short: a rule of a usable type and source that wants bytes
// beyond the end of the data. Zeros in their place would make a value the
// ECU never sent (a truncated engine speed 1A reads as 1664 rpm).
bool too_short_for_rule(const Json& entry, std::span<const std::uint8_t> data) {
    const Json* rule = json_member(entry, "decode");
    if (!rule) return false;
    const std::string* type = json_text_member(*rule, "type");
    if (!type || (*type != "linear" && *type != "enum" && *type != "bitmask")) return false;
    const std::string* source = json_text_member(*rule, "source");
    const std::size_t width = source_width(source ? *source : "");
    const std::size_t index = byte_index_of(*rule);
    return width > 0 && (index >= data.size() || data.size() - index < width);
}

std::optional<DecodedValue> apply_rule(const Json& entry, std::span<const std::uint8_t> data) {
    const Json* rule = json_member(entry, "decode");
    if (!rule) return std::nullopt;
    const std::string* type = json_text_member(*rule, "type");
    if (!type) return std::nullopt;
    const std::string* source = json_text_member(*rule, "source");
    const auto x = read_source_value(data, source ? *source : "", byte_index_of(*rule));
    if (!x) return std::nullopt;
    const std::string* unit = json_text_member(*rule, "unit");
    DecodedValue decoded{std::monostate{}, unit ? *unit : ""};
    if (*type == "linear") {
        auto value = linear_value(*rule, *x);
        if (!value) return std::nullopt;
        decoded.value = std::move(*value);
    } else if (*type == "enum") {
        decoded.value = enum_value(*rule, *x);
    } else if (*type == "bitmask") {
        decoded.value = bitmask_value(*rule, *x);
    } else {
        return std::nullopt;
    }
    return decoded;
}

// ---- built-in decoder ----------------------------------------------------

bool is_one_of(std::string_view code, std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string shortest_decimal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string oxygen_sensor_text(double a, double b) {
    const double volts = std::round(a / 200 * 1000) / 1000;
    const double trim = std::round((b - 128) * 100 * 0.0078125 * 10) / 10;
    return shortest_decimal(volts) + " V, " + shortest_decimal(trim) + "% trim";
}

// The built-in formulas whose value is one number.
bool built_in_reads_as_number(std::string_view code) {
    return is_one_of(code, {"0104", "0111", "012F", "0149", "0105", "010F", "0146", "015C",
                            "010C", "010D", "0110", "011F", "0142"});
}

// The built-in formulas that read bytes A and B.
bool has_two_byte_formula(std::string_view code) {
    return is_one_of(code, {"010C", "0110", "0114", "011F", "0142"});
}

DecodedValue built_in_value(std::string_view code, std::span<const std::uint8_t> data) {
    const double a = data[0];
    const double b = data.size() > 1 ? data[1] : 0;
    const double ab = a * 256 + b;
    if (is_one_of(code, {"0104", "0111", "012F", "0149"}))
        return {std::round(a * 100 / 255 * 10) / 10, "%"};
    if (is_one_of(code, {"0105", "010F", "0146", "015C"})) return {std::int64_t(a) - 40, "°C"};
    if (code == "010C") return {std::int64_t(std::round(ab * 0.25)), "rpm"};
    if (code == "010D") return {std::int64_t(a), "km/h"};
    if (code == "0110") return {std::round(ab / 100 * 100) / 100, "g/s"};
    if (code == "0113") return {std::int64_t(a), "bitmask"};
    if (code == "0114") return {oxygen_sensor_text(a, b), ""};
    if (code == "011C") return {std::int64_t(a), "standard"};
    if (code == "011F") return {std::int64_t(ab), "s"};
    if (code == "0142") return {std::round(ab / 1000 * 100) / 100, "V"};
    return {text::hex_bytes_spaced(std::vector<std::uint8_t>(data.begin(), data.end())), "hex"};
}

// A rule of parts is read in one pass: its outcome says whether the answer
// was cut short as well as its text.
std::optional<PartsOutcome> parts_rule_outcome(const Json& entry,
                                               std::span<const std::uint8_t> data,
                                               std::string& text) {
    const Json* rule = json_member(entry, "decode");
    if (!rule) return std::nullopt;
    const std::string* type = json_text_member(*rule, "type");
    if (!type || *type != "parts") return std::nullopt;
    return parts_text(*rule, data, text);
}

}  // namespace

std::optional<DecodedValue> decode_value(std::string_view code, const Json* entry,
                                         std::span<const std::uint8_t> data) {
    if (data.empty()) return std::nullopt;
    if (entry) {
        std::string text;
        const auto outcome = parts_rule_outcome(*entry, data, text);
        if (outcome == PartsOutcome::text) return DecodedValue{std::move(text), ""};
        if (outcome == PartsOutcome::cut_short) return std::nullopt;
    }
    if (entry && too_short_for_rule(*entry, data)) return std::nullopt;
    if (entry) {
        if (auto decoded = apply_rule(*entry, data)) return decoded;
    }
    if (data.size() < 2 && has_two_byte_formula(code)) return std::nullopt;  // cut short
    return built_in_value(code, data);
}

bool reads_as_number(std::string_view code, const Json* entry) {
    const Json* rule = entry ? json_member(*entry, "decode") : nullptr;
    const std::string* type = rule ? json_text_member(*rule, "type") : nullptr;
    if (type && (*type == "enum" || *type == "bitmask" || *type == "parts")) return false;
    if (type && *type == "linear") {
        const std::string* source = json_text_member(*rule, "source");
        if (source_width(source ? *source : "") > 0) return true;
    }
    return built_in_reads_as_number(code);
}

std::optional<std::uint32_t> read_source_value(std::span<const std::uint8_t> data,
                                               std::string_view source, std::size_t byte_index) {
    const std::size_t width = source_width(source);
    if (width == 0 || byte_index >= data.size() || data.size() - byte_index < width)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data[byte_index + i];
    return value;
}

std::string fallback_pid_name(std::string_view code) {
    static const std::map<std::string_view, std::string_view> NAMES{
        {"0100", "Supported PIDs 01-20"},
        {"0101", "Check Status"},
        {"0104", "Calculated engine load"},
        {"0105", "Engine coolant temperature"},
        {"010C", "Engine speed"},
        {"010D", "Vehicle speed"},
        {"010F", "Intake air temperature"},
        {"0110", "Mass air flow rate"},
        {"0111", "Throttle position"},
        {"0113", "Oxygen sensors present"},
        {"0114", "Oxygen sensor 1"},
        {"011C", "OBD standards"},
        {"011F", "Run time since engine start"},
        {"0120", "Supported PIDs 21-40"},
        {"012F", "Fuel tank level"},
        {"0140", "Supported PIDs 41-60"},
        {"0142", "Control module voltage"},
        {"0146", "Ambient air temperature"},
        {"0149", "Accelerator pedal position D"},
        {"015C", "Engine oil temperature"},
    };
    auto it = NAMES.find(code);
    return std::string(it == NAMES.end() ? "Mode 01 PID" : it->second);
}

}  // namespace vq
