// The machine's COM ports as SetupAPI shows them: the present devices of the
// Ports class whose PortName is a COM port, in the order SetupAPI gives; then
// the ports of the serial device map that SetupAPI did not show.
// The device instance id says what carries the port:
//   USB\VID_0403&PID_6001\A50285BI               a USB port (the last part is
//                                                its serial number unless
//                                                Windows made it up: '&')
//   FTDIBUS\VID_0403+PID_6001+A50285BIA\0000     a USB port (FTDI's driver)
//   BTHENUM\{00001101-...}\...                    a Bluetooth port
//   PCI\VEN_...                                   a port on a PCI card
#include <windows.h>
// initguid.h first: devguid.h then defines the class GUIDs it declares.
#include <cfgmgr32.h>
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <type_traits>

#include "base/text.h"
#include "base/windows_text.h"
#include "transport/serial_port_list.h"

namespace vq {

namespace {

using windows::error_text;

struct DeviceListCloser {
    void operator()(HDEVINFO list) const {
        if (list != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(list);
    }
};
using UniqueDeviceList = std::unique_ptr<void, DeviceListCloser>;

struct KeyCloser {
    void operator()(HKEY key) const {
        if (key != nullptr && key != HKEY(INVALID_HANDLE_VALUE)) ::RegCloseKey(key);
    }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

std::optional<std::string> port_name(HDEVINFO list, SP_DEVINFO_DATA& device) {
    UniqueKey key(::SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (key.get() == HKEY(INVALID_HANDLE_VALUE)) return std::nullopt;
    wchar_t value[256] = {};
    DWORD size = sizeof value - sizeof(wchar_t);  // room for the terminating zero
    DWORD type = 0;
    if (::RegQueryValueExW(key.get(), L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value),
                           &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return windows::to_utf8(value);
}

std::optional<std::string> text_property(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t value[512] = {};
    if (!::SetupDiGetDeviceRegistryPropertyW(list, &device, property, nullptr,
                                             reinterpret_cast<BYTE*>(value),
                                             sizeof value - sizeof(wchar_t), nullptr))
        return std::nullopt;
    std::string text(text::trim(windows::to_utf8(value)));
    if (text.empty()) return std::nullopt;
    return text;
}

std::string instance_id(HDEVINFO list, SP_DEVINFO_DATA& device) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!::SetupDiGetDeviceInstanceIdW(list, &device, id, MAX_DEVICE_ID_LEN, nullptr)) return {};
    return text::to_upper(windows::to_utf8(id));
}

// The four hex digits after `tag` ("VID_", "PID_") in an instance id.
std::optional<std::uint16_t> id_after(std::string_view id, std::string_view tag) {
    const std::size_t at = id.find(tag);
    if (at == std::string_view::npos || id.size() < at + tag.size() + 4) return std::nullopt;
    const char* digits = id.data() + at + tag.size();
    std::uint16_t value = 0;
    auto [end, error] = std::from_chars(digits, digits + 4, value, 16);
    if (error != std::errc() || end != digits + 4) return std::nullopt;
    return value;
}

// The serial number written into a USB instance id, if the device has one.
std::optional<std::string> usb_serial_number(std::string_view id) {
    if (id.starts_with("USB\\")) {
        const std::size_t last = id.rfind('\\');
        std::string_view serial = id.substr(last + 1);
        if (last <= 4 || serial.empty() || serial.find('&') != std::string_view::npos)
            return std::nullopt;
        return std::string(serial);
    }
    if (id.starts_with("FTDIBUS\\")) {
        const std::size_t start = id.find('+', id.find("PID_"));
        const std::size_t end = id.find('\\', 8);
        if (start == std::string_view::npos || end == std::string_view::npos || end <= start + 1)
            return std::nullopt;
        return std::string(id.substr(start + 1, end - start - 1));
    }
    return std::nullopt;
}

SerialPortInfo describe_port(HDEVINFO list, SP_DEVINFO_DATA& device, std::string name) {
    SerialPortInfo port{.name = std::move(name), .type = PortType::unknown, .usb = {}};
    const std::string id = instance_id(list, device);
    const auto vendor = id_after(id, "VID_");
    const auto product = id_after(id, "PID_");
    if (id.starts_with("BTHENUM\\")) {
        port.type = PortType::bluetooth;
    } else if (vendor && product) {
        port.type = PortType::usb;
        port.usb = UsbPortIdentity{
            .vendor_id = *vendor,
            .product_id = *product,
            .serial_number = usb_serial_number(id),
            .manufacturer = text_property(list, device, SPDRP_MFG),
            .product = text_property(list, device, SPDRP_DEVICEDESC),
        };
    } else if (id.starts_with("PCI\\")) {
        port.type = PortType::pci;
    }
    return port;
}

// The serial device map: "\Device\Serial0" = "COM1", one value a port.
void add_device_map_ports(std::vector<SerialPortInfo>& ports) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &opened) != ERROR_SUCCESS)
        return;
    const UniqueKey key(opened);
    for (DWORD index = 0;; ++index) {
        wchar_t device[256] = {};
        wchar_t value[256] = {};
        DWORD device_length = DWORD(std::size(device));
        DWORD value_size = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = ::RegEnumValueW(key.get(), index, device, &device_length, nullptr,
                                            &type, reinterpret_cast<BYTE*>(value), &value_size);
        if (status == ERROR_NO_MORE_ITEMS) return;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        std::string name = windows::to_utf8(value);
        if (!text::istarts_with(name, "COM") ||
            std::ranges::any_of(ports, [&](const auto& port) { return port.name == name; }))
            continue;
        const bool bluetooth = text::istarts_with(windows::to_utf8(device), "\\Device\\BthModem");
        ports.push_back({.name = std::move(name),
                         .type = bluetooth ? PortType::bluetooth : PortType::unknown,
                         .usb = {}});
    }
}

}  // namespace

Result<std::vector<SerialPortInfo>> list_setupapi_serial_ports() {
    UniqueDeviceList list(
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
    if (list.get() == INVALID_HANDLE_VALUE)
        return fail(FailureKind::device, error_text(::GetLastError()));

    std::vector<SerialPortInfo> ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(list.get(), index, &device); ++index) {
        auto name = port_name(list.get(), device);
        // The Ports class holds printer ports (LPT) too.
        if (!name || !text::istarts_with(*name, "COM")) continue;
        ports.push_back(describe_port(list.get(), device, std::move(*name)));
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_ITEMS)
        return fail(FailureKind::device, error_text(error));
    add_device_map_ports(ports);
    return ports;
}

}  // namespace vq
