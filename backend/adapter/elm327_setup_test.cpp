#include "adapter/elm327_setup.h"

#include <gtest/gtest.h>

#include <map>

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
    std::map<std::string, std::optional<std::string>> answers;
    std::vector<std::string> commands;
    std::map<std::string, MonoTime> sent_at;

    ScriptedElm() {
        stream = testing::attach_test_stream(link, clock, LinkKind::serial);
        stream->on_write = [this](std::string_view written) {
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

const ProtocolDescriptor& protocol(std::string_view id) {
    return *find_protocol(id);
}

TEST(Elm327Setup, InitialisationRunsTheTenStepsAndTakesTheLabelFromDescribe) {
    ScriptedElm elm;
    elm.answers["AT Z"] = "\r\rELM327 v1.5";
    elm.answers["AT S0"] = "?";  // answers are not judged
    elm.answers["AT DP"] = "ISO 15765-4 (CAN 11/500)";
    // The rest of the banner arrives after the prompt and must not reach AT E0.
    elm.stream->on_write = [&elm, inner = elm.stream->on_write](std::string_view written) {
        inner(written);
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
    std::vector<Millis> timeouts{0ms, 240ms, 3ms, 240ms};
    for (std::size_t i = 1; i < elm.commands.size(); ++i)
        timeouts.insert(timeouts.end(), {0ms, 240ms});
    EXPECT_EQ(elm.stream->timeouts, timeouts);
}

TEST(Elm327Setup, EmptyDescribeLeavesTheCandidateName) {
    ScriptedElm elm;
    elm.answers["AT DP"] = "";
    ASSERT_TRUE(initialise_adapter(elm.link, protocol("auto")));
    EXPECT_EQ(elm.link.protocol_label, "Auto detect");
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
        auto waited = elm.clock.now() - elm.sent_at[silent];
        EXPECT_GE(waited, timeout);
        EXPECT_LT(waited, timeout + LINK_READ_TIMEOUT);
    }
}

TEST(Elm327Setup, BridgeLinkTurnsTheProtocolIntoABitrate) {
    ScriptedElm bridge;
    bridge.link.adapter = AdapterKind::pican2;
    bridge.stream->on_write = [&](std::string_view written) {
        bridge.commands.emplace_back(written);
        bridge.stream->send("OK\n", 5ms);
    };
    auto r = initialise_adapter(bridge.link, protocol("iso15765-29-250"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(bridge.commands, std::vector<std::string>{"BITRATE 250000\n"});
    EXPECT_EQ(bridge.link.header, "18DB33F1");
    EXPECT_EQ(bridge.link.protocol_label, "PiCAN2 SocketCAN 29/250");
}

TEST(Elm327Setup, CanAddressingSelectsProtocolAndHeader) {
    ScriptedElm eleven;
    ASSERT_TRUE(set_can_addressing(eleven.link, {AddressingKind::can11, 500000, 0x7DF}));
    EXPECT_EQ(eleven.commands, (std::vector<std::string>{"AT SP 6", "AT SH 7DF"}));
    EXPECT_EQ(eleven.link.header, "7DF");

    ScriptedElm physical;
    ASSERT_TRUE(set_can_addressing(physical.link, {AddressingKind::can11, 500000, 0x7E0}));
    ASSERT_TRUE(set_can_addressing(physical.link, {AddressingKind::can11, 500000, 0x10}));
    EXPECT_EQ(physical.commands.back(), "AT SH 010");
    EXPECT_EQ(physical.link.header, "010");

    ScriptedElm extended;
    ASSERT_TRUE(set_can_addressing(extended.link, {AddressingKind::can29, 500000, 0x18DB33F1}));
    EXPECT_EQ(extended.commands, (std::vector<std::string>{"AT SP 7", "AT SH 18DB33F1"}));
    EXPECT_EQ(extended.link.header, "18DB33F1");

    ScriptedElm failing;
    failing.answers["AT SH 18DB33F1"] = std::nullopt;
    auto f = set_can_addressing(failing.link, {AddressingKind::can29, 500000, 0x18DB33F1});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text, "ELM327 timeout for command AT SH 18DB33F1");
    EXPECT_EQ(failing.link.header, "7DF");
}

TEST(Elm327Setup, CanAddressingRefusalsSendNothing) {
    const std::vector<std::pair<CanAddressing, std::string>> cases = {
        {{AddressingKind::other, 500000, 0x7DF},
         "ELM327/PiCAN2 connection is not a DoIP transport"},
        {{AddressingKind::can29, 250000, 0x18DB33F1},
         "Unsupported regulated OBD CAN bitrate: 250000"},
        {{AddressingKind::can11, 0, 0x7DF}, "Unsupported regulated OBD CAN bitrate: 0"},
    };
    for (const auto& [addressing, error] : cases) {
        ScriptedElm elm;
        auto r = set_can_addressing(elm.link, addressing);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, error);
        EXPECT_TRUE(elm.commands.empty());
    }
}

}  // namespace
}  // namespace vq
