/*
 * Turns a Bluetooth candidate into an open serial stream by way of the registry view of the
 * enumerator. An address is used directly; a name is first looked up among the device keys to get
 * its address. The address then selects an instance below a Serial Port Profile service key, whose
 * PortName is opened. Subkeys that cannot be read are passed over, so one locked entry does not
 * hide a usable one, while an enumerator that cannot be opened ends the search with a failure.
 */
#include "transport/bluetooth_endpoint.h"

#include <charconv>

#include "base/text.h"
#include "transport/bluetooth_wording.h"

namespace vq {

namespace {

using namespace bluetooth_wording;

constexpr std::string_view DEVICE_KEY_PREFIX = "Dev_";
constexpr std::size_t ADDRESS_DIGITS = 12;

// Succeeds only when the whole text is a number. from_chars stops at the first character that is
// not a hex digit, so "00112233XXYY" would pass as 00112233 without the check of the end pointer.
// Empty text and values beyond 64 bits fail through the error code.
std::optional<std::uint64_t> parse_hex_u64(std::string_view digits) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// A key whose subkeys cannot be listed counts as having none, so the callers' loops simply move
// on.
std::vector<std::string> subkeys_or_none(const RegistryKey& key) {
    auto names = key.subkey_names();
    return names ? std::move(*names) : std::vector<std::string>{};
}

// FriendlyName of any instance below a device key equals `name`.
bool device_is_named(const RegistryKey& device, std::string_view name) {
    for (const std::string& instance_name : subkeys_or_none(device)) {
        auto instance = device.open_subkey(instance_name);
        if (!instance) continue;
        auto friendly = (*instance)->string_value("FriendlyName");
        if (friendly && text::iequals(*friendly, name)) return true;
    }
    return false;
}

// The name is what gets compared; the candidate is the text as the caller gave it and serves the
// failure message.
Result<std::uint64_t> address_of_paired_name(std::string_view name, std::string_view candidate,
                                             DeviceProvider& devices) {
    auto enumerator = devices.open_bluetooth_enumerator();
    if (!enumerator) return fail(enumerator.error().prefixed(DEVICES_UNAVAILABLE));
    for (const std::string& key_name : subkeys_or_none(**enumerator)) {
        // Device keys are exactly 4 + 12 = 16 characters long; other keys of the enumerator are
        // skipped.
        if (!key_name.starts_with(DEVICE_KEY_PREFIX) ||
            key_name.size() != DEVICE_KEY_PREFIX.size() + ADDRESS_DIGITS)
            continue;
        auto device = (*enumerator)->open_subkey(key_name);
        if (!device || !device_is_named(**device, name)) continue;
        std::string_view digits = std::string_view(key_name).substr(DEVICE_KEY_PREFIX.size());
        // Parsed only after the name has matched, so a malformed key of another device does no
        // harm. For the device asked for it ends the search.
        auto address = parse_hex_u64(digits);
        if (!address)
            return fail(FailureKind::device, "Invalid paired Bluetooth address " +
                                                 std::string(digits) +
                                                 ": not a hexadecimal number");
        return *address;
    }
    return fail(FailureKind::device, "Paired Bluetooth device '" + std::string(candidate) +
                                         "' was not found. " + std::string(PAIR_HINT));
}

// PortName of the first instance of a service key that belongs to `address`.
std::optional<std::string> port_of_service(const RegistryKey& service, std::string_view address) {
    for (const std::string& instance_name : subkeys_or_none(service)) {
        if (text::to_upper(instance_name).find(address) == std::string::npos) continue;
        auto instance = service.open_subkey(instance_name);
        if (!instance) continue;
        auto parameters = (*instance)->open_subkey("Device Parameters");
        if (!parameters) continue;
        auto port = (*parameters)->string_value("PortName");
        if (port && text::istarts_with(*port, BLUETOOTH_SERIAL_PORT_PREFIX)) return *port;
    }
    return std::nullopt;
}

Result<std::string> serial_port_of_address(std::uint64_t address, std::string_view candidate,
                                           DeviceProvider& devices) {
    // Written twelve digits wide, so that an address with leading zeros matches the form in the
    // instance names.
    const std::string digits = text::hex_number(address, int(ADDRESS_DIGITS));
    auto enumerator = devices.open_bluetooth_enumerator();
    if (!enumerator) return fail(enumerator.error().prefixed(SERVICES_UNAVAILABLE));
    for (const std::string& key_name : subkeys_or_none(**enumerator)) {
        if (!text::istarts_with(key_name, SERIAL_PORT_SERVICE_KEY_PREFIX)) continue;
        auto service = (*enumerator)->open_subkey(key_name);
        if (!service) continue;
        // Several service keys can share the prefix, so one without a port for this address leads
        // on to the next.
        if (auto port = port_of_service(**service, digits)) return *port;
    }
    return fail(FailureKind::device, std::string(NO_ENDPOINT) + std::string(candidate) + "'.");
}

}  // namespace

std::optional<std::uint64_t> parse_bluetooth_address(std::string_view candidate) {
    std::string digits;
    // Separators are dropped wherever they stand, so the grouping does not matter. A name made of
    // twelve hex digits, such as "deadbeefcafe", is therefore taken as an address and not looked
    // up as a name.
    for (char c : text::trim(candidate))
        if (c != ':' && c != '-') digits.push_back(c);
    if (digits.size() != ADDRESS_DIGITS || !text::is_all_hex(digits)) return std::nullopt;
    return parse_hex_u64(digits);
}

Result<std::string> find_bluetooth_serial_port(std::string_view candidate,
                                               DeviceProvider& devices) {
    std::optional<std::uint64_t> address = parse_bluetooth_address(candidate);
    if (!address) {
        // Trimmed for the comparison, but passed on untrimmed for the message.
        auto named = address_of_paired_name(text::trim(candidate), candidate, devices);
        if (!named) return std::unexpected(named.error());
        address = *named;
    }
    return serial_port_of_address(*address, candidate, devices);
}

Result<std::unique_ptr<ByteStream>> open_bluetooth_endpoint(std::string_view candidate,
                                                            DeviceProvider& devices) {
    auto port = find_bluetooth_serial_port(candidate, devices);
    if (!port) return std::unexpected(port.error());
    auto stream = devices.open_serial(*port, BLUETOOTH_SERIAL_BAUD);
    // The stream's error text is kept, but the failure is always reported as a device failure.
    if (!stream)
        return fail(FailureKind::device, "Open paired Bluetooth endpoint " + *port + " for " +
                                             std::string(candidate) +
                                             " failed: " + stream.error().text);
    return stream;
}

}  // namespace vq
