#pragma once
// One parsed PID catalog document with its index by PID code. Built once per
// parse and never changed afterwards, so a request takes one snapshot and
// decodes every value against it without a lock or a file check.
//
// A PID code is "01" plus two upper-case hex digits (010C). Lookups ignore
// ASCII case; an entry whose code cannot be made out is invisible to them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vq {

// Offered for Mode 01 when the catalog names no PID at all, in this order.
inline constexpr std::array<std::string_view, 14> FALLBACK_PID_CODES{
    "0100", "0101", "0104", "0105", "010C", "010D", "010F",
    "0110", "0111", "011F", "012F", "0142", "0146", "015C",
};

// The PID code of a catalog entry: from a text `id` ("010C", "0x8"), else a
// text `saePid` ("0x08"), else a numeric `id` from 0 to 255. Nothing when
// none of these yields a code.
std::optional<std::string> canonical_pid_code(const Json& entry);

// The first non-blank `display` text of the entry's definitions, trimmed;
// "" when there is none.
std::string display_hint(const Json& entry);

// What the rows of one PID take from its catalog entry, worked out once.
struct CatalogPid {
    const Json* entry = nullptr;  // the first entry of the code
    std::string display;          // display_hint(*entry)
    std::string name;             // the entry's trimmed name; "" when blank or absent
    bool numeric = false;         // reads_as_number(code, entry)
};

class CatalogSnapshot {
public:
    explicit CatalogSnapshot(Json document);
    CatalogSnapshot(const CatalogSnapshot&) = delete;  // the index points into the document
    CatalogSnapshot& operator=(const CatalogSnapshot&) = delete;

    const Json& document() const { return document_; }
    // The first entry whose code equals `code` ignoring ASCII case.
    const CatalogPid* find(std::string_view code) const;
    // Every code of the document, ascending, without duplicates.
    const std::vector<std::string>& codes() const { return codes_; }
    // codes(), else the fallback set (said in the log each time).
    std::vector<std::string> codes_or_fallback() const;

private:
    Json document_;
    std::array<std::optional<CatalogPid>, 256> by_pid_;
    std::vector<std::string> codes_;
};

}  // namespace vq
