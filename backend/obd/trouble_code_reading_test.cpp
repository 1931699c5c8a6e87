/*
 * Checks how trouble codes are read from framed answers, for an ELM327 and for a CAN bridge. Each
 * case passes answer text through the real framing, then compares both the map per ECU and the
 * merged list. Two tables hold hand-written answers for the layouts and their edge cases. The last
 * test builds messages of many lengths, segments them once and feeds the same frames to both
 * adapters, which must agree on every code.
 */
#include "obd/trouble_code_reading.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/can_bridge.h"
#include "base/text.h"
#include "sim/isotp.h"

namespace vq {
namespace {

using Codes = std::vector<std::string>;

// may_lead must match the value given to the readers afterwards, since it decides whether control
// bytes are still expected in the frames.
AdapterResponse elm327_answer(std::string_view service, std::string_view text) {
    return frame_response(service, text, ControlBytes::may_lead);
}

// The bridge's own RX lines, read by the bridge dialogue as in a real exchange.
AdapterResponse bridge_answer(std::string_view, std::string_view rx_lines) {
    return bridge_response(rx_lines);
}

// The top two bits pick the letter, the next two the first digit, and the remaining twelve are
// three hex digits. 9A 0B starts with bits 10 01, so B and 1, then A, 0 and B: B1A0B.
TEST(DtcText, TwoBytesInTheJ2012Layout) {
    const std::vector<std::tuple<std::uint8_t, std::uint8_t, std::string>> cases = {
        {0x01, 0x33, "P0133"}, {0xC1, 0x58, "U0158"}, {0x41, 0x23, "C0123"},
        {0x9A, 0x0B, "B1A0B"}, {0x00, 0x01, "P0001"}, {0xFF, 0xFF, "U3FFF"},
    };
    for (const auto& [high, low, code] : cases) EXPECT_EQ(dtc_text(high, low), code);
    EXPECT_EQ(dtc_text(0x00, 0x00), std::nullopt);
}

// by_ecu and merged differ on purpose. Codes from lines without a header appear only in merged,
// and an ECU that reported no codes has an empty list in by_ecu, whereas one that sent no matching
// answer is absent. In the bridge test, `answer` holds RX lines instead.
struct ReadCase {
    std::string name;
    std::string service;
    std::uint8_t response_byte;
    std::string answer;  // ELM327 text with headers on
    DtcMap by_ecu;
    Codes merged;
};

TEST(TroubleCodeReading, Elm327AnswersOfEveryLayout) {
    // In the first case the bytes 48 6B 10 43 01 33 add up to 13A, so the check byte 3A fits; A1
    // in the next case does not, and its code must not be reported. In the first multi-frame case
    // 10 0C announces 12 bytes, which is 2 + 2 x 5 codes. The first frame brings six and the next
    // seven, so the cut at 12 drops the padding AA.
    const std::vector<ReadCase> cases = {
        // The other buses and headerless lines: codes follow the response byte directly.
        {"k-line message with check byte",
         "03",
         0x43,
         "48 6B 10 43 01 33 00 00 00 00 3A",
         {{"10", {"P0133"}}},
         {"P0133"}},
        {"k-line message whose check byte does not match",
         "03",
         0x43,
         "48 6B 10 43 01 33 00 00 00 00 A1",
         {},
         {}},
        {"k-line, three codes fill the first message: the check byte and the next header "
         "are not codes",
         "03",
         0x43,
         "48 6B 10 43 01 71 03 00 01 33 AF\r48 6B 10 43 04 20 00 00 00 00 2A",
         {{"10", {"P0133", "P0171", "P0300", "P0420"}}},
         {"P0133", "P0171", "P0300", "P0420"}},
        {"two J1850 PWM ECUs, compact",
         "07",
         0x47,
         "416B104701710000000003\r416B18470000000000005D",
         {{"10", {"P0171"}}, {"18", {}}},
         {"P0171"}},
        {"the late answer to another request is no code list",
         "03",
         0x43,
         "41 00 43 01 33 00 00\r7E8 06 41 00 43 01 33 00",
         {},
         {}},
        {"a code byte equal to the response byte",
         "03",
         0x43,
         "43 01 43 00 00 00 00",
         {},
         {"P0143"}},
        {"a code whose high byte is the response byte is read once",
         "03",
         0x43,
         "43 43 01 01 33 00 00",
         {},
         {"C0301", "P0133"}},
        {"pending, headerless", "07", 0x47, "47 C1 00 00 00 00 00", {}, {"U0100"}},
        // CAN: response byte, count byte, exactly that many codes.
        {"single frames of two ECUs",
         "03",
         0x43,
         "7E8 06 43 02 01 33 04 20 00\r7E9 04 43 01 07 15 00 00 00",
         {{"7E8", {"P0133", "P0420"}}, {"7E9", {"P0715"}}},
         {"P0133", "P0420", "P0715"}},
        {"padding AA after the counted codes",
         "03",
         0x43,
         "7E8 04 43 01 01 33 AA AA AA\r7E9 02 43 00 AA AA AA AA AA",
         {{"7E8", {"P0133"}}, {"7E9", {}}},
         {"P0133"}},
        {"no code at all", "07", 0x47, "7E8 02 47 00 00 00 00 00 00", {{"7E8", {}}}, {}},
        {"first and consecutive frame, cut to the announced length",
         "03",
         0x43,
         "7E8 10 0C 43 05 01 01 01 33\r7E8 21 03 00 03 01 04 20 AA",
         {{"7E8", {"P0101", "P0133", "P0300", "P0301", "P0420"}}},
         {"P0101", "P0133", "P0300", "P0301", "P0420"}},
        {"two ECUs' multi-frame answers interleaved",
         "03",
         0x43,
         "7E8 10 0C 43 05 01 01 01 33\r7E9 10 08 43 03 07 15 07 30\r"
         "7E8 21 03 00 03 01 04 20 00\r7E9 21 C1 00 00 00 00 00 00",
         {{"7E8", {"P0101", "P0133", "P0300", "P0301", "P0420"}},
          {"7E9", {"P0715", "P0730", "U0100"}}},
         {"P0101", "P0133", "P0300", "P0301", "P0420", "P0715", "P0730", "U0100"}},
        {"a consecutive frame out of sequence ends the message",
         "03",
         0x43,
         "7E8 10 0C 43 05 01 01 01 33\r7E8 22 03 00 03 01 04 20 00",
         {{"7E8", {"P0101", "P0133"}}},
         {"P0101", "P0133"}},
        {"29-bit compact lines",
         "0A",
         0x4A,
         "18DAF110100A4A0401010133\r18DAF11021030004200000",
         {{"18DAF110", {"P0101", "P0133", "P0300", "P0420"}}},
         {"P0101", "P0133", "P0300", "P0420"}},
        {"a negative response names no ECU", "03", 0x43, "7E8 03 7F 03 12 00 00 00 00", {}, {}},
        {"the same code from two ECUs",
         "0A",
         0x4A,
         "7E8 04 4A 01 04 20 00 00 00\r7E9 04 4A 01 04 20 00 00 00",
         {{"7E8", {"P0420"}}, {"7E9", {"P0420"}}},
         {"P0420"}},
        {"NO DATA", "03", 0x43, "NO DATA", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AdapterResponse response = elm327_answer(c.service, c.answer);
        // Both readers get the same response, so a difference between them comes from the reading
        // and not from the framing.
        EXPECT_EQ(dtcs_by_ecu(response, c.response_byte, ControlBytes::may_lead), c.by_ecu);
        EXPECT_EQ(dtc_list(response, c.response_byte, ControlBytes::may_lead), c.merged);
    }
}

TEST(TroubleCodeReading, BridgeLinesWithoutControlBytes) {
    // The first frame of the two-line case reaches the reader as 0A 47 04 01 71 01 74. Its length
    // 0A is 10, which equals 2 + 2 x 4 codes, and that match marks it as a first frame. The
    // following line then supplies 04 56 and 01 01, and its AA bytes lie beyond the counted codes.
    const std::vector<ReadCase> cases = {
        {"single frame",
         "03",
         0x43,
         "RX 7E8 06 43 02 01 33 04 20 AA",
         {{"7E8", {"P0133", "P0420"}}},
         {"P0133", "P0420"}},
        // The consecutive frame starts 04 56: a data byte, not a length.
        {"first frame keeps its low length byte",
         "07",
         0x47,
         "RX 7E8 10 0A 47 04 01 71 01 74\nRX 7E8 21 04 56 01 01 AA AA AA",
         {{"7E8", {"P0101", "P0171", "P0174", "P0456"}}},
         {"P0101", "P0171", "P0174", "P0456"}},
        {"interleaved ECUs",
         "03",
         0x43,
         "RX 7E8 10 08 43 03 01 01 01 33\nRX 7E9 04 43 01 07 15 00 00 00\n"
         "RX 7E8 21 03 00 00 00 00 00 00",
         {{"7E8", {"P0101", "P0133", "P0300"}}, {"7E9", {"P0715"}}},
         {"P0101", "P0133", "P0300", "P0715"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AdapterResponse response = bridge_answer(c.service, c.answer);
        EXPECT_EQ(dtcs_by_ecu(response, c.response_byte, ControlBytes::removed), c.by_ecu);
        EXPECT_EQ(dtc_list(response, c.response_byte, ControlBytes::removed), c.merged);
    }
}

// Codes chosen to look like everything that could confuse a reader: high
// bytes equal to the response byte, low bytes equal to padding.
std::vector<std::uint8_t> code_bytes(std::size_t index, std::uint8_t response_byte) {
    // No high byte is zero, so the pair 00 00, which ends a list, cannot occur. Five highs and six
    // lows give 30 different pairs before the pattern repeats, and index / 30 then shifts the low
    // byte. Repeats are still possible: index 11 gives 01 02, and index 61 gives 01 and 00 + 2,
    // the same code.
    const std::uint8_t highs[] = {response_byte, 0x01, 0xC1, 0x10, 0x21};
    const std::uint8_t lows[] = {0xAA, 0x00, response_byte, 0x33, 0x55, 0x02};
    return {highs[index % 5], std::uint8_t(lows[index % 6] + index / 30)};
}

// The line break separates frames, so lines can simply be appended to one answer text.
std::string hex_line(std::string_view prefix, const std::vector<std::uint8_t>& frame) {
    return std::string(prefix) + text::hex_bytes_spaced(frame) + "\n";
}

// The counts cover both sides of the single-frame limit: two codes make 6 bytes and fit, three
// make 8 and need a second frame. 130 codes make 262 bytes, or 106 hex, so the low length byte is
// only 06. They also take 37 consecutive frames, which makes the sequence digit wrap from F to 0.
TEST(TroubleCodeReading, BothAdaptersGiveEveryCountedCodeOfAnyLength) {
    const std::uint8_t response_byte = 0x4A;
    // 36 codes make the bridge's low length byte 4A, the response byte itself;
    // 130 codes need a length above 255.
    for (std::size_t count : {0u, 1u, 2u, 3u, 5u, 36u, 130u}) {
        // Either padding would do harm if read as data: 00 00 looks like the end of a list, and AA
        // AA like the code B2AAA.
        for (std::uint8_t padding : {0x00, 0xAA}) {
            SCOPED_TRACE(::testing::Message() << count << " codes, padding " << int(padding));
            // The count byte holds up to 255, so 130 still fits.
            std::vector<std::uint8_t> message{response_byte, std::uint8_t(count)};
            Codes expected;
            for (std::size_t i = 0; i < count; ++i) {
                auto bytes = code_bytes(i, response_byte);
                message.insert(message.end(), bytes.begin(), bytes.end());
                // Dereferencing is fine here because code_bytes never returns 00 00, the one pair
                // without a text.
                expected.push_back(*dtc_text(bytes[0], bytes[1]));
            }
            // The readers return codes ascending and without duplicates, so the expected list
            // needs the same treatment, as the longest message does repeat codes.
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

            std::string elm327, bridge;
            // Both texts are made from the same frames, control bytes included, and differ only in
            // the RX prefix. The bridge dialogue takes the control bytes off itself.
            for (const auto& frame : sim::isotp::segment(message, padding)) {
                elm327 += hex_line("7E8 ", frame);
                bridge += hex_line("RX 7E8 ", frame);
            }
            // With a count of zero the list is empty but 7E8 must still be in the map, because the
            // ECU did answer.
            const DtcMap by_ecu{{"7E8", expected}};
            auto from_elm327 = elm327_answer("0A", elm327);
            auto from_bridge = bridge_answer("0A", bridge);
            EXPECT_EQ(dtcs_by_ecu(from_elm327, response_byte, ControlBytes::may_lead), by_ecu);
            EXPECT_EQ(dtcs_by_ecu(from_bridge, response_byte, ControlBytes::removed), by_ecu);
            EXPECT_EQ(dtc_list(from_elm327, response_byte, ControlBytes::may_lead), expected);
            EXPECT_EQ(dtc_list(from_bridge, response_byte, ControlBytes::removed), expected);
        }
    }
}

}  // namespace
}  // namespace vq
