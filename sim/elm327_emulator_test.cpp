#include "sim/elm327_emulator.h"

#include <gtest/gtest.h>

#include "sim/sim.h"
#include "sim/sim_test_support.h"

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using test_support::drain;
using test_support::talk;

class Elm327Test : public ::testing::Test {
protected:
    void open(std::string scenario = "default", std::vector<std::string> faults = {}) {
        SimConfig config;
        config.scenario = std::move(scenario);
        config.faults = std::move(faults);
        auto handle = open_in_process_elm327(clock_, config);
        ASSERT_TRUE(handle) << handle.error();
        handle_ = std::move(*handle);
    }
    std::string say(std::string_view bytes) { return talk(*handle_.stream, clock_, bytes); }
    // Clock time the answer to `bytes` took until its prompt.
    Millis time(std::string_view bytes) {
        const MonoTime start = clock_.now();
        say(bytes);
        return std::chrono::duration_cast<Millis>(clock_.now() - start);
    }

    FakeClock clock_;
    SimHandle handle_;
};

struct Exchange {
    const char* send;
    const char* expect;
};

TEST_F(Elm327Test, ResetIdentityAndSettingsAnswerAsTheChipDoes) {
    open();
    const Exchange table[] = {
        {"ATZ\r", "ATZ\r\r\rELM327 v1.5\r\r>"},
        {"AT E0\r", "AT E0\rOK\r\r>"},  // still echoed: echo goes off after it
        {"ATI\r", "ELM327 v1.5\r\r>"},
        {"at@1\r", "OBDII to RS232 Interpreter\r\r>"},
        {"ATRV\r", "14.2V\r\r>"},
        {"ATDP\r", "AUTO\r\r>"},
        {"ATDPN\r", "A0\r\r>"},
        {"AT XYZ\r", "?\r\r>"},
        {"ATSH 7E\r", "?\r\r>"},
        {"ATSP D\r", "?\r\r>"},
        {"01 0G\r", "?\r\r>"},
        {"\x7F\x7F\r", "?\r\r>"},
        {"ATL1\r", "OK\r\n\r\n>"},
        {"ATI\r", "ELM327 v1.5\r\n\r\n>"},
        {"ATL0\r", "OK\r\r>"},
        {"ATST 19\r", "OK\r\r>"},
        {"ATCP 18\r", "OK\r\r>"},
        {"ATE1\r", "OK\r\r>"},
        {"a t s 0\r", "a t s 0\rOK\r\r>"},  // echoed as typed
        {"ATI\r", "ATI\rELM327 v1.5\r\r>"},
        {"\r", "\rELM327 v1.5\r\r>"},  // a bare CR repeats the last command
        {"ATD\r", "ATD\rOK\r\r>"},
        {"ATWS\r", "ATWS\r\r\rELM327 v1.5\r\r>"},
    };
    for (const auto& [send, expect] : table) EXPECT_EQ(say(send), expect) << "after " << send;
}

struct Case {
    const char* scenario;
    std::vector<std::string> setup;  // commands sent first (echo is switched off)
    const char* request;
    const char* expect;
};

class Elm327AnswerTest : public Elm327Test, public ::testing::WithParamInterface<Case> {};

TEST_P(Elm327AnswerTest, PrintsTheVehicleAnswerAsTheChipDoes) {
    const Case& c = GetParam();
    open(c.scenario);
    say("ATE0\r");
    for (const auto& command : c.setup) ASSERT_EQ(say(command + "\r"), "OK\r\r>") << command;
    EXPECT_EQ(say(std::string(c.request) + "\r"), c.expect);
}

const std::vector<std::string> CAN11 = {"ATSP6"};

