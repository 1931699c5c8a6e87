/*
 * Runs the UDS answer functions on adapter text written out in full and compares the results as
 * short strings. ELM327 text goes through frame_response and CAN bridge lines through
 * bridge_response, so the tests also depend on how those two split lines into frames. The first
 * two tests walk tables of named cases, one for joining messages and one for a pending answer. The
 * last gives bare message bytes to the negative-response functions.
 */
#include "adapter/uds_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "adapter/can_bridge.h"
#include "base/text.h"

namespace vq {
namespace {

// "7E8:62F40C1AF8 7E9:7F2231" for the messages found.
std::string shown(const std::vector<UdsMessage>& messages) {
    // An empty list gives an empty string, which is what the cases that expect no message compare
    // against.
    std::string out;
    for (const auto& message : messages) {
        if (!out.empty()) out += ' ';
        out += message.address + ":" + text::hex_bytes(message.bytes);
    }
    return out;
}

// may_lead keeps the control bytes in the frames, so the ELM327 cases below pass the same value on
// to uds_messages.
AdapterResponse elm327(std::string_view text) {
    return frame_response("", text, ControlBytes::may_lead);
}

TEST(UdsMessages, JoinEachEcusAnswerOnBothAdapters) {
    struct Case {
        const char* what;
        AdapterResponse response;
        ControlBytes control;
        std::uint8_t service;
        std::string messages;
        std::string positive;
    };
    // In the multi-frame case 10 0B announces 11 bytes: six stand in the first frame, five come
    // from frame 21, and its last two 00 are padding that must not show. In the lost-frame case 22
    // follows 10 directly, so frame 21 is absent and no partial message may appear. The positive
    // column drops 7F messages, which the messages column keeps.
    const Case cases[] = {
        {"single frame, 11-bit", elm327("7E8 05 62 F4 0C 1A F8"), ControlBytes::may_lead, 0x22,
         "7E8:62F40C1AF8", "7E8:62F40C1AF8"},
        {"multi-frame, three identifiers",
         elm327("7E8 10 0B 62 F4 0C 1A F8 F4\r7E8 21 0D 32 F4 05 7B 00 00"),
         ControlBytes::may_lead, 0x22, "7E8:62F40C1AF8F40D32F4057B",
         "7E8:62F40C1AF8F40D32F4057B"},
        {"29-bit, two ECUs, one refuses",
         elm327("18DAF110 04 62 F4 0D 32 AA AA AA\r18DAF118 03 7F 22 31 AA AA AA AA"),
         ControlBytes::may_lead, 0x22, "18DAF110:62F40D32 18DAF118:7F2231",
         "18DAF110:62F40D32"},
        {"response pending, then the answer",
         elm327("7E8 03 7F 19 78\r7E8 10 0B 59 42 33 FF FF 04\r7E8 21 20 03 01 1C 08 00 00"),
         ControlBytes::may_lead, 0x19, "7E8:7F1978 7E8:594233FFFF042003011C08",
         "7E8:594233FFFF042003011C08"},
        {"a lost consecutive frame leaves the message out",
         elm327("7E8 10 0B 62 F4 0C 1A F8 F4\r7E8 22 0D 32 F4 05 7B 00 00"),
         ControlBytes::may_lead, 0x22, "", ""},
        {"bridge lines: first frame without control byte",
         bridge_response("RX 7E8 10 0B 59 42 33 FF FF 04\nRX 7E8 21 20 03 01 1C 08 00 00\n"
                         "RX 7E9 06 59 42 33 FF FF 04 00\n"),
         ControlBytes::removed, 0x19, "7E8:594233FFFF042003011C08 7E9:594233FFFF04",
         "7E8:594233FFFF042003011C08 7E9:594233FFFF04"},
        {"bridge, 29-bit single frame", bridge_response("RX 18DAF110 05 62 F4 0C 1A F8 00 00\n"),
         ControlBytes::removed, 0x22, "18DAF110:62F40C1AF8", "18DAF110:62F40C1AF8"},
        {"the other buses' lines are no UDS answer", elm327("48 6B 10 41 0C 1A F8 C3"),
         ControlBytes::may_lead, 0x22, "", ""},
    };
    for (const auto& c : cases) {
        // Both expectations below fail with the case's name, because the trace lasts for the whole
        // pass of the loop.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(uds_messages(c.response, c.service, c.control)), c.messages);
        EXPECT_EQ(shown(uds_positive_answers(c.response, c.service, c.control)), c.positive);
    }
}

TEST(UdsMessages, ResponsePendingHoldsUntilEveryEcuHasAnswered) {
    struct Case {
        const char* what;
        AdapterResponse response;
        bool awaits;
    };
    // The last frame of an ECU decides, and one pending ECU is enough: with 7E9 answered and 7E8
    // at 7F 19 78 the result is true. Code 22 in place of 78 ends the wait.
    const Case cases[] = {
        {"pending only", elm327("7E8 03 7F 19 78"), true},
        {"pending, then the answer", elm327("7E8 03 7F 19 78\r7E8 03 59 55 33"), false},
        {"one ECU answered, the other is pending",
         elm327("7E9 06 59 42 33 FF FF 04\r7E8 03 7F 19 78"), true},
        {"pending twice", elm327("7E8 03 7F 19 78\r7E8 03 7F 19 78"), true},
        {"a refusal is final", elm327("7E8 03 7F 14 22"), false},
        {"bridge, pending", bridge_response("RX 18DAF110 03 7F 14 78 00 00 00 00\n"), true},
        {"nothing", elm327("NO DATA"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(awaits_final_answer(c.response), c.awaits) << c.what;
}

TEST(UdsMessages, NegativeResponsesNameTheirCode) {
    const MessageBytes refused{0x7F, 0x14, 0x22};
    // An ASSERT, since the lines after it dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(negative_response(refused));
    EXPECT_EQ(negative_response(refused)->service, 0x14);
    EXPECT_EQ(negative_response_text(negative_response(refused)->code), "conditions not correct");
    EXPECT_FALSE(negative_response(MessageBytes{0x54}));
    // Two bytes carry no code, so a cut-off refusal counts as no negative response.
    EXPECT_FALSE(negative_response(MessageBytes{0x7F, 0x14}));
    EXPECT_TRUE(is_response_pending(MessageBytes{0x7F, 0x19, 0x78}));
    EXPECT_FALSE(is_response_pending(refused));
    EXPECT_EQ(negative_response_text(0x31), "request out of range");
    EXPECT_EQ(negative_response_text(0x93), "negative response code 0x93");
}

}  // namespace
}  // namespace vq
