/*
 * Checks the sysfs port listing against a small imitation tree instead of the running machine.
 * build_machine lays out devices and add_tty links each tty into class/tty, so the listing follows
 * the same kinds of links as on a real system. The tests then compare names, order, types and USB
 * identities, the difference between a missing and an empty tty class, and the name ordering by
 * itself.
 */
#include "transport/serial_port_list.h"

#include <gtest/gtest.h>

#include "transport/sysfs_tree_for_tests.h"
#include "transport/system_files.h"

namespace vq {
namespace {

using testing::ScratchTree;

// Registers a tty under class/tty the way the kernel does: a link to its
// folder below devices/, whose "device" link names the parent device.
void add_tty(const ScratchTree& sys, std::string_view name, std::string_view tty_dir,
             std::string_view device_link = {}) {
    std::string dir = std::string(tty_dir) + "/" + std::string(name);
    sys.directory(dir);
    sys.file(dir + "/dev", "188:0\n");
    // The link is resolved from inside dir, so three steps up pass the tty's own folder, the "tty"
    // folder and the device. That is why callers name the device again at the end, as in
    // "../../../1-3:1.0".
    if (!device_link.empty()) sys.link(dir + "/device", device_link);
    sys.link("class/tty/" + std::string(name), "../../" + dir);
}

// A machine with two USB adapters (a usb-serial one with two ports and a
// CDC-ACM one), a PCI card port, a PnP UART, the 8250 placeholders, a
// virtual console and a bound rfcomm endpoint.
void build_machine(const ScratchTree& sys) {
    sys.directory("bus/pci");
    sys.directory("bus/usb");
    sys.directory("bus/pnp");
    const std::string pci = "devices/pci0000:00/0000:00:14.0";
    // Both USB adapters sit below this PCI controller, so they would be reported as PCI ports if
    // the bus were checked before the USB ids.
    sys.link(pci + "/subsystem", "../../../bus/pci");
    const std::string ch340 = pci + "/usb1/1-2";
    sys.file(ch340 + "/idVendor", "1a86\n");
    sys.file(ch340 + "/idProduct", "7523\n");
    sys.file(ch340 + "/product", "USB Serial\n");
    sys.link(ch340 + "/subsystem", "../../../../../bus/usb");
    // Each port has its own folder below the interface, so the ids are found two levels above the
    // device. The numbers 10 and 2 tell natural order from plain text order.
    for (const char* port : {"ttyUSB10", "ttyUSB2"}) {
        std::string port_dir = ch340 + "/1-2:1.0/" + port;
        sys.directory(port_dir);
        add_tty(sys, port, port_dir + "/tty", "../../../" + std::string(port));
    }
    const std::string ftdi = pci + "/usb1/1-3";
    sys.file(ftdi + "/idVendor", "0403\n");
    sys.file(ftdi + "/idProduct", "6001\n");
    sys.file(ftdi + "/serial", "A50285BI\n");
    sys.file(ftdi + "/manufacturer", "FTDI\n");
    sys.file(ftdi + "/product", "FT232R USB UART\n");
    add_tty(sys, "ttyACM0", ftdi + "/1-3:1.0/tty", "../../../1-3:1.0");

    const std::string card = "devices/pci0000:00/0000:00:16.3";
    sys.link(card + "/subsystem", "../../../bus/pci");
    add_tty(sys, "ttyS4", card + "/tty", "../../../0000:00:16.3");

    // A subsystem other than pci and no USB ids: the port is listed, but its type stays unknown.
    sys.link("devices/pnp0/00:01/subsystem", "../../../bus/pnp");
    add_tty(sys, "ttyS1", "devices/pnp0/00:01/tty", "../../../00:01");

    // This tty does have a device link, so only the folder name serial8250 keeps it out of the
    // list.
    sys.directory("devices/platform/serial8250");
    add_tty(sys, "ttyS0", "devices/platform/serial8250/tty", "../../../serial8250");
    // Neither this console nor rfcomm0 has a device link; rfcomm0 is still listed because its name
    // is checked first.
    add_tty(sys, "tty1", "devices/virtual/tty");
    add_tty(sys, "rfcomm0", "devices/virtual/tty");
}

TEST(SerialPortList, ReadsTypesAndUsbIdentityFromSysfs) {
    ScratchTree sys;
    build_machine(sys);
    auto ports = list_sysfs_serial_ports(sys.root());
    ASSERT_TRUE(ports) << ports.error();

    std::vector<std::string> names;
    for (const auto& port : *ports) names.push_back(port.name);
    // Of the eight ttys added, ttyS0 and tty1 are left out. The indexes used below rely on this
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyS1",
                                               "/dev/ttyS4", "/dev/ttyUSB2", "/dev/ttyUSB10"}));

    const auto& rfcomm = (*ports)[0];
    EXPECT_EQ(rfcomm.type, PortType::bluetooth);

    const auto& acm = (*ports)[1];
    ASSERT_EQ(acm.type, PortType::usb);
    EXPECT_EQ(acm.usb.vendor_id, 0x0403);
    EXPECT_EQ(acm.usb.product_id, 0x6001);
    EXPECT_EQ(acm.usb.serial_number, "A50285BI");
    EXPECT_EQ(acm.usb.manufacturer, "FTDI");
    EXPECT_EQ(acm.usb.product, "FT232R USB UART");

    EXPECT_EQ((*ports)[2].type, PortType::unknown);
    EXPECT_EQ((*ports)[3].type, PortType::pci);

    const auto& usb = (*ports)[4];
    ASSERT_EQ(usb.type, PortType::usb);
    EXPECT_EQ(usb.usb.vendor_id, 0x1A86);
    EXPECT_EQ(usb.usb.product_id, 0x7523);
    // The tree has no serial or manufacturer file for this adapter, and absent files must give
    // unset fields, not empty strings.
    EXPECT_FALSE(usb.usb.serial_number);
    EXPECT_FALSE(usb.usb.manufacturer);
    EXPECT_EQ(usb.usb.product, "USB Serial");
}

TEST(SerialPortList, FailsWhenTheTtyClassCannotBeRead) {
    ScratchTree sys;
    // The root exists, so the failure comes from opening class/tty and not from resolving the
    // root.
    sys.directory("devices");
    auto ports = list_sysfs_serial_ports(sys.root());
    ASSERT_FALSE(ports);
    EXPECT_NE(ports.error().text.find("class/tty"), std::string::npos) << ports.error();

    // Once the directory exists, having no entries is a success with an empty list.
    sys.directory("class/tty");
    auto none = list_sysfs_serial_ports(sys.root());
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

TEST(SerialPortList, NaturalOrder) {
    EXPECT_TRUE(natural_less("ttyUSB2", "ttyUSB10"));
    EXPECT_FALSE(natural_less("ttyUSB10", "ttyUSB2"));
    // The letters A and S decide before the numbers are reached, so 9 against 0 does not matter.
    EXPECT_TRUE(natural_less("ttyACM9", "ttyS0"));
    EXPECT_TRUE(natural_less("tty", "tty0"));
    EXPECT_FALSE(natural_less("ttyS3", "ttyS3"));
    // Names with equal numbers but different zeros must still be ordered one way round, or their
    // place in the sorted list could vary.
    EXPECT_NE(natural_less("tty01", "tty1"), natural_less("tty1", "tty01"));
}

}  // namespace
}  // namespace vq
