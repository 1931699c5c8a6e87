/*
 * Turns the answer bytes of one PID into a row of value, unit, name and display text, following a
 * JSON catalog. reference_decode finds the entry for the code, refuses data that the entry's rule
 * would read past, then tries that rule and falls back on built-in formulas when it gives nothing.
 * Name and display text come from the entry whichever way the value was made. Failure travels as
 * an empty optional, and no state is kept between calls.
 */
#include "pid_reference.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/text.h"

namespace vq::fuzz {
namespace {

bool has_text(const Json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string();
}

std::string text_of(const Json& object, const char* key) {
    return has_text(object, key) ? object[key].get<std::string>() : std::string();
}

// "0X" and one or two hex digits.
std::optional<std::string> from_hex_prefix(const std::string& upper) {
    // A bare "0X" fails the length test. The input must be in upper case already, or the prefix
    // does not match.
    if ((upper.size() != 3 && upper.size() != 4) || !upper.starts_with("0X") ||
        !text::is_all_hex(upper.substr(2)))
        return std::nullopt;
    // Pads a single digit: "0XC" has 3 characters, so one zero is added and the result is "010C";
    // "0X0C" gets none.
    return "01" + std::string(4 - upper.size(), '0') + upper.substr(2);
}

// The order settles conflicting fields: a usable text id wins, then saePid, then an integer id. An
// unusable text id is no error; it leaves the choice to saePid.
std::optional<std::string> code_of(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    if (has_text(entry, "id")) {
        const auto upper = text::to_upper(text::trim(text_of(entry, "id")));
        if (upper.size() == 4 && upper.starts_with("01") && text::is_all_hex(upper)) return upper;
        if (auto code = from_hex_prefix(upper)) return code;
    }
    if (has_text(entry, "saePid"))
        if (auto code = from_hex_prefix(text::to_upper(text::trim(text_of(entry, "saePid")))))
            return code;
    if (entry.contains("id") && entry["id"].is_number_integer()) {
        const Json& id = entry["id"];
        // The number is tested in the signedness it is stored with, so -1 and 256 are both
        // refused. An id of 16 passes and becomes "0110".
        const bool in_range = id.is_number_unsigned()
                                  ? id.get<std::uint64_t>() <= 255
                                  : id.get<std::int64_t>() >= 0 && id.get<std::int64_t>() <= 255;
        if (in_range) return "01" + text::hex_number(id.get<std::uint64_t>(), 2);
    }
    return std::nullopt;
}

const Json* entry_for(const Json& document, std::string_view code) {
    if (!document.is_object() || !document.contains("pids") || !document["pids"].is_array())
        return nullptr;
    // The first match in catalog order wins, so a later duplicate has no effect. The pointer
    // refers into document and is valid no longer than that is.
    for (const Json& entry : document["pids"])
        if (code_of(entry) == text::to_upper(code)) return &entry;
    return nullptr;
}

// Zero marks an unknown source, which callers must test for. Names match exactly, case included.
std::uint64_t width_of(const std::string& source) {
    return source == "u8" || source == "s8"         ? 1
           : source == "u16be" || source == "s16be" ? 2
           : source == "u24be"                      ? 3
           : source == "u32be"                      ? 4
                                                    : 0;
}

std::optional<std::uint32_t> raw_integer(const std::vector<std::uint8_t>& data,
                                         const std::string& source, std::uint64_t index) {
    const std::uint64_t width = width_of(source);
    // index comes from the catalog and may be huge. It is compared alone first, because index +
    // width could wrap to a small number and pass the second test.
    if (width == 0 || index >= data.size() || index + width > data.size()) return std::nullopt;
    std::uint32_t x = 0;
    // Most significant byte first: 0x1A, 0xF8 gives 0x1AF8, or 6904.
    for (std::uint64_t i = 0; i < width; ++i) x = x << 8 | data[index + i];
    return x;
}

// Signed sources are two's complement of their width.
double as_number(const Json& rule, std::uint32_t x) {
    const std::string source = text_of(rule, "source");
    // The byte 0xD8 is 216, and 216 - 256 = -40.
    if (source == "s8") return x >= 0x80 ? double(x) - 256 : double(x);
    if (source == "s16be") return x >= 0x8000 ? double(x) - 65536 : double(x);
    return double(x);
}

double number_or(const Json& rule, const char* key, double fallback) {
    return rule.contains(key) && rule[key].is_number() ? rule[key].get<double>() : fallback;
}

// Converting a double outside the range of int64_t is undefined, so the limits are tested first.
// 2^63 is one more than the largest int64_t, hence >= at the top; -2^63 still fits, hence < at the
// bottom. NaN fails both comparisons and needs its own test.
std::int64_t to_int64_saturating(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(v);
}

// Two choices of the backend beyond the documented rule, both so that the
// page never sees infinity (JSON null): a value that is not finite fails the
// rule, and rounding that would overflow leaves the value as it is.
std::optional<Json> linear(const Json& rule, std::uint32_t x) {
    const double factor = number_or(rule, "factor", 1), divisor = number_or(rule, "divisor", 1),
                 offset = number_or(rule, "offset", 0);
    if (!std::isfinite(factor) || !std::isfinite(offset) || !std::isfinite(divisor) || divisor == 0)
        return std::nullopt;
    // Factor 100, divisor 255 and x = 128 give 12800 / 255 = 50.196...; precision 1 makes that
    // 50.2, precision 0 the integer 50.
    const double value = factor * as_number(rule, x) / divisor + offset;
    if (!std::isfinite(value)) return std::nullopt;
    if (!rule.contains("precision") || !rule["precision"].is_number_integer()) return Json(value);
    const Json& p = rule["precision"];
    // Read as signed, such a number would turn negative and be clamped to 0 decimals below.
    if (p.is_number_unsigned() &&
        p.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return Json(value);
    const std::int64_t decimals = std::max<std::int64_t>(0, p.get<std::int64_t>());
    const double scale = std::pow(10.0, double(decimals));
    double rounded = value;
    if (std::isfinite(scale) && std::isfinite(value * scale))
        rounded = std::round(value * scale) / scale;
    // Zero decimals, which a negative precision also ends up as, gives a JSON integer and not a
    // floating-point number.
    if (decimals == 0) return Json(to_int64_saturating(rounded));
    return Json(rounded);
}

// The key is the raw unsigned number in decimal: 0x0A looks up "10", and an s8 byte of 0xFF looks
// up "255", not "-1". The value found, or the default, keeps its JSON type.
Json enumerated(const Json& rule, std::uint32_t x) {
    const auto key = std::to_string(x);
    if (rule.contains("values") && rule["values"].is_object() && rule["values"].contains(key))
        return rule["values"][key];
    if (rule.contains("default")) return rule["default"];
    return "0x" + text::hex_number(x, 2);
}

// Labels follow the order of the catalog's list, not the bit numbers, and set bits without a label
// are left out. The result is a JSON string in each case, which parts_of relies on when it takes
// the text out.
Json bitmask(const Json& rule, std::uint32_t x) {
    std::vector<std::string> labels;
    if (rule.contains("bits") && rule["bits"].is_array()) {
        for (const Json& bit : rule["bits"]) {
            if (!bit.is_object() || !bit.contains("bit") || !bit["bit"].is_number_unsigned())
                continue;
            const auto n = bit["bit"].get<std::uint64_t>();
            const std::string label_text = text_of(bit, "label");
            const auto label = text::trim(label_text);
            // n is checked first because shifting a 32-bit number by 32 or more is undefined.
            if (n < 32 && (x >> n & 1) && !label.empty()) labels.emplace_back(label);
        }
    }
    if (!labels.empty()) return text::join(labels, ", ");
    return has_text(rule, "empty") ? Json(text_of(rule, "empty")) : Json("None");
}

// ---- rules of named parts, as the catalog's notes describe them ----------

std::optional<std::int64_t> decimals_of(const Json& part) {
    if (!part.contains("precision") || !part["precision"].is_number_integer()) return std::nullopt;
    const Json& p = part["precision"];
    if (p.is_number_unsigned())
        return p.get<std::uint64_t>() > 300 ? std::nullopt
                                            : std::optional<std::int64_t>(p.get<std::uint64_t>());
    return std::max<std::int64_t>(0, p.get<std::int64_t>());
}

std::string number_text(double value, std::optional<std::int64_t> decimals) {
    // Holds the longest fixed text: a sign, 309 digits, the point and 300 decimals are 611
    // characters. Raising the limit of 300 means resizing this too.
    char text[1024];
    if (decimals && *decimals <= 300) {
        const double scale = std::pow(10.0, double(*decimals));
        double rounded = value;
        if (std::isfinite(scale) && std::isfinite(value * scale))
            rounded = std::round(value * scale) / scale;
        // -0.04 with one decimal rounds to -0.0; assigning plain zero drops the sign, so the text
        // is "0.0".
        if (rounded == 0) rounded = 0;
        auto end = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed,
                                 int(*decimals));
        return std::string(text, end.ptr);
    }
    auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// The two failures must stay apart: short_answer makes reference_decode give nothing, while
// unusable lets the built-in formulas take over.
enum class Parts { ok, short_answer, unusable };

// Joins the parts in catalog order. The first problem met decides the result, and out is written
// just on success.
Parts parts_of(const Json& rule, const std::vector<std::uint8_t>& data, std::string& out) {
    if (!rule.contains("parts") || !rule["parts"].is_array() || rule["parts"].empty())
        return Parts::unusable;
    std::string joined;
    bool any = false;
    for (const Json& part : rule["parts"]) {
        if (!part.is_object() || width_of(text_of(part, "source")) == 0) return Parts::unusable;
        const std::uint64_t index =
            part.contains("byteIndex") && part["byteIndex"].is_number_unsigned()
                ? part["byteIndex"].get<std::uint64_t>()
                : 0;
        auto x = raw_integer(data, text_of(part, "source"), index);
        if (!x) {
            if (part.contains("optional") && part["optional"] == true) continue;
            return Parts::short_answer;
        }
        if (part.contains("presentBit") && part["presentBit"].is_number_unsigned()) {
            // A bit of the first data byte, which exists here because raw_integer has returned a
            // value. A bit number above 7 counts as absent.
            const auto bit = part["presentBit"].get<std::uint64_t>();
            if (bit > 7 || !(data[0] >> bit & 1)) continue;
        }
        if (part.contains("mask") && part["mask"].is_number_unsigned()) {
            const std::uint32_t mask = std::uint32_t(part["mask"].get<std::uint64_t>());
            // Moves the masked field down to bit 0: mask 0x30 on 0xA5 leaves 0x20, the lowest mask
            // bit is 4, so x becomes 2. A zero mask ends this search at 32, an undefined shift,
            // hence its own case below.
            std::uint32_t shift = 0;
            while (shift < 32 && !(mask >> shift & 1)) ++shift;
            x = mask == 0 ? 0 : (*x & mask) >> shift;
        }
        std::string piece;
        const auto key = std::to_string(*x);
        // Looked up after masking. An entry that is not a string falls through to the bits or the
        // formula.
        if (part.contains("values") && part["values"].is_object() && part["values"].contains(key) &&
            part["values"][key].is_string()) {
            piece = part["values"][key].get<std::string>();
        } else if (part.contains("bits")) {
            piece = bitmask(part, *x).get<std::string>();
        } else {
            const double factor = number_or(part, "factor", 1),
                         divisor = number_or(part, "divisor", 1),
                         offset = number_or(part, "offset", 0);
            if (divisor == 0) return Parts::unusable;
            const double value = factor * as_number(part, *x) / divisor + offset;
            if (!std::isfinite(value)) return Parts::unusable;
            piece = number_text(value, decimals_of(part));
            if (!text_of(part, "unit").empty()) piece += " " + text_of(part, "unit");
        }
        if (!text_of(part, "label").empty()) piece = text_of(part, "label") + " " + piece;
        joined += (any ? ", " : "") + piece;
        any = true;
    }
    // When the loop skipped every part, as cut off but optional or as not present, the answer
    // still counts as decoded.
    out = any ? joined : "none reported";
    return Parts::ok;
}

std::optional<ReferenceRow> by_rule(const Json& entry, const std::vector<std::uint8_t>& data) {
    if (!entry.contains("decode")) return std::nullopt;
    const Json& rule = entry["decode"];
    if (!has_text(rule, "type")) return std::nullopt;
    // Comes before the source is read, because a parts rule names its sources inside the parts.
    // Units are already in the joined text, so the row has none.
    if (text_of(rule, "type") == "parts") {
        std::string joined;
        if (parts_of(rule, data, joined) != Parts::ok) return std::nullopt;
        return ReferenceRow{joined, "", "", ""};
    }
    const std::uint64_t index = rule.contains("byteIndex") && rule["byteIndex"].is_number_unsigned()
                                    ? rule["byteIndex"].get<std::uint64_t>()
                                    : 0;
    const auto x = raw_integer(data, text_of(rule, "source"), index);
    if (!x) return std::nullopt;
    const std::string type = text_of(rule, "type");
    ReferenceRow row{nullptr, text_of(rule, "unit"), "", ""};
    if (type == "linear") {
        auto value = linear(rule, *x);
        if (!value) return std::nullopt;
        row.value = std::move(*value);
    } else if (type == "enum") {
        row.value = enumerated(rule, *x);
    } else if (type == "bitmask") {
        row.value = bitmask(rule, *x);
    } else {
        return std::nullopt;
    }
    return row;
}

// The shortest decimal text of a value with at most a few decimals.
std::string shortest(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    // The point written by "%.6f" stops the loop below: 100.000000 becomes "100." and then "100",
    // keeping the zeros of 100 itself.
    std::string fixed = text;
    while (fixed.back() == '0') fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
    return fixed;
}

// A rule of a known type and source that reads past the end of the data:
// the answer was cut short.
bool rule_reads_past_the_data(const Json& entry, const std::vector<std::uint8_t>& data) {
    if (!entry.contains("decode")) return false;
    const Json& rule = entry["decode"];
    const std::string type = text_of(rule, "type");
    if (type == "parts") {
        std::string ignored;
        return parts_of(rule, data, ignored) == Parts::short_answer;
    }
    if (type != "linear" && type != "enum" && type != "bitmask") return false;
    const std::uint64_t width = width_of(text_of(rule, "source"));
    const std::uint64_t index = rule.contains("byteIndex") && rule["byteIndex"].is_number_unsigned()
                                    ? rule["byteIndex"].get<std::uint64_t>()
                                    : 0;
    // Must agree with the bounds test in raw_integer, or a short answer would reach built_in.
    // Width 0 is a bad rule, not a short answer.
    return width > 0 && (index >= data.size() || index + width > data.size());
}

ReferenceRow built_in(std::string_view code, const std::vector<std::uint8_t>& data) {
    // data must not be empty. A missing second byte counts as 0, so reference_decode refuses
    // one-byte data for the two-byte formulas beforehand.
    const double a = data[0], b = data.size() > 1 ? data[1] : 0, ab = a * 256 + b;
    auto among = [&](std::initializer_list<std::string_view> codes) {
        for (auto c : codes)
            if (c == code) return true;
        return false;
    };
    if (among({"0104", "0111", "012F", "0149"}))
        return {std::round(a * 100 / 255 * 10) / 10, "%", "", ""};
    if (among({"0105", "010F", "0146", "015C"})) return {std::int64_t(a) - 40, "°C", "", ""};
    // 0x1A, 0xF8 is 6904, and 6904 * 0.25 = 1726 rpm.
    if (code == "010C") return {std::int64_t(std::round(ab * 0.25)), "rpm", "", ""};
    if (code == "010D") return {std::int64_t(a), "km/h", "", ""};
    if (code == "0110") return {std::round(ab / 100 * 100) / 100, "g/s", "", ""};
    if (code == "0113") return {std::int64_t(a), "bitmask", "", ""};
    if (code == "0114") {
        // A first byte of 90 gives 0.45 V. For the trim, 128 is zero, 0 is -100% and 255 is 99.2%.
        const double volts = std::round(a / 200 * 1000) / 1000;
        const double trim = std::round((b - 128) * 100 * 0.0078125 * 10) / 10;
        return {shortest(volts) + " V, " + shortest(trim) + "% trim", "", "", ""};
    }
    if (code == "011C") return {std::int64_t(a), "standard", "", ""};
    if (code == "011F") return {std::int64_t(ab), "s", "", ""};
    if (code == "0142") return {std::round(ab / 1000 * 100) / 100, "V", "", ""};
    return {text::hex_bytes_spaced(data), "hex", "", ""};
}

}  // namespace

std::optional<ReferenceRow> reference_decode(const Json& document, std::string_view code,
                                             const std::vector<std::uint8_t>& data) {
    if (data.empty()) return std::nullopt;
    const Json* entry = entry_for(document, code);
    // by_rule gives the same empty result for a short answer and a bad rule, so the short one has
    // to be caught before it.
    if (entry && rule_reads_past_the_data(*entry, data)) return std::nullopt;
    std::optional<ReferenceRow> row = entry ? by_rule(*entry, data) : std::nullopt;
    const bool reads_a_and_b =
        code == "010C" || code == "0110" || code == "0114" || code == "011F" || code == "0142";
    // Applies to the built-in formulas alone: a catalog rule for the same code may need just one
    // byte.
    if (!row && reads_a_and_b && data.size() < 2) return std::nullopt;
    if (!row) row = built_in(code, data);
    if (entry) {
        row->name = text::trim(text_of(*entry, "name"));
        if (entry->contains("definitions") && (*entry)["definitions"].is_array()) {
            // The first display text that is not blank wins.
            for (const Json& definition : (*entry)["definitions"]) {
                const std::string display_text = text_of(definition, "display");
                const auto display = text::trim(display_text);
                if (!display.empty()) {
                    row->display = display;
                    break;
                }
            }
        }
    }
    return row;
}

}  // namespace vq::fuzz
