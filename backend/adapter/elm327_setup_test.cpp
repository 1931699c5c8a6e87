/*
 * Checks the ELM327 bring-up, the CAN bus selection and the dialogue's header and voltage handling
 * against a scripted adapter on a fake clock. What the code under test writes goes to a callback,
 * which records the command with its time and queues a delayed answer on the same stream. The
 * tests then compare the recorded commands, the time passed and the fields left in the link.
 * Answers are looked up at the moment of the write, so a script has to be filled in before the
 * call it is meant for.
 */
#include "adapter/elm327_setup.h"

#include <gtest/gtest.h>

#include <map>

#include "adapter/elm327_dialogue.h"
#include "adapter/test_stream.h"

namespace vq {
namespace {

using testing::TestStream;
using namespace std::chrono_literals;

// A scripted ELM327: answers every command with "OK" unless `answers` says
// otherwise; a command mapped to nothing stays unanswered.
struct ScriptedElm {
    FakeClock clock;
    AdapterLink link;
    TestStream* stream;
    // An empty string still sends the blank line and the prompt, so the exchange succeeds without
    // text; nullopt sends nothing and lets it time out.
    std::map<std::string, std::optional<std::string>> answers;
    std::vector<std::string> commands;
    // A repeated command overwrites its entry: after a whole bring-up "AT H1" holds the time of
    // its second sending.
    std::map<std::string, MonoTime> sent_at;
    int interrupts = 0;

