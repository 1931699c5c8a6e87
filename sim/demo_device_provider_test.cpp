/*
 * Checks that the demo provider answers for simulated devices itself and hands everything else to
 * the machine. FakeRealProvider plays the machine and records the serial and TCP opens that reach
 * it, so a test can prove both that a call was passed on and that it was not. port_of repeats the
 * Bluetooth search over the merged registry tree, and the ports it finds are then opened and
 * spoken to. Time comes from a fake clock throughout.
 */
#include "sim/demo_device_provider.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "sim/registry_tree.h"
#include "sim/sim_test_support.h"
#include "transport/connection_profile.h"

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using test_support::drain;
using test_support::talk;

constexpr const char* SPP = "{00001101-0000-1000-8000-00805F9B34FB}";

// Stands in for the machine: one PCI serial port, one paired phone, and a TCP
// connector that only records what it was asked for.
class FakeRealProvider final : public DeviceProvider {
public:
    // The two flags let a test switch off part of the machine midway, to see that the simulated
    // devices survive it.
    bool fail_listing = false;
    bool fail_bluetooth = false;
    std::vector<std::string> opened_serial;
    std::vector<std::string> opened_tcp;

    Result<std::vector<SerialPortInfo>> list_serial_ports() override {
        if (fail_listing) return fail(FailureKind::device, "no serial subsystem");
        return std::vector<SerialPortInfo>{{"/dev/ttyS0", PortType::pci, {}}};
    }
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                    std::uint32_t) override {
        // The open is recorded before it fails. The tests need only the attempt, so no real stream
        // is required.
        opened_serial.push_back(name);
        return fail(FailureKind::device, "No such file or directory");
    }
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override {
        if (fail_bluetooth) return fail(FailureKind::device, "Bluetooth is off");
        MemoryRegistryKey root;
        root.add("Dev_001122334455\\7&1&0&BluetoothDevice_001122334455")
            .set("FriendlyName", "Phone");
        // The suffix after the service class differs from the simulated one, so the merged tree
        // holds two separate service keys. A search has to look through both to find every port.
        root.add(std::string(SPP) +
                 "_LOCALMFG&0002\\8&2&0&001122334455_C00000000\\Device Parameters")
            .set("PortName", "/dev/rfcomm0");
        return std::make_unique<MemoryRegistryKey>(root);
    }
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) override {
        opened_tcp.push_back(target);
        return fail(FailureKind::device, "TCP connect to " + target + " failed: refused");
    }
};

// What the Bluetooth opener does: friendly name -> address -> SPP port name.
std::vector<std::string> names_below(const RegistryKey& key) {
    // A key whose children cannot be listed counts as having none, which keeps the loops in
    // port_of simple.
    return key.subkey_names().value_or(std::vector<std::string>{});
}

// Works in two passes: the first finds the address of the device with the given name, the second
// finds the service entry that contains this address and reads its port. No result means that the
// device or its serial service is absent; an empty string means that the entry exists but has no
// port name.
std::optional<std::string> port_of(const RegistryKey& root, std::string_view friendly_name) {
    std::string address;
    for (const auto& device : names_below(root)) {
        if (!device.starts_with("Dev_")) continue;
        auto device_key = root.open_subkey(device);
        for (const auto& instance : names_below(**device_key)) {
            auto name = (*(*device_key)->open_subkey(instance))->string_value("FriendlyName");
            // Dropping the four characters of "Dev_" leaves the bare address, as in 001122334455.
            if (name && text::iequals(*name, friendly_name)) address = device.substr(4);
        }
    }
    if (address.empty()) return std::nullopt;
    for (const auto& service : names_below(root)) {
        // Only the start of the service class is compared, so the simulated and the machine's
        // service keys both match despite their different endings.
        if (!text::istarts_with(service, "{00001101-")) continue;
        auto service_key = root.open_subkey(service);
        for (const auto& instance : names_below(**service_key)) {
            // The instance name is upper-cased but the address is not, so any letters in a "Dev_"
            // key would have to be upper case. The addresses used here are digits only.
            if (text::to_upper(instance).find(address) == std::string::npos) continue;
            auto parameters =
                (*(*service_key)->open_subkey(instance))->open_subkey("Device Parameters");
            if (parameters) return (*parameters)->string_value("PortName").value_or("");
        }
    }
    return std::nullopt;
}