INSTANTIATE_TEST_SUITE_P(
    Formats, Elm327AnswerTest,
    ::testing::Values(
        // Single frames of two ECUs, in every print mode.
        Case{"default", CAN11, "0100", "41 00 BE 3F B0 13\r41 00 88 08 00 11\r\r>"},
        Case{"default", {"ATSP6", "ATS0"}, "0100", "4100BE3FB013\r410088080011\r\r>"},
        Case{"default",
             {"ATSP6", "ATH1"},
             "0100",
             "7E8 06 41 00 BE 3F B0 13 00\r7E9 06 41 00 88 08 00 11 00\r\r>"},
        Case{"default",
             {"ATSP6", "ATH1", "ATS0"},
             "0100",
             "7E8064100BE3FB01300\r7E90641008808001100\r\r>"},
        Case{"default",
             {"ATSP6", "ATH1", "ATD1"},
             "01 00",
             "7E8 8 06 41 00 BE 3F B0 13 00\r7E9 8 06 41 00 88 08 00 11 00\r\r>"},
        Case{"default",
             {"ATSP6", "ATCAF0"},
             "020100",
             "06 41 00 BE 3F B0 13 00\r06 41 00 88 08 00 11 00\r\r>"},
        // Multi-frame VIN: "0:"-form with headers off, raw frames with headers on.
        Case{"default", CAN11, "0902",
             "014\r0: 49 02 01 31 56 58\r1: 53 44 34 31 41 35 52\r2: 30 31 30 30 30 30 31\r\r>"},
        Case{"default",
             {"ATSP6", "ATS0"},
             "0902",
             "014\r0:490201315658\r1:53443431413552\r2:30313030303031\r\r>"},
        Case{"default",
             {"ATSP6", "ATH1"},
             "0902",
             "7E8 10 14 49 02 01 31 56 58\r7E8 21 53 44 34 31 41 35 52\r"
             "7E8 22 30 31 30 30 30 30 31\r\r>"},
        // Without flow control the ECU stops after its first frame.
        Case{"default", {"ATSP6", "ATH1", "ATCFC0"}, "0902", "7E8 10 14 49 02 01 31 56 58\r\r>"},
        // Trouble codes on CAN: count byte, two bytes per code, padding printed with H1.
        Case{"default",
             {"ATSP6", "ATH1"},
             "03",
             "7E8 06 43 02 01 33 04 20 00\r7E9 04 43 01 07 15 00 00 00\r\r>"},
        Case{"default", CAN11, "07", "47 01 01 71\r47 00\r\r>"},
        Case{"default", CAN11, "0A", "4A 01 04 20\r4A 00\r\r>"},
        Case{"many-dtcs",
             {"ATSP6", "ATH1"},
             "03",
             "7E8 10 0C 43 05 01 01 01 33\r7E8 21 03 00 03 01 04 20 00\r"
             "7E9 10 08 43 03 07 15 07 30\r7E9 21 C1 00 00 00 00 00 00\r\r>"},
        Case{"default", CAN11, "0101", "41 01 82 07 65 04\r41 01 81 04 00 00\r\r>"},
        Case{"diesel", CAN11, "0101", "41 01 81 0F EB 42\r\r>"},
        // Physical addressing reaches one ECU; an unknown one nobody.
        Case{"default", {"ATSP6", "ATH1", "ATSH 7E0"}, "0100", "7E8 06 41 00 BE 3F B0 13 00\r\r>"},
        Case{"default", {"ATSP6", "ATH1", "ATSH7E1"}, "0100", "7E9 06 41 00 88 08 00 11 00\r\r>"},
        Case{"default", {"ATSP6", "ATSH7E5"}, "0100", "NO DATA\r\r>"},
        // Classic ECUs ignore service 22 sent to everyone, refuse it sent to them.
        Case{"default", CAN11, "22F810", "NO DATA\r\r>"},
        Case{"default", {"ATSP6", "ATH1", "ATSH7E0"}, "22F810", "7E8 03 7F 22 11 00 00 00 00\r\r>"},
        Case{"default", CAN11, "01C0", "NO DATA\r\r>"},
        // Another bus than the car's: frames acknowledged but unanswered, or
        // not acknowledged at all at the wrong bit rate; no CAN on a K-line car.
        Case{"default", {"ATSP7"}, "0100", "NO DATA\r\r>"},
        Case{"default", {"ATSP8"}, "0100", "CAN ERROR\r\r>"},
        Case{"kline", CAN11, "0100", "CAN ERROR\r\r>"},
        Case{"default", {"ATSP1"}, "0100", "NO DATA\r\r>"},
        Case{"default", {"ATSP3"}, "0100", "BUS INIT: ...ERROR\r\r>"},
        Case{"default", {"ATSP5"}, "0100", "BUS INIT: ERROR\r\r>"},
        // 29-bit identifiers: four ID bytes, spaced or run together.
        Case{"can29",
             {"ATSP7", "ATH1"},
             "0100",
             "18 DA F1 10 06 41 00 BE 3F B0 13 00\r18 DA F1 18 06 41 00 88 08 00 11 00\r\r>"},
        Case{"can29",
             {"ATSP7", "ATH1", "ATS0"},
             "0100",
             "18DAF110064100BE3FB01300\r18DAF1180641008808001100\r\r>"},
        Case{"can29",
             {"ATSP7", "ATH1", "ATSH 18DA10F1"},
             "0100",
             "18 DA F1 10 06 41 00 BE 3F B0 13 00\r\r>"},
        Case{"can29",
             {"ATSP7", "ATH1", "ATSH DA18F1"},
             "0100",
             "18 DA F1 18 06 41 00 88 08 00 11 00\r\r>"},
        Case{"can29", CAN11, "0100", "NO DATA\r\r>"},
        Case{"can250", {"ATSP8", "ATH1"}, "0100", "7E8 06 41 00 98 1B 80 13 00\r\r>"},
        Case{"can250", CAN11, "0100", "CAN ERROR\r\r>"},
        // OBD on UDS: nothing to the classic request, answers to the DIDs.
        Case{"uds", CAN11, "0100", "NO DATA\r\r>"},
        Case{"uds",
             {"ATSP6", "ATH1", "ATSH7DF"},
             "22F810",
             "7E8 04 62 F8 10 01 00 00 00\r7E9 04 62 F8 10 01 00 00 00\r\r>"},
        Case{"uds", CAN11, "22F802",
             "014\r0: 62 F8 02 35 56 58\r1: 55 44 38 32 45 36 54\r2: 30 33 30 30 30 30 31\r\r>"},
        Case{"uds", {"ATSP6", "ATH1", "ATSH7E0"}, "0100", "7E8 03 7F 01 11 00 00 00 00\r\r>"},
        // Three identifiers in one request, answered over several frames.
        Case{"uds",
             {"ATSP6", "ATH1", "ATSH7E0"},
             "22F41CF451F401",
             "7E8 10 0D 62 F4 1C 01 F4 51\r7E8 21 01 F4 01 82 07 65 04\r\r>"},
        Case{"uds",
             {"ATSP6", "ATSH7E1"},
             "1942330CFF",
             "00B\r0: 59 42 33 BC 60 04\r1: 40 07 15 29 A8 00 00\r\r>"},
        // The engine says "response pending" first; the chip waits for the
        // late answer beyond the ST time, and a count digit does not count
        // the promise.
        Case{"uds",
             {"ATSP6", "ATH1", "ATSH7E0"},
             "195533",
             "7E8 03 7F 19 78 00 00 00 00\r7E8 10 09 59 55 33 BC 04 04\r"
             "7E8 21 20 00 A8 00 00 00 00\r\r>"},
        Case{"uds",
             {"ATSP6", "ATSH7E0", "ATST19"},
             "1955331",
             "7F 19 78\r009\r0: 59 55 33 BC 04 04\r1: 20 00 A8 00 00 00 00\r\r>"},
        Case{"uds", CAN11, "14FFFF33", "54\r54\r\r>"},
        Case{"uds29",
             {"ATSP7", "ATH1"},
             "22F810",
             "18 DA F1 10 04 62 F8 10 01 00 00 00\r18 DA F1 18 04 62 F8 10 01 00 00 00\r\r>"},
        Case{"uds29", {"ATSP7", "ATSH DA18F1"}, "22F41C", "62 F4 1C 01\r\r>"},
        Case{"uds-both", CAN11, "0100", "41 00 BE 3F B0 13\r41 00 88 08 00 11\r\r>"},
        Case{"uds-both", CAN11, "22F41C", "62 F4 1C 01\r62 F4 1C 01\r\r>"},
        // K-line: bus initialisation on the first request, 3-byte headers and
        // check byte with H1, several lines for the VIN and for codes.
        Case{"kline", {"ATSP3"}, "0100", "BUS INIT: ...OK\r41 00 BE 1F B0 13\r\r>"},
        Case{"kline",
             {"ATSP3", "ATH1"},
             "0100",
             "BUS INIT: ...OK\r48 6B 10 41 00 BE 1F B0 13 A4\r\r>"},
        Case{"kline", {"ATSP4"}, "0100", "BUS INIT: ...ERROR\r\r>"},
        // ISO 14230-4: the format byte counts the data, the answer goes to the
        // tester F1; the ECU knows one initialisation only.
        Case{"kwp", {"ATSP5", "ATH1"}, "0100", "BUS INIT: OK\r86 F1 11 41 00 BE 1F B0 13 69\r\r>"},
        Case{"kwp", {"ATSP4"}, "0100", "BUS INIT: ...ERROR\r\r>"},
        Case{"kwp-5baud",
             {"ATSP4", "ATH1", "ATS0"},
             "0100",
             "BUS INIT: ...OK\r86F1104100BE1FB01368\r\r>"},
        Case{"kwp-5baud", {"ATSP3"}, "0100", "BUS INIT: ...ERROR\r\r>"},
        // J1850: no initialisation, a CRC-8 as the check byte, every node by
        // its own source address.
        Case{"j1850-pwm",
             {"ATSP1", "ATH1"},
             "0100",
             "41 6B 10 41 00 BE 1F B0 13 4F\r41 6B 18 41 00 88 08 00 11 3B\r\r>"},
        Case{"j1850-vpw", {"ATSP2", "ATH1"}, "0100", "48 6B 10 41 00 BE 1F B0 13 25\r\r>"},
        Case{"j1850-vpw", {"ATSP1"}, "0100", "NO DATA\r\r>"},
        Case{"j1850-pwm", {"ATSP1", "ATH1", "ATSH 61 10 F1"}, "0100", "NO DATA\r\r>"}));

