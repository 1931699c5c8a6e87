/*
 * Drives the bridge's line parser and its dialogue against a scripted stream on a fake clock, so
 * waits are measured exactly without real time passing. The parser is tested on plain text. The
 * dialogue tests build a link whose stream answers written lines through an on_write callback,
 * then check the bytes written, the frames returned, the failure texts and the time used. The
 * dialogue object itself holds no state: header, label and timing live in the link, so a fresh
 * link gives each scenario a clean start. Delays given to the stream count from the chunk queued
 * before, not from the write.
 */
#include "adapter/can_bridge.h"

#include <gtest/gtest.h>

#include "adapter/link_io.h"
#include "adapter/test_stream.h"
#include "base/log.h"
#include "base/text.h"

namespace vq {
namespace {

using testing::TestStream;
using namespace std::chrono_literals;

// The first byte after the identifier decides how much is kept. For 06 with eight bytes present,
// min(8, 6 + 1) = 7 bytes count, and dropping the control byte leaves six. For 10 or 21 the sum
// exceeds eight, so the seven remaining bytes stay, including the second length byte 14 of the
// first frame.
TEST(BridgeFrames, RxLinesBecomeFramesWithoutTheirControlByte) {
    const std::vector<std::pair<std::string_view, std::vector<std::string>>> cases = {
        {"RX 7E8 06 41 00 BE 3F A8 13 00", {"7E8 41 00 BE 3F A8 13"}},
        {"rx 7e8 0641 00BE3FA8 1300", {"7E8 41 00 BE 3F A8 13"}},
        {"RX 7E8 10 14 49 02 01 31 47 31", {"7E8 14 49 02 01 31 47 31"}},
        {"RX 7E8 21 33 42 32 38 52 38 41", {"7E8 33 42 32 38 52 38 41"}},
        {"  RX 18DAF110 03 41 0C 1A 00 00 00 00\r", {"18DAF110 41 0C 1A"}},
        {"RX 7E8 06 41 00", {"7E8 41 00"}},  // fewer bytes than announced
        {"RX 7E8 02 41 0", {"7E8 41"}},      // a lone last digit is no byte
        {"RX 7E8 00 41", {}},                // announces no data
        {"RX 7E8 3", {}},
        {"RX 7E8 ZZ 41 00", {}},
        {"RX 7E8", {}},
        {"RX 7E8A 02 41 00", {}},  // no CAN identifier
        {"OK", {}},
        {"TX 7DF 0201000000000000", {}},
        {"OK\nRX 7E9 06 41 00 98 18 80 13 00\r\nnoise\nRX 7E8 03 7F 01 12\n",
         {"7E9 41 00 98 18 80 13", "7E8 7F 01 12"}},
    };
    for (const auto& [text, lines] : cases) {
        SCOPED_TRACE(text);
        const AdapterResponse response = bridge_response(text);
        EXPECT_EQ(response.lines, lines);
        // This has to stop the test on a mismatch, because the loop below indexes the frames by
        // the number of expected lines.
        ASSERT_EQ(response.frames.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& frame = response.frames[i];
            EXPECT_EQ(*frame.header + " " + text::hex_bytes_spaced(frame.payload), lines[i]);
        }
    }
}

// A link to a scripted bridge: BITRATE lines are acknowledged unless told
// otherwise, SEND lines get `reply` (nothing when empty).
struct BridgeLink {
    // Members are destroyed in reverse order, so the clock outlives the link and stream that are
    // set up with it.
    FakeClock clock;
    AdapterLink link;
    // A plain pointer that this struct never deletes; tests use it to queue input and to inspect
    // what was written.
    TestStream* stream;
    // Read at the moment of each SEND, so a test may set it after construction, and repeated
    // attempts get the same reply again.
    std::string reply;
    bool acknowledge_bitrate = true;
    log::LogCapture quiet;  // keeps the TX and RX lines out of the test output

