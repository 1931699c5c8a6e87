// The Linux words, pinned: the shared tests build their expectations from
// the same constants and would not notice a changed sentence.
#include "transport/bluetooth_wording.h"

#include <gtest/gtest.h>

#include "transport/bluetooth_endpoint.h"
#include "transport/fake_devices_for_tests.h"

namespace vq {
namespace {

TEST(BluetoothWording, LinuxNamesTheSystemWhereWindowsNamesItself) {
    testing::FakeDeviceProvider devices;
    devices.bluetooth = fail(FailureKind::device, "no storage");
    EXPECT_EQ(find_bluetooth_serial_port("OBDII", devices).error().text,
              "System paired Bluetooth devices are unavailable: no storage");
    devices.bluetooth = std::make_shared<RegistryNode>();
    EXPECT_EQ(find_bluetooth_serial_port("OBDII", devices).error().text,
              "Paired Bluetooth device 'OBDII' was not found. Pair it in the system Bluetooth "
              "settings and try again.");
    EXPECT_EQ(find_bluetooth_serial_port("A0:B1:C2:D3:E4:F5", devices).error().text,
              "The system did not create a Serial Port Profile endpoint for paired device "
              "'A0:B1:C2:D3:E4:F5'.");
    EXPECT_EQ(bluetooth_wording::SERVICES_UNAVAILABLE,
              "System Bluetooth services are unavailable: ");
    EXPECT_EQ(BLUETOOTH_SERIAL_PORT_PREFIX, "/dev/rfcomm");
}

}  // namespace
}  // namespace vq
