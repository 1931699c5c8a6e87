/*
 * Lists serial ports by walking class/tty below a sysfs root. Each entry goes through
 * describe_tty, which resolves its device link, collects the directories above the device and
 * searches them for a USB identity, then for a PCI bus. Entries without a usable device are
 * dropped, and missing USB text attributes only leave fields unset. An unreadable root or class
 * directory fails the whole call.
 */
#include "transport/serial_port_list.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/text.h"
#include "transport/system_files.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute without its line end; nothing when absent or empty.
std::optional<std::string> read_attribute(const fs::path& file) {
    auto content = read_text_file(file);
    if (!content) return std::nullopt;
    std::string value(text::trim(*content));
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint16_t> read_hex_id(const fs::path& file) {
    auto value = read_attribute(file);
    if (!value) return std::nullopt;
    std::uint16_t id = 0;
    // The base is 16 without a prefix, so "0403" gives 0x0403. The end check rejects trailing
    // characters, and a value above FFFF, such as "12345", fails as out of range.
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), id, 16);
    if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return id;
}

// The directories from `device` up to (not including) the sysfs root.
std::vector<fs::path> device_and_ancestors(const fs::path& device, const fs::path& root) {
    std::vector<fs::path> chain;
    for (fs::path dir = device; dir != root && dir.has_relative_path(); dir = dir.parent_path()) {
        // Paths are compared component by component, so /sys2 does not pass as lying below /sys.
        // With root /sys, a device /sys/devices/a/b yields b, a and devices, nearest first.
        auto [root_end, dir_at] = std::ranges::mismatch(root, dir);
        if (root_end != root.end()) break;  // left the sysfs tree
        chain.push_back(dir);
    }
    return chain;
}

std::optional<UsbPortIdentity> usb_identity(const std::vector<fs::path>& chain) {
    // The nearest directory with both ids wins. An interface directory has none, so the search
    // climbs to its USB device, and stops before a hub further up that has ids of its own.
    for (const fs::path& dir : chain) {
        auto vendor = read_hex_id(dir / "idVendor");
        auto product = read_hex_id(dir / "idProduct");
        if (!vendor || !product) continue;
        return UsbPortIdentity{
            .vendor_id = *vendor,
            .product_id = *product,
            .serial_number = read_attribute(dir / "serial"),
            .manufacturer = read_attribute(dir / "manufacturer"),
            .product = read_attribute(dir / "product"),
        };
    }
    return std::nullopt;
}

bool on_pci_bus(const std::vector<fs::path>& chain) {
    std::error_code error;
    for (const fs::path& dir : chain) {
        fs::path subsystem = fs::read_symlink(dir / "subsystem", error);
        if (!error && subsystem.filename() == "pci") return true;
    }
    return false;
}

std::optional<SerialPortInfo> describe_tty(const fs::path& tty_dir, const std::string& name,
                                           const fs::path& root) {
    SerialPortInfo port;
    port.name = "/dev/" + name;
    // This comes before the device link is resolved, because an rfcomm tty may have none and would
    // be dropped as virtual.
    if (name.starts_with("rfcomm")) {
        port.type = PortType::bluetooth;
        return port;
    }
    std::error_code error;
    fs::path device = fs::canonical(tty_dir / "device", error);
    if (error) return std::nullopt;  // no backing device: a virtual terminal
    // The 8250 driver registers placeholder ports on its platform device
    // whether or not a UART exists; real PC UARTs appear through PnP or PCI.
    if (device.filename() == "serial8250") return std::nullopt;

    auto chain = device_and_ancestors(device, root);
    // USB must be tried first: a USB controller usually sits on the PCI bus itself, so its
    // adapters would also pass on_pci_bus.
    if (auto usb = usb_identity(chain)) {
        port.type = PortType::usb;
        port.usb = std::move(*usb);
    } else if (on_pci_bus(chain)) {
        port.type = PortType::pci;
    }
    return port;
}

}  // namespace

Result<std::vector<SerialPortInfo>> list_sysfs_serial_ports(const fs::path& sysfs_root) {
    std::error_code error;
    // Device paths are resolved too, so the root must be free of links for the two to share a
    // prefix.
    const fs::path root = fs::canonical(sysfs_root, error);
    if (error) return fail(FailureKind::device, sysfs_root.string() + ": " + error.message());
    const fs::path class_dir = root / "class" / "tty";
    fs::directory_iterator entries(class_dir, error);
    if (error) return fail(FailureKind::device, class_dir.string() + ": " + error.message());

    std::vector<SerialPortInfo> ports;
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        if (auto port = describe_tty(entry.path(), name, root)) ports.push_back(std::move(*port));
    }
    // Directory iteration has no guaranteed order.
    std::ranges::sort(ports, natural_less, &SerialPortInfo::name);
    return ports;
}

}  // namespace vq
