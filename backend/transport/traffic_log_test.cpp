/*
 * Checks how the traffic log splits blocks into entries, numbers them, drops old ones and answers
 * readers. Each test fills a fresh log through record() and looks at it through since(), with
 * default time stamps, as the time plays no part in the checks.
 */
#include "transport/traffic_log.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

std::vector<std::string> texts(const std::vector<TrafficEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.text);
    return out;
}

// Blank pieces, such as those around the doubled CR, leave no entry and use up no sequence number,
// so the last of the four entries has number 4.
TEST(TrafficLog, OneEntryPerLineInOrderWithTheExchangeNumber) {
    TrafficLog log;
    log.begin_exchange();
    log.record(TrafficDirection::sent, "010C", SysTime{});
    log.record(TrafficDirection::received, "\r7E8 04 41 0C 1A F8 \r\r7E9 04 41 0C 1A F0\n",
               SysTime{});
    log.begin_exchange();
    log.record(TrafficDirection::sent, "  ", SysTime{});  // nothing to show
    log.record(TrafficDirection::sent, "0105", SysTime{});

    const auto entries = log.since(0);
    EXPECT_EQ(texts(entries), (std::vector<std::string>{"010C", "7E8 04 41 0C 1A F8",
                                                        "7E9 04 41 0C 1A F0", "0105"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].direction, TrafficDirection::received);
    EXPECT_EQ(entries[2].exchange, entries[0].exchange);
    EXPECT_EQ(entries[3].exchange, entries[0].exchange + 1);
    EXPECT_EQ(entries[3].sequence, 4u);
    EXPECT_EQ(log.last_sequence(), 4u);
}

// With room for three, entries 1 and 2 are gone and 3 to 5 remain. For since(3) the log skips 3 -
// 3 + 1 = 1 entry and returns 4 and 5; a number at or past the newest gives an empty answer.
TEST(TrafficLog, KeepsTheNewestLinesAndAnswersOnlyWhatIsNew) {
    TrafficLog log(3);
    for (int i = 1; i <= 5; ++i) log.record(TrafficDirection::sent, std::to_string(i), SysTime{});

    EXPECT_EQ(texts(log.since(0)), (std::vector<std::string>{"3", "4", "5"}));
    // A reader that fell behind the kept lines gets all of them, no gap filler.
    EXPECT_EQ(texts(log.since(1)), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(texts(log.since(3)), (std::vector<std::string>{"4", "5"}));
    EXPECT_TRUE(log.since(5).empty());
    EXPECT_TRUE(log.since(99).empty());
    EXPECT_EQ(log.last_sequence(), 5u);
}

// 296 bytes go in and 256 are kept; the rest does not become a second entry.
TEST(TrafficLog, CutsLongLines) {
    TrafficLog log;
    log.record(TrafficDirection::received, std::string(TRAFFIC_LINE_LIMIT + 40, 'A'), SysTime{});
    EXPECT_EQ(log.since(0).at(0).text.size(), TRAFFIC_LINE_LIMIT);
}

}  // namespace
}  // namespace vq
