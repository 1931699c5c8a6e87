/*
 * Checks port ranking in the order the work is done: the text built for a port, the score of a
 * text, and the final order of names. The ports come from the fake device helpers, so the results
 * do not depend on the machine.
 */
#include "transport/port_ranking.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "transport/fake_devices_for_tests.h"

namespace vq {
namespace {

using testing::typed_port;
using testing::usb_port;

TEST(PortRanking, TextNamesTheTypeAndTheUsbIdentity) {
    SerialPortInfo full = usb_port("/dev/ttyACM0", 0x0403, 0x6001, "OBDLink SX");
    full.usb.serial_number = "A1B2";
    full.usb.manufacturer = "FTDI";
    std::string text = port_ranking_text(full);
    EXPECT_EQ(text, text::to_lower(text));
    // 1027 and 24577 are 0x0403 and 0x6001 in decimal.
    for (const char* part : {"/dev/ttyacm0", "usb", "1027", "24577", "a1b2", "ftdi", "obdlink sx"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

    EXPECT_NE(port_ranking_text(typed_port("X", PortType::bluetooth)).find("bluetooth"),
              std::string::npos);
    // The name "X" holds no keyword, so a score of 0 shows that these type words add nothing.
    for (PortType type : {PortType::pci, PortType::unknown}) {
        std::string plain = port_ranking_text(typed_port("X", type));
        EXPECT_EQ(port_score(plain), 0) << plain;
    }
}

TEST(PortRanking, ScoresKeywords) {
    struct Case {
        const char* text;
        int score;
    } cases[] = {
        {"com3 usb vid 6790 pid 29987 product usb-serial ch340", 130},
        {"com5 bluetooth", 40},
        {"x elm327 obdii", 190},
        {"x cp2102 ftdi", 75},  // one bridge-chip bonus for both
        {"x ftdi", 75},
        {"/dev/ttys0 unknown", 0},
        {"ELM", 0},  // expects lower-cased text
    };
    // The first row adds com 10, usb 40 and ch340 80 to reach 130; the third adds elm 100 and obd
    // 90.
    for (const auto& c : cases) EXPECT_EQ(port_score(c.text), c.score) << c.text;
}

TEST(PortRanking, OrdersByScoreKeepingListingOrderAndFirstOfEachName) {
    std::vector<SerialPortInfo> ports{
        typed_port("COM1", PortType::pci),
        typed_port("COM5", PortType::bluetooth),
        usb_port("COM3", 0x1A86, 0x7523, "USB-SERIAL CH340"),
        typed_port("COM2", PortType::unknown),
        typed_port("COM6", PortType::bluetooth),
        typed_port("COM3", PortType::unknown),
    };
    // The USB entry of COM3 scores 130, the Bluetooth ports 40, and the others 10 for "com" alone.
    // The second COM3 is among those last ones and is dropped.
    EXPECT_EQ(rank_serial_ports(ports),
              (std::vector<std::string>{"COM3", "COM5", "COM6", "COM1", "COM2"}));
    EXPECT_TRUE(rank_serial_ports({}).empty());
}

}  // namespace
}  // namespace vq