    explicit BridgeLink(LinkKind kind = LinkKind::tcp) {
        stream = testing::attach_test_stream(link, clock, kind);
        link.adapter = AdapterKind::pican2;
        // The callback captures this, so a BridgeLink must stay where it was built; a copy would
        // still script the old object. A test that assigns its own on_write replaces this script
        // whole, and reply and acknowledge_bitrate then have no effect.
        stream->on_write = [this](std::string_view line) {
            if (line.starts_with("BITRATE") && acknowledge_bitrate) stream->send("OK\n", 2ms);
            if (line.starts_with("SEND") && !reply.empty()) stream->send(reply, 5ms);
        };
    }
};

// One reference serves all the tests because the dialogue's methods are const and keep their state
// in the link they are given.
const VehicleDialogue& bridge = can_bridge_dialogue();

// Takes the request as hex pairs, so "0902" becomes the bytes 09 02. The digits must be valid,
// since the parsed byte is used unchecked, and a lone last digit is dropped. With expected_answers
// at 0 the dialogue does not count ECUs.
Result<AdapterResponse> ask(BridgeLink& b, std::string_view hex, Millis timeout,
                            std::size_t expected_answers = 0) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(*text::parse_hex_byte(hex.substr(i, 2)));
    return bridge.request(b.link, {bytes, expected_answers}, timeout);
}

Status bring_up(BridgeLink& b, std::string_view protocol_id) {
    // The id must be in the protocol catalog, as the lookup is dereferenced unchecked. The reset
    // argument makes no difference to the bridge.
    return bridge.bring_up(b.link, *find_protocol(protocol_id), AdapterReset::full);
}

TEST(BridgeDialogue, AimingAndTheVoltageNeedNoBridge) {
    BridgeLink b;
    ASSERT_TRUE(bridge.aim(b.link, CanId(0x18DA10F1, CanIdWidth::bits29)));
    EXPECT_EQ(b.link.header.text(), "18DA10F1");
    auto volts = bridge.adapter_voltage(b.link);
    ASSERT_TRUE(volts);
    EXPECT_FALSE(*volts);
    EXPECT_TRUE(b.stream->writes.empty());
}

TEST(BridgeDialogue, ProtocolSelectionSendsTheBitrate) {
    struct Case {
        std::string_view protocol;
        std::string_view bitrate_line;
        std::string_view header;
        std::string_view label;
    };
    // The 11/500 row is the fallback of the protocol table, which is why "auto" gives the same
    // bitrate, header and label as the explicit 11-bit protocol.
    const Case cases[] = {
        {"iso15765-11-500", "BITRATE 500000\n", "7DF", "PiCAN2 SocketCAN 11/500"},
        {"auto", "BITRATE 500000\n", "7DF", "PiCAN2 SocketCAN 11/500"},
        {"iso15765-29-500", "BITRATE 500000\n", "18DB33F1", "PiCAN2 SocketCAN 29/500"},
        {"iso15765-11-250", "BITRATE 250000\n", "7DF", "PiCAN2 SocketCAN 11/250"},
        {"iso15765-29-250", "BITRATE 250000\n", "18DB33F1", "PiCAN2 SocketCAN 29/250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        BridgeLink b(LinkKind::serial);
        // Starts from an ECU's own address, so the functional header expected below can only come
        // from the protocol selection.
        b.link.header = CanId(0x7E0, CanIdWidth::bits11);
        ASSERT_TRUE(bring_up(b, c.protocol));
        EXPECT_EQ(b.stream->writes, std::vector<std::string>{std::string(c.bitrate_line)});
        // Flushing is done for serial links only, which is why this case asks for
        // LinkKind::serial.
        EXPECT_EQ(b.stream->flushes, 1);
        EXPECT_EQ(b.link.header.text(), c.header);
        EXPECT_EQ(b.link.protocol_label, c.label);
    }
    BridgeLink extended;
    // The omitted bitrate takes the default of CanBus, which the expected line shows to be 500000.
    ASSERT_TRUE(bridge.select_can_bus(extended.link, {CanIdWidth::bits29}));
    EXPECT_EQ(extended.stream->writes, std::vector<std::string>{"BITRATE 500000\n"});
    EXPECT_EQ(extended.link.header.text(), "18DB33F1");
    // The protocol table has a 29/250 row that bring_up uses, but select_can_bus checks the
    // bitrate first and returns before the header changes or anything is written, so the write
    // count stays at one.
    auto slow = bridge.select_can_bus(extended.link, {CanIdWidth::bits29, 250000});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().text, "Unsupported regulated OBD CAN bitrate: 250000");
    EXPECT_EQ(extended.stream->writes.size(), 1u);
}

TEST(BridgeDialogue, BitrateAcknowledgementIsAwaitedAtMostTheLimit) {
    BridgeLink b;
    b.acknowledge_bitrate = false;
    MonoTime written;
    // Timing starts at the write, because the drain before it also advances the clock. From there
    // the limit is min(2000, 1200) = 1200 ms, and the upper bound below leaves room for one more
    // read time-out.
    b.stream->on_write = [&](std::string_view) { written = b.clock.now(); };
    auto r = bring_up(b, "iso15765-11-250");
    ASSERT_TRUE(r) << r.error();  // a missing acknowledgement is no failure
    EXPECT_GE(b.clock.since(written), 1200ms);
    EXPECT_LT(b.clock.since(written), 1200ms + LINK_READ_TIMEOUT);

    BridgeLink acknowledged;
    MonoTime start = acknowledged.clock.now();
    ASSERT_TRUE(bring_up(acknowledged, "iso15765-11-250"));
    // One read time-out for the drain before the write, then the "OK".
    EXPECT_EQ(acknowledged.clock.since(start), LINK_READ_TIMEOUT + 2ms);
}

TEST(BridgeDialogue, ObdRequestsGoOutAsSingleFrames) {
    // "0100" is two bytes: length 02, then 0100, then zeros up to 16 digits. The last case has
    // eight bytes, one more than a single frame holds: the length stays at 07 but all eight bytes
    // follow, giving 18 digits that the bridge can refuse.
    const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> cases = {
        {"7DF", "0100", "SEND 7DF 0201000000000000\n"},
        {"7DF", "22F810", "SEND 7DF 0322F81000000000\n"},
        {"18DB33F1", "0902", "SEND 18DB33F1 0209020000000000\n"},
        {"7E0", "010C", "SEND 7E0 02010C0000000000\n"},
        {"7DF", "0102030405060708", "SEND 7DF 070102030405060708\n"},
    };
    for (const auto& [header, command, line] : cases) {
        SCOPED_TRACE(command);
        BridgeLink b;
        b.link.header = *CanId::parse(header);
        // Any RX line ends the first attempt successfully, so exactly one write is expected
        // whatever the command was.
        b.reply = "RX 7E8 03 41 0C 1A 00 00 00 00\n";
        auto r = ask(b, command, 2200ms);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(b.stream->writes, std::vector<std::string>{std::string(line)});
    }
}

TEST(BridgeDialogue, ResponseIsCollectedUntilTheBridgeFallsQuiet) {
    BridgeLink b(LinkKind::serial);
    b.stream->send("RX 7E8 stale from before\n");  // drained before the request
    b.stream->on_write = [&](std::string_view) {
        // The chunk ends between \r and \n to show that a line may arrive in pieces. The RX line
        // is recognised by its start, before its line feed has come.
        b.stream->send("OK\r\nRX 7E8 06 41 00 BE 3F A8 13 00\r", 30ms);
        b.stream->send("\nRX 7E9 06 41 00 98 18 80 13 00\r\n", 8ms);  // inside the 12 ms drain
        b.stream->send("RX 7EA 06 41 00 00 00 00 01 00\n", 20ms);     // after it
    };
    // Created after b, whose own capture is already active; the lines checked below end up in this
    // one.
    log::LogCapture log;
    auto r = ask(b, "0100", 2200ms);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->frames.size(), 2u);
    EXPECT_EQ(r->frames[0].header, "7E8");
    EXPECT_EQ(r->frames[1].header, "7E9");
    EXPECT_EQ(r->lines,
              (std::vector<std::string>{"7E8 41 00 BE 3F A8 13", "7E9 41 00 98 18 80 13"}));
    // The order is the short drain before the request, the normal time-out for the first frame,
    // the 12 ms gap that collects the rest, and the normal time-out again for the next exchange.
    EXPECT_EQ(b.stream->timeouts, (std::vector<Millis>{3ms, 240ms, 12ms, 240ms}));
    EXPECT_EQ(b.stream->flushes, 1);
    // The raw text is trimmed before it is escaped, so the final \r\n leaves no trace while the
    // inner ones show as "\\r | ".
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[Velquist][pican2] TX SEND 7DF 0201000000000000",
                               "[Velquist][pican2] RX raw OK\\r | RX 7E8 06 41 00 BE 3F A8 13 "
                               "00\\r | RX 7E9 06 41 00 98 18 80 13 00",
                           }));
    EXPECT_FALSE(b.stream->idle());  // the late frame waits for the next drain
}

