/*
 * Walks one ten-byte budget through reserving, refusal, moving and release, each step relying on
 * the room left before it.
 */
#include "server/body_budget.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(BodyBudget, RoomComesBackWhenAReservationEnds) {
    BodyBudget budget(10);
    auto six = budget.reserve(6);
    ASSERT_TRUE(six);
    // 6 + 5 exceeds 10; the refusal must leave the count at 6 for the next four to fit.
    EXPECT_FALSE(budget.reserve(5));
    auto four = budget.reserve(4);
    EXPECT_TRUE(four);
    EXPECT_FALSE(budget.reserve(1));
    BodyBudget::Reservation moved = std::move(*six);
    six.reset();  // the moved-from reservation gives nothing back
    EXPECT_FALSE(budget.reserve(1));
    moved = {};
    EXPECT_TRUE(budget.reserve(6));
    EXPECT_FALSE(budget.reserve(11));
    EXPECT_TRUE(budget.reserve(0));
}

}  // namespace
}  // namespace vq
