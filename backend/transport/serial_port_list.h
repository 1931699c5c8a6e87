#pragma once
// The machine's serial ports. On Linux (serial_port_list.cpp) as sysfs
// shows them under class/tty: a tty without a backing device (virtual
// consoles, ptys) is no port; the legacy 8250 placeholders that every PC
// kernel creates are left out too. USB ports carry the USB device's
// identity, rfcomm ttys are Bluetooth ports, ports on a PCI card are PCI
// ports. Names are "/dev/<tty>", in natural order (ttyUSB2 before ttyUSB10)
// so that the list is the same on every call.
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "transport/device_provider.h"

namespace vq {

inline constexpr std::string_view SYSFS_ROOT = "/sys";

// Fails only when class/tty itself cannot be read.
[[nodiscard]] Result<std::vector<SerialPortInfo>> list_sysfs_serial_ports(
    const std::filesystem::path& sysfs_root = SYSFS_ROOT);

// The Windows twin (serial_port_list_windows.cpp): the COM ports of the
// Ports device class, in SetupAPI's order, with the same identities.
// Then every COM port of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM that SetupAPI
// did not list (ports whose driver registers no device of the Ports class,
// and Wine's mapped ports): a "\Device\BthModem..." port is a Bluetooth one,
// the others of unknown type.
[[nodiscard]] Result<std::vector<SerialPortInfo>> list_setupapi_serial_ports();

}  // namespace vq