// ECUs answer up to P2 after the request, not within the drain's quiet gap
// of each other: a request that says how many answer waits for the slower
// ones within the answer window, and only then.
TEST(BridgeDialogue, ARequestThatCountsItsAnswersWaitsForTheSlowerEcus) {
    struct Case {
        const char* what;
        std::size_t expected;
        Millis gearbox_after;  // after the engine's answer
        std::vector<std::string> headers;
    };
    // The engine answers at 5 ms. A second answer 40 ms later misses the 12 ms quiet gap but lies
    // inside the 240 ms window, so only a count of two picks it up. At 300 ms it is past the
    // window, and the one frame already heard is still returned as a success.
    const Case cases[] = {
        {"uncounted: the first quiet gap ends it", 0, 40ms, {"7E8"}},
        {"two counted, the second 40 ms later", 2, 40ms, {"7E8", "7E9"}},
        {"two counted, the second past the window", 2, 300ms, {"7E8"}},
        {"one counted", 1, 40ms, {"7E8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BridgeLink b;
        b.stream->on_write = [&](std::string_view line) {
            if (!line.starts_with("SEND")) return;
            b.stream->send("RX 7E8 04 42 0D 00 3C\n", 5ms);
            b.stream->send("RX 7E9 04 42 0D 00 3C\n", c.gearbox_after);
        };
        const MonoTime start = b.clock.now();
        auto r = ask(b, "020D00", 2200ms, c.expected);
        ASSERT_TRUE(r) << r.error();
        std::vector<std::string> headers;
        for (const auto& frame : r->frames) headers.push_back(frame.header.value_or(""));
        EXPECT_EQ(headers, c.headers);
        // Counting uses up the same answer window rather than adding another; the 20 ms leave room
        // for the 3 ms and 12 ms drains.
        EXPECT_LE(b.clock.since(start), LINK_READ_TIMEOUT + 20ms);
    }
}

// A bridge that streams bus traffic without pause must not hold the backend
// (and its one lock) for ever: the drain after the first RX line gives up.
TEST(BridgeDialogue, BridgeThatNeverFallsQuietCannotHoldTheExchange) {
    const std::string frame_line = "RX 7E8 02 41 00\n";
    BridgeLink trickle;
    MonoTime first_rx;
    trickle.stream->on_write = [&](std::string_view) {
        trickle.stream->send(frame_line, 5ms);
        // Frames 10 ms apart never leave the 12 ms gap that would end the drain, and 1000 of them
        // last 10 s, so the time limit has to end it.
        for (int i = 0; i < 1000; ++i) trickle.stream->send(frame_line, 10ms);
        first_rx = trickle.clock.now() + 5ms;
    };
    auto t = ask(trickle, "0100", 2200ms);
    ASSERT_TRUE(t) << t.error();
    EXPECT_GE(trickle.clock.since(first_rx), DRAIN_TIME_LIMIT);
    EXPECT_LT(trickle.clock.since(first_rx), DRAIN_TIME_LIMIT + 20ms);

    BridgeLink flood;
    std::string burst;
    while (burst.size() < 1024) burst += frame_line;
    // These bursts carry no delay, so the clock hardly moves and the byte limit has to end the
    // drain instead. Each burst is 64 lines of 16 bytes, 1024 bytes in all.
    flood.stream->on_write = [&](std::string_view) {
        for (int i = 0; i < 200; ++i) flood.stream->send(burst);
    };
    auto f = ask(flood, "0100", 2200ms);
    ASSERT_TRUE(f) << f.error();
    // Frames times line length gives back the bytes taken in. The two extra bursts allow for data
    // read outside the drain's own count.
    EXPECT_LE(f->frames.size() * frame_line.size(), DRAIN_BYTE_LIMIT + 2 * burst.size());
    // Input left over shows that the drain stopped at its limit and did not simply run out of
    // data.
    EXPECT_FALSE(flood.stream->idle());
}

TEST(BridgeDialogue, SilenceCostsThreeShortWaitsAndTwoPauses) {
    BridgeLink b;
    log::LogCapture log;
    MonoTime start = b.clock.now();
    // A CAN ECU answers within tens of milliseconds: the bridge waits one
    // read time-out for it, not the caller's time-out.
    auto r = ask(b, "0100", 4200ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "PiCAN2 bridge timeout for SEND 7DF 0201000000000000. Raw bridge data: <none> (3 "
              "PiCAN2 attempts)");
    // With a 240 ms read time-out this is 3 * 240 + 2 * 100 = 920 ms; the upper bound adds the 3
    // ms drain of each attempt. No pause follows the last attempt.
    EXPECT_GE(b.clock.since(start), 3 * LINK_READ_TIMEOUT + 2 * 100ms);
    EXPECT_LE(b.clock.since(start), 3 * (3ms + LINK_READ_TIMEOUT) + 2 * 100ms);
    EXPECT_EQ(b.stream->writes.size(), 3u);
    // The raw line is logged for each attempt even when nothing came in.
    EXPECT_EQ(log.lines_starting("[Velquist][pican2] RX raw").size(), 3u);
}

TEST(BridgeDialogue, AnAnswerInsideTheWindowIsTaken) {
    BridgeLink b;
    b.stream->on_write = [&](std::string_view line) {
        // 200 ms is close to the end of the window, which is min(650, 240) = 240 ms here, so a
        // much shorter window would cause a second SEND.
        if (line.starts_with("SEND")) b.stream->send("RX 7E8 03 41 0D 3C\n", 200ms);
    };
    auto r = ask(b, "010D", 650ms);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->lines, std::vector<std::string>{"7E8 41 0D 3C"});
    EXPECT_EQ(b.stream->writes.size(), 1u);
}

TEST(BridgeDialogue, AcknowledgedTroubleCodeRequestWithoutAnswerMeansNoData) {
    BridgeLink codes;
    codes.reply = "OK\n";
    auto r = ask(codes, "03", 3000ms);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->lines, std::vector<std::string>{"NO DATA"});
    // "NO DATA" counts as a successful outcome, so no further attempt is made.
    EXPECT_EQ(codes.stream->writes.size(), 1u);

    // The same "OK" does not help a two-byte request: only the single-byte requests 03, 07 and 0A
    // turn it into "NO DATA". Here it is a missing answer, tried three times.
    BridgeLink pid;
    pid.reply = "OK\n";
    auto p = ask(pid, "0100", 3000ms);
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().text.ends_with("Raw bridge data: OK (3 PiCAN2 attempts)")) << p.error();
    EXPECT_EQ(p.error().kind, FailureKind::no_answer);
    EXPECT_EQ(pid.stream->writes.size(), 3u);

    BridgeLink silent;  // silence is a fault, not an empty code list
    auto s = ask(silent, "07", 3000ms);
    ASSERT_FALSE(s);
    EXPECT_EQ(silent.stream->writes.size(), 3u);
}

