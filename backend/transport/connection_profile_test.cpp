/*
 * Checks how a connect query becomes a ConnectionProfile, using a fake device provider in place of
 * real ports. One table covers defaults and odd spellings, another the failures, and separate
 * tests cover the catalog data, the command plan and when the ports are listed at all. The tables
 * compare ids and candidates, so a change to a fallback shows up as a failure in the row that
 * names it.
 */
#include "transport/connection_profile.h"

#include <gtest/gtest.h>

#include "transport/fake_devices_for_tests.h"

namespace vq {
namespace {

using testing::FakeDeviceProvider;
using testing::typed_port;
using testing::usb_port;
using Names = std::vector<std::string>;

// What a profile must contain. The candidates are compared in order, and the first one doubles as
// the expected port, so the list must not be empty.
struct Expected {
    std::string_view adapter, transport, protocol;
    Names candidates;
    std::string baud;
    bool auto_escalate;
};

// One row of the table; `what` is printed with any failure, since the rows share the same
// assertions.
struct ProfileCase {
    const char* what;
    QueryPairs query;
    Expected expected;
};

// COM5 is listed before COM3 on purpose of the ranking: rows that expect {"COM3", "COM5"} pass
// only if the USB port is moved ahead of the Bluetooth one.
FakeDeviceProvider two_ports() {
    FakeDeviceProvider devices;
    devices.ports =
        std::vector<SerialPortInfo>{typed_port("COM5", PortType::bluetooth),
                                    usb_port("COM3", 0x1A86, 0x7523, "USB-SERIAL CH340")};
    return devices;
}

// The upper-case pican2 row exercises most rules at once. With no transport key it gets bluetooth,
// "ISO15765-29-250" matches in any case, and the missing port gives the bridge's paired name. The
// baud comes out as 250000 from the protocol's ending although the query says 9600, and escalation
// stays off although the query says "true".
TEST(ConnectionProfile, ReadsTheQueryWithItsFallbacks) {
    // Rows that are not about the port mostly name COM4, which keeps the ranking out of their
    // result. The rows without a port, or with "auto" in any case, are the ones that reach the
    // automatic choice: paired name, TCP defaults or ranked serial ports, depending on adapter and
    // transport.
    const ProfileCase cases[] = {
        {"empty query", {}, {"elm327", "usb", "auto", {"COM3", "COM5"}, "38400", true}},
        {"pican2 alone",
         {{"adapter", "pican2"}},
         {"pican2", "bluetooth", "iso15765-11-500", {"Velquist"}, "500000", false}},
        {"elm327_bluetooth defaults to bluetooth and ranks serial ports",
         {{"adapter", "elm327_bluetooth"}},
         {"elm327_bluetooth", "bluetooth", "auto", {"COM3", "COM5"}, "38400", true}},
        {"pican2 on TCP tries the bridge's three addresses",
         {{"adapter", "pican2"}, {"transport", "ethernet"}, {"port", "auto"}},
         {"pican2",
          "ethernet",
          "iso15765-11-500",
          {"192.168.88.1:30500", "192.168.1.211:30500", "192.168.77.2:30500"},
          "500000",
          false}},
        {"pican2 protocol in upper case, 250 kbit/s, baud key ignored",
         {{"adapter", "pican2"},
          {"protocol", "ISO15765-29-250"},
          {"baud", "9600"},
          {"autoEscalate", "true"}},
         {"pican2", "bluetooth", "iso15765-29-250", {"Velquist"}, "250000", false}},
        {"adapter compared byte for byte",
         {{"adapter", "ELM327_BLUETOOTH"}},
         {"elm327", "usb", "auto", {"COM3", "COM5"}, "38400", true}},
        {"unknown protocol and transport fall back",
         {{"protocol", "iso15765"}, {"transport", "serial"}, {"port", "COM4"}},
         {"elm327", "usb", "auto", {"COM4"}, "38400", true}},
        {"transport in any case, but not padded",
         {{"transport", "WiFi"}, {"port", "10.0.0.5:35000"}},
         {"elm327", "wifi", "auto", {"10.0.0.5:35000"}, "38400", true}},
        {"padded transport is no match",
         {{"transport", " wifi"}, {"port", "COM4"}},
         {"elm327", "usb", "auto", {"COM4"}, "38400", true}},
        {"autoEscalate False stays on",
         {{"autoEscalate", "False"}, {"port", "COM4"}},
         {"elm327", "usb", "auto", {"COM4"}, "38400", true}},
        {"autoEscalate false turns it off",
         {{"autoEscalate", "false"}, {"port", "COM4"}},
         {"elm327", "usb", "auto", {"COM4"}, "38400", false}},
        {"empty autoEscalate stays on",
         {{"autoEscalate", ""}, {"port", "COM4"}},
         {"elm327", "usb", "auto", {"COM4"}, "38400", true}},
        {"port trimmed",
         {{"port", "  COM7\t"}},
         {"elm327", "usb", "auto", {"COM7"}, "38400", true}},
        {"AUTO port enumerates",
         {{"port", "AUTO"}},
         {"elm327", "usb", "auto", {"COM3", "COM5"}, "38400", true}},
        {"first occurrence of a key counts",
         {{"adapter", "pican2"}, {"adapter", "elm327"}, {"port", "x"}, {"port", "y"}},
         {"pican2", "bluetooth", "iso15765-11-500", {"x"}, "500000", false}},
        {"baud kept as given for ELM327, even empty",
         {{"baud", ""}, {"port", "COM4"}},
         {"elm327", "usb", "auto", {"COM4"}, "", true}},
        {"baud text not checked here",
         {{"baud", "fast"}, {"port", "COM4"}, {"protocol", "j1850-pwm"}},
         {"elm327", "usb", "j1850-pwm", {"COM4"}, "fast", true}},
        {"pican2 given a Bluetooth address",
         {{"adapter", "pican2"}, {"port", "00:11:22:33:44:55"}},
         {"pican2", "bluetooth", "iso15765-11-500", {"00:11:22:33:44:55"}, "500000", false}},
        {"pican2 on USB ranks serial ports",
         {{"adapter", "pican2"}, {"transport", "usb"}},
         {"pican2", "usb", "iso15765-11-500", {"COM3", "COM5"}, "500000", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new provider for each row, so no state such as its call count carries over.
        FakeDeviceProvider devices = two_ports();
        auto profile = build_connection_profile(c.query, devices);
        // ASSERT leaves the whole test at the first failed build, because the lines below
        // dereference the profile; the rows after it are then not run. The EXPECT lines let the
        // remaining fields and rows be checked.
        ASSERT_TRUE(profile) << profile.error();
        EXPECT_EQ(profile->adapter.id, c.expected.adapter);
        EXPECT_EQ(profile->transport.id, c.expected.transport);
        EXPECT_EQ(profile->protocol.id, c.expected.protocol);
        EXPECT_EQ(profile->port_candidates, c.expected.candidates);
        // port must repeat the first candidate, whichever way the list was made.
        EXPECT_EQ(profile->port, c.expected.candidates.front());
        EXPECT_EQ(profile->baud, c.expected.baud);
        EXPECT_EQ(profile->auto_escalate, c.expected.auto_escalate);
    }
}

// The table above compares ids only. Here the names, the note and the ELM code show that the
// profile carries the full catalog entry and not just the id. For an ELM327 adapter, the code "7"
// would appear in the plan as "AT SP 7".
TEST(ConnectionProfile, DescriptorsAreTheCatalogRows) {
    FakeDeviceProvider devices = two_ports();
    auto profile = build_connection_profile(
        {{"adapter", "pican2"}, {"transport", "wifi"}, {"protocol", "iso15765-29-500"}}, devices);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->adapter.name, "PiCAN2 Bridge");
    EXPECT_EQ(profile->adapter.note, "Raspberry Pi SocketCAN TCP bridge for raw CAN.");
    EXPECT_EQ(profile->transport.name, "Wi-Fi TCP");
    EXPECT_EQ(profile->protocol.name, "ISO 15765-4 CAN 29/500");
    EXPECT_EQ(profile->protocol.elm, "7");
}

// Each query takes a different way around the listing: a named serial port, the bridge's paired
// name, the bridge's TCP defaults, and a named TCP address. Listing is therefore limited to
// requests that need a serial port chosen for them.
TEST(ConnectionProfile, ListsSerialPortsOnlyForAnAutomaticSerialPort) {
    const QueryPairs no_listing[] = {
        {{"port", "COM4"}},
        {{"adapter", "pican2"}},
        {{"adapter", "pican2"}, {"transport", "ethernet"}},
        {{"transport", "ethernet"}, {"port", "127.0.0.1:35000"}},
    };
    for (const auto& query : no_listing) {
        FakeDeviceProvider devices;
        // Two guards work together: a listing that was asked for and used would make the build
        // fail, and list_calls catches one that was asked for and ignored.
        devices.ports = fail(FailureKind::device, "must not be asked");
        auto profile = build_connection_profile(query, devices);
        ASSERT_TRUE(profile) << profile.error();
        EXPECT_EQ(devices.list_calls, 0);
    }
}

// The first row offers a USB port and still fails, because with a TCP transport the listed ports
// do not count. The blank port "  " trims to nothing and is treated as automatic, just like "AUTO"
// and a missing key. In the "listing fails" row the provider's own text must survive behind the
// prefix.
TEST(ConnectionProfile, FailsOnlyWhenNoPortCandidateCanBeFound) {
    struct Case {
        const char* what;
        QueryPairs query;
        // A Result and not a plain list, so a row can stand for a failed listing as well as for an
        // empty one.
        Result<std::vector<SerialPortInfo>> ports;
        std::string failure;
    } cases[] = {
        {"ELM327 on TCP with automatic port",
         {{"transport", "ethernet"}, {"port", "AUTO"}},
         std::vector<SerialPortInfo>{typed_port("COM3", PortType::usb)},
         "Enter the adapter TCP address as host:port (for example 192.168.88.1:30500)."},
        {"the page's Direct Ethernet choice",
         {{"adapter", "direct_ethernet"}, {"transport", "ethernet"}, {"port", "AUTO"}},
         std::vector<SerialPortInfo>{},
         "Enter the adapter TCP address as host:port (for example 192.168.88.1:30500)."},
        {"ELM327 Bluetooth on Wi-Fi with blank port",
         {{"adapter", "elm327_bluetooth"}, {"transport", "wifi"}, {"port", "  "}},
         std::vector<SerialPortInfo>{},
         "Enter the adapter TCP address as host:port (for example 192.168.88.1:30500)."},
        {"listing fails",
         {},
         fail(FailureKind::device, "access denied"),
         "Serial port list failed: access denied"},
        {"no ports",
         {{"port", "auto"}},
         std::vector<SerialPortInfo>{},
         "No serial ports found. Connect ELM327 and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDeviceProvider devices;
        devices.ports = c.ports;
        auto profile = build_connection_profile(c.query, devices);
        // The build must fail before error() may be read, hence ASSERT.
        ASSERT_FALSE(profile);
        EXPECT_EQ(profile.error().text, c.failure);
    }
}

// Compares the whole plan once, which pins the order of the lines, and then only the two lines
// that vary with the query. Without a protocol key the choice is "auto", which gives "AT SP 0",
// and without autoEscalate the last line announces the retry.
TEST(ConnectionProfile, Elm327CommandPlan) {
    FakeDeviceProvider devices = two_ports();
    auto fixed = build_connection_profile(
        {{"protocol", "iso14230"}, {"autoEscalate", "false"}, {"port", "COM4"}}, devices);
    ASSERT_TRUE(fixed) << fixed.error();
    const std::array<std::string, 7> fixed_plan{
        "AT Z", "AT E0", "AT L0", "AT S0", "AT SP 4", "AT H1", "Escalation: fixed protocol"};
    EXPECT_EQ(fixed->command_plan, fixed_plan);

    // No port is named here, so this build relies on the ports from two_ports; with an empty
    // listing it would fail.
    auto escalating = build_connection_profile({{"adapter", "elm327_bluetooth"}}, devices);
    ASSERT_TRUE(escalating) << escalating.error();
    EXPECT_EQ(escalating->command_plan[4], "AT SP 0");
    EXPECT_EQ(escalating->command_plan[6], "Escalation: retry protocol selection after timeout");
}

// The provider is left without configured ports because neither bridge request asks for a listing:
// one uses the paired name, the other names its port.
TEST(ConnectionProfile, BridgeCommandPlan) {
    FakeDeviceProvider devices;
    auto bluetooth =
        build_connection_profile({{"adapter", "pican2"}, {"protocol", "ISO15765-29-250"}}, devices);
    ASSERT_TRUE(bluetooth) << bluetooth.error();
    // The last two lines are equal but come from different places: the first is fixed text in the
    // plan, the second is derived from auto_escalate, which is false for the bridge.
    const std::array<std::string, 7> bluetooth_plan{
        "PiCAN2 Bridge over Bluetooth serial",
        "Auto-probe CAN: 11/500, 29/500, 11/250, 29/250",
        "Probe functional OBD requests 7DF and 18DB33F1",
        "Bluetooth target Velquist",
        "Protocol fixed to ISO 15765-4 CAN 29/250",
        "Escalation: fixed protocol",
        "Escalation: fixed protocol"};
    EXPECT_EQ(bluetooth->command_plan, bluetooth_plan);

    // The TCP target line is fixed text, whatever address is tried.
    auto tcp = build_connection_profile(
        {{"adapter", "pican2"}, {"transport", "ethernet"}, {"port", "127.0.0.1:30500"}}, devices);
    ASSERT_TRUE(tcp) << tcp.error();
    EXPECT_EQ(tcp->command_plan[0], "PiCAN2 Bridge over Ethernet TCP");
    EXPECT_EQ(tcp->command_plan[3], "TCP target 192.168.88.1:30500");
    // The query has no protocol key, so this line shows the bridge's own default, 11/500, and not
    // the ELM327's "auto".
    EXPECT_EQ(tcp->command_plan[4], "Protocol fixed to ISO 15765-4 CAN 11/500");
}

}  // namespace
}  // namespace vq
