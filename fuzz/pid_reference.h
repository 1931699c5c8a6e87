#pragma once
// PID decoding as the catalog format documents it, written independently of
// obd/pid_catalog.cpp, so that the fuzz target can compare the two.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vq::fuzz {

struct ReferenceRow {
    Json value;
    std::string unit;
    std::string name;  // empty: the fallback name applies
    std::string display;
};

// The row values decode_pid should give for `code` and `data` with
// `document` as the catalog; nothing when the data is empty or cut short (a
// rule or a two-byte formula would read past its end).
std::optional<ReferenceRow> reference_decode(const Json& document, std::string_view code,
                                             const std::vector<std::uint8_t>& data);

}  // namespace vq::fuzz
