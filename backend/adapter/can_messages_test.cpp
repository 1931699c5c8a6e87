/*
 * Checks the joining of multi-frame answers at three levels: raw payloads into join_elm327_frames,
 * adapter text through framing and grouping by ECU, and bridge lines into join_bridge_lines.
 * Nearly all cases are built from one 20-byte answer whose frames are dropped, repeated,
 * reordered, padded or given another announced length. The text-based tests compare messages as
 * spaced hex with a "(short)" mark, so one string covers both the bytes and the complete flag.
 * Runs hold pointers, so the frames they refer to must stay alive while the join runs.
 */
#include "adapter/can_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/text.h"

namespace vq {
namespace {

// A VIN answer, 20 bytes: a first frame with six of them, two consecutive
// frames with seven each, the last padded to eight bytes as on the bus.
const MessageBytes FIRST = {0x10, 0x14, 0x49, 0x02, 0x01, 0x31, 0x47, 0x31};
const MessageBytes SECOND = {0x21, 0x4A, 0x43, 0x35, 0x34, 0x34, 0x34, 0x52};
const MessageBytes THIRD = {0x22, 0x37, 0x32, 0x35, 0x32, 0x33, 0x36, 0x37};
const MessageBytes SINGLE = {0x06, 0x41, 0x00, 0xBE, 0x3F, 0xA8, 0x13, 0x00};

// Builds the expected result by stripping the control bytes, two from FIRST and one from each
// consecutive frame, which gives 6 + 7 + 7 = 20 bytes, and cutting that to count. A count above 20
// would add zero bytes.
MessageBytes vin_bytes(std::size_t count) {
    MessageBytes bytes(FIRST.begin() + 2, FIRST.end());
    bytes.insert(bytes.end(), SECOND.begin() + 1, SECOND.end());
    bytes.insert(bytes.end(), THIRD.begin() + 1, THIRD.end());
    bytes.resize(count);
    return bytes;
}

// Takes the frame by value, so FIRST itself stays unchanged. Only the low length byte is replaced;
// the upper four bits stay 0.
MessageBytes with_length(MessageBytes first_frame, std::uint8_t length) {
    first_frame[1] = length;
    return first_frame;
}

TEST(JoinElm327Frames, PutsMessagesBackTogetherAndSaysWhenFramesAreMissing) {
    struct Case {
        const char* name;
        std::vector<MessageBytes> frames;
        std::vector<JoinedMessage> expected;
    };
    // Nine data bytes instead of seven bring the total to 22, so the join has to cut the last two
    // off to reach 20.
    const MessageBytes padded_third = {0x22, 0x37, 0x32, 0x35, 0x32, 0x33, 0x36, 0x37, 0x00, 0x00};
    // With SECOND missing, THIRD carries sequence 2 where 1 is due, so the message closes at 6
    // bytes. A SECOND arriving after that finds nothing open and is skipped. An announced 0x0A is
    // passed at 13 bytes and cut to 10, while 0x20 asks for 32 and the 20 that arrive stay
    // incomplete.
    const std::vector<Case> cases = {
        {"whole", {FIRST, SECOND, THIRD}, {{vin_bytes(20), true}}},
        {"padding after the announced length goes",
         {FIRST, SECOND, padded_third},
         {{vin_bytes(20), true}}},
        {"first frame dropped: nothing to join to", {SECOND, THIRD}, {}},
        {"second frame dropped", {FIRST, THIRD}, {{vin_bytes(6), false}}},
        {"last frame dropped", {FIRST, SECOND}, {{vin_bytes(13), false}}},
        {"out of sequence: what arrived in order", {FIRST, THIRD, SECOND}, {{vin_bytes(6), false}}},
        {"announced longer than sent",
         {with_length(FIRST, 0x20), SECOND, THIRD},
         {{vin_bytes(20), false}}},
        {"announced shorter: cut there, the rest joins nothing",
         {with_length(FIRST, 0x0A), SECOND, THIRD},
         {{vin_bytes(10), true}}},
        {"a single frame between ends the open message",
         {FIRST, SINGLE, SECOND},
         {{vin_bytes(6), false}, {SINGLE, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRun run;
        // The pointers refer to the frames inside cases, which outlives run.
        for (const auto& frame : c.frames) run.push_back(&frame);
        const auto joined = join_elm327_frames(run);
        // Must be an ASSERT, because the loop below indexes expected by the size of joined.
        ASSERT_EQ(joined.size(), c.expected.size());
        for (std::size_t i = 0; i < joined.size(); ++i) {
            EXPECT_EQ(joined[i].bytes, c.expected[i].bytes) << i;
            EXPECT_EQ(joined[i].complete, c.expected[i].complete) << i;
        }
    }
}


// Each ECU's messages, "bytes" or "bytes (short)" for one that lost frames.
using Messages = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> described(const std::vector<JoinedMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(text::hex_bytes_spaced(m.bytes) + (m.complete ? "" : " (short)"));
    return out;
}

Messages joined_per_ecu(const std::vector<std::string>& lines) {
    // The lines are joined by carriage returns and closed with an empty line and the prompt. The
    // response needs a name here, since the grouped frames point into it.
    const AdapterResponse response = frame_response("0902", text::join(lines, "\r") + "\r\r>");
    Messages out;
    // An ECU whose frames join to nothing still gets an entry with an empty list, which the "first
    // frame dropped" case expects.
    for (const auto& [address, frames] : can_frames_by_ecu(response))
        out[address] = described(join_elm327_frames(frames));
    return out;
}

// A VIN answer of 20 bytes as an ELM327 prints it with headers on, from
// `ecu` and announcing `length` bytes.
std::vector<std::string> vin_lines(const std::string& ecu, const std::string& length = "14") {
    return {ecu + " 10 " + length + " 49 02 01 31 47 31", ecu + " 21 4A 43 35 34 34 34 52",
            ecu + " 22 37 32 35 32 33 36 37"};
}

const std::string VIN_20 = "49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37";

// Selects lines by index, so one helper can drop, swap or repeat them: {0, 2, 1} swaps the last
// two. Each index must be below lines.size().
std::vector<std::string> pick(const std::vector<std::string>& lines, std::vector<std::size_t> order) {
    std::vector<std::string> out;
    for (std::size_t i : order) out.push_back(lines[i]);
    return out;
}

std::vector<std::string> interleaved(const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
    std::vector<std::string> out;
    // Runs to the longer list's size, so lists of three and two lines give a0 b0 a1 b1 a2.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size()) out.push_back(a[i]);
        if (i < b.size()) out.push_back(b[i]);
    }
    return out;
}

// A first frame and 17 consecutive frames: the sequence runs 1..F, then 0, 1.
std::pair<std::vector<std::string>, std::string> long_message() {
    // Announces 0x7D, or 125 bytes: 6 in this frame and 17 times 7 in the consecutive ones.
    std::vector<std::string> lines{"7E8 10 7D 62 F8 02 00 01 02"};
    std::vector<std::uint8_t> bytes{0x62, 0xF8, 0x02, 0x00, 0x01, 0x02};
    std::uint8_t next = 0x03;
    for (int frame = 1; frame <= 17; ++frame) {
        std::vector<std::uint8_t> data;
        for (int i = 0; i < 7; ++i) data.push_back(next++);
        bytes.insert(bytes.end(), data.begin(), data.end());
        // The mask gives control bytes 21 to 2F for frames 1 to 15, then 20 for frame 16 and 21
        // for frame 17.
        lines.push_back("7E8 " + text::hex_number(0x20 | (frame & 0x0F), 2) + " " +
                        text::hex_bytes_spaced(data));
    }
    bytes.resize(0x7D);
    return {lines, text::hex_bytes_spaced(bytes)};
}

TEST(JoinElm327Frames, EachEcusMessagesFromTheAdaptersLines) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Messages expected;
    };
    const auto vin = vin_lines("7E8");
    const auto [long_lines, long_bytes] = long_message();
    // In "a frame twice" the repeated 21 arrives when sequence 2 is due, so the message closes at
    // 13 bytes and the last frame joins nothing. The single-frame cases expect the length byte and
    // padding to be gone already, because the join passes such a payload on unchanged.
    const std::vector<Case> cases = {
        {"whole", vin, {{"7E8", {VIN_20}}}},
        {"first frame dropped", pick(vin, {1, 2}), {{"7E8", {}}}},
        {"second frame dropped", pick(vin, {0, 2}), {{"7E8", {"49 02 01 31 47 31 (short)"}}}},
        {"last frame dropped",
         pick(vin, {0, 1}),
         {{"7E8", {"49 02 01 31 47 31 4A 43 35 34 34 34 52 (short)"}}}},
        {"out of sequence", pick(vin, {0, 2, 1}), {{"7E8", {"49 02 01 31 47 31 (short)"}}}},
        {"a frame twice", pick(vin, {0, 1, 1, 2}),
         {{"7E8", {"49 02 01 31 47 31 4A 43 35 34 34 34 52 (short)"}}}},
        {"padding after the last announced byte",
         vin_lines("7E8", "12"),
         {{"7E8", {"49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33"}}}},
        {"first frame announces more than follows",
         vin_lines("7E8", "20"),
         {{"7E8", {VIN_20 + " (short)"}}}},
        {"first frame announces less: the frame after the end joins nothing",
         vin_lines("7E8", "0A"),
         {{"7E8", {"49 02 01 31 47 31 4A 43 35 34"}}}},
        {"single frame, its padding dropped",
         {"7E8 03 41 0D 32 AA AA AA AA"},
         {{"7E8", {"41 0D 32"}}}},
        {"single frame after a joined message",
         {vin[0], vin[1], vin[2], "7E8 03 41 0D 32 00 00 00 00"},
         {{"7E8", {VIN_20, "41 0D 32"}}}},
        {"29-bit identifiers", vin_lines("18DAF110"), {{"18DAF110", {VIN_20}}}},
        {"two ECUs interleaved",
         interleaved(vin, vin_lines("7E9")),
         {{"7E8", {VIN_20}}, {"7E9", {VIN_20}}}},
        {"two 29-bit ECUs interleaved, one losing a frame",
         interleaved(vin_lines("18DAF110"), pick(vin_lines("18DAF118"), {0, 2})),
         {{"18DAF110", {VIN_20}}, {"18DAF118", {"49 02 01 31 47 31 (short)"}}}},
        {"the sequence number wraps after F", long_lines, {{"7E8", {long_bytes}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joined_per_ecu(c.lines), c.expected);
    }
}

// The bridge's lines carry no control byte: the service names a first-frame
// line (here: seven bytes, a length above seven and then the VIN's 49 02),
// the rest is counted.
TEST(JoinBridgeLines, MessagesByTheLengthTheFirstLineAnnounces) {
    const auto first_frame_length = [](const MessageBytes& line) -> std::optional<std::size_t> {
        // The size test comes first, so the indexed reads stay in range. The third line also
        // starts with a byte above seven, 0x37, and is told apart only by the bytes after it.
        if (line.size() != BRIDGE_FIRST_FRAME_BYTES || line[0] <= BRIDGE_FIRST_FRAME_BYTES ||
            line[1] != 0x49 || line[2] != 0x02)
            return std::nullopt;
        return line[0];
    };
    const MessageBytes first = {0x14, 0x49, 0x02, 0x01, 0x31, 0x47, 0x31};
    const MessageBytes second = {0x4A, 0x43, 0x35, 0x34, 0x34, 0x34, 0x52};
    const MessageBytes third = {0x37, 0x32, 0x35, 0x32, 0x33, 0x36, 0x37};
    const MessageBytes single = {0x41, 0x0D, 0x32};
    const auto announcing = [&](std::uint8_t length) {
        MessageBytes line = first;
        line[0] = length;
        return line;
    };
    // These need names because the cases store pointers to them; a temporary would be gone before
    // the join reads it.
    const MessageBytes first_of_18 = announcing(0x12), first_of_32 = announcing(0x20),
                       first_of_10 = announcing(0x0A);
    struct Case {
        const char* name;
        std::vector<const MessageBytes*> lines;
        std::vector<std::string> expected;
    };
    // Announcing 10 closes the message at 13 bytes, cut to 10. The third line then becomes a
    // message of its own, unlike an ELM327 consecutive frame, which would be skipped, since
    // without a control byte it looks like any single line.
    const std::vector<Case> cases = {
        {"whole", {&first, &second, &third}, {VIN_20}},
        {"single line", {&single}, {"41 0D 32"}},
        {"single line, then a message", {&single, &first, &second, &third}, {"41 0D 32", VIN_20}},
        {"first line dropped: the rest are lines of their own",
         {&second, &third},
         {"4A 43 35 34 34 34 52", "37 32 35 32 33 36 37"}},
        {"last line dropped", {&first, &second}, {"49 02 01 31 47 31 4A 43 35 34 34 34 52 (short)"}},
        {"padding after the last announced byte",
         {&first_of_18, &second, &third},
         {"49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33"}},
        {"first line announces more than follows", {&first_of_32, &second, &third}, {VIN_20 + " (short)"}},
        {"first line announces less: what follows is a line of its own",
         {&first_of_10, &second, &third},
         {"49 02 01 31 47 31 4A 43 35 34", "37 32 35 32 33 36 37"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(join_bridge_lines(c.lines, first_frame_length)), c.expected);
    }
}

}  // namespace
}  // namespace vq