TEST_F(Elm327Test, KlineCarAnswersInSeveralMessagesAfterOneInitialisation) {
    open("kline");
    say("ATE0\r");
    say("ATSP3\r");
    say("ATH1\r");
    EXPECT_EQ(say("0100\r"), "BUS INIT: ...OK\r48 6B 10 41 00 BE 1F B0 13 A4\r\r>");
    EXPECT_EQ(say("0902\r"),
              "48 6B 10 49 02 01 00 00 00 4A 59\r48 6B 10 49 02 02 56 58 4B 4C 55\r"
              "48 6B 10 49 02 03 31 31 41 36 EA\r48 6B 10 49 02 04 34 41 30 34 EB\r"
              "48 6B 10 49 02 05 30 30 34 31 D8\r\r>");
    say("ATH0\r");
    EXPECT_EQ(say("03\r"), "43 01 71 03 00 01 33\r43 04 20 00 00 00 00\r\r>");
    EXPECT_EQ(say("07\r"), "47 00 00 00 00 00 00\r\r>");
    EXPECT_EQ(say("0A\r"), "NO DATA\r\r>");  // permanent codes came after this car
    // Closing the protocol makes the next request initialise the bus again.
    say("ATPC\r");
    EXPECT_EQ(say("0100\r"), "BUS INIT: ...OK\r41 00 BE 1F B0 13\r\r>");
}

