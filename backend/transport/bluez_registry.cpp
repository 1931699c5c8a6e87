/*
 * Builds a registry-shaped tree from two independent sources, BlueZ's storage directory and the
 * rfcomm ttys in sysfs. One pass adds a name entry for each paired device that has a name, the
 * other a port entry for each rfcomm tty whose remote address can be found. Both write into the
 * same RegistryNode and spell addresses through address_digits, so a device and its port can be
 * matched on the same twelve digits. The entry point runs both passes and then weighs a storage
 * failure against the number of endpoints.
 */
#include "transport/bluez_registry.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/text.h"
#include "transport/bluetooth_endpoint.h"
#include "transport/system_files.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// "00:11:22:AA:BB:CC" and the like as twelve upper-case digits.
std::optional<std::string> address_digits(std::string_view written) {
    // Parsing to a number and printing it again removes differences in letter case, so keys built
    // from directory names, sysfs and rfcomm.conf compare equal. Text that does not parse gives
    // nullopt, which also serves as the test for being an address.
    auto address = parse_bluetooth_address(written);
    if (!address) return std::nullopt;
    return text::hex_number(*address, 12);
}

// Directory entries whose names are Bluetooth addresses, in natural order.
std::vector<fs::path> address_directories(const fs::path& dir, std::error_code& error) {
    std::vector<fs::path> found;
    // A failed open or step is reported through error instead of thrown; the loop then stops and
    // the entries found so far are still returned.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->is_directory() && address_digits(it->path().filename().string()))
            found.push_back(it->path());
    std::ranges::sort(found, [](const fs::path& a, const fs::path& b) {
        return natural_less(a.filename().string(), b.filename().string());
    });
    return found;
}

// The shown name of a device from its info file: the alias the user gave,
// else the name the device announced.
std::optional<std::string> device_name(const fs::path& info_file) {
    auto content = read_text_file(info_file);
    if (!content) return std::nullopt;
    std::optional<std::string> name, alias;
    bool in_general = false;
    for (std::string_view line : text::split(*content, '\n')) {
        line = text::trim(line);
        if (line.starts_with('[')) {
            // Each section header sets the flag anew, so a Name= line under [LinkKey], for
            // instance, is ignored.
            in_general = line == "[General]";
            continue;
        }
        if (!in_general) continue;
        if (line.starts_with("Name=")) name = std::string(line.substr(5));
        if (line.starts_with("Alias=")) alias = std::string(line.substr(6));
    }
    // An empty Alias= falls back to the name; with neither key the result is nullopt and the
    // caller leaves the device out.
    return alias && !alias->empty() ? alias : name;
}

// Adds the paired devices; fails when the storage itself cannot be read.
Status add_paired_devices(RegistryNode& enumerator, const fs::path& storage_root) {
    std::error_code error;
    auto adapters = address_directories(storage_root, error);
    if (error) return fail(FailureKind::device, storage_root.string() + ": " + error.message());
    for (const fs::path& adapter : adapters) {
        std::error_code unreadable;  // one unreadable adapter does not hide the others
        for (const fs::path& device : address_directories(adapter, unreadable)) {
            auto name = device_name(device / "info");
            if (!name) continue;
            // The dereference holds because address_directories kept only names that parse. A
            // device paired with two adapters gets one Dev_ key with a subkey for each adapter.
            std::string key = "Dev_" + *address_digits(device.filename().string());
            enumerator.subkey(key)
                .subkey(*address_digits(adapter.filename().string()))
                .set_value("FriendlyName", std::move(*name));
        }
    }
    return {};
}

// rfcomm.conf blocks: "rfcomm0 { bind yes; device 00:11:22:33:44:55; channel 1; }".
std::map<std::string, std::string> configured_rfcomm_addresses(const fs::path& config) {
    std::map<std::string, std::string> addresses;
    auto content = read_text_file(config);
    if (!content) return addresses;
    std::string block, statement;
    for (std::string_view line : text::split(*content, '\n')) {
        line = line.substr(0, line.find('#'));
        for (char c : line) {
            if (c == '{') {
                block = std::string(text::trim(statement));
                statement.clear();
            } else if (c == '}' || c == ';') {
                // A closing brace ends a statement just as a semicolon does, so a last statement
                // without one still counts. "bind yes" has two words as well, but its first is not
                // "device".
                auto words = text::split_whitespace(statement);
                if (words.size() == 2 && words[0] == "device" && !block.empty())
                    addresses[block] = std::string(words[1]);
                statement.clear();
                if (c == '}') block.clear();
            } else {
                statement.push_back(c);
            }
        }
        // A line break counts as a space, so a statement may run over several lines without its
        // words joining.
        statement.push_back(' ');
    }
    return addresses;
}

// Adds the bound rfcomm endpoints; returns how many there are.
std::size_t add_rfcomm_endpoints(RegistryNode& enumerator, const BluezPaths& paths) {
    std::error_code error;
    std::vector<std::string> ttys;
    const fs::path class_dir = paths.sysfs_root / "class" / "tty";
    for (fs::directory_iterator it(class_dir, error), end; !error && it != end; it.increment(error))
        if (auto name = it->path().filename().string(); name.starts_with("rfcomm"))
            ttys.push_back(name);
    std::ranges::sort(ttys, natural_less);

    const auto configured = configured_rfcomm_addresses(paths.rfcomm_config);
    std::size_t endpoints = 0;
    for (const std::string& tty : ttys) {
        std::optional<std::string> address;
        if (auto shown = read_text_file(class_dir / tty / "address"))
            address = address_digits(*shown);
        // The sysfs address wins; the configured one is consulted only when sysfs gave none that
        // parses.
        if (auto it = configured.find(tty); !address && it != configured.end())
            address = address_digits(it->second);
        if (!address) continue;
        enumerator.subkey(RFCOMM_SERVICE_KEY)
            .subkey(*address + "_" + tty)
            .subkey("Device Parameters")
            .set_value("PortName", "/dev/" + tty);
        ++endpoints;
    }
    return endpoints;
}

}  // namespace

Result<std::shared_ptr<RegistryNode>> read_bluez_registry(const BluezPaths& paths) {
    auto enumerator = std::make_shared<RegistryNode>();
    Status devices = add_paired_devices(*enumerator, paths.storage_root);
    std::size_t endpoints = add_rfcomm_endpoints(*enumerator, paths);
    // A single endpoint is enough to drop the storage error, since that port can still be looked
    // up by address.
    if (!devices && endpoints == 0) return std::unexpected(devices.error());
    return enumerator;
}

}  // namespace vq
