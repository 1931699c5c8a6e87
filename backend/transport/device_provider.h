#pragma once
// Everything the backend needs of the machine's devices: the serial ports,
// the paired Bluetooth devices, and TCP connections. The real provider talks
// to the operating system; tests use fakes; demo mode adds simulated devices.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "transport/byte_stream.h"

namespace vq {

enum class PortType { usb, bluetooth, pci, unknown };

struct UsbPortIdentity {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

struct SerialPortInfo {
    std::string name;  // what to open ("/dev/ttyUSB0", "COM3")
    PortType type = PortType::unknown;
    UsbPortIdentity usb;  // meaningful for USB ports only
};

// A registry-shaped view of the paired Bluetooth devices, laid out as the
// Windows Bluetooth enumerator is: device keys "Dev_<address>" with instance
// keys holding FriendlyName, and Serial Port Profile service keys
// "{00001101-...}" with instance keys whose "Device Parameters" hold PortName.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Names of the direct subkeys, in registry order.
    virtual Result<std::vector<std::string>> subkey_names() const = 0;
    virtual Result<std::unique_ptr<RegistryKey>> open_subkey(std::string_view name) const = 0;
    virtual Result<std::string> string_value(std::string_view name) const = 0;
};

class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;

    // Serial ports in the order the system reports them; the failure text is
    // shown after "Serial port list failed: ".
    virtual Result<std::vector<SerialPortInfo>> list_serial_ports() = 0;

    // Opens a serial port raw 8N1 without flow control, 240 ms time-out. The
    // failure text is the serial layer's own (the caller words the rest).
    virtual Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                            std::uint32_t baud) = 0;

    // The Bluetooth enumerator key (Windows: HKLM\SYSTEM\CurrentControlSet\Enum\BTHENUM).
    virtual Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() = 0;

    // Resolves and connects a "host:port" target with the TCP rules (1.5 s
    // connect time-out per address, 240 ms read and 3 s write time-outs,
    // no-delay). The failure text is complete ("TCP connect to ... failed: ...").
    virtual Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) = 0;
};

}  // namespace vq