// An ECU that answers "response pending" is waited for up to P2* (5 s); an
// ECU that already answered does not end the wait.
TEST(BridgeDialogue, ResponsePendingIsWaitedForUpToTheExtendedTime) {
    struct Case {
        const char* what;
        Millis answer_after;  // after the pending frame; 0: never
        std::vector<std::string> lines;
    };
    // The pending frame stays in the result, followed by the later frames in order of arrival. Of
    // 10 0B 59 ... only the 10 is removed, so the length byte 0B remains, and the 21 of the next
    // frame goes the same way.
    const std::vector<Case> cases = {
        {"late answer", 1500ms,
         {"7E9 59 42 33 FF FF 04", "7E8 7F 19 78", "7E8 0B 59 42 33 FF FF 04",
          "7E8 20 03 01 1C 08 00 00"}},
        {"no answer within P2*", 0ms, {"7E9 59 42 33 FF FF 04", "7E8 7F 19 78"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BridgeLink b;
        b.stream->on_write = [&](std::string_view) {
            b.stream->send("RX 7E9 06 59 42 33 FF FF 04 00\n", 5ms);
            // Only 2 ms after the other ECU's answer, so one drain collects both and the pending
            // check sees them together.
            b.stream->send("RX 7E8 03 7F 19 78 00 00 00 00\n", 2ms);
            if (c.answer_after == 0ms) return;
            b.stream->send("RX 7E8 10 0B 59 42 33 FF FF 04\n", c.answer_after);
            b.stream->send("RX 7E8 21 20 03 01 1C 08 00 00\n", 1ms);
        };
        const MonoTime start = b.clock.now();
        auto r = ask(b, "1942330CFF", 3000ms);
        // Running out of the extended wait is no failure: the frames heard so far are returned, so
        // the request is not sent again.
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->lines, c.lines);
        const Millis waited = c.answer_after == 0ms ? 5000ms : c.answer_after;
        EXPECT_GE(b.clock.since(start), waited);
        // The 300 ms cover the drains and a last read that may run past the deadline.
        EXPECT_LT(b.clock.since(start), waited + 300ms);
    }
}

TEST(BridgeDialogue, AnEmptyRequestFailsEveryAttempt) {
    BridgeLink b;
    MonoTime start = b.clock.now();
    auto r = bridge.request(b.link, {}, 2200ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "Invalid OBD command for PiCAN2 bridge: (empty) (3 PiCAN2 attempts)");
    // The request is refused before the drain and the write, so the clock moves only by the two
    // 100 ms pauses between the three attempts.
    EXPECT_EQ(b.clock.since(start), 200ms);
    EXPECT_TRUE(b.stream->writes.empty());
}

TEST(BridgeDialogue, TransportFailuresAreWordedPerStep) {
    struct Case {
        std::string_view name;
        std::string_view command;
        // Breaks exactly one step of the exchange. The fault has to last through all three
        // attempts, or a later one would succeed.
        std::function<void(BridgeLink&)> arrange;
        std::string_view error;
    };
    const std::vector<Case> cases = {
        {"short drain", "0100", [](BridgeLink& b) { b.stream->refused_timeout = 3ms; },
         "PiCAN2 short drain timeout setup failed: timeout refused"},
        {"response drain", "0100",
         [](BridgeLink& b) {
             // The 12 ms time-out is set only after an RX line has arrived, so this case needs a
             // reply to reach it.
             b.reply = "RX 7E8 02 41 00\n";
             b.stream->refused_timeout = 12ms;
         },
         "PiCAN2 response drain timeout setup failed: timeout refused"},
        {"restore", "0100", [](BridgeLink& b) { b.stream->refused_timeout = 240ms; },
         "PiCAN2 read timeout restore failed: timeout refused"},
        {"write", "0100", [](BridgeLink& b) { b.stream->write_error = "broken pipe"; },
         "PiCAN2 write failed: broken pipe"},
        {"read", "0100",
         [](BridgeLink& b) {
             // Armed from within the write, so that the read failure hits the wait for the answer
             // and not the drain before the request, and is armed again on each attempt.
             b.stream->on_write = [&b](std::string_view) { b.stream->fail_next_read("reset"); };
         },
         "PiCAN2 read failed: reset"},
        {"bitrate write", "iso15765-29-500", [](BridgeLink& b) { b.stream->write_error = "broken pipe"; },
         "PiCAN2 bitrate command failed: broken pipe"},
        {"bitrate reply", "iso15765-29-500",
         [](BridgeLink& b) {
             b.stream->on_write = [&b](std::string_view) { b.stream->fail_next_read("reset"); };
         },
         "PiCAN2 bitrate reply failed: reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeLink b;
        c.arrange(b);
        std::optional<Failure> failure;
        // The command column holds either a protocol id, which goes to bring_up, or the hex digits
        // of a request.
        if (c.command.starts_with("iso")) {
            if (auto r = bring_up(b, c.command); !r) failure = r.error();
        } else if (auto r = ask(b, c.command, 2200ms); !r) {
            failure = r.error();
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->text, std::string(c.error) + " (3 PiCAN2 attempts)");
    }
    // The header and label of the protocol stay when the bitrate fails.
    BridgeLink b;
    b.stream->write_error = "broken pipe";
    ASSERT_FALSE(bring_up(b, "iso15765-29-250"));
    // Both are set before the BITRATE line is written, and no failure path puts the old values
    // back.
    EXPECT_EQ(b.link.header.text(), "18DB33F1");
    EXPECT_EQ(b.link.protocol_label, "PiCAN2 SocketCAN 29/250");
}

}  // namespace
}  // namespace vq
