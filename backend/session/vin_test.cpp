/*
 * Feeds adapter text through framing and VIN reading together and compares the result with the
 * expected VIN or UNKNOWN. Two builders make what an ELM327 prints for CAN and for K-line answers,
 * and read() passes such text, or a literal from a table, to frame_response and then read_vin with
 * the same control-byte setting. Many rows lose, damage or reorder a line, and these must give
 * UNKNOWN, not a shortened or shifted VIN.
 */
#include "session/vin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "sim/isotp.h"

namespace vq {
namespace {

const std::string VIN = "1VXSD41A5R0100001";
const std::string UNKNOWN(UNKNOWN_VIN);

std::vector<std::uint8_t> message_of(std::vector<std::uint8_t> head, std::string_view text) {
    head.insert(head.end(), text.begin(), text.end());
    return head;
}

// What an ELM327 prints for one ECU's message with headers on and spaces off:
// the ISO 15765-2 frames the ECU sent, padded with 00, a line each.
std::string elm327_lines(const char* header, const std::vector<std::uint8_t>& message) {
    std::string lines;
    // A classic VIN answer is 3 + 17 = 20 bytes (hex 14), so it becomes a first frame with 6 bytes
    // and two consecutive frames with 7 each: three lines.
    for (const auto& frame : sim::isotp::segment(message, 0x00))
        lines += header + text::hex_bytes(frame) + "\r";
    return lines;
}

// What an ELM327 prints for a K-line ECU's VIN with headers on: five numbered
// messages 48 6B <source> 49 02 nn + four bytes + the sum of the line's bytes.
std::vector<std::string> kline_lines(std::uint8_t source, std::string_view vin) {
    // Three NUL bytes and 17 characters make the 20 bytes that fill five messages of four.
    const std::string padded = std::string(3, '\0') + std::string(vin);
    std::vector<std::string> lines;
    for (std::uint8_t n = 1; n <= 5; ++n) {
        std::vector<std::uint8_t> bytes{0x48, 0x6B, source, 0x49, 0x02, n};
        // Message n starts at index (n - 1) * 4: n = 1 carries three NULs and '1', n = 2 carries
        // "VXSD".
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(padded[(n - 1) * 4 + i]));
        unsigned sum = 0;
        for (auto b : bytes) sum += b;
        // The check is the low byte of the sum: for source 10 and the VIN above, the first line
        // adds up to hex 140 and ends in 40.
        bytes.push_back(std::uint8_t(sum));
        lines.push_back(text::hex_bytes_spaced(bytes));
    }
    return lines;
}

std::string read(std::string_view request, const std::string& answer,
                 ControlBytes control = ControlBytes::may_lead) {
    // The request decides which marker is looked for; anything but 22F802 counts as classic.
    const ObdApplication application =
        request == "22F802" ? ObdApplication::on_uds : ObdApplication::classic;
    return read_vin(frame_response(request, answer, control), application, control);
}

TEST(Vin, IsReadFromTheCharactersAfterTheMarker) {
    const std::vector<std::uint8_t> CLASSIC = {0x49, 0x02, 0x01};
    const std::vector<std::uint8_t> UDS = {0x62, 0xF8, 0x02};
    struct Case {
        const char* what;
        std::string_view request;
        std::string answer;
        std::string vin;
    } cases[] = {
        {"classic", "0902", elm327_lines("7E8", message_of(CLASSIC, VIN)), VIN},
        {"lower case", "0902", elm327_lines("7E8", message_of(CLASSIC, "1vxsd41a5r0100001")), VIN},
        {"I and O never appear", "0902",
         elm327_lines("7E8", message_of(CLASSIC, "IO1VXSD41A5R0100001")), VIN},
        {"no marker", "0902", elm327_lines("7E8", message_of({0x41, 0x00}, VIN)), UNKNOWN},
        {"uds", "22F802", elm327_lines("7E8", message_of(UDS, "5VXUD82E6T0300001")),
         "5VXUD82E6T0300001"},
        {"uds bytes asked classically", "0902",
         elm327_lines("7E8", message_of(UDS, "5VXUD82E6T0300001")), UNKNOWN},
        {"too short to be a VIN", "0902", elm327_lines("7E8", message_of(CLASSIC, "ABC")), UNKNOWN},
        {"marker at the very end", "0902", elm327_lines("7E8", {0x49, 0x02}), UNKNOWN},
        {"29-bit headers", "0902", elm327_lines("18DAF110", message_of(CLASSIC, VIN)), VIN},
        {"the second ECU has it", "0902",
         elm327_lines("7E8", {0x7F, 0x09, 0x12}) + elm327_lines("7E9", message_of(CLASSIC, VIN)),
         VIN},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.request, c.answer), c.vin) << c.what;
}

