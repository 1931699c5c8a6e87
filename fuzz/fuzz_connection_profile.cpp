// Connection profiles from the query of /api/session. Input: the query text
// on the first line ("adapter=elm327&transport=usb&port=auto"), then the
// serial ports the system would list, one a line:
//   name|type|vendor|product|product text|manufacturer|serial number
// (type usb, bluetooth or pci, anything else is unknown; vendor and product
// in hexadecimal; missing fields stay unset). A line "!text" makes the
// listing fail with that text. No device is ever opened.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/url.h"
#include "fuzz_check.h"
#include "transport/connection_profile.h"

namespace vq::fuzz {
namespace {

// Reads the leading hexadecimal digits and stops at the first other character. The mask keeps the
// last four, so "12345" gives 0x2345; an empty field gives 0.
std::uint16_t hex_u16(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        auto digit = text::hex_value(c);
        if (!digit) break;
        value = (value * 16 + unsigned(*digit)) & 0xFFFF;
    }
    return std::uint16_t(value);
}

SerialPortInfo port_from_line(std::string_view line) {
    const auto fields = text::split(line, '|');
    // An index past the last field gives an empty view, so a short line still makes a port.
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
    SerialPortInfo port;
    port.name = field(0);
    const auto type = field(1);
    port.type = type == "usb"         ? PortType::usb
                : type == "bluetooth" ? PortType::bluetooth
                : type == "pci"       ? PortType::pci
                                      : PortType::unknown;
    port.usb.vendor_id = hex_u16(field(2));
    port.usb.product_id = hex_u16(field(3));
    // The field count is tested and not the text, so a field that is present but empty is set to
    // "", while a missing one stays unset.
    if (fields.size() > 4) port.usb.product = std::string(field(4));
    if (fields.size() > 5) port.usb.manufacturer = std::string(field(5));
    if (fields.size() > 6) port.usb.serial_number = std::string(field(6));
    return port;
}

// Lists the scripted ports; opening anything is a broken rule, as building
// a profile must never touch a device or the network.
class ScriptedPorts final : public DeviceProvider {
public:
    explicit ScriptedPorts(std::string_view lines) {
        for (auto line : text::split(lines, '\n')) {
            // Ends the script: ports from earlier lines stay in ports_, but the listing then
            // reports only the failure. A lone "!" is a failure with empty text, which an optional
            // can tell from no failure.
            if (line.starts_with('!')) {
                failure_ = std::string(line.substr(1));
                return;
            }
            // Empty lines are skipped, so a trailing line break adds no nameless port.
            if (!line.empty()) ports_.push_back(port_from_line(line));
        }
    }

    Result<std::vector<SerialPortInfo>> list_serial_ports() override {
        // Counted before the failure is reported, so a failed listing counts as well.
        ++list_calls;
        if (failure_) return fail(FailureKind::device, *failure_);
        return ports_;
    }
    // broken() doesn't return, so this override and the next two need no result.
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                    std::uint32_t) override {
        broken("building a profile opens no serial port", name);
    }
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override {
        broken("building a profile reads no Bluetooth registry", "");
    }
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) override {
        broken("building a profile opens no connection", target);
    }

    const std::vector<SerialPortInfo>& ports() const { return ports_; }
    bool fails() const { return failure_.has_value(); }
    int list_calls = 0;

private:
    std::vector<SerialPortInfo> ports_;
    std::optional<std::string> failure_;
};

// The listing failure is matched by its prefix because the listing's own text follows it; the
// other texts must match to the letter. A failure text that is added or reworded in the profile
// builder must be changed here too, or the target aborts.
bool is_known_failure(const std::string& text) {
    return text == "Enter the adapter TCP address as host:port (for example 192.168.88.1:30500)." ||
           text.starts_with("Serial port list failed: ") ||
           text == "No serial ports found. Connect ELM327 and try again." ||
           text == "Unable to auto-detect serial port. Select a COM port manually.";
}

// Runs only for a profile that was built. `query` and `devices` must be the ones it was built
// from, as the checks read the requested port and the number of listings from them.
void check_profile(const ConnectionProfile& profile, const QueryPairs& query,
                   const ScriptedPorts& devices) {
    const auto& candidates = profile.port_candidates;
    check(!candidates.empty(), "a profile has port candidates");
    check(profile.port == candidates.front(), "the port is the first candidate", profile.port);
    // The set drops repeats: {COM3, COM3} leaves one name against two candidates and fails. It is
    // compared with the listing again below.
    const std::set<std::string> unique(candidates.begin(), candidates.end());
    check(unique.size() == candidates.size(), "port candidates are not repeated", profile.port);
    for (const auto& line : profile.command_plan)
        check(!line.empty(), "every command plan line says something");
    if (profile.adapter.id == "pican2")
        check(!profile.auto_escalate, "the bridge never escalates protocols");

    const std::string* asked = first_query_value(query, "port");
    // A missing or blank port, or "auto" in any letter case, means automatic choice. Other text
    // must come back trimmed but otherwise unchanged: " COM3 " has to give the single candidate
    // "COM3".
    const auto port = text::trim(asked ? std::string_view(*asked) : std::string_view());
    if (!port.empty() && !text::iequals(port, "auto")) {
        check(candidates.size() == 1 && candidates[0] == port, "a chosen port is the only one",
              port);
        check(devices.list_calls == 0, "a chosen port needs no port listing", port);
    }
    if (devices.list_calls > 0) {
        // Ranking only orders the listed ports: none is dropped, none made up.
        std::set<std::string> listed;
        // A set again, because the script may list one name twice while the candidates may hold it
        // only once.
        for (const auto& p : devices.ports()) listed.insert(p.name);
        check(unique == listed, "automatic candidates are the listed ports", profile.port);
    }
}

}  // namespace
}  // namespace vq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vq::fuzz;
    // Both parts are views into the fuzzer's buffer, which lasts for the whole call.
    const auto [query_text, port_lines] = split_first_line(as_text(data, size));
    const vq::QueryPairs query = vq::parse_form_urlencoded(query_text);
    ScriptedPorts devices(port_lines);

    auto profile = vq::build_connection_profile(query, devices);
    check(devices.list_calls <= 1, "the ports are listed at most once");
    if (profile) {
        check_profile(*profile, query, devices);
    } else {
        check(is_known_failure(profile.error().text), "a profile failure is one of its texts",
              profile.error().text);
        // Checked in this direction only: a scripted failure needn't surface, since a chosen port
        // must not trigger the listing at all.
        if (profile.error().text.starts_with("Serial port list failed: "))
            check(devices.fails(), "a listing failure comes from the listing",
                  profile.error().text);
    }
    return 0;
}
