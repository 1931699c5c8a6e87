#include "server/window_watch.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

using std::chrono::milliseconds;

TEST(WindowWatch, GoneOnlyAfterTheFirstLoadWaitOrAHeartbeatSilence) {
    const MonoTime start{};
    struct Case {
        std::optional<milliseconds> beat;  // after the start
        milliseconds now;                  // after the start
        bool gone;
    } cases[] = {
        {std::nullopt, milliseconds(59'000), false},  // the browser is still starting
        {std::nullopt, milliseconds(60'001), true},   // the page never loaded
        {milliseconds(2'000), milliseconds(6'900), false},
        {milliseconds(2'000), milliseconds(7'001), true},  // the window was closed
        {milliseconds(70'000), milliseconds(71'000), false},  // a late first load still counts
    };
    for (const auto& c : cases) {
        WindowWatch watch(start);
        if (c.beat) watch.beat(start + *c.beat);
        EXPECT_EQ(watch.gone(start + c.now), c.gone)
            << (c.beat ? c.beat->count() : -1) << " " << c.now.count();
    }
}

}  // namespace
}  // namespace vq