    // The callback captures this, so the object must stay where it was built; a copy's callback
    // would still record into the old one.
    ScriptedElm() {
        stream = testing::attach_test_stream(link, clock, LinkKind::serial);
        stream->on_write = [this](std::string_view written) {
            // Tested before the command is cut out, or the lone space would be recorded as an
            // empty command and answered with OK.
            if (written == " ") {  // the interrupt after a time-out
                ++interrupts;
                stream->send("STOPPED\r\r>", 5ms);
                return;
            }
            std::string command(written.substr(0, written.size() - 1));
            commands.push_back(command);
            sent_at[command] = clock.now();
            auto answer = answers.find(command);
            if (answer == answers.end())
                stream->send("OK\r\r>", 20ms);
            else if (answer->second)
                stream->send(*answer->second + "\r\r>", 20ms);
        };
    }
};

// The result is dereferenced unchecked, so the id must be one that find_protocol knows.
const ProtocolDescriptor& protocol(std::string_view id) {
    return *find_protocol(id);
}

TEST(Elm327Setup, InitialisationRunsTheTenStepsAndTakesTheLabelFromDescribe) {
    ScriptedElm elm;
    elm.answers["AT Z"] = "\r\rELM327 v1.5";
    elm.answers["AT S0"] = "ELM327";  // answers other than "?" are not judged
    elm.answers["AT DP"] = "ISO 15765-4 (CAN 11/500)";
    // The rest of the banner arrives after the prompt and must not reach AT E0.
    elm.stream->on_write = [&elm, inner = elm.stream->on_write](std::string_view written) {
        inner(written);
        // Falls within the 1200 ms reset pause, so these bytes are already waiting when the drain
        // runs.
        if (written == "AT Z\r") elm.stream->send("\r\r>", 600ms);
    };
    auto r = initialise_adapter(elm.link, protocol("iso15765-11-500"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(elm.commands, (std::vector<std::string>{"AT Z", "AT E0", "AT L0", "AT S0", "AT SP 6",
                                                      "AT H1", "AT DP", "AT H1"}));
    EXPECT_EQ(elm.link.protocol_label, "ISO 15765-4 (CAN 11/500)");
    // The reset pause, then the drain with its short time-out; every command
    // also looks for stale input first, without waiting.
    EXPECT_EQ(elm.sent_at["AT E0"] - elm.sent_at["AT Z"], 20ms + 1200ms + 3ms);
    // The first pair is the stale check before AT Z, the second the drain after the pause; both
    // put the 240 ms back.
    std::vector<Millis> timeouts{0ms, 240ms, 3ms, 240ms};
    // Starts at 1 because the pair for AT Z is already listed; the other seven commands bring the
    // list to 18 entries.
    for (std::size_t i = 1; i < elm.commands.size(); ++i)
        timeouts.insert(timeouts.end(), {0ms, 240ms});
    EXPECT_EQ(elm.stream->timeouts, timeouts);
}

TEST(Elm327Setup, EmptyDescribeLeavesTheCandidateName) {
    ScriptedElm elm;
    elm.answers["AT DP"] = "";
    ASSERT_TRUE(initialise_adapter(elm.link, protocol("auto")));
    EXPECT_EQ(elm.link.protocol_label, "Auto detect");
    // Index 4 is the protocol selection, after the reset and the three commands AT E0, AT L0 and
    // AT S0.
    EXPECT_EQ(elm.commands[4], "AT SP 0");
}

TEST(Elm327Setup, EachStepWaitsItsOwnTimeOutAndAFailureEndsTheSetUp) {
    const std::vector<std::pair<std::string, Millis>> steps = {
        {"AT Z", 3400ms},    {"AT E0", 1800ms}, {"AT L0", 1800ms}, {"AT S0", 1800ms},
        {"AT SP 9", 2000ms}, {"AT H1", 1800ms}, {"AT DP", 2200ms},
    };
    for (const auto& [silent, timeout] : steps) {
        SCOPED_TRACE(silent);
        ScriptedElm elm;
        elm.answers[silent] = std::nullopt;
        auto r = initialise_adapter(elm.link, protocol("iso15765-29-250"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "ELM327 timeout for command " + silent);
        EXPECT_EQ(elm.commands.back(), silent);
        EXPECT_EQ(elm.interrupts, 1);
        // Counted from the silent command's own write, so the steps before it and the reset pause
        // do not enter.
        auto waited = elm.clock.now() - elm.sent_at[silent];
        EXPECT_GE(waited, timeout);
        // A read begun just before the deadline runs its full length. With a 240 ms read time-out,
        // AT E0 has to fail at 1800 ms or later and before 2050 ms.
        EXPECT_LT(waited, timeout + LINK_READ_TIMEOUT + 10ms);  // the STOPPED after 5 ms
    }
}

// "?" is the adapter saying it did not take a command (its first byte lost
// to a late interrupt reads "T SP 6"): the bring-up fails on it.
TEST(Elm327Setup, AQuestionMarkIsThatCommandsFailure) {
    // The "?" comes with a prompt, so the exchange itself succeeds and the set-up has to judge the
    // text.
    ScriptedElm elm;
    elm.answers["AT SP 6"] = "?";
    auto r = initialise_adapter(elm.link, protocol("iso15765-11-500"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "ELM327 did not take the command AT SP 6 (?)");
    EXPECT_EQ(elm.commands.back(), "AT SP 6");

    ScriptedElm described;  // any answer names the bus
    described.answers["AT DP"] = "?";
    EXPECT_TRUE(initialise_adapter(described.link, protocol("iso15765-11-500")));
}

TEST(Elm327Setup, TheResetIsTheOneAskedFor) {
    for (auto [reset, command] : {std::pair{AdapterReset::full, "AT Z"},
                                  std::pair{AdapterReset::warm_start, "AT WS"},
                                  std::pair{AdapterReset::defaults, "AT D"}}) {
        ScriptedElm elm;
        ASSERT_TRUE(initialise_adapter(elm.link, protocol("auto"), reset));
        EXPECT_EQ(elm.commands.front(), command);
        // The same count as for the full reset: another reset takes the place of the first command
        // and adds or drops none.
        EXPECT_EQ(elm.commands.size(), 8u);
    }
}

TEST(Elm327Setup, CanBusSelectsProtocolAndFunctionalHeader) {
    ScriptedElm eleven;
    ASSERT_TRUE(select_elm327_can_bus(eleven.link, {CanIdWidth::bits11}));
    EXPECT_EQ(eleven.commands, (std::vector<std::string>{"AT SP 6", "AT SH 7DF"}));
    EXPECT_EQ(eleven.link.header.text(), "7DF");

    ScriptedElm extended;
    ASSERT_TRUE(select_elm327_can_bus(extended.link, {CanIdWidth::bits29}));
    EXPECT_EQ(extended.commands, (std::vector<std::string>{"AT SP 7", "AT SH 18DB33F1"}));
    EXPECT_EQ(extended.link.header.text(), "18DB33F1");

    // The header goes unanswered after the protocol was accepted; the link must not take over a
    // header the adapter has not confirmed.
    ScriptedElm failing;
    failing.answers["AT SH 18DB33F1"] = std::nullopt;
    auto f = select_elm327_can_bus(failing.link, {CanIdWidth::bits29});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text, "ELM327 timeout for command AT SH 18DB33F1");
    EXPECT_EQ(failing.link.header.text(), "7DF");

    // Refused before anything is written, although the bring-up itself accepts a 250 kbit/s
    // candidate.
    ScriptedElm slow;
    auto r = select_elm327_can_bus(slow.link, {CanIdWidth::bits29, 250000});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Unsupported regulated OBD CAN bitrate: 250000");
    EXPECT_TRUE(slow.commands.empty());
}

// Three aims give two commands: the repeated 7E0 matches the header kept in the link, and 0x10 is
// padded to the three digits of an 11-bit id.
TEST(Elm327Dialogue, AimingSendsTheHeaderOnlyOnChange) {
    ScriptedElm elm;
    const VehicleDialogue& dialogue = elm327_dialogue();
    ASSERT_TRUE(dialogue.aim(elm.link, CanId(0x7E0, CanIdWidth::bits11)));
    ASSERT_TRUE(dialogue.aim(elm.link, CanId(0x7E0, CanIdWidth::bits11)));
    ASSERT_TRUE(dialogue.aim(elm.link, CanId(0x10, CanIdWidth::bits11)));
    EXPECT_EQ(elm.commands, (std::vector<std::string>{"AT SH 7E0", "AT SH 010"}));
    EXPECT_EQ(elm.link.header.text(), "010");
}

TEST(Elm327Dialogue, VoltageIsTheFirstNumberOfTheAnswer) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"12.6V", 12.6}, {"+14.1v", 14.1}, {"ELM 11.9V", 11.9}, {"-0.5", -0.5},
        {"?", std::nullopt}, {"inf", std::nullopt}, {"nan V", std::nullopt}, {"", std::nullopt},
    };
    // The comparison is exact, so the parsed value must be the same double as the literal.
    for (const auto& [answer, volts] : cases) EXPECT_EQ(voltage_in(answer), volts) << answer;
}

}  // namespace
}  // namespace vq
