#include "app/traffic_answer.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(TrafficAnswer, EntriesAfterTheGivenSequenceWithMillisecondTimes) {
    TrafficLog log;
    const SysTime time = SysTime{} + std::chrono::milliseconds(1'772'352'309'042);
    log.begin_exchange();
    log.record(TrafficDirection::sent, "0100", time);
    log.record(TrafficDirection::received, "7E8 06 41 00 BE 3F A8 13", time);

    EXPECT_EQ(to_compact_text(traffic_answer(log, "1")),
              R"({"entries":[{"direction":"RX","exchange":1,"sequence":2,)"
              R"("text":"7E8 06 41 00 BE 3F A8 13","time":"2026-03-01T08:05:09.042Z"}],"last":2})");
    // A since that is missing or no number asks for everything kept.
    for (std::string_view since : {"", "x", "-1", "1x"})
        EXPECT_EQ(traffic_answer(log, since)["entries"].size(), 2u) << since;
    EXPECT_EQ(traffic_answer(log, "2")["entries"].size(), 0u);
}

}  // namespace
}  // namespace vq
