#include "obd/batched_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "0C:1AF8 0D:32" for the PIDs found and their data.
std::string found(const Bytes& message, const std::vector<BatchedPid>& asked) {
    std::string out;
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const auto& [pid, data] : split_batched_answer(message, asked)) {
        if (!out.empty()) out += ' ';
        out += {HEX[pid >> 4], HEX[pid & 15], ':'};
        for (auto byte : data) out += {HEX[byte >> 4], HEX[byte & 15]};
    }
    return out;
}

TEST(BatchedAnswer, SplitsEveryPidByTheLengthsItsSingleAnswersGave) {
    const std::vector<BatchedPid> six{{0x0C, 2}, {0x0D, 1}, {0x05, 1}, {0x10, 2}, {0x11, 1}, {0x1F, 2}};
    struct Case {
        const char* what;
        Bytes message;
        std::vector<BatchedPid> asked;
        std::string expected;
    };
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

}  // namespace
}  // namespace vq
