#include "app/serial_ports_answer.h"

#include <gtest/gtest.h>

#include "transport/fake_devices_for_tests.h"

namespace vq {
namespace {

TEST(SerialPortsAnswer, PortsInTheOrderTheAutomaticChoiceTriesThemWithWhatTheyAre) {
    testing::FakeDeviceProvider devices;
    SerialPortInfo bluetooth{"/dev/rfcomm0", PortType::bluetooth, {}};
    SerialPortInfo plain{"/dev/ttyS0", PortType::pci, {}};
    devices.ports = std::vector<SerialPortInfo>{
        plain, bluetooth, testing::usb_port("/dev/ttyUSB0", 0x1A86, 0x7523, "USB2.0-Ser! CH340"),
        testing::usb_port("/dev/ttyUSB1", 0x0403, 0x6001)};

    // CH340 scores highest; the Bluetooth port ("rfcomm" holds "com") ties
    // with the plain USB one and is listed first.
    auto answer = serial_ports_answer(devices);
    ASSERT_TRUE(answer) << answer.error();
    const auto port = [](const char* label, const char* name) {
        return Json{{"label", label}, {"name", name}};
    };
    EXPECT_EQ(
        *answer,
        (Json{{"ports",
               {port("/dev/ttyUSB0 (USB: USB2.0-Ser! CH340)", "/dev/ttyUSB0"),
                port("/dev/rfcomm0 (Bluetooth)", "/dev/rfcomm0"),
                port("/dev/ttyUSB1 (USB)", "/dev/ttyUSB1"), port("/dev/ttyS0", "/dev/ttyS0")}}}));

    devices.ports = fail(FailureKind::device, "permission denied");
    auto failed = serial_ports_answer(devices);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Serial port list failed: permission denied");
}

}  // namespace
}  // namespace vq
