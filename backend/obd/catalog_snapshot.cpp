/*
 * Indexes a JSON catalog of PIDs by their Mode 01 byte. The constructor brings each entry's id to
 * the form "01XX" through canonical_pid_code, files the entry under that byte and collects the
 * codes; find and codes_or_fallback then read only this index. The index points into document_, so
 * the document has to stay unchanged as long as the index is used.
 */
#include "obd/catalog_snapshot.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "obd/pid_decoder.h"

namespace vq {
namespace {

constexpr std::string_view NO_PIDS_LINE = "Catalog has no Mode 01 PIDs; using fallback PID set.";

// "0X" and one or two hex digits -> "01" and the digits, padded to two.
std::optional<std::string> code_from_hex_prefix(std::string_view upper) {
    if (upper.size() != 3 && upper.size() != 4) return std::nullopt;
    if (!upper.starts_with("0X") || !text::is_all_hex(upper.substr(2))) return std::nullopt;
    std::string code = "01";
    if (upper.size() == 3) code.push_back('0');
    code.append(upper.substr(2));
    return code;
}

// Takes numbers from 0 to 255: 12 gives "010C", while 256, negative numbers, fractions and values
// that are no number give nothing. Unsigned and signed integers are read separately so that
// neither is converted before its range check.
std::optional<std::string> code_from_number(const Json& id) {
    if (id.is_number_unsigned()) {
        const auto value = id.get<std::uint64_t>();
        if (value <= 0xFF) return "01" + text::hex_number(value, 2);
    } else if (id.is_number_integer()) {
        const auto value = id.get<std::int64_t>();
        if (value >= 0 && value <= 0xFF) return "01" + text::hex_number(std::uint64_t(value), 2);
    }
    return std::nullopt;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The PID byte of a code "01XX" in either case; nothing for anything else.
std::optional<std::uint8_t> pid_of_code(std::string_view code) {
    if (code.size() != 4 || code[0] != '0' || code[1] != '1') return std::nullopt;
    const int high = hex_digit(code[2]);
    const int low = hex_digit(code[3]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "010C" the digits are 0 and 12, and 0 * 16 + 12 = 12.
    return std::uint8_t(high * 16 + low);
}

std::string trimmed_name(const Json& entry) {
    const std::string* name = json_text_member(entry, "name");
    return name ? std::string(text::trim(*name)) : std::string();
}

}  // namespace

// The order decides when an entry carries several ids: a text id first, then saePid, and a numeric
// id last. So an id of 12 beside a saePid of "0x0D" gives "010D". Text is trimmed and upper-cased,
// so " 0xc " becomes "0XC" and then "010C".
std::optional<std::string> canonical_pid_code(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const Json* id = json_member(entry, "id");
    if (id && id->is_string()) {
        const auto upper = text::to_upper(text::trim(id->get_ref<const std::string&>()));
        if (upper.size() == 4 && upper.starts_with("01") && text::is_all_hex(upper)) return upper;
        if (auto code = code_from_hex_prefix(upper)) return code;
    }
    if (const std::string* sae = json_text_member(entry, "saePid")) {
        if (auto code = code_from_hex_prefix(text::to_upper(text::trim(*sae)))) return code;
    }
    // A text id that matched neither form above also ends up here and gives nothing.
    if (id) return code_from_number(*id);
    return std::nullopt;
}

std::string display_hint(const Json& entry) {
    const Json* definitions = json_member(entry, "definitions");
    if (!definitions || !definitions->is_array()) return "";
    for (const Json& definition : *definitions) {
        const std::string* display = json_text_member(definition, "display");
        // Definitions with a missing or blank display are passed over, so the first one with
        // visible text wins.
        if (!display) continue;
        const auto trimmed = text::trim(*display);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "";
}

CatalogSnapshot::CatalogSnapshot(Json document) : document_(std::move(document)) {
    // Read from document_, not from the parameter, which has been moved from: the entry addresses
    // stored below must belong to the member.
    const Json* pids = json_member(document_, "pids");
    if (!pids || !pids->is_array()) return;
    for (const Json& entry : *pids) {
        auto code = canonical_pid_code(entry);
        if (!code) continue;
        // The dereference holds because canonical_pid_code returns only "01" and two hex digits,
        // which pid_of_code accepts.
        auto& slot = by_pid_[*pid_of_code(*code)];
        // The first entry for a PID is kept; later ones with the same code change nothing here,
        // and their repeated codes are removed below.
        if (!slot)
            slot = CatalogPid{&entry, display_hint(entry), trimmed_name(entry),
                              reads_as_number(*code, &entry)};
        codes_.push_back(std::move(*code));
    }
    // unique drops only neighbouring repeats, so sorting must come first. With fixed-width
    // upper-case hex, text order is also the order of the PID bytes.
    std::sort(codes_.begin(), codes_.end());
    codes_.erase(std::unique(codes_.begin(), codes_.end()), codes_.end());
}

const CatalogPid* CatalogSnapshot::find(std::string_view code) const {
    // Either case works, so "010c" finds the entry of "010C". The pointer returned leads into this
    // snapshot and is valid no longer than it.
    const auto pid = pid_of_code(code);
    if (!pid || !by_pid_[*pid]) return nullptr;
    return &*by_pid_[*pid];
}

std::vector<std::string> CatalogSnapshot::codes_or_fallback() const {
    if (!codes_.empty()) return codes_;
    // Logged on each call that falls back, not just the first.
    log::untagged(NO_PIDS_LINE);
    return {FALLBACK_PID_CODES.begin(), FALLBACK_PID_CODES.end()};
}

}  // namespace vq
