#include "adapter/exchange.h"

#include <gtest/gtest.h>

#include "adapter/test_stream.h"
#include "adapter/vehicle_dialogue.h"
#include "base/log.h"

namespace vq {
namespace {

using testing::TestStream;
using namespace std::chrono_literals;

struct ScriptedLink {
    FakeClock clock;
    AdapterLink link;
    TestStream* stream;

    explicit ScriptedLink(LinkKind kind = LinkKind::serial) {
        stream = testing::attach_test_stream(link, clock, kind);
    }
};

TEST(Exchange, WritesTheCommandWithOneCarriageReturnAndStopsAtThePrompt) {
    for (LinkKind kind : {LinkKind::serial, LinkKind::tcp}) {
        ScriptedLink s(kind);
        s.stream->on_write = [&](std::string_view) { s.stream->send("41 0C 1A F8\r\r>", 40ms); };
        MonoTime start = s.clock.now();
        auto r = exchange(s.link, "010C", 2200ms);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(s.stream->writes, std::vector<std::string>{"010C\r"});
        EXPECT_EQ(s.stream->flushes, kind == LinkKind::serial ? 1 : 0);
        EXPECT_EQ(r->lines, std::vector<std::string>{"41 0C 1A F8"});
        EXPECT_EQ(s.clock.since(start), 40ms);
    }
}

TEST(Exchange, AnswerIsCutAtTheFirstPromptAfterNulsAndBadBytesAreCleaned) {
    ScriptedLink s;
    std::string long_answer;
    for (int i = 0; i < 40; ++i) long_answer += "7E8064100BE3FA813\r";
    s.stream->on_write = [&](std::string_view) {
        s.stream->send(std::string("\0SEARCHING...\r7E8 03 41 0C\0 1A\r", 31));
        s.stream->send("\xFF\r" + long_answer, 5ms);
        s.stream->send("\r>7E9 03 41 0C 1B\r\r>");
    };
    auto r = exchange(s.link, "010C", 2200ms);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->lines.size(), 42u);
    EXPECT_EQ(r->lines[0], "7E8 03 41 0C 1A");
    EXPECT_EQ(r->lines[1], "\xEF\xBF\xBD");
    EXPECT_EQ(r->frames.size(), 41u);
    EXPECT_EQ(r->frames.back().header, "7E8");
}

TEST(Exchange, TextWithoutPromptTimesOutAtTheDeadline) {
    ScriptedLink s;
    s.stream->on_write = [&](std::string_view) { s.stream->send("41 0C 1A F8\r\r", 10ms); };
    MonoTime start = s.clock.now();
    auto r = exchange(s.link, "010C", 2200ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "ELM327 timeout for command 010C");
    EXPECT_EQ(r.error().kind, FailureKind::no_answer);
    // The last read may start just before the deadline; then the adapter is
    // interrupted and waited for, up to a second, before the failure returns.
    EXPECT_GE(s.clock.since(start), 2200ms);
    EXPECT_LE(s.clock.since(start), 2200ms + 1000ms + 2 * LINK_READ_TIMEOUT);
    EXPECT_EQ(s.stream->writes, (std::vector<std::string>{"010C\r", " "}));
}

// An adapter still at work when the time-out passes is interrupted with one
// space, and its STOPPED and prompt are read before anything else is sent.
TEST(Exchange, ATimedOutCommandIsInterruptedAndItsPromptAwaited) {
    log::LogCapture log;
    ScriptedLink s;
    s.stream->on_write = [&](std::string_view written) {
        if (written == " ") s.stream->send("STOPPED\r\r>", 5ms);
    };
    auto r = exchange(s.link, "0100", 2200ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(s.stream->writes, (std::vector<std::string>{"0100\r", " "}));
    EXPECT_TRUE(s.stream->idle());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Velquist][elm327] interrupted 0100 after "
                                                     "its time-out; prompt back, dropped: "
                                                     "STOPPED\\r\\r>"}));
}

// The first request on automatic protocol selection may take a search
// through every bus, longer than its time-out: the search is waited for.
TEST(Exchange, AProtocolSearchIsWaitedForPastTheTimeOut) {
    ScriptedLink s;
    s.stream->on_write = [&](std::string_view) {
        s.stream->send("SEARCHING...\r", 10ms);
        s.stream->send("41 00 BE 3F A8 13\r\r>", 6000ms);
    };
    auto r = exchange(s.link, "0100", 4200ms);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->raw, "41 00 BE 3F A8 13");
    EXPECT_EQ(s.stream->writes.size(), 1u);
}

TEST(Exchange, AClosedLinkIsItsOwnFailureAtOnce) {
    ScriptedLink s(LinkKind::tcp);
    s.stream->close();
    MonoTime start = s.clock.now();
    auto r = exchange(s.link, "0100", 1000ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Read failed for 0100: the adapter closed the link");
    EXPECT_EQ(r.error().kind, FailureKind::link_closed);
    EXPECT_EQ(s.clock.since(start), 0ms);
}

TEST(Exchange, TransportFailuresNameTheCommand) {
    ScriptedLink writing;
    writing.stream->write_error = "broken pipe";
    auto w = exchange(writing.link, "0100", 2200ms);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text, "Write failed for 0100: broken pipe");

    ScriptedLink reading;
    reading.stream->on_write = [&](std::string_view) {
        reading.stream->fail_next_read("device unplugged");
    };
    auto r = exchange(reading.link, "0100", 2200ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Read failed for 0100: device unplugged");
}

TEST(Exchange, LateAnswerOfAFailedExchangeIsDroppedBeforeTheNextCommand) {
    log::LogCapture log;
    ScriptedLink s;
    s.stream->send("41 00 BE 3F A8 13\r\r>", 4000ms);
    auto first = exchange(s.link, "0100", 2200ms);
    ASSERT_FALSE(first);
    s.clock.advance(1000ms);  // the late answer has arrived by the next request
    s.stream->on_write = [&](std::string_view) { s.stream->send("41 0C 1A F8\r\r>", 20ms); };
    auto second = exchange(s.link, "010C", 2200ms);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->raw, "41 0C 1A F8");
    // Later even than the wait after the interrupt: it waited in the input.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[Velquist][elm327] interrupted 0100 after its time-out; no prompt",
                               "[Velquist][elm327] discarded 20 byte(s) waiting before 010C: 41 "
                               "00 BE 3F A8 13\\r\\r>"}));
    // The drain does not wait for more and leaves the read time-out as it was.
    EXPECT_EQ(s.stream->timeout(), LINK_READ_TIMEOUT);
}

