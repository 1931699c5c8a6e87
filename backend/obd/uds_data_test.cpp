/*
 * Checks the request text and both ways of reading a ReadDataByIdentifier answer, with literal
 * messages and no session. The tables pair a message with the expected data, and most of the split
 * cases show where reading must stop while keeping the values before that point. The helper
 * found() turns the split result into one string, so order, PIDs and data are compared together.
 */
#include "obd/uds_data.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "0C:1AF8 0D:32" for the PIDs found and their data.
std::string found(const Bytes& message, const std::vector<BatchedPid>& asked) {
    std::string out;
    for (const auto& [pid, data] : split_did_answer(message, asked)) {
        if (!out.empty()) out += ' ';
        out += text::hex_number(pid, 2) + ":" + text::hex_bytes({data.begin(), data.end()});
    }
    return out;
}

TEST(UdsData, AsksForUpToThreeIdentifiersInOneFrame) {
    EXPECT_EQ(did_request_for_pids({"010C"}), "22F40C");
    EXPECT_EQ(did_request_for_pids({"010C", "010D", "0105"}), "22F40CF40DF405");
    // 22 and three identifiers: seven bytes, one single frame.
    EXPECT_EQ(did_request_for_pids({"010C", "010D", "0105"}).size() / 2, 7u);
    EXPECT_EQ(did_request_for_pids({"0100"}), "22F400");
}

TEST(UdsData, ReadsTheValueOfOneIdentifierAsItsServiceOnePid) {
    struct Case {
        const char* what;
        Bytes message;
        std::uint8_t pid;
        std::optional<std::string> data;
    };
    // The rejected rows each break one part of the expected start 62 F4 0C: another PID, another
    // high byte, another first byte, or a message that ends before the PID.
    const Case cases[] = {
        {"engine speed", {0x62, 0xF4, 0x0C, 0x1A, 0xF8}, 0x0C, "1AF8"},
        {"supported map", {0x62, 0xF4, 0x00, 0xBE, 0x3F, 0xA8, 0x13}, 0x00, "BE3FA813"},
        {"another identifier", {0x62, 0xF4, 0x0D, 0x32}, 0x0C, std::nullopt},
        {"the VIN is no PID", {0x62, 0xF8, 0x02, 0x31}, 0x02, std::nullopt},
        {"a negative response", {0x7F, 0x22, 0x31}, 0x0C, std::nullopt},
        {"the classic answer", {0x41, 0x0C, 0x1A, 0xF8}, 0x0C, std::nullopt},
        {"too short", {0x62, 0xF4}, 0x0C, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = did_data(c.message, c.pid);
        // Presence is compared first, and fatally, because the line below dereferences both sides.
        ASSERT_EQ(data.has_value(), c.data.has_value());
        if (data) {
            EXPECT_EQ(text::hex_bytes({data->begin(), data->end()}), *c.data);
        }
    }
}

TEST(UdsData, SplitsSeveralIdentifiersByTheLengthsTheirSingleAnswersGave) {
    // These lengths are what makes splitting possible: with 2 for 0C, the bytes 1A F8 belong to it
    // and the next F4 starts a new identifier.
    const std::vector<BatchedPid> three{{0x0C, 2}, {0x0D, 1}, {0x05, 1}};
    struct Case {
        const char* what;
        Bytes message;
        std::string expected;
    };
    // A value is given whole or not at all: in the row cut short, 0C needs two bytes but just 1A
    // is left, so 0D:32 alone remains.
    const Case cases[] = {
        {"three", {0x62, 0xF4, 0x0C, 0x1A, 0xF8, 0xF4, 0x0D, 0x32, 0xF4, 0x05, 0x7B},
         "0C:1AF8 0D:32 05:7B"},
        {"the ECU's order", {0x62, 0xF4, 0x05, 0x7B, 0xF4, 0x0C, 0x1A, 0xF8}, "05:7B 0C:1AF8"},
        {"one left out", {0x62, 0xF4, 0x0C, 0x1A, 0xF8, 0xF4, 0x05, 0x7B}, "0C:1AF8 05:7B"},
        {"the last value cut short", {0x62, 0xF4, 0x0D, 0x32, 0xF4, 0x0C, 0x1A}, "0D:32"},
        {"an identifier not asked for", {0x62, 0xF4, 0x0D, 0x32, 0xF4, 0x11, 0x26}, "0D:32"},
        {"outside the F4 range", {0x62, 0xF4, 0x0D, 0x32, 0xF8, 0x0C, 0x1A, 0xF8}, "0D:32"},
        {"given twice", {0x62, 0xF4, 0x0D, 0x32, 0xF4, 0x0D, 0x33}, "0D:32"},
        {"a negative response", {0x7F, 0x22, 0x31}, ""},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.message, three), c.expected) << c.what;
}

}  // namespace
}  // namespace vq
