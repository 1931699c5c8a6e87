#include "transport/serial_port_list.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_attribute(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    std::string value(text::trim(content.str()));
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint16_t> read_hex_id(const fs::path& file) {
    auto value = read_attribute(file);
    if (!value) return std::nullopt;
    std::uint16_t id = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), id, 16);
    if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return id;
}

// The directories from `device` up to (not including) the sysfs root.
std::vector<fs::path> device_and_ancestors(const fs::path& device, const fs::path& root) {
    std::vector<fs::path> chain;
    for (fs::path dir = device; dir != root && dir.has_relative_path(); dir = dir.parent_path()) {
        auto [root_end, dir_at] = std::ranges::mismatch(root, dir);
        if (root_end != root.end()) break;  // left the sysfs tree
        chain.push_back(dir);
    }
    return chain;
}

std::optional<UsbPortIdentity> usb_identity(const std::vector<fs::path>& chain) {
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
    if (auto usb = usb_identity(chain)) {
        port.type = PortType::usb;
        port.usb = std::move(*usb);
    } else if (on_pci_bus(chain)) {
        port.type = PortType::pci;
    }
    return port;
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t i_end = i, j_end = j;
            while (i_end < a.size() && is_digit(a[i_end])) ++i_end;
            while (j_end < b.size() && is_digit(b[j_end])) ++j_end;
            auto run_a = a.substr(i, i_end - i), run_b = b.substr(j, j_end - j);
            // Leading zeros aside, the longer run is the larger number.
            while (run_a.size() > 1 && run_a.front() == '0') run_a.remove_prefix(1);
            while (run_b.size() > 1 && run_b.front() == '0') run_b.remove_prefix(1);
            if (run_a.size() != run_b.size()) return run_a.size() < run_b.size();
            if (run_a != run_b) return run_a < run_b;
            i = i_end;
            j = j_end;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal by value ("tty01" and "tty1"): any fixed order
}

Result<std::vector<SerialPortInfo>> list_sysfs_serial_ports(const fs::path& sysfs_root) {
    std::error_code error;
    const fs::path root = fs::canonical(sysfs_root, error);
    if (error) return fail(sysfs_root.string() + ": " + error.message());
    const fs::path class_dir = root / "class" / "tty";
    fs::directory_iterator entries(class_dir, error);
    if (error) return fail(class_dir.string() + ": " + error.message());

    std::vector<SerialPortInfo> ports;
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        if (auto port = describe_tty(entry.path(), name, root)) ports.push_back(std::move(*port));
    }
    std::ranges::sort(ports, natural_less, &SerialPortInfo::name);
    return ports;
}

}  // namespace vq