TEST_F(Elm327Test, AutomaticSearchFindsTheCarsProtocolOnTheFirstRequest) {
    struct Search {
        const char* scenario;
        const char* first_answer_line;
        const char* dp_after;
        const char* dpn_after;
    };
    const Search table[] = {
        {"default", "41 00 BE 3F B0 13", "AUTO, ISO 15765-4 (CAN 11/500)", "A6"},
        {"can29", "41 00 BE 3F B0 13", "AUTO, ISO 15765-4 (CAN 29/500)", "A7"},
        {"can250", "41 00 98 1B 80 13", "AUTO, ISO 15765-4 (CAN 11/250)", "A8"},
        {"kline", "41 00 BE 1F B0 13", "AUTO, ISO 9141-2", "A3"},
        {"kwp-5baud", "41 00 BE 1F B0 13", "AUTO, ISO 14230-4 (KWP 5BAUD)", "A4"},
        {"kwp", "41 00 BE 1F B0 13", "AUTO, ISO 14230-4 (KWP FAST)", "A5"},
        {"j1850-pwm", "41 00 BE 1F B0 13", "AUTO, SAE J1850 PWM", "A1"},
        {"j1850-vpw", "41 00 BE 1F B0 13", "AUTO, SAE J1850 VPW", "A2"},
    };
    for (const auto& [scenario, first_line, dp, dpn] : table) {
        open(scenario);
        say("ATE0\r");
        EXPECT_EQ(say("ATDP\r"), "AUTO\r\r>");
        const std::string answer = say("0100\r");
        EXPECT_TRUE(answer.starts_with("SEARCHING...\r" + std::string(first_line) + "\r"))
            << scenario << ": " << answer;
        EXPECT_EQ(say("ATDP\r"), std::string(dp) + "\r\r>");
        EXPECT_EQ(say("ATDPN\r"), std::string(dpn) + "\r\r>");
        // Found once: later requests go straight out.
        EXPECT_FALSE(say("0100\r").starts_with("SEARCHING")) << scenario;
    }
}

