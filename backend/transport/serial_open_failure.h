#pragma once
// Why a serial port did not open, in words a technician can act on. Most
// first connects on Linux fail the same way: the adapter's tty belongs to
// the dialout group and the user is not in it yet. The system's own text
// ("Permission denied") does not say that, so it is followed by the fix;
// for a Bluetooth serial port (rfcomm) also the pairing and binding that it
// needs to exist at all.
#include <string>
#include <string_view>

namespace vq {

// The serial layer's text for an open of `port` that failed with
// `error_number` (an errno value).
[[nodiscard]] std::string serial_open_failure_text(std::string_view port, int error_number);

}  // namespace vq
