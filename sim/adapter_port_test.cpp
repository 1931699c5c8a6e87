// Each link fault, seen through the in-process stream on a FakeClock.
#include "sim/adapter_port.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/sim.h"
#include "sim/sim_test_support.h"

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using test_support::drain;
using test_support::talk;

// The echo of the command, two answer lines, an empty line and the prompt: 43 bytes.
constexpr const char* CLEAN_0100 = "0100\r41 00 BE 3F B0 13\r41 00 88 08 00 11\r\r>";

class FaultTest : public ::testing::Test {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a function returning void; a failed open
    // therefore yields an empty handle.
    SimHandle open(std::vector<std::string> faults, std::uint32_t seed = 1, Millis latency = {}) {
        SimConfig config;
        config.faults = std::move(faults);
        config.seed = seed;
        config.latency = latency;
        auto handle = open_in_process_elm327(clock_, config);
        EXPECT_TRUE(handle) << handle.error();
        // Fixed protocol: no search line in the answers below.
        if (handle) talk(*handle->stream, clock_, "ATSP6\r");
        return handle ? std::move(*handle) : SimHandle{};
    }
    // Each read's bytes separately, until the prompt or a quiet second.
    std::vector<std::string> reads(ByteStream& stream) {
        std::vector<std::string> out;
        char buffer[256];
        // The deadline is fixed here and not renewed by data. The loop ends without a prompt
        // because a read that times out moves the FakeClock on.
        const MonoTime give_up = clock_.now() + 1000ms;
        while (clock_.now() < give_up) {
            const auto r = stream.read(buffer, sizeof buffer);
            if (r.outcome != ReadOutcome::data || r.count == 0) continue;
            out.emplace_back(buffer, r.count);
            if (out.back().find('>') != std::string::npos) break;
        }
        return out;
    }

    FakeClock clock_;
};

TEST_F(FaultTest, LatencyDelaysEveryByte) {
    for (int by_option = 0; by_option < 2; ++by_option) {
        auto handle = by_option ? open({"latency-ms=250"}) : open({}, 1, 250ms);
        const MonoTime start = clock_.now();
        EXPECT_EQ(talk(*handle.stream, clock_, "ATI\r"), "ATI\rELM327 v1.5\r\r>");
        // Exactly one latency for the whole answer: the delay shifts the chunks and does not add
        // up per byte.
        EXPECT_EQ(clock_.now() - start, 250ms);
    }
}

TEST_F(FaultTest, DropAfterHangsUpInTheMiddleOfTheNextAnswer) {
    auto sim = open({"drop-after=1"});
    EXPECT_EQ(talk(*sim.stream, clock_, "0100\r"), CLEAN_0100);
    EXPECT_EQ(talk(*sim.stream, clock_, "ATI\r"),
              "ATI\rELM327 v1.5\r\r>");  // AT commands don't count
    // The second vehicle request exceeds the limit of 1, so about half of its answer comes
    // through.
    const std::string cut = talk(*sim.stream, clock_, "0100\r");
    ASSERT_TRUE(cut.ends_with("<closed>")) << cut;
    // Removes the 8 characters of "<closed>", leaving what the adapter sent.
    const std::string delivered = cut.substr(0, cut.size() - 8);
    EXPECT_FALSE(delivered.empty());
    EXPECT_TRUE(std::string(CLEAN_0100).starts_with(delivered));
    EXPECT_LT(delivered.size(), std::string(CLEAN_0100).size());
    // A closed socket: reads give zero bytes, writes fail.
    char buffer[16];
    const auto r = sim.stream->read(buffer, sizeof buffer);
    EXPECT_EQ(r.outcome, ReadOutcome::data);
    // A count of zero with the outcome data means closed; a quiet but open line gives timed_out
    // instead.
    EXPECT_EQ(r.count, 0u);
    EXPECT_FALSE(sim.stream->write_all("ATI\r"));
}

TEST_F(FaultTest, SilentAfterStopsTheCarButNotTheAdapter) {
    auto sim = open({"silent-after=2"});
    EXPECT_EQ(talk(*sim.stream, clock_, "0100\r"), CLEAN_0100);
    clock_.advance(1500ms);
    EXPECT_EQ(talk(*sim.stream, clock_, "0100\r"), CLEAN_0100);
    // 1500 ms and 500 ms bring the clock to the limit of 2 seconds, where the car falls silent.
    // ATRV below still gets its voltage, as it needs no answer from the car.
    clock_.advance(500ms);
    EXPECT_EQ(talk(*sim.stream, clock_, "0100\r"), "0100\rNO DATA\r\r>");
    EXPECT_EQ(talk(*sim.stream, clock_, "ATRV\r"), "ATRV\r14.2V\r\r>");
}

