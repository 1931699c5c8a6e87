#pragma once
// What the failure-type byte of a three-byte trouble code (SAE J2012, as
// OBD on UDS reports it: P0301-1C) says, in a short text. The common values
// have their own text; any other the text of its category (its high digit):
// 1x general electrical, 2x general signal, 3x FM/PWM, 4x system internal,
// 5x system programming, 6x algorithm based, 7x mechanical, 8x bus signal
// or message, 9x component; Fx manufacturer-specific, Ax-Ex reserved.
#include <cstdint>
#include <string>

namespace vq {

std::string describe_failure_type(std::uint8_t failure_type);

}  // namespace vq