TEST(Vin, OnlyAWholeAnswerGivesAVin) {
    // The CAN answers announce hex 14 = 20 bytes, so a lost line of 7 leaves 13 and the gap shows.
    // The noise row is split into two literals because the \xff escape would otherwise swallow the
    // hex digits after it. The stray digit row has 17 digits after the header instead of 16.
    struct Case {
        const char* what;
        std::string answer;
        ControlBytes control;
        std::string expected;
    } cases[] = {
        {"ELM327 frames", "7E81014490201315658\r7E82153443431413552\r7E82230313030303031\r",
         ControlBytes::may_lead, VIN},
        {"ELM327 frames with spaces",
         "7E8 10 14 49 02 01 31 56 58\r7E8 21 53 44 34 31 41 35 52\r7E8 22 30 31 30 30 30 30 31",
         ControlBytes::may_lead, VIN},
        {"a consecutive frame lost", "7E81014490201315658\r7E82230313030303031\r",
         ControlBytes::may_lead, UNKNOWN},
        {"line noise inside a frame",
         "7E81014490201315658\r7E8215344\xff"
         "3431413552\r7E82230313030303031\r",
         ControlBytes::may_lead, UNKNOWN},
        {"a stray digit inside a frame",
         "7E81014490201315658\r7E821534434314135552\r7E82230313030303031\r", ControlBytes::may_lead,
         UNKNOWN},
        {"CAN bridge lines",
         "7E8 14 49 02 01 31 56 58\n7E8 53 44 34 31 41 35 52\n7E8 30 31 30 30 30 30 31",
         ControlBytes::removed, VIN},
        {"CAN bridge line lost", "7E8 14 49 02 01 31 56 58\n7E8 30 31 30 30 30 30 31",
         ControlBytes::removed, UNKNOWN},
        {"non-CAN lines",
         "49 02 01 00 00 00 31\r49 02 02 56 58 53 44\r49 02 03 34 31 41 35\r"
         "49 02 04 52 30 31 30\r49 02 05 30 30 30 31",
         ControlBytes::may_lead, VIN},
        {"non-CAN line lost",
         "49 02 01 00 00 00 31\r49 02 02 56 58 53 44\r49 02 04 52 30 31 30\r49 02 05 30 30 30 31",
         ControlBytes::may_lead, UNKNOWN},
        {"NO DATA", "NO DATA", ControlBytes::may_lead, UNKNOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(read("0902", c.answer, c.control), c.expected) << c.what;
}

TEST(Vin, NumberedMessagesOfTheOtherBusesAreJoinedPerEcu) {
    std::vector<std::string> lines = kline_lines(0x10, VIN);
    auto answer = [](std::vector<std::string> kept) { return text::join(kept, "\r"); };
    std::vector<std::string> compact = lines;
    for (auto& line : compact) std::erase(line, ' ');
    std::vector<std::string> bad_check = lines;
    // Changes the last check digit to one that differs whatever the sum was.
    bad_check[2].back() = bad_check[2].back() == '0' ? '1' : '0';
    std::vector<std::string> lost = lines;
    lost.erase(lost.begin() + 3);
    // A second ECU's numbered messages interleave with the first's.
    std::vector<std::string> two_ecus;
    // This ECU has the higher address and its lines come first, so getting VIN shows that the
    // address decides, not the order of arrival.
    const std::vector<std::string> other = kline_lines(0x18, "JVXKL11A64A040041");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        two_ecus.push_back(other[i]);
        two_ecus.push_back(lines[i]);
    }
    EXPECT_EQ(read("0902", answer(lines)), VIN);
    EXPECT_EQ(read("0902", answer(compact)), VIN);
    EXPECT_EQ(read("0902", "BUS INIT: ...OK\r" + answer(lines)), VIN);
    EXPECT_EQ(read("0902", answer(bad_check)), UNKNOWN) << "a line that fails its check is lost";
    EXPECT_EQ(read("0902", answer(lost)), UNKNOWN);
    EXPECT_EQ(read("0902", answer(two_ecus)), VIN) << "the lower address first";
    // Reverses the list in place, so this has to stay after the checks that need the lines in
    // order.
    std::reverse(lines.begin(), lines.end());
    EXPECT_EQ(read("0902", answer(lines)), UNKNOWN) << "out of turn";
}

}  // namespace
}  // namespace vq
