/*
 * Checks how the text of an adapter answer becomes kept lines, payload bytes, per-ECU frames and a
 * transient-fault flag. Answers written as literals go through frame_response, and the result is
 * compared with expectations built by bytes_of and frame from spaced hex, while describe only
 * words the failure messages. Most tests loop over a table and name the running row with
 * SCOPED_TRACE, so a new line format usually needs just a new row. CAN lines come first, then the
 * compact and spaced forms, the other buses, the control-byte switch and the fault lines. The
 * tests share no state and can run in any order.
 */
#include "adapter/framing.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace vq {
namespace {

// Every token must be a whole two-digit hex byte, because the parsed optional is dereferenced
// without a check. This holds for the literals in the tables; do not pass adapter text through it.
std::vector<std::uint8_t> bytes_of(std::string_view spaced) {
    std::vector<std::uint8_t> out;
    for (auto token : text::split_whitespace(spaced)) out.push_back(*text::parse_hex_byte(token));
    return out;
}

// Pass std::nullopt for a line with headers off. The header text also decides kind(): two digits
// such as "10" mean a non-CAN source byte, any other width a CAN identifier.
EcuFrame frame(std::optional<std::string> header, std::string_view spaced_payload) {
    return EcuFrame{bytes_of(spaced_payload), std::move(header)};
}

std::string describe(const std::vector<EcuFrame>& frames) {
    std::string out;
    // An absent header prints as "-", so a headerless frame reads "[-: 41 0C] " and cannot be
    // confused with one that has a header.
    for (const auto& f : frames)
        out += "[" + f.header.value_or("-") + ": " + text::hex_bytes_spaced(f.payload) + "] ";
    return out;
}

// The string views point at string literals, which outlive the table. A row holding a view of a
// temporary string would dangle by the time the loop reads it.
struct FramingCase {
    std::string_view name;
    std::string_view command;
    std::string_view answer;
    // The expected raw text is derived from these lines, so it has no field of its own.
    std::vector<std::string> lines;
    // The payloads of all frames run together in line order, compared as text. It must therefore
    // match the formatter's output exactly: upper case, one blank between bytes.
    std::string_view bytes;  // spaced hex
    std::vector<EcuFrame> frames;
};

TEST(Framing, AnswerTextToLinesBytesAndFrames) {
    // The marker rows take different ways out. Identifier 20 DA F1 10 is refused because its top
    // byte exceeds 1F, so all eight bytes become a headerless payload. In "0 0 7 E8 10 14 ..." the
    // identifier reads as 7E8, but 10 is below 40 and no response code; the fallback then wants
    // two-digit tokens and fails on "0". "7E8 06 41 0C" has too few tokens for an identifier, and
    // its 06 stays because only two bytes follow it.
    const std::vector<FramingCase> cases = {
        {"empty answer", "0100", "", {}, "", {}},
        {"compact 11-bit single frame",
         "0100",
         "7E8064100BE3FA813\r\r",
         {"7E8064100BE3FA813"},
         "41 00 BE 3F A8 13",
         {frame("7E8", "41 00 BE 3F A8 13")}},
        {"spaced 11-bit single frame",
         "0100",
         "7E8 06 41 00 BE 3F A8 13",
         {"7E8 06 41 00 BE 3F A8 13"},
         "41 00 BE 3F A8 13",
         {frame("7E8", "41 00 BE 3F A8 13")}},
        {"headers off",
         "0100",
         "41 00 BE 3F A8 13",
         {"41 00 BE 3F A8 13"},
         "41 00 BE 3F A8 13",
         {frame(std::nullopt, "41 00 BE 3F A8 13")}},
        {"first frame keeps its control byte",
         "0902",
         "7E8 10 14 49 02 01 31 47 31",
         {"7E8 10 14 49 02 01 31 47 31"},
         "10 14 49 02 01 31 47 31",
         {frame("7E8", "10 14 49 02 01 31 47 31")}},
        {"the padding after a single frame's data goes",
         "0106",
         "7E8 03 41 06 82 00 00 00 00",
         {"7E8 03 41 06 82 00 00 00 00"},
         "41 06 82",
         {frame("7E8", "41 06 82")}},
        {"negative response",
         "0112",
         "7E8037F0112",
         {"7E8037F0112"},
         "7F 01 12",
         {frame("7E8", "7F 01 12")}},
        {"spaced 29-bit header",
         "0100",
         "18DAF110 06 41 00 98 18 80 13",
         {"18DAF110 06 41 00 98 18 80 13"},
         "41 00 98 18 80 13",
         {frame("18DAF110", "41 00 98 18 80 13")}},
        {"compact 29-bit, not header 18DA",
         "0100",
         "18DAF11006410098180013",
         {"18DAF11006410098180013"},
         "41 00 98 18 00 13",
         {frame("18DAF110", "41 00 98 18 00 13")}},
        {"bridge line",
         "0100",
         "7E9 41 00 98 18 80 13",
         {"7E9 41 00 98 18 80 13"},
         "41 00 98 18 80 13",
         {frame("7E9", "41 00 98 18 80 13")}},
        {"two ECUs keep arrival order and raw joins with blanks",
         "0100",
         "7E906410098188013\r7E8064100BE3FA813\r\r",
         {"7E906410098188013", "7E8064100BE3FA813"},
         "41 00 98 18 80 13 41 00 BE 3F A8 13",
         {frame("7E9", "41 00 98 18 80 13"), frame("7E8", "41 00 BE 3F A8 13")}},
        {"one-digit byte token leaves the line unframed",
         "0100",
         "7E8 06 41 00 4",
         {"7E8 06 41 00 4"},
         "",
         {}},
        {"NO DATA gives no byte", "010C", "NO DATA\r\r", {"NO DATA"}, "", {}},
        {"question mark", "AT S0", "?\r\r", {"?"}, "", {}},
        {"echo in another case, prompt line and SEARCHING dropped",
         "at dp",
         "AT DP\rsearching...\r>\rAUTO, ISO 15765-4 (CAN 11/500)\n\n",
         {"AUTO, ISO 15765-4 (CAN 11/500)"},
         "",
         {}},
        {"voltage", "AT RV", "12.6V", {"12.6V"}, "", {}},
        {"marker line with identifier bytes",
         "0100",
         "ISO15765 00 00 07 E8 06 41 00 BE 3F A8 13",
         {"ISO15765 00 00 07 E8 06 41 00 BE 3F A8 13"},
         "41 00 BE 3F A8 13",
         {frame("7E8", "41 00 BE 3F A8 13")}},
        {"marker line with 29-bit identifier",
         "010C",
         "foo iso15765 18 DA F1 10 03 41 0C 1A",
         {"foo iso15765 18 DA F1 10 03 41 0C 1A"},
         "41 0C 1A",
         {frame("18DAF110", "41 0C 1A")}},
        {"marker line with refused identifier falls back to byte tokens",
         "010C",
         "ISO15765 20 DA F1 10 03 41 0C 1A",
         {"ISO15765 20 DA F1 10 03 41 0C 1A"},
         "20 DA F1 10 03 41 0C 1A",
         {frame(std::nullopt, "20 DA F1 10 03 41 0C 1A")}},
        {"marker line with a multi-frame control byte falls back to byte tokens",
         "0902",
         "ISO15765 0 0 7 E8 10 14 49 02 01 31 47 31",
         {"ISO15765 0 0 7 E8 10 14 49 02 01 31 47 31"},
         "",
         {}},
        {"marker line with an unreadable data token",
         "0100",
         "ISO15765 00 00 07 E8 06 41 ZZ",
         {"ISO15765 00 00 07 E8 06 41 ZZ"},
         "",
         {}},
        {"short marker line is a token line",
         "010C",
         "ISO15765 7E8 06 41 0C",
         {"ISO15765 7E8 06 41 0C"},
         "06 41 0C",
         {frame("7E8", "06 41 0C")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterResponse r = frame_response(c.command, c.answer);
        EXPECT_EQ(r.lines, c.lines);
        // Raw text is made of kept lines only, so echo, prompt and SEARCHING must leave no stray
        // blank in it.
        EXPECT_EQ(r.raw, text::join(c.lines, " "));
        EXPECT_EQ(text::hex_bytes_spaced(r.bytes), c.bytes);
        EXPECT_EQ(r.frames, c.frames) << describe(r.frames);
    }
}

// Spaces off is the adapter's set-up, so every line a real adapter prints
// must frame the same with and without blanks.
TEST(Framing, CompactLinesFrameLikeTheirSpacedTwins) {
    // Each line is paired with the header it must yield. The last row is the closest call: its 16
    // digits are even, so a 29-bit header is tried, 064100BE followed by 3FA81300. The leading 0
    // fits an identifier, but 3F would be flow control with status F, above the limit of 2, so the
    // line is cut into plain bytes and 06 is then removed as a length.
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> spaced_lines = {
        {"7E8 06 41 00 BE 3F A8 13", "7E8"},
        {"7E8 06 41 00 BE 3F A8 13 00", "7E8"},
        {"7E9 04 41 0C 1A F8", "7E9"},
        {"7E8 03 7F 01 12", "7E8"},
        {"7E8 02 44 00 00 00 00 00", "7E8"},
        {"7E8 10 14 49 02 01 4C 46 56", "7E8"},
        {"7E8 21 33 42 32 38 52 38 41", "7E8"},
        {"7E8 22 33 30 32 35 33 31 30", "7E8"},
        {"7E8 23 31", "7E8"},  // a last frame sent without padding
        {"7E0 30 00 00 00 00 00 00 00", "7E0"},
        {"7E8 06 43 02 01 33 02 20 00", "7E8"},
        {"18DAF110 06 41 00 BE 3F A8 13", "18DAF110"},
        {"18DAF110 06 41 00 98 18 00 13", "18DAF110"},
        {"18DAF110 10 14 49 02 01 31 47 31", "18DAF110"},
        {"18DAF110 21 33 42 32 38 52 38 41", "18DAF110"},
        {"18DAF11A 03 7F 09 11", "18DAF11A"},
        {"18DAF110 02 41 0C", "18DAF110"},
        {"41 00 BE 3F A8 13", std::nullopt},
        {"41 0C 1A F8", std::nullopt},
        {"43 01 01 33", std::nullopt},
        {"7F 01 12", std::nullopt},
        {"49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37", std::nullopt},
        {"06 41 00 BE 3F A8 13 00", std::nullopt},
    };
    for (const auto& [spaced, header] : spaced_lines) {
        SCOPED_TRACE(spaced);
        std::string compact;
        for (char c : spaced)
            if (c != ' ') compact.push_back(c);
        AdapterResponse with_blanks = frame_response("0100", spaced);
        AdapterResponse without = frame_response("0100", compact);
        // This has to stop the test on failure, since frames[0] is read below.
        ASSERT_EQ(without.frames.size(), 1u);
        EXPECT_EQ(without.frames, with_blanks.frames) << describe(without.frames);
        EXPECT_EQ(without.bytes, with_blanks.bytes);
        // Equal twins could still both be wrong, so the header is also checked against the table.
        EXPECT_EQ(without.frames[0].header, header);
    }
}

TEST(Framing, CompactLinesThatAreNotFramesGiveNoByte) {
    // An odd digit count leaves no fallback: if the 11-bit shape fails, the line cannot be cut
    // into whole bytes. 7E80F41 has two bytes after the header, and 0F would announce 15.
    for (std::string_view line : {
             "014",  // byte count in front of a headerless multi-frame answer
             "0:490201314434", "1:47503030523535", "7E8", "ELM327", "STOPPED",
             "7E80F41",            // control byte F is no ISO 15765-2 frame
             "7E8094100BE3FA813",  // announces 9 bytes
         }) {
        SCOPED_TRACE(line);
        AdapterResponse r = frame_response("0100", line);
        EXPECT_TRUE(r.frames.empty()) << describe(r.frames);
        EXPECT_TRUE(r.bytes.empty()) << text::hex_bytes_spaced(r.bytes);
    }
}

// ISO 9141-2, ISO 14230-4 and J1850 lines with headers on, as adapters print
// them: header bytes, data, check byte. Each is also tried without blanks.
TEST(Framing, NonCanLinesNameTheSourceAndLoseTheirCheckByte) {
    struct NonCanCase {
        std::string_view name;
        std::string_view line;
        std::optional<EcuFrame> frame;  // nothing: not an answer
    };
    // The sum rows can be checked by hand: 48+6B+10+41+0C+1A+F8 is 222 hex, whose low byte 22
    // closes the line. The same data ending in B2 passes by the CRC instead, and 23 matches
    // neither. "48 6B 10 44 07" is the shortest line accepted: three header bytes, one data byte,
    // one check byte.
    const std::vector<NonCanCase> cases = {
        {"ISO 9141-2, sum", "48 6B 10 41 0C 1A F8 22", frame("10", "41 0C 1A F8")},
        {"ISO 9141-2 supported PIDs", "48 6B 10 41 00 BE 1F B0 13 A4",
         frame("10", "41 00 BE 1F B0 13")},
        {"ISO 14230-4, format byte 80 + length, to the tester", "84 F1 11 41 0C 1A F8 E5",
         frame("11", "41 0C 1A F8")},
        {"J1850 VPW, CRC", "48 6B 10 41 0C 1A F8 B2", frame("10", "41 0C 1A F8")},
        {"J1850 PWM, CRC (captured)", "41 6B 10 41 00 BF DF B9 91 78",
         frame("10", "41 00 BF DF B9 91")},
        {"J1850 PWM, a second ECU", "41 6B 18 41 0D 00 1A", frame("18", "41 0D 00")},
        {"negative response", "48 6B 10 7F 01 12 55", frame("10", "7F 01 12")},
        {"clear acknowledged", "48 6B 10 44 07", frame("10", "44")},
        {"trouble codes", "48 6B 10 43 01 71 03 00 01 33 AF", frame("10", "43 01 71 03 00 01 33")},
        {"bad check byte", "48 6B 10 41 0C 1A F8 23", std::nullopt},
        {"bad check byte, J1850 PWM", "41 6B 10 41 00 BF DF B9 91 79", std::nullopt},
        {"headers off", "41 00 BE 1F B0 13", frame(std::nullopt, "41 00 BE 1F B0 13")},
    };
    for (const auto& c : cases) {
        for (bool spaces : {true, false}) {
            std::string line(c.line);
            // Without blanks these lines have an even digit count, yet none passes as a 29-bit CAN
            // line, because the first digit, 4 or 8, is above 1.
            if (!spaces) std::erase(line, ' ');
            SCOPED_TRACE(std::string(c.name) + ": " + line);
            // The bus notice is kept as a line but gives no frame: "BUS" has the width of a header
            // but is not hexadecimal, and it does not parse as a byte either.
            AdapterResponse r = frame_response("0100", "BUS INIT: ...OK\r" + line + "\r\r");
            EXPECT_EQ(r.lines, (std::vector<std::string>{"BUS INIT: ...OK", line}));
            if (!c.frame) {
                EXPECT_TRUE(r.frames.empty()) << describe(r.frames);
                EXPECT_TRUE(r.bytes.empty()) << text::hex_bytes_spaced(r.bytes);
                continue;
            }
            ASSERT_EQ(r.frames, std::vector<EcuFrame>{*c.frame}) << describe(r.frames);
            EXPECT_EQ(r.bytes, c.frame->payload);
            EXPECT_EQ(r.frames[0].kind(),
                      c.frame->header ? FrameKind::non_can : FrameKind::headerless);
        }
    }
}

TEST(Framing, MultiLineNonCanAnswerGivesAFramePerLine) {
    const AdapterResponse r =
        frame_response("0902",
                       "48 6B 10 49 02 01 00 00 00 4A 59\r48 6B 10 49 02 02 56 58 4B 4C 55\r"
                       "486B10490203313141 36EA\r486B1049020434413034EB\r"
                       "48 6B 10 49 02 05 30 30 34 31 D8\r\r");
    // The third line is neither spaced nor compact: not an answer.
    ASSERT_EQ(r.frames.size(), 4u) << describe(r.frames);
    // The third payload byte counts the lines of this answer. It jumps from 02 to 04 here, which
    // shows that a rejected line leaves a gap and does not disturb its neighbours.
    EXPECT_EQ(r.frames[0], frame("10", "49 02 01 00 00 00 4A"));
    EXPECT_EQ(r.frames[1], frame("10", "49 02 02 56 58 4B 4C"));
    EXPECT_EQ(r.frames[2], frame("10", "49 02 04 34 41 30 34"));
    EXPECT_EQ(r.frames[3], frame("10", "49 02 05 30 30 34 31"));
}

TEST(Framing, LinesWithoutControlBytesKeepEveryDataByte) {
    const std::string_view line = "7E8 04 56 00 00 00 00 00";  // P0456 opening a frame
    // With control bytes already removed, 04 is data and all seven bytes stay.
    EXPECT_EQ(frame_response("07", line, ControlBytes::removed).frames,
              std::vector<EcuFrame>{frame("7E8", "04 56 00 00 00 00 00")});
    // By default the same 04 is taken as a length: six bytes follow it and 56 is at least 40, so
    // it is dropped and the payload cut to four bytes.
    EXPECT_EQ(frame_response("07", line).frames,
              std::vector<EcuFrame>{frame("7E8", "56 00 00 00")});
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// Every fault word an ELM327 prints, alone and beside a good frame: the good
// frame stays, the fault marks the answer, a line marked corrupt is no frame.
TEST(Framing, FaultLinesMarkTheAnswerAndCorruptLinesAreNeverFrames) {
    struct Case {
        std::string_view answer;
        std::vector<std::string> framed;  // the headers of the frames kept
        bool transient;
    };
    // A bare fault word must be the whole line, whereas a corrupt mark counts anywhere in it, in
    // either case and with or without a blank before it. A fault affects only its own line, so the
    // good 7E9 or 7E8 frame beside it survives while the whole answer is flagged.
    const Case cases[] = {
        {"CAN ERROR", {}, true},
        {"BUS ERROR", {}, true},
        {"BUS BUSY", {}, true},
        {"BUFFER FULL", {}, true},
        {"DATA ERROR", {}, true},
        {"FB ERROR", {}, true},
        {"STOPPED", {}, true},
        {"7E8 06 41 01 83 07 E5 00 <DATA ERROR", {}, true},
        {"7E8 06 41 01 83 07 E5 00<RX ERROR", {}, true},
        {"7E806410183 07E500 <rx error", {}, true},
        {"7E9 06 41 01 00 07 E5 00\r7E8 06 41 01 83 07 E5 00 <RX ERROR", {"7E9"}, true},
        {"7E8 06 41 01 83 07 E5 00\rCAN ERROR", {"7E8"}, true},
        {"NO DATA", {}, false},
        {"SEARCHING...\rUNABLE TO CONNECT", {}, false},
        {"7E8 06 41 01 83 07 E5 00", {"7E8"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const AdapterResponse response = frame_response("0101", c.answer);
        std::vector<std::string> framed;
        for (const auto& f : response.frames) framed.push_back(f.header.value_or("-"));
        // Comparing the whole list checks the number and order of frames as well as their headers.
        EXPECT_EQ(framed, c.framed);
        EXPECT_EQ(response.transient_fault, c.transient);
    }
}

}  // namespace
}  // namespace vq
