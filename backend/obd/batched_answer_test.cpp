/*
 * Checks the splitting of batched answers, first on hand-written messages and then on whole
 * adapter responses. The second test runs the path from raw text through framing and
 * mode01_answers to split_batched_answer, once in each adapter's format, and expects the same
 * result from both. The helper found turns the split into text, so one string comparison covers
 * PIDs, order and data.
 */
#include "obd/batched_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "adapter/can_bridge.h"
#include "obd/answer_reading.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "0C:1AF8 0D:32" for the PIDs found and their data.
std::string found(const Bytes& message, const std::vector<BatchedPid>& asked) {
    std::string out;
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const auto& [pid, data] : split_batched_answer(message, asked)) {
        if (!out.empty()) out += ' ';
        // The high four bits pick the first digit and the low four the second: 0x1F becomes "1F".
        out += {HEX[pid >> 4], HEX[pid & 15], ':'};
        for (auto byte : data) out += {HEX[byte >> 4], HEX[byte & 15]};
    }
    return out;
}

TEST(BatchedAnswer, SplitsEveryPidByTheLengthsItsSingleAnswersGave) {
    // The lengths are data bytes without the PID byte: 2 + 1 + 1 + 2 + 1 + 2 = 9, which with six
    // PID bytes and the leading 41 makes the 16-byte message of the second case.
    const std::vector<BatchedPid> six{{0x0C, 2}, {0x0D, 1}, {0x05, 1}, {0x10, 2}, {0x11, 1}, {0x1F, 2}};
    struct Case {
        const char* what;
        Bytes message;
        std::vector<BatchedPid> asked;
        std::string expected;
    };
    // The rows that stop early still expect the PIDs read before the stop. In the row with 0x42,
    // the 0C after it is lost although its bytes are complete, because past an unknown byte the
    // position of the next PID is unknown.
    const Case cases[] = {
        {"two PIDs", {0x41, 0x0C, 0x1A, 0xF8, 0x0D, 0x32}, {{0x0C, 2}, {0x0D, 1}}, "0C:1AF8 0D:32"},
        {"six PIDs of a multi-frame answer",
         {0x41, 0x0C, 0x1A, 0xF8, 0x0D, 0x32, 0x05, 0x7B, 0x10, 0x01, 0x90, 0x11, 0x26, 0x1F, 0x00, 0x8C},
         six, "0C:1AF8 0D:32 05:7B 10:0190 11:26 1F:008C"},
        {"the order the ECU gives", {0x41, 0x0D, 0x32, 0x0C, 0x1A, 0xF8}, {{0x0C, 2}, {0x0D, 1}},
         "0D:32 0C:1AF8"},
        {"a PID the ECU left out", {0x41, 0x0C, 0x1A, 0xF8, 0x05, 0x7B}, {{0x0C, 2}, {0x0D, 1}, {0x05, 1}},
         "0C:1AF8 05:7B"},
        {"the last PID's bytes cut short", {0x41, 0x0D, 0x32, 0x0C, 0x1A}, {{0x0C, 2}, {0x0D, 1}}, "0D:32"},
        {"a byte that is no PID asked ends the reading", {0x41, 0x0D, 0x32, 0x42, 0x0C, 0x1A, 0xF8},
         {{0x0C, 2}, {0x0D, 1}}, "0D:32"},
        {"a PID given twice", {0x41, 0x0D, 0x32, 0x0D, 0x33}, {{0x0C, 2}, {0x0D, 1}}, "0D:32"},
        {"a negative response", {0x7F, 0x01, 0x12}, {{0x0C, 2}}, ""},
        {"no PID at all", {0x41}, {{0x0C, 2}}, ""},
        {"nothing", {}, {{0x0C, 2}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.message, c.asked), c.expected) << c.what;
}

// One functional batch (0C 0D 05 10 11 1F), two ECUs: 7E8 answers all six over
// three frames, 7E9 only 0D, 10 and 1F (its first frame starts with 0D, not
// the first PID asked), their frames interleaved.
TEST(BatchedAnswer, TwoEcusAnswerOneBatchEachWithTheirOwnPidsOverEitherAdapter) {
    const std::vector<BatchedPid> six{{0x0C, 2}, {0x0D, 1}, {0x05, 1}, {0x10, 2}, {0x11, 1}, {0x1F, 2}};
    const std::vector<std::uint8_t> pids{0x0C, 0x0D, 0x05, 0x10, 0x11, 0x1F};
    // In 7E8's first frame, 10 10 announces 0x010 = 16 bytes: 6 here, 7 after 21 and 3 after 22.
    // 7E9 announces 9: 6 here and 3 after 21. The zeros behind those are padding and must not show
    // up in the messages.
    const AdapterResponse elm327 = frame_response(
        "010C0D0510111F",
        "7E8 10 10 41 0C 1A F8 0D 32\r7E9 10 09 41 0D 32 10 01 90\r"
        "7E8 21 05 7B 10 01 90 11 26\r7E9 21 1F 00 8C 00 00 00 00\r"
        "7E8 22 1F 00 8C 00 00 00 00",
        ControlBytes::may_lead);
    // The same frames in the same order as above, as the bridge writes them, so any difference in
    // the result comes from the framing or joining.
    const AdapterResponse bridge = bridge_response(
        "RX 7E8 10 10 41 0C 1A F8 0D 32\nRX 7E9 10 09 41 0D 32 10 01 90\n"
        "RX 7E8 21 05 7B 10 01 90 11 26\nRX 7E9 21 1F 00 8C 00 00 00 00\n"
        "RX 7E8 22 1F 00 8C 00 00 00 00");
    // ControlBytes must match the way each response was framed, since mode01_answers chooses its
    // joining by it.
    for (const auto& [response, control] :
         {std::pair{elm327, ControlBytes::may_lead}, std::pair{bridge, ControlBytes::removed}}) {
        SCOPED_TRACE(control == ControlBytes::removed ? "bridge" : "elm327");
        const auto answers = mode01_answers(response, pids, control);
        // ASSERT rather than EXPECT: the checks below index both answers and must not run when one
        // is missing.
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].address, "7E8");
        EXPECT_EQ(found(answers[0].message, six), "0C:1AF8 0D:32 05:7B 10:0190 11:26 1F:008C");
        EXPECT_EQ(answers[1].address, "7E9");
        // 7E9 skipped 0C, 05 and 11, so this also shows that the list asked may hold PIDs the ECU
        // never sent.
        EXPECT_EQ(found(answers[1].message, six), "0D:32 10:0190 1F:008C");
    }
}

}  // namespace
}  // namespace vq
