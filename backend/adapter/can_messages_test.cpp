#include "adapter/can_messages.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

// A VIN answer, 20 bytes: a first frame with six of them, two consecutive
// frames with seven each, the last padded to eight bytes as on the bus.
const MessageBytes FIRST = {0x10, 0x14, 0x49, 0x02, 0x01, 0x31, 0x47, 0x31};
const MessageBytes SECOND = {0x21, 0x4A, 0x43, 0x35, 0x34, 0x34, 0x34, 0x52};
const MessageBytes THIRD = {0x22, 0x37, 0x32, 0x35, 0x32, 0x33, 0x36, 0x37};
const MessageBytes SINGLE = {0x06, 0x41, 0x00, 0xBE, 0x3F, 0xA8, 0x13, 0x00};

MessageBytes vin_bytes(std::size_t count) {
    MessageBytes bytes(FIRST.begin() + 2, FIRST.end());
    bytes.insert(bytes.end(), SECOND.begin() + 1, SECOND.end());
    bytes.insert(bytes.end(), THIRD.begin() + 1, THIRD.end());
    bytes.resize(count);
    return bytes;
}

MessageBytes with_length(MessageBytes first_frame, std::uint8_t length) {
    first_frame[1] = length;
    return first_frame;
}

TEST(JoinElm327Frames, PutsMessagesBackTogetherAndSaysWhenFramesAreMissing) {
    struct Case {
        const char* name;
        std::vector<MessageBytes> frames;
        std::vector<JoinedMessage> expected;
    };
    const MessageBytes padded_third = {0x22, 0x37, 0x32, 0x35, 0x32, 0x33, 0x36, 0x37, 0x00, 0x00};
    const std::vector<Case> cases = {
        {"whole", {FIRST, SECOND, THIRD}, {{vin_bytes(20), true}}},
        {"padding after the announced length goes",
         {FIRST, SECOND, padded_third},
         {{vin_bytes(20), true}}},
        {"first frame dropped: nothing to join to", {SECOND, THIRD}, {}},
        {"second frame dropped", {FIRST, THIRD}, {{vin_bytes(6), false}}},
        {"last frame dropped", {FIRST, SECOND}, {{vin_bytes(13), false}}},
        {"out of sequence: what arrived in order", {FIRST, THIRD, SECOND}, {{vin_bytes(6), false}}},
        {"announced longer than sent",
         {with_length(FIRST, 0x20), SECOND, THIRD},
         {{vin_bytes(20), false}}},
        {"announced shorter: cut there, the rest joins nothing",
         {with_length(FIRST, 0x0A), SECOND, THIRD},
         {{vin_bytes(10), true}}},
        {"a single frame between ends the open message",
         {FIRST, SINGLE, SECOND},
         {{vin_bytes(6), false}, {SINGLE, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRun run;
        for (const auto& frame : c.frames) run.push_back(&frame);
        const auto joined = join_elm327_frames(run);
        ASSERT_EQ(joined.size(), c.expected.size());
        for (std::size_t i = 0; i < joined.size(); ++i) {
            EXPECT_EQ(joined[i].bytes, c.expected[i].bytes) << i;
            EXPECT_EQ(joined[i].complete, c.expected[i].complete) << i;
        }
    }
}

}  // namespace
}  // namespace vq