// "Shared" and "shared" are the same key and merge into one, listed once with the upper tree's
// spelling. Subkeys of both sides appear, upper ones first. A value present on both sides comes
// from the upper tree, and one that only the lower tree has still shows through.
TEST(RegistryOverlay, KeysInBothTreesAreMergedTopFirst) {
    MemoryRegistryKey top, below;
    top.add("Shared\\FromTop").set("Name", "top");
    top.add("Shared").set("Value", "top wins");
    below.add("shared\\FromBelow").set("Name", "below");
    below.add("Shared").set("Value", "hidden");
    below.add("Shared").set("Other", "from below");
    below.add("OnlyBelow");
    auto merged = overlay_registry(std::make_unique<MemoryRegistryKey>(top),
                                   std::make_unique<MemoryRegistryKey>(below));
    EXPECT_EQ(names_below(*merged), (std::vector<std::string>{"Shared", "OnlyBelow"}));
    auto shared = merged->open_subkey("SHARED");
    ASSERT_TRUE(shared);
    EXPECT_EQ(names_below(**shared), (std::vector<std::string>{"FromTop", "FromBelow"}));
    EXPECT_EQ((*shared)->string_value("Value"), "top wins");
    EXPECT_EQ((*shared)->string_value("Other"), "from below");
    EXPECT_FALSE(merged->open_subkey("Nowhere"));
    EXPECT_FALSE((*shared)->string_value("Nothing"));
}

// demo_ holds references to the other two members and reads the clock while it is constructed, so
// it must stay declared last. That also means it is destroyed first.
class DemoProviderTest : public ::testing::Test {
protected:
    FakeClock clock_;
    FakeRealProvider real_;
    DemoDeviceProvider demo_{real_, clock_};
};

TEST_F(DemoProviderTest, SimulatedUsbAdapterIsListedFirstAndRanksFirst) {
    auto ports = demo_.list_serial_ports();
    ASSERT_TRUE(ports);
    // Three simulated ports plus the machine's one. The machine's port comes last, as the check on
    // the final entry confirms.
    ASSERT_EQ(ports->size(), 4u);
    const SerialPortInfo& first = ports->front();
    EXPECT_EQ(first.name, DemoDeviceProvider::USB_PORT);
    EXPECT_EQ(first.type, PortType::usb);
    const std::string identity = text::to_lower(*first.usb.manufacturer + " " + *first.usb.product);
    // The manufacturer and product texts are searched together in lower case, so it does not
    // matter which of the two contains a keyword.
    for (const char* keyword : {"elm", "obd", "simulat"})
        EXPECT_NE(identity.find(keyword), std::string::npos) << keyword;
    EXPECT_EQ(ports->back().name, "/dev/ttyS0");

    // The listing still succeeds when the machine's own fails, with the simulated ports alone.
    real_.fail_listing = true;
    ports = demo_.list_serial_ports();
    ASSERT_TRUE(ports);
    EXPECT_EQ(ports->front().name, DemoDeviceProvider::USB_PORT);
}

TEST_F(DemoProviderTest, SimulatedPortsOpenInProcessAndOthersGoToTheMachine) {
    auto stream = demo_.open_serial(DemoDeviceProvider::USB_PORT, 38400);
    ASSERT_TRUE(stream) << stream.error();
    EXPECT_EQ(talk(**stream, clock_, "ATI\r"), "ATI\rELM327 v1.5\r\r>");
    // The failure comes from the fake machine, and the record below shows that this open was the
    // only one to reach it. The simulated port opened before left no trace there.
    EXPECT_FALSE(demo_.open_serial("/dev/ttyS0", 38400));
    EXPECT_EQ(real_.opened_serial, (std::vector<std::string>{"/dev/ttyS0"}));
}

TEST_F(DemoProviderTest, BridgeTargetsAreAnsweredWithoutTouchingTheNetwork) {
    for (std::string_view target : PICAN2_TCP_TARGETS) {
        auto stream = demo_.open_tcp(std::string(target));
        ASSERT_TRUE(stream) << target;
        ASSERT_TRUE((*stream)->write_all("BITRATE 500000\n"));
        EXPECT_EQ(drain(**stream, clock_, 200ms), "OK\n");
    }
    // Must be checked before the next open, which is meant to reach the machine and would leave an
    // entry.
    EXPECT_TRUE(real_.opened_tcp.empty());
    // Not one of the default bridge targets, so it is passed on even though it uses the same port
    // number as one of them.
    EXPECT_FALSE(demo_.open_tcp("127.0.0.1:30500"));
    EXPECT_EQ(real_.opened_tcp, (std::vector<std::string>{"127.0.0.1:30500"}));
}