TEST_F(Elm327Test, SearchGivesUpWhenNoProtocolAnswers) {
    for (const char* scenario : {"silent", "uds"}) {
        open(scenario);
        say("ATE0\r");
        const MonoTime start = clock_.now();
        EXPECT_EQ(say("0100\r"), "SEARCHING...\rUNABLE TO CONNECT\r\r>");
        const auto took = clock_.now() - start;
        // Every protocol is tried, the slow K-line initialisation among them.
        EXPECT_GT(took, 3000ms) << scenario;
        EXPECT_LT(took, 4200ms) << scenario;
        EXPECT_EQ(say("ATDPN\r"), "A0\r\r>");
    }
}

TEST_F(Elm327Test, ProtocolSetWithSpSurvivesAResetAndOneSetWithTpDoesNot) {
    open();
    say("ATE0\r");
    say("ATSP8\r");
    say("ATZ\r");
    say("ATE0\r");
    EXPECT_EQ(say("ATDPN\r"), "8\r\r>");
    say("ATSP A6\r");
    EXPECT_EQ(say("ATDP\r"), "AUTO, ISO 15765-4 (CAN 11/500)\r\r>");
    say("ATTP9\r");
    say("ATZ\r");
    say("ATE0\r");
    EXPECT_EQ(say("ATDPN\r"), "A6\r\r>");
}

TEST_F(Elm327Test, WaitsTheStTimeOutWhenNobodyAnswers) {
    open();
    say("ATE0\r");
    say("ATSP6\r");
    EXPECT_EQ(time("01C0\r"), 200ms);
    say("ATST 19\r");  // 25 x 4 ms
    EXPECT_EQ(time("01C0\r"), 100ms);
    say("ATST 00\r");
    EXPECT_EQ(time("01C0\r"), 200ms);
}

// The engine's late answer comes 450 ms after its "response pending", far
// beyond ST; the gearbox answers at once in between.
TEST_F(Elm327Test, AResponsePendingHoldsThePromptUntilTheLateAnswer) {
    open("uds");
    say("ATE0\r");
    say("ATSP6\r");
    say("ATH1\r");
    const MonoTime start = clock_.now();
    EXPECT_EQ(say("195533\r"),
              "7E8 03 7F 19 78 00 00 00 00\r7E9 05 59 55 33 BC 04 00 00\r"
              "7E8 10 09 59 55 33 BC 04 04\r7E8 21 20 00 A8 00 00 00 00\r\r>");
    const auto took = clock_.now() - start;
    EXPECT_GT(took, 450ms);
    EXPECT_LT(took, 600ms);
}

TEST_F(Elm327Test, ListensAfterTheLastAnswerAdaptivelyOrForTheFullTimeOut) {
    open();
    say("ATE0\r");
    say("ATSP6\r");
    const Millis adaptive = time("0100\r");
    say("ATAT0\r");
    const Millis full = time("0100\r");
    EXPECT_LT(adaptive, 100ms);
    EXPECT_GE(full, 214ms);  // the second ECU at 14 ms, then ST
    // The expected-answer digit returns as soon as that many answers are in.
    EXPECT_LT(time("01001\r"), 10ms);
    EXPECT_EQ(say("0100 1\r"), "41 00 BE 3F B0 13\r\r>");
    // The chip stops listening then: a later answer is never printed.
    say("ATH1\r");
    EXPECT_EQ(say("01002\r"), "7E8 06 41 00 BE 3F B0 13 00\r7E9 06 41 00 88 08 00 11 00\r\r>");
    EXPECT_EQ(say("01001\r"), "7E8 06 41 00 BE 3F B0 13 00\r\r>");
}

