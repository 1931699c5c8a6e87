/*
 * Turns a failure-type byte into a short text in two steps: a search for the exact value, then a
 * fallback to a category. Both tables are compile-time constants, and every byte value ends in
 * some text, so callers have no failure to handle.
 */
#include "obd/failure_types.h"

#include <array>
#include <string_view>

namespace vq {
namespace {

// The text is a view of a string literal, so it stays valid for the whole run.
struct Named {
    std::uint8_t value;
    std::string_view text;
};

// The size must match the number of rows: more rows do not compile, while fewer would leave zeroed
// entries at the end. The search takes the first match, so a value listed twice would show only
// its first text. Texts may repeat, as "signal invalid" does for 0x29 and 0x86, so a text does not
// lead back to one value.
constexpr std::array<Named, 60> NAMED{{
    {0x00, "no sub-type information"},
    {0x11, "circuit short to ground"},
    {0x12, "circuit short to battery"},
    {0x13, "circuit open"},
    {0x14, "circuit short to ground or open"},
    {0x15, "circuit short to battery or open"},
    {0x16, "circuit voltage below threshold"},
    {0x17, "circuit voltage above threshold"},
    {0x18, "circuit current below threshold"},
    {0x19, "circuit current above threshold"},
    {0x1A, "circuit resistance below threshold"},
    {0x1B, "circuit resistance above threshold"},
    {0x1C, "circuit voltage out of range"},
    {0x1D, "circuit current out of range"},
    {0x1E, "circuit resistance out of range"},
    {0x1F, "circuit intermittent"},
    {0x21, "signal amplitude below minimum"},
    {0x22, "signal amplitude above maximum"},
    {0x23, "signal stuck low"},
    {0x24, "signal stuck high"},
    {0x25, "signal shape or waveform failure"},
    {0x26, "signal rate of change below threshold"},
    {0x27, "signal rate of change above threshold"},
    {0x28, "signal bias level out of range"},
    {0x29, "signal invalid"},
    {0x2F, "signal erratic"},
    {0x31, "no signal"},
    {0x36, "signal frequency too low"},
    {0x37, "signal frequency too high"},
    {0x38, "signal frequency incorrect"},
    {0x41, "general checksum failure"},
    {0x42, "general memory failure"},
    {0x44, "data memory failure"},
    {0x45, "program memory failure"},
    {0x46, "calibration or parameter memory failure"},
    {0x47, "watchdog or safety processor failure"},
    {0x49, "internal electronic failure"},
    {0x4B, "over temperature"},
    {0x51, "not programmed"},
    {0x52, "not activated"},
    {0x53, "deactivated"},
    {0x54, "missing calibration"},
    {0x55, "not configured"},
    {0x61, "signal calculation failure"},
    {0x62, "signal compare failure"},
    {0x63, "circuit or component protection time-out"},
    {0x64, "signal plausibility failure"},
    {0x71, "actuator stuck"},
    {0x72, "actuator stuck open"},
    {0x73, "actuator stuck closed"},
    {0x77, "commanded position not reachable"},
    {0x7A, "fluid leak or seal failure"},
    {0x81, "invalid serial data received"},
    {0x82, "alive or sequence counter incorrect"},
    {0x86, "signal invalid"},
    {0x87, "missing message"},
    {0x88, "bus off"},
    {0x92, "performance or incorrect operation"},
    {0x93, "no operation"},
    {0x96, "component internal failure"},
}};

// By the high digit; 0x01-0x09 name the same categories as whole bytes.
constexpr std::array<std::string_view, 16> CATEGORIES{{
    "general failure information",
    "general electrical failure",
    "general signal failure",
    "FM/PWM failure",
    "system internal failure",
    "system programming failure",
    "algorithm based failure",
    "mechanical failure",
    "bus signal or message failure",
    "component failure",
    "reserved failure type",
    "reserved failure type",
    "reserved failure type",
    "reserved failure type",
    "reserved failure type",
    "manufacturer-specific failure type",
}};

}  // namespace

std::string describe_failure_type(std::uint8_t failure_type) {
    // Exact values go first; otherwise 0x11 would get only "general electrical failure" from its
    // high digit.
    for (const auto& named : NAMED)
        if (named.value == failure_type) return std::string(named.text);
    // Here the byte itself is the index: 0x01 gives "general electrical failure", where the shift
    // below would turn it into 0 and give "general failure information".
    if (failure_type >= 0x01 && failure_type <= 0x09) return std::string(CATEGORIES[failure_type]);
    // The shift leaves 0 to 15, which always fits the 16 entries: 0x2A gives 2, 0xB3 gives 11, and
    // 0x0A to 0x0F give 0.
    return std::string(CATEGORIES[failure_type >> 4]);
}

}  // namespace vq