TEST_F(DemoProviderTest, PairedDevicesLeadToSimulatedEndpoints) {
    auto root = demo_.open_bluetooth_enumerator();
    ASSERT_TRUE(root);
    // The name is given in lower case on purpose: the search ignores case.
    EXPECT_EQ(port_of(**root, "obdii"), DemoDeviceProvider::BLUETOOTH_ELM327_PORT);
    EXPECT_EQ(port_of(**root, "Velquist"), DemoDeviceProvider::BLUETOOTH_BRIDGE_PORT);
    EXPECT_EQ(port_of(**root, "Phone"), "/dev/rfcomm0");  // the machine's own stay visible

    auto elm = demo_.open_serial(*port_of(**root, "OBDII"), 115200);
    ASSERT_TRUE(elm);
    EXPECT_EQ(talk(**elm, clock_, "ATE0\r"), "ATE0\rOK\r\r>");
    auto bridge = demo_.open_serial(*port_of(**root, "Velquist"), 115200);
    ASSERT_TRUE(bridge);
    // An answer in RX form shows that this port leads to a bridge, where the one before led to an
    // ELM327.
    ASSERT_TRUE((*bridge)->write_all("SEND 7E1 0201000000000000\n"));
    EXPECT_EQ(drain(**bridge, clock_, 200ms), "RX 7E9 06 41 00 88 08 00 11 00\n");

    // With Bluetooth off on the machine, the tree is built from the simulated devices alone:
    // "OBDII" is still found and "Phone" is gone.
    real_.fail_bluetooth = true;
    root = demo_.open_bluetooth_enumerator();
    ASSERT_TRUE(root);
    EXPECT_EQ(port_of(**root, "OBDII"), DemoDeviceProvider::BLUETOOTH_ELM327_PORT);
    EXPECT_FALSE(port_of(**root, "Phone"));
}

TEST_F(DemoProviderTest, AllSimulatedDevicesTalkToOneCar) {
    auto elm = demo_.open_serial(DemoDeviceProvider::USB_PORT, 38400);
    ASSERT_TRUE(elm);
    talk(**elm, clock_, "ATSP6\r");
    // Service 04 clears the trouble codes. Both ECUs confirm with 44, and the car counts two
    // clears, which the last check reads back.
    EXPECT_EQ(talk(**elm, clock_, "04\r"), "04\r44\r44\r\r>");
    auto bridge = demo_.open_tcp("192.168.88.1:30500");
    // Service 03 asks for stored codes through the bridge, a different adapter. The count of 00
    // after 43 shows no codes left, as expected after the clear sent through the ELM327.
    ASSERT_TRUE((*bridge)->write_all("SEND 7E0 0103000000000000\n"));
    EXPECT_EQ(drain(**bridge, clock_, 200ms), "RX 7E8 02 43 00 00 00 00 00 00\n");
    EXPECT_EQ(demo_.car()->clears(), 2u);
}

// Construction succeeds with an unknown scenario, and the error appears only when a simulated
// device is opened. The bridge target must fail as well without being passed to the machine, which
// the empty record proves. With no garage there is no car either, so car() returns null.
TEST(DemoProvider, ARefusedConfigurationFailsTheSimulatedOpens) {
    FakeClock clock;
    FakeRealProvider real;
    SimConfig config;
    config.scenario = "moped";
    DemoDeviceProvider demo(real, clock, config);
    auto stream = demo.open_serial(DemoDeviceProvider::USB_PORT, 38400);
    ASSERT_FALSE(stream);
    EXPECT_TRUE(stream.error().text.starts_with("Demo mode: Unknown simulator scenario 'moped'"))
        << stream.error();
    EXPECT_FALSE(demo.open_tcp("192.168.88.1:30500"));
    EXPECT_TRUE(real.opened_tcp.empty());
    EXPECT_EQ(demo.car(), nullptr);
}

}  // namespace
}  // namespace vq::sim
