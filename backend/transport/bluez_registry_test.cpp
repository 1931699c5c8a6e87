/*
 * Runs the Bluetooth port lookup end to end over a scratch directory tree that imitates BlueZ's
 * storage, sysfs and rfcomm.conf. Each test lays out files first, then asks
 * find_bluetooth_serial_port through a real SystemDeviceProvider pointed at that tree, so reading
 * the files and matching the entries are checked together.
 */
#include "transport/bluez_registry.h"

#include <gtest/gtest.h>

#include "transport/bluetooth_endpoint.h"
#include "transport/sysfs_tree_for_tests.h"
#include "transport/system_device_provider.h"

namespace vq {
namespace {

using testing::ScratchTree;

class BluezRegistryTest : public ::testing::Test {
protected:
    // Only the paths are set here; a test that calls neither pair nor bind runs against storage
    // and tty directories that do not exist.
    BluezRegistryTest() {
        paths.storage_root = tree.root() / "var/lib/bluetooth";
        paths.sysfs_root = tree.root() / "sys";
        paths.rfcomm_config = tree.root() / "etc/bluetooth/rfcomm.conf";
    }

    SystemDeviceProvider devices() const { return SystemDeviceProvider({.bluez = paths}); }

    void pair(std::string_view device, std::string_view info) const {
        tree.file("var/lib/bluetooth/00:1A:7D:DA:71:13/" + std::string(device) + "/info", info);
    }
    // Imitates sysfs, where class/tty holds links into devices. The link target is relative to
    // sys/class/tty, so ../../ leads back to sys. With no shown_address the address file is left
    // out, which forces the fallback to rfcomm.conf.
    void bind(std::string_view tty, std::string_view shown_address = {}) const {
        std::string dir = "sys/devices/virtual/tty/" + std::string(tty);
        tree.directory(dir);
        if (!shown_address.empty()) tree.file(dir + "/address", shown_address);
        tree.link("sys/class/tty/" + std::string(tty),
                  "../../devices/virtual/tty/" + std::string(tty));
    }

    ScratchTree tree;
    BluezPaths paths;
};

// "obdii" shows the whole path: the name matches in any case, and its upper-case storage directory
// meets the lower-case sysfs address of rfcomm0 once both are reduced to digits. The cache
// directory must be passed over because its name is no address.
TEST_F(BluezRegistryTest, FindsPairedDevicesAndTheirBoundEndpoints) {
    pair("00:11:22:33:AA:BB", "[General]\nName=OBDII\nClass=0x001f00\n\n[LinkKey]\nKey=00\n");
    pair("A0:B1:C2:D3:E4:F5", "[General]\nName=raspberrypi\nAlias=Velquist\n");
    pair("C0:FF:EE:00:00:01", "[LinkKey]\nName=NotTheGeneralSection\n");
    tree.directory("var/lib/bluetooth/00:1A:7D:DA:71:13/cache");
    bind("rfcomm0", "00:11:22:33:aa:bb\n");
    bind("rfcomm1");  // address only in rfcomm.conf
    bind("rfcomm2");  // address nowhere: not an endpoint
    tree.file("etc/bluetooth/rfcomm.conf",
              "# bound at boot\nrfcomm1 {\n\tbind yes;\n\tdevice A0:B1:C2:D3:E4:F5;\n"
              "\tchannel 1;\n\tcomment \"CAN bridge\";\n}\n");

    auto provider = devices();
    struct Case {
        const char* candidate;
        Result<std::string> port;
    } cases[] = {
        {"obdii", "/dev/rfcomm0"},
        {"VELQUIST", "/dev/rfcomm1"},
        {"a0-b1-c2-d3-e4-f5", "/dev/rfcomm1"},
        {"NotTheGeneralSection",
         fail(FailureKind::device,
              "Paired Bluetooth device 'NotTheGeneralSection' was not found. Pair it in the "
              "system Bluetooth settings and try again.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_bluetooth_serial_port(c.candidate, provider), c.port) << c.candidate;
}

TEST_F(BluezRegistryTest, WithoutBluetoothTheLookupFailsWithTheReason) {
    auto provider = devices();
    auto port = find_bluetooth_serial_port("OBDII", provider);
    ASSERT_FALSE(port);
    EXPECT_TRUE(port.error().text.starts_with("System paired Bluetooth devices are unavailable: " +
                                              paths.storage_root.string()))
        << port.error();
}

// The storage directory is never created, yet one bound tty makes the read succeed. The lookup by
// name therefore fails with "was not found" and not with "unavailable".
TEST_F(BluezRegistryTest, BoundEndpointsServeAddressesWhenTheStorageIsUnreadable) {
    bind("rfcomm3", "00:11:22:33:AA:BB\n");
    auto provider = devices();
    EXPECT_EQ(find_bluetooth_serial_port("00:11:22:33:AA:BB", provider), "/dev/rfcomm3");
    auto by_name = find_bluetooth_serial_port("OBDII", provider);
    ASSERT_FALSE(by_name);
    EXPECT_TRUE(by_name.error().text.starts_with("Paired Bluetooth device 'OBDII' was not found."));
}

}  // namespace
}  // namespace vq
