#pragma once
// One decoded Mode 01 value of one ECU, as the live cache keeps it and the
// live answers show it. Plain data: the answers' JSON is made in app/.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace vq {

// No value (a placeholder row), a whole number, a number with a fraction,
// a text, or a value the catalog's enumeration gives in another JSON form
// (a list, an object, a number written as the catalog wrote it), carried
// as it stands.
using PidValue = std::variant<std::monostate, std::int64_t, double, std::string, Json>;

struct PidRow {
    std::string id;  // the PID code as asked for (010C)
    std::string name;
    std::string display;  // the catalog's display hint, "" when it has none
    std::string unit;
    std::string raw;                     // the adapter's whole answer
    std::vector<std::string> raw_lines;  // the answering ECU's lines of it
    PidValue value;
    bool missing = false;  // a placeholder for a PID that has no value yet
    bool numeric = false;  // the PID's values are one number (graphable), known before any answer

    bool operator==(const PidRow&) const = default;
};

}  // namespace vq