TEST_F(Elm327Test, ACloneWithoutTheResponseCountAnswersTheDigitWithAQuestionMark) {
    open("default", {"refuse-count-digit"});
    say("ATE0\r");
    say("ATSP6\r");
    EXPECT_EQ(say("010D1\r"), "?\r\r>");
    EXPECT_EQ(say("010D\r"), "41 0D 00\r41 0D 00\r\r>");  // engine and gearbox
}

TEST_F(Elm327Test, CloneQuirksAnswerAsConfigured) {
    open("default", {"error-once=010D", "corrupt-once=0105", "ignore-count-digit"});
    say("ATE0\r");
    say("ATSP6\r");
    EXPECT_EQ(say("010D\r"), "CAN ERROR\r\r>");
    EXPECT_EQ(say("010D\r"), "41 0D 00\r41 0D 00\r\r>");
    const std::string marked = say("0105\r");  // engine and gearbox, both marked
    EXPECT_NE(marked.find(" <RX ERROR\r41 05"), std::string::npos) << marked;
    EXPECT_TRUE(marked.ends_with(" <RX ERROR\r\r>")) << marked;
    EXPECT_EQ(say("0105\r").find("ERROR"), std::string::npos);
    // The digit is taken, and the whole 200 ms time-out waited all the same.
    EXPECT_GE(time("010D2\r"), 200ms);
    say("ATST 0A\r");  // 40 ms
    EXPECT_LT(time("010D2\r"), 70ms);
    say("ATST 01\r");  // 4 ms: the ECUs answer later than that
    EXPECT_EQ(say("010D2\r"), "NO DATA\r\r>");
}

TEST_F(Elm327Test, ACommandTypedBeforeThePromptIsCounted) {
    open("default", {"search-ms=3000"});
    say("ATE0\r");
    ASSERT_TRUE(handle_.stream->write_all("0100\r"));
    clock_.advance(1000ms);                       // still searching
    ASSERT_TRUE(handle_.stream->write_all(" "));  // an interrupt, no command
    EXPECT_NE(drain(*handle_.stream, clock_, 500ms).find("STOPPED"), std::string::npos);
    EXPECT_EQ(handle_.transcript->early_commands(), 0u);
    // A command typed while the chip restarts is lost, and counted.
    ASSERT_TRUE(handle_.stream->write_all("ATZ\rATI\r"));
    (void)drain(*handle_.stream, clock_, 2000ms);
    EXPECT_EQ(handle_.transcript->early_commands(), 1u);
}

TEST_F(Elm327Test, BytesSentDuringTheResetAreLost) {
    open();
    ASSERT_TRUE(handle_.stream->write_all("ATZ\rATI\r"));
    EXPECT_EQ(drain(*handle_.stream, clock_, 2000ms), "ATZ\r\r\rELM327 v1.5\r\r>");
    EXPECT_EQ(say("ATI\r"), "ATI\rELM327 v1.5\r\r>");
}

TEST_F(Elm327Test, ResetTakesTheConfiguredTime) {
    open("default", {"reset-ms=100"});
    EXPECT_EQ(time("ATZ\r"), 100ms);
    EXPECT_EQ(time("ATWS\r"), 60ms);
}

TEST_F(Elm327Test, AByteDuringARequestStopsIt) {
    open();
    say("ATE0\r");
    say("ATSP6\r");
    ASSERT_TRUE(handle_.stream->write_all("0100\r"));
    ASSERT_TRUE(handle_.stream->write_all("X"));
    EXPECT_EQ(drain(*handle_.stream, clock_, 1000ms), "STOPPED\r\r>");
    // The aborting byte is dropped; the chip takes the next command normally.
    EXPECT_EQ(say("ATI\r"), "ELM327 v1.5\r\r>");
}