TEST_F(FaultTest, GarbageIsSeededNoiseAroundTheRealAnswer) {
    auto noisy = [&](std::uint32_t seed) {
        // A new simulator restarts the random generator from its seed, so equal seeds give equal
        // noise although the shared clock has moved on.
        auto sim = open({"garbage=20"}, seed);
        return talk(*sim.stream, clock_, "0100\r");
    };
    const std::string first = noisy(7);
    EXPECT_EQ(first, noisy(7));
    EXPECT_NE(first, noisy(8));
    EXPECT_NE(first, CLEAN_0100);
    std::string cleaned = first;
    // Noise bytes are 0x80 or higher and the answer is plain ASCII, so this filter removes the
    // noise and nothing else.
    std::erase_if(cleaned, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_EQ(cleaned, CLEAN_0100);
}

TEST_F(FaultTest, NulBytesAppearInsideAnswers) {
    auto sim = open({"nul"});
    std::string got = talk(*sim.stream, clock_, "0100\r");
    // With one chance in eight per byte, 43 bytes without a NUL would be rare (about 0.3%), and
    // the fixed seed makes the outcome the same on each run.
    EXPECT_NE(got.find('\0'), std::string::npos);
    std::erase(got, '\0');
    EXPECT_EQ(got, CLEAN_0100);
}

TEST_F(FaultTest, NoPromptEverArrives) {
    auto sim = open({"no-prompt"});
    ASSERT_TRUE(sim.stream->write_all("0100\r"));
    // Collects for a fixed time, as no prompt marks the end. Both carriage returns before the
    // missing ">" must still be there.
    EXPECT_EQ(drain(*sim.stream, clock_, 2000ms), "0100\r41 00 BE 3F B0 13\r41 00 88 08 00 11\r\r");
}

TEST_F(FaultTest, TrickleSendsOneByteAtATime) {
    auto sim = open({"trickle=5"});
    ASSERT_TRUE(sim.stream->write_all("ATI\r"));
    const MonoTime start = clock_.now();
    const auto pieces = reads(*sim.stream);
    const std::string whole = "ATI\rELM327 v1.5\r\r>";
    ASSERT_EQ(pieces.size(), whole.size());
    EXPECT_TRUE(std::all_of(pieces.begin(), pieces.end(), [](auto& p) { return p.size() == 1; }));
    // Five milliseconds between bytes, also after the previous answer's last one.
    EXPECT_GE(clock_.now() - start, 5ms * long(whole.size() - 1));
    // The answer has 18 bytes, so the bounds are 85 and 90 ms; the spare 5 ms is the pause that
    // the first byte may owe to the reply from open.
    EXPECT_LE(clock_.now() - start, 5ms * long(whole.size()));
}

TEST_F(FaultTest, SplitWritesCutAnswersIntoPieces) {
    auto sim = open({"split-writes"});
    ASSERT_TRUE(sim.stream->write_all("0100\r"));
    const auto pieces = reads(*sim.stream);
    // 43 bytes in pieces of at most 6 make 8 pieces or more, whatever the seed.
    EXPECT_GT(pieces.size(), 5u);
    EXPECT_TRUE(std::all_of(pieces.begin(), pieces.end(), [](auto& p) { return p.size() <= 6; }));
    std::string joined;
    for (const auto& piece : pieces) joined += piece;
    EXPECT_EQ(joined, CLEAN_0100);
}

TEST_F(FaultTest, UnknownOrMalformedFaultsAreRefused) {
    // One case for each kind of mistake: an unknown name, a missing value, a value that is no
    // number, a percentage over 100, a value on a plain switch, too many hex digits and a negative
    // time.
    for (const char* fault : {"smoke", "drop-after", "drop-after=x", "garbage=200", "nul=1",
                              "padding=ABC", "silent-after=-1"}) {
        SimConfig config;
        config.faults = {fault};
        auto handle = open_in_process_elm327(clock_, config);
        ASSERT_FALSE(handle) << fault;
        // The message has to quote the refused text, so that a user with several faults can tell
        // which one is meant.
        EXPECT_NE(handle.error().text.find(fault), std::string::npos) << handle.error();
    }
    SimConfig unknown;
    unknown.scenario = "moped";
    auto handle = open_in_process_elm327(clock_, unknown);
    ASSERT_FALSE(handle);
    EXPECT_NE(handle.error().text.find("moped"), std::string::npos);
}

TEST_F(FaultTest, PaddingByteReplacesTheEcusFill) {
    auto sim = open({"padding=AA"});
    // Headers must be on for the padding to show; the plain answer leaves it out.
    talk(*sim.stream, clock_, "ATH1\r");
    EXPECT_EQ(talk(*sim.stream, clock_, "ATSH7E1\r"), "ATSH7E1\rOK\r\r>");
    // A CAN frame has 8 bytes: the length 04, four bytes of answer and three of fill. The reply to
    // 7E1 comes from 7E9, which is 8 higher.
    EXPECT_EQ(talk(*sim.stream, clock_, "03\r"), "03\r7E9 04 43 01 07 15 AA AA AA\r\r>");
}

TEST_F(FaultTest, ReadTimesOutOnTheClockWhenNothingIsDue) {
    auto sim = open({});
    ASSERT_TRUE(sim.stream->set_timeout(240ms));
    char buffer[8];
    const MonoTime start = clock_.now();
    EXPECT_EQ(sim.stream->read(buffer, sizeof buffer).outcome, ReadOutcome::timed_out);
    // The time passes on the FakeClock alone, so the wait is exact to the millisecond.
    EXPECT_EQ(clock_.now() - start, 240ms);
    // A small buffer takes the answer in parts.
    ASSERT_TRUE(sim.stream->write_all("ATI\r"));
    const auto r = sim.stream->read(buffer, 3);
    EXPECT_EQ(std::string(buffer, r.count), "ATI");
    // An empty command sends nothing and collects the 15 bytes that the 3-byte read left on the
    // link.
    EXPECT_EQ(talk(*sim.stream, clock_, ""), "\rELM327 v1.5\r\r>");
}

}  // namespace
}  // namespace vq::sim
