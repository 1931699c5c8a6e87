#pragma once
// The value of one Mode 01 answer: the catalog entry's decode rule where it
// has a usable one, else the built-in formula of the PID, else the bytes in
// hexadecimal. Pure: it reads only its arguments.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "session/pid_row.h"

namespace vq {

struct DecodedValue {
    PidValue value;
    std::string unit;
};

// `data` is what follows 0x41 and the PID byte; `entry` the PID's catalog
// entry, or null. Nothing when `data` is empty or too short for the formula
// that reads it (the rule's bytes, or both bytes of a two-byte built-in
// formula): zeros in place of the missing bytes would make a value the ECU
// never sent.
std::optional<DecodedValue> decode_value(std::string_view code, const Json* entry,
                                         std::span<const std::uint8_t> data);

// Whether the PID's values are one number (a quantity to graph or record):
// a linear catalog rule, or a built-in formula that gives a number. Enums,
// bit fields, multi-part texts and hex bytes are not.
bool reads_as_number(std::string_view code, const Json* entry);

// The unsigned big-endian integer of `source` width ("u8", "u16be", "u24be",
// "u32be") that starts at data[byte_index]; nothing for any other source or
// when the data is too short.
std::optional<std::uint32_t> read_source_value(std::span<const std::uint8_t> data,
                                               std::string_view source, std::size_t byte_index);

// The name shown when the catalog names nothing; codes match byte for byte,
// so only upper-case hex finds a name.
std::string fallback_pid_name(std::string_view code);

}  // namespace vq
