/*
 * Runs the port search and the opening against a registry tree held in memory. The helpers add
 * device keys, which carry names, and service keys, which carry ports; a test hands the tree to a
 * FakeDeviceProvider and checks the port found or the failure text. Different entries get
 * different port numbers, so a wrong choice shows in the result. Expected texts are built from the
 * wording constants and the port prefix, because both depend on the system.
 */
#include "transport/bluetooth_endpoint.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "transport/fake_devices_for_tests.h"

namespace vq {
namespace {

using testing::FakeDeviceProvider;
using testing::LabelledStream;

using namespace bluetooth_wording;

constexpr std::string_view SPP_SERVICE = "{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002";

std::string port_name(std::string_view suffix) {
    return std::string(BLUETOOTH_SERIAL_PORT_PREFIX) + std::string(suffix);
}

// A port name whose letters are in the other case than the prefix's.
std::string other_case_port() {
    // Lower-case names are raised and others lowered: with the prefix "COM" this turns "COM9" into
    // "com9".
    std::string port = port_name("9");
    return port == text::to_lower(port) ? text::to_upper(port) : text::to_lower(port);
}

// Calls with the same address add further instances to the same device key, which the tests use to
// put an unusable instance before a good one.
void add_device(RegistryNode& enumerator, std::string_view address, std::string_view instance,
                std::string_view name) {
    enumerator.subkey("Dev_" + std::string(address))
        .subkey(instance)
        .set_value("FriendlyName", std::string(name));
}

void add_endpoint(RegistryNode& enumerator, std::string_view service, std::string_view instance,
                  std::string port) {
    enumerator.subkey(service)
        .subkey(instance)
        .subkey("Device Parameters")
        .set_value("PortName", port);
}

// Two paired adapters as Windows lays them out, with an unrelated service.
std::shared_ptr<RegistryNode> paired_tree() {
    auto enumerator = std::make_shared<RegistryNode>();
    add_device(*enumerator, "A0B1C2D3E4F5", "7&1a2b&0&BluetoothDevice_A0B1C2D3E4F5", "Headset");
    // The name is lower case here and the matching endpoint instance below spells the address in
    // lower case, so the lookups must ignore case in both places.
    add_device(*enumerator, "00112233AABB", "7&1a2b&0&BluetoothDevice_00112233AABB", "obdii");
    // This service key differs from the Serial Port Profile prefix in its eighth digit and has to
    // be passed over.
    enumerator->subkey("{0000110B-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000");
    add_endpoint(*enumerator, SPP_SERVICE, "8&3c4d&0&A0B1C2D3E4F5_C00000000", port_name("4"));
    add_endpoint(*enumerator, SPP_SERVICE, "8&3c4d&0&00112233aabb_C00000000", port_name("7"));
    return enumerator;
}

TEST(BluetoothEndpoint, AddressFormsNameTheSameDeviceWithoutTheNameLookup) {
    auto tree = paired_tree();
    // Relies on paired_tree() adding the two device keys first. Without them a lookup by name
    // would fail, so a port found proves that the address was used directly.
    tree->subkeys.erase(tree->subkeys.begin(), tree->subkeys.begin() + 2);  // no device keys
    for (const char* candidate :
         {"00:11:22:33:AA:BB", "00-11-22-33-aa-bb", "00112233aabb", " 00112233AABB\t"}) {
        FakeDeviceProvider devices;
        devices.bluetooth = tree;
        auto port = find_bluetooth_serial_port(candidate, devices);
        ASSERT_TRUE(port) << candidate << ": " << port.error();
        EXPECT_EQ(*port, port_name("7")) << candidate;
    }
    // Ten digits, a G among twelve, and fourteen digits are not addresses. The last line shows
    // that leading zeros are kept in the count but not in the value: hex 0f is 15.
    EXPECT_FALSE(parse_bluetooth_address("00:11:22:33:AA"));
    EXPECT_FALSE(parse_bluetooth_address("00:11:22:33:AA:BG"));
    EXPECT_FALSE(parse_bluetooth_address("00:11:22:33:AA:BB:CC"));
    EXPECT_EQ(parse_bluetooth_address("00:00:00:00:00:0f"), 15u);
}

TEST(BluetoothEndpoint, FindsThePairedNameIgnoringCase) {
    FakeDeviceProvider devices;
    devices.bluetooth = paired_tree();
    auto port = find_bluetooth_serial_port("OBDII", devices);
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(*port, port_name("7"));
}

TEST(BluetoothEndpoint, SkipsKeysAndValuesThatCannotBeRead) {
    auto enumerator = std::make_shared<RegistryNode>();
    // This device bears the wanted name, but its only instance is unreadable. If it were taken,
    // the search would go on with address FFFFFFFFFFFF, which has no endpoint.
    add_device(*enumerator, "FFFFFFFFFFFF", "locked", "OBDII");
    // An instance without a FriendlyName must not stop the search from reaching instance "1" of
    // the same device.
    enumerator->subkey("Dev_00112233AABB").subkey("no-name");
    add_device(*enumerator, "00112233AABB", "1", "obdii");
    // Stands before the good endpoint, so port 3 would come out if the unreadable instance were
    // not skipped.
    add_endpoint(*enumerator, SPP_SERVICE, "8&3c4d&0&00112233AABB_locked", port_name("3"));
    add_endpoint(*enumerator, SPP_SERVICE, "8&3c4d&0&00112233AABB_C0", port_name("7"));

    FakeDeviceProvider devices;
    devices.bluetooth = enumerator;
    devices.unreadable = {"locked", "8&3c4d&0&00112233AABB_locked"};
    auto port = find_bluetooth_serial_port("OBDII", devices);
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(*port, port_name("7"));
}

TEST(BluetoothEndpoint, ServiceKeysMatchInAnyCaseAndPortNamesNeedTheSerialPrefix) {
    auto enumerator = std::make_shared<RegistryNode>();
    add_device(*enumerator, "00112233AABB", "0", "OBDII");
    // Port 1 would be the result if a key that merely begins like the prefix were accepted.
    add_endpoint(*enumerator, "{0000110", "00112233AABB", port_name("1"));  // too short
    // The first instance has the right address but a port of another kind, so the search must go
    // on to the second instance of the same service.
    add_endpoint(*enumerator, "{00001101-0000-1000-8000-00805f9b34fb}_x", "00112233AABB_a", "LPT1");
    add_endpoint(*enumerator, "{00001101-0000-1000-8000-00805f9b34fb}_x", "00112233AABB_b",
                 other_case_port());
    FakeDeviceProvider devices;
    devices.bluetooth = enumerator;
    auto port = find_bluetooth_serial_port("OBDII", devices);
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(*port, other_case_port());  // used as read
}

TEST(BluetoothEndpoint, FailureTexts) {
    auto without_port = std::make_shared<RegistryNode>();
    add_device(*without_port, "00112233AABB", "0", "OBDII");
    // One endpoint has the right address with an unsuitable port, the other a suitable port with
    // the wrong address; neither may be used.
    add_endpoint(*without_port, SPP_SERVICE, "00112233AABB_0", "LPT1");
    add_endpoint(*without_port, SPP_SERVICE, "A0B1C2D3E4F5_0", port_name("4"));

    auto bad_address = std::make_shared<RegistryNode>();
    // Twelve characters long, so the key passes the length check and fails only when its digits
    // are parsed.
    add_device(*bad_address, "00112233XXYY", "0", "OBDII");

    // An empty failure text marks the row that must succeed. The two "no such key" rows fail at
    // different steps: a name needs the device keys first, while an address goes straight to the
    // services, so the prefixes differ.
    struct Case {
        const char* candidate;
        Result<std::shared_ptr<RegistryNode>> tree;
        std::string failure;
    } cases[] = {
        {"OBDII", paired_tree(), ""},
        {"Pi", paired_tree(),
         "Paired Bluetooth device 'Pi' was not found. " + std::string(PAIR_HINT)},
        // A serial port name is a device name on the Bluetooth transport.
        {"COM5", paired_tree(),
         "Paired Bluetooth device 'COM5' was not found. " + std::string(PAIR_HINT)},
        {"OBDII", fail(FailureKind::device, "no such key"),
         std::string(DEVICES_UNAVAILABLE) + "no such key"},
        {"00:11:22:33:AA:BB", fail(FailureKind::device, "no such key"),
         std::string(SERVICES_UNAVAILABLE) + "no such key"},
        {"OBDII", without_port, std::string(NO_ENDPOINT) + "OBDII'."},
        {"OBDII", bad_address,
         "Invalid paired Bluetooth address 00112233XXYY: not a hexadecimal number"},
    };
    for (const auto& c : cases) {
        FakeDeviceProvider devices;
        devices.bluetooth = c.tree;
        auto port = find_bluetooth_serial_port(c.candidate, devices);
        if (c.failure.empty()) {
            EXPECT_TRUE(port) << port.error();
            continue;
        }
        // Stops the test when a port was found after all, because the next line may read the error
        // only if there is one.
        ASSERT_FALSE(port) << c.candidate;
        EXPECT_EQ(port.error().text, c.failure);
    }
}

TEST(BluetoothEndpoint, OpensTheEndpointAt115200) {
    FakeDeviceProvider devices;
    devices.bluetooth = paired_tree();
    auto stream = open_bluetooth_endpoint("OBDII", devices);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_EQ(devices.serial_opens.size(), 1u);
    EXPECT_EQ(devices.serial_opens[0].first, port_name("7"));
    EXPECT_EQ(devices.serial_opens[0].second, 115200u);
    // The cast to a reference throws if the stream is of another type, so the test fails rather
    // than reading a wrong object.
    EXPECT_EQ(dynamic_cast<LabelledStream&>(**stream).origin, "serial " + port_name("7"));

    // Makes the opening fail while the lookup still works, so the message can name both the port
    // found and the candidate.
    devices.serial_failure = "Device or resource busy";
    auto failed = open_bluetooth_endpoint("OBDII", devices);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Open paired Bluetooth endpoint " + port_name("7") +
                                       " for OBDII failed: Device or resource busy");
}

}  // namespace
}  // namespace vq
