/*
 * Runs open_adapter_link against fake devices, so no hardware or network is touched. The fake
 * provider records every serial and TCP open and returns streams labelled with their origin, which
 * lets the tests see both the path taken and the arguments used. One test covers the choice of
 * stream and label, one the serial speed, and one the failure texts.
 */
#include "transport/link_open.h"

#include <gtest/gtest.h>

#include "transport/bluetooth_endpoint.h"
#include "transport/fake_devices_for_tests.h"

namespace vq {
namespace {

using testing::FakeDeviceProvider;
using testing::LabelledStream;

// Builds the registry tree of a single paired device. The device key and the serial port service
// carry the same address, 00112233AABB, which ties the name "Velquist" to the port name ending in
// 2.
std::shared_ptr<RegistryNode> one_paired_adapter() {
    auto enumerator = std::make_shared<RegistryNode>();
    enumerator->subkey("Dev_00112233AABB").subkey("0").set_value("FriendlyName", "Velquist");
    enumerator->subkey("{00001101-0000-1000-8000-00805F9B34FB}")
        .subkey("00112233AABB")
        .subkey("Device Parameters")
        .set_value("PortName", std::string(BLUETOOTH_SERIAL_PORT_PREFIX) + "2");
    return enumerator;
}

TEST(LinkOpen, ChoosesTheStreamByTransportAndLabelsTheLink) {
    // Both Bluetooth rows expect this port, one asking by name in lower case and the other by
    // address with colons.
    const std::string bluetooth_port = std::string(BLUETOOTH_SERIAL_PORT_PREFIX) + "2";
    struct Case {
        std::string_view transport, adapter;
        std::string port;
        LinkKind kind;
        std::string_view label;
        std::string origin;
    } cases[] = {
        {"usb", "elm327", "/dev/ttyUSB0", LinkKind::serial, "Auto detect", "serial /dev/ttyUSB0"},
        {"usb", "pican2", "/dev/ttyUSB0", LinkKind::serial, "PiCAN2 SocketCAN Bluetooth",
         "serial /dev/ttyUSB0"},
        {"bluetooth", "elm327_bluetooth", "velquist", LinkKind::serial, "ELM327 Bluetooth RFCOMM",
         "serial " + bluetooth_port},
        {"bluetooth", "pican2", "00:11:22:33:AA:BB", LinkKind::serial,
         "PiCAN2 SocketCAN Bluetooth RFCOMM", "serial " + bluetooth_port},
        {"ethernet", "elm327", "127.0.0.1:35000", LinkKind::tcp, "Auto detect",
         "tcp 127.0.0.1:35000"},
        {"wifi", "pican2", "127.0.0.1:30500", LinkKind::tcp, "PiCAN2 SocketCAN",
         "tcp 127.0.0.1:30500"},
        {"anything", "elm327", "COM4", LinkKind::serial, "Auto detect", "serial COM4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " " + std::string(c.adapter));
        // A new provider for each row keeps the recorded opens apart, so the first entry below
        // belongs to this row.
        FakeDeviceProvider devices;
        devices.bluetooth = one_paired_adapter();
        FakeClock clock;
        auto link = open_adapter_link(c.transport, c.adapter, c.port, "38400", devices, clock);
        ASSERT_TRUE(link) << link.error();
        EXPECT_EQ(link->kind, c.kind);
        EXPECT_EQ(link->protocol_label, c.label);
        // Opening never sets a header, so 7DF has to be what a new AdapterLink starts with.
        EXPECT_EQ(link->header.text(), "7DF");
        EXPECT_EQ(link->adapter,
                  c.adapter == "pican2" ? AdapterKind::pican2 : AdapterKind::elm327);
        EXPECT_EQ(link->clock, &clock);
        // The cast to a reference throws if the link holds some other kind of stream. The origin
        // then proves which open was called and with which name.
        EXPECT_EQ(dynamic_cast<LabelledStream&>(*link->stream).origin, c.origin);
        if (c.transport == "bluetooth") {
            // The row passed "38400", yet the Bluetooth endpoint is opened at 115200.
            EXPECT_EQ(devices.serial_opens.at(0).second, 115200u);
        }
    }
}

TEST(LinkOpen, SerialSpeedFromTheBaudText) {
    struct Case {
        const char* text;
        std::uint32_t baud;
    } cases[] = {{"115200", 115200}, {"+9600", 9600},        {"fast", 38400},
                 {"", 38400},        {"99999999999", 38400}, {" 9600", 38400}};
    for (const auto& c : cases) {
        FakeDeviceProvider devices;
        auto link = open_adapter_link("usb", "elm327", "COM3", c.text, devices, real_clock());
        ASSERT_TRUE(link) << link.error();
        EXPECT_EQ(devices.serial_opens.at(0).second, c.baud) << '"' << c.text << '"';
    }
}

TEST(LinkOpen, FailureTextsNameTheStep) {
    FakeDeviceProvider devices;
    devices.serial_failure = "No such file or directory";
    devices.tcp_failure = "TCP connect to 127.0.0.1:9 failed: Connection refused";

    auto serial = open_adapter_link("usb", "elm327", "COM9", "38400", devices, real_clock());
    ASSERT_FALSE(serial);
    EXPECT_EQ(serial.error().text, "Open COM9 failed: No such file or directory");

    auto tcp = open_adapter_link("ethernet", "pican2", "127.0.0.1:9", "", devices, real_clock());
    ASSERT_FALSE(tcp);
    EXPECT_EQ(tcp.error().text, devices.tcp_failure);

    // The fake's enumerator is empty by default, so the lookup finds no device. The text is the
    // lookup's own and not the serial failure set above.
    auto bluetooth =
        open_adapter_link("bluetooth", "elm327_bluetooth", "OBDII", "", devices, real_clock());
    ASSERT_FALSE(bluetooth);
    EXPECT_TRUE(
        bluetooth.error().text.starts_with("Paired Bluetooth device 'OBDII' was not found."))
        << bluetooth.error();
}

}  // namespace
}  // namespace vq
