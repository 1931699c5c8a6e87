/*
 * Drives the bridge emulator through its byte stream, as a client would, and compares the printed
 * text and its timing. The fixture opens a simulated car by scenario name, with the bridge and the
 * test sharing one fake clock, so waiting for answers depends on simulated time. Most expectations
 * sit in one table of a scenario, setup lines, one command and the exact output; the other tests
 * cover the output options and the arrival times.
 */
#include "sim/can_bridge_emulator.h"

#include <gtest/gtest.h>

#include "sim/sim.h"
#include "sim/sim_test_support.h"

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using test_support::drain;

class BridgeTest : public ::testing::Test {
protected:
    // Replaces handle_, so one test can call this repeatedly and talk to a new bridge each time.
    // The fault names carry the output options, such as "bridge-ok".
    void open(std::string scenario = "default", std::vector<std::string> faults = {}) {
        SimConfig config;
        config.scenario = std::move(scenario);
        config.faults = std::move(faults);
        auto handle = open_in_process_bridge(clock_, config);
        ASSERT_TRUE(handle) << handle.error();
        handle_ = std::move(*handle);
    }
    // The bridge has no prompt: collect what comes within half a second.
    std::string say(std::string_view line) {
        // The marker text matches no expected output, so a failed write cannot pass for the
        // silence that several rows expect.
        if (!handle_.stream->write_all(line)) return "<write failed>";
        return drain(*handle_.stream, clock_, 500ms);
    }

    FakeClock clock_;
    SimHandle handle_;
};

// One table row. Each setup line must be answered with "OK"; an empty expect means that the bridge
// prints nothing within the half second.
struct Exchange {
    const char* scenario;
    std::vector<std::string> setup;
    const char* send;
    const char* expect;
};

// A functional request such as 7DF can draw lines from several ECUs, while 7E1 reaches one. The
// row ending in "\r\n" covers the removal of the carriage return, and the 20-digit row is 10
// bytes, over the limit of 8.
TEST_F(BridgeTest, AnswersLinesAsTheBridgeProgramDoes) {
    const Exchange table[] = {
        {"default", {}, "BITRATE 500000\n", "OK\n"},
        {"default",
         {},
         "SEND 7DF 0201000000000000\n",
         "RX 7E8 06 41 00 BE 3F B0 13 00\nRX 7E9 06 41 00 88 08 00 11 00\n"},
        // The bridge runs the flow control and prints every consecutive frame.
        {"default",
         {},
         "SEND 7DF 0209020000000000\n",
         "RX 7E8 10 14 49 02 01 31 56 58\nRX 7E8 21 53 44 34 31 41 35 52\n"
         "RX 7E8 22 30 31 30 30 30 30 31\n"},
        {"default", {}, "SEND 7E1 0201000000000000\r\n", "RX 7E9 06 41 00 88 08 00 11 00\n"},
        {"can29",
         {},
         "SEND 18DB33F1 0209020000000000\n",
         "RX 18DAF110 10 14 49 02 01 57 56 58\nRX 18DAF110 21 5A 5A 5A 33 43 36 50\n"
         "RX 18DAF110 22 30 32 39 30 30 32 39\n"},
        {"uds",
         {},
         "SEND 7DF 0322F81000000000\n",
         "RX 7E8 04 62 F8 10 01 00 00 00\nRX 7E9 04 62 F8 10 01 00 00 00\n"},
        // OBD on UDS: the engine's late answer follows its "response pending".
        {"uds",
         {},
         "SEND 7E0 0319553300000000\n",
         "RX 7E8 03 7F 19 78 00 00 00 00\nRX 7E8 10 09 59 55 33 BC 04 04\n"
         "RX 7E8 21 20 00 A8 00 00 00 00\n"},
        {"uds29", {}, "SEND 18DA18F1 0414FFFF33000000\n", "RX 18DAF118 01 54 00 00 00 00 00 00\n"},
        {"uds-both", {}, "SEND 7E1 0322F41C00000000\n", "RX 7E9 04 62 F4 1C 01 00 00 00\n"},
        {"can250",
         {"BITRATE 250000\n"},
         "SEND 7DF 0201000000000000\n",
         "RX 7E8 06 41 00 98 1B 80 13 00\n"},
        // Wrong bit rate, wrong identifier width, nobody at that address: silence.
        {"default", {"BITRATE 250000\n"}, "SEND 7DF 0201000000000000\n", ""},
        {"can29", {}, "SEND 7DF 0201000000000000\n", ""},
        {"default", {}, "SEND 18DB33F1 0201000000000000\n", ""},
        {"kline", {}, "SEND 7DF 0201000000000000\n", ""},
        {"default", {}, "SEND 7DF 0201C00000000000\n", ""},
        {"silent", {}, "SEND 7DF 0201000000000000\n", ""},
        // Malformed lines.
        {"default", {}, "SEND 7DF 07010203040506070809\n", "ERROR frame longer than 8 bytes\n"},
        {"default", {}, "SEND 7DF 010\n", "ERROR bad frame\n"},
        {"default", {}, "BITRATE fast\n", "ERROR bad bitrate\n"},
        {"default", {}, "HELLO\n", "ERROR unknown command\n"},
        {"default", {}, "\n", ""},
    };
    for (const auto& [scenario, setup, send, expect] : table) {
        open(scenario);
        // A failed setup line ends the whole test, because the row's result would mean nothing; a
        // wrong answer below still lets the other rows run.
        for (const auto& line : setup) ASSERT_EQ(say(line), "OK\n");
        EXPECT_EQ(say(send), expect) << scenario << " " << send;
    }
}

TEST_F(BridgeTest, OptionalAcknowledgementAndCompactBytes) {
    open("default", {"bridge-ok", "bridge-compact"});
    // The acknowledgement is due after 1 ms and the ECU's answer later, so "OK" comes first. 7E0
    // addresses one ECU, hence the single RX line.
    EXPECT_EQ(say("SEND 7E0 0201000000000000\n"), "OK\nRX 7E8 064100BE3FB01300\n");
    // The acknowledgement comes even when no ECU answers.
    EXPECT_EQ(say("SEND 7E5 0201000000000000\n"), "OK\n");
}

TEST_F(BridgeTest, AnswersArriveAtTheEcusPace) {
    open();
    ASSERT_TRUE(handle_.stream->write_all("SEND 7DF 0201000000000000\n"));
    const MonoTime sent = clock_.now();
    char buffer[256];
    const auto first = handle_.stream->read(buffer, sizeof buffer);
    ASSERT_EQ(first.outcome, ReadOutcome::data);
    EXPECT_EQ(std::string(buffer, first.count), "RX 7E8 06 41 00 BE 3F B0 13 00\n");
    // The read moves the fake clock on to the moment the data is due, so the difference is the
    // first ECU's delay.
    EXPECT_EQ(clock_.now() - sent, 8ms);
    const auto second = handle_.stream->read(buffer, sizeof buffer);
    ASSERT_EQ(second.outcome, ReadOutcome::data);
    // The first answer keeps the bus until 8 ms plus two frame times of 230 us, about 8.5 ms. The
    // second ECU's own delay is longer, so it alone sets the 14 ms.
    EXPECT_EQ(clock_.now() - sent, 14ms);
    // The transcript holds the line without its newline.
    EXPECT_EQ(handle_.transcript->commands(),
              (std::vector<std::string>{"SEND 7DF 0201000000000000"}));
}

}  // namespace
}  // namespace vq::sim