// A connect attempt hands its budget's end to the link: a wait stops there,
// and nothing more is sent once it has passed.
TEST(Exchange, TheLinksDeadlineCutsTheWaitAndThenStopsEverySend) {
    for (bool bridge : {false, true}) {
        SCOPED_TRACE(bridge ? "bridge" : "elm327");
        ScriptedLink s(LinkKind::tcp);
        s.link.adapter = bridge ? AdapterKind::pican2 : AdapterKind::elm327;
        s.link.deadline = s.clock.now() + 500ms;
        MonoTime start = s.clock.now();
        const VehicleDialogue& dialogue = dialogue_for(s.link);
        auto cut = dialogue.request(s.link, {{0x01, 0x00}}, 4200ms);  // nobody answers
        ASSERT_FALSE(cut);
        EXPECT_TRUE(
            cut.error().text.ends_with(bridge ? " (connect budget used up)" : "command 0100"))
            << cut.error();
        EXPECT_GE(s.clock.since(start), 500ms);
        EXPECT_LE(s.clock.since(start), 500ms + LINK_READ_TIMEOUT);

        const std::size_t sent = s.stream->writes.size();
        auto refused = dialogue.request(s.link, {{0x09, 0x02}}, 3200ms);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "Connect budget used up before 0902");
        EXPECT_EQ(s.stream->writes.size(), sent);
    }
}

// An ECU that answers "response pending" sends its answer within P2* (5 s):
// whether the adapter holds its prompt for it or gives the prompt at once,
// the exchange takes the late answer; without one it gives up after P2*.
TEST(Exchange, ResponsePendingIsWaitedForUpToTheExtendedTime) {
    struct Step {
        std::string bytes;
        Millis delay;
    };
    struct Case {
        const char* what;
        std::vector<Step> script;
        bool answered;
        std::vector<std::string> lines;
        Millis elapsed;
    };
    const std::string pending = "7E8 03 7F 19 78\r";
    const std::string late = "7E8 10 0B 59 42 33 FF FF 04\r7E8 21 20 03 01 1C 08 00 00\r";
    const std::vector<Case> cases = {
        {"the adapter holds its prompt past the caller's time-out",
         {{pending, 20ms}, {late + "\r>", 3500ms}},
         true,
         {"7E8 03 7F 19 78", "7E8 10 0B 59 42 33 FF FF 04", "7E8 21 20 03 01 1C 08 00 00"},
         3520ms},
        {"pending twice", {{pending, 20ms}, {pending, 2000ms}, {late + "\r>", 4000ms}}, true,
         {"7E8 03 7F 19 78", "7E8 03 7F 19 78", "7E8 10 0B 59 42 33 FF FF 04",
          "7E8 21 20 03 01 1C 08 00 00"},
         6020ms},
        {"the prompt comes first, the answer later",
         {{pending + "\r>", 20ms}, {"7E8 03 59 55 33\r\r>", 1500ms}},
         true,
         {"7E8 03 7F 19 78", "7E8 03 59 55 33"},
         1520ms},
        {"the prompt comes first and nothing follows", {{pending + "\r>", 20ms}}, true,
         {"7E8 03 7F 19 78"}, 5020ms},
        {"a final refusal ends it at once", {{"7E8 03 7F 19 31\r\r>", 20ms}}, true,
         {"7E8 03 7F 19 31"}, 20ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLink s;
        log::LogCapture quiet;
        s.stream->on_write = [&](std::string_view written) {
            if (written != "195533\r") return;
            for (const auto& step : c.script) s.stream->send(step.bytes, step.delay);
        };
        const MonoTime start = s.clock.now();
        auto r = exchange(s.link, "195533", 3000ms);
        ASSERT_EQ(r.has_value(), c.answered);
        EXPECT_EQ(r->lines, c.lines);
        // Reads may end one read time-out after the last byte.
        EXPECT_GE(s.clock.since(start), c.elapsed);
        EXPECT_LT(s.clock.since(start), c.elapsed + 300ms);
    }
}

TEST(Exchange, PendingWithoutAnAnswerOrPromptTimesOutAfterTheExtendedTime) {
    ScriptedLink s;
    log::LogCapture quiet;
    s.stream->on_write = [&](std::string_view written) {
        if (written == "14FFFF33\r") s.stream->send("7E8 03 7F 14 78\r", 20ms);
    };
    const MonoTime start = s.clock.now();
    auto r = exchange(s.link, "14FFFF33", 2800ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FailureKind::no_answer);
    EXPECT_GE(s.clock.since(start), 5020ms);
    EXPECT_LT(s.clock.since(start), 5020ms + 300ms + 1000ms);  // and the interrupt's wait
}

}  // namespace
}  // namespace vq