TEST_F(Elm327Test, ALineFeedAfterTheCrIsIgnoredUnlessTheChipStopsOnIt) {
    open();
    say("ATE0\r");
    say("ATSP6\r");
    EXPECT_EQ(say("0100\r\n"), "41 00 BE 3F B0 13\r41 00 88 08 00 11\r\r>");
    open("default", {"lf-stops"});
    say("ATE0\r");
    say("ATSP6\r");
    EXPECT_EQ(say("0100\r\n"), "STOPPED\r\r>");
}

TEST_F(Elm327Test, InterleavedMultiFrameAnswersAlternateOnTheBus) {
    open("many-dtcs", {"interleave"});
    say("ATE0\r");
    say("ATSP6\r");
    say("ATH1\r");
    EXPECT_EQ(say("03\r"),
              "7E8 10 0C 43 05 01 01 01 33\r7E9 10 08 43 03 07 15 07 30\r"
              "7E8 21 03 00 03 01 04 20 00\r7E9 21 C1 00 00 00 00 00 00\r\r>");
}

TEST_F(Elm327Test, ClearingCodesKeepsPermanentOnesAndResetsTheMonitors) {
    open();
    say("ATE0\r");
    say("ATSP6\r");
    EXPECT_EQ(say("04\r"), "44\r44\r\r>");
    EXPECT_EQ(say("03\r"), "43 00\r43 00\r\r>");
    EXPECT_EQ(say("07\r"), "47 00\r47 00\r\r>");
    EXPECT_EQ(say("0A\r"), "4A 01 04 20\r4A 00\r\r>");
    EXPECT_EQ(say("0101\r"), "41 01 00 07 65 65\r41 01 00 04 00 00\r\r>");
    EXPECT_EQ(handle_.car->clears(), 2u);
    EXPECT_EQ(handle_.car->describe()["ecus"][0]["mil"], false);
}

TEST_F(Elm327Test, ACarThatRefusesToClearKeepsItsCodes) {
    open("default", {"refuse-clear"});
    say("ATE0\r");
    say("ATSP6\r");
    EXPECT_EQ(say("04\r"), "7F 04 22\r7F 04 22\r\r>");
    EXPECT_EQ(say("03\r"), "43 02 01 33 04 20\r43 01 07 15\r\r>");
}

TEST_F(Elm327Test, TestsChangeTheCarWhileTheAdapterTalksToIt) {
    open();
    say("ATE0\r");
    say("ATSP6\r");
    ASSERT_TRUE(handle_.car->set_codes("7E9", DtcList::pending, {"P0700", "U0100"}));
    EXPECT_EQ(say("07\r"), "47 01 01 71\r47 02 07 00 C1 00\r\r>");
    handle_.car->set_silent(true);
    EXPECT_EQ(say("07\r"), "NO DATA\r\r>");
    EXPECT_FALSE(handle_.car->set_codes("7EA", DtcList::pending, {}));
    EXPECT_FALSE(handle_.car->set_codes("7E8", DtcList::pending, {"X0100"}));
}

TEST_F(Elm327Test, TranscriptHoldsEveryCommandAsTyped) {
    open();
    say("AT Z\r");
    say("at e0\r");
    say("\r");
    say("01 0C\r");
    EXPECT_EQ(handle_.transcript->commands(),
              (std::vector<std::string>{"AT Z", "at e0", "", "01 0C"}));
    EXPECT_EQ(handle_.transcript->received(), "AT Z\rat e0\r\r01 0C\r");
}

// What the backend's connect does, on the compact path it uses: reset, pause,
// drain, echo/line feeds/spaces off, automatic protocol, headers on, probe, VIN.
TEST_F(Elm327Test, AScannerSessionReadsCompactFrames) {
    open();
    say("AT Z\r");
    clock_.sleep_for(1200ms);
    drain(*handle_.stream, clock_, 3ms);
    for (const char* command : {"AT E0\r", "AT L0\r", "AT S0\r", "AT SP 0\r", "AT H1\r"})
        say(command);
    EXPECT_EQ(say("AT DP\r"), "AUTO\r\r>");
    EXPECT_EQ(say("0100\r"), "SEARCHING...\r7E8064100BE3FB01300\r7E90641008808001100\r\r>");
    EXPECT_EQ(say("0902\r"), "7E81014490201315658\r7E82153443431413552\r7E82230313030303031\r\r>");
}

}  // namespace
}  // namespace vq::sim
