#pragma once
// Serial ports (serial_port.cpp on POSIX systems, serial_port_windows.cpp
// on Windows): raw 8N1, no flow control, and the modem lines left as the
// driver has them (closing does not drop DTR). A port is taken exclusively,
// as Windows does: a second open, by this program or by another one, fails.
//
// Failures return the serial layer's own text; callers put "Open <port>
// failed: " in front.
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "transport/byte_stream.h"

namespace vq {

// Opens `name` at `baud` with a 240 ms read and write time-out. `clock`
// measures what is left of a time-out after an interrupted wait.
[[nodiscard]] Result<std::unique_ptr<ByteStream>> open_serial_port(const std::string& name,
                                                                   std::uint32_t baud,
                                                                   Clock& clock = real_clock());

// Linux only (serial_line_speed_linux.cpp): the output speed the driver
// reports for an open descriptor.
[[nodiscard]] Result<std::uint32_t> serial_line_speed(int fd);

// Sets any speed the driver accepts, standard or not, on an open descriptor
// whose other settings are already made.
[[nodiscard]] Status set_serial_line_speed(int fd, std::uint32_t baud);

}  // namespace vq
