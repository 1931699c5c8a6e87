/*
 * Frames an adapter answer and aborts through check() on the first rule the result breaks. Single
 * lines and frames are tested first, then totals over the whole response, then the answer is
 * framed a second time to catch results that vary. Last, kept lines of unbroken hexadecimal are
 * spaced out and framed again, which must give the same frames. The response is returned so that
 * callers can test it further.
 */
#include "framing_invariants.h"

#include <algorithm>

#include "base/text.h"
#include "fuzz_check.h"

namespace vq::fuzz {
namespace {

bool is_upper_hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::size_t hex_digit_count(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), text::is_hex_digit));
}

void check_line(std::string_view line, std::string_view command) {
    check(!line.empty(), "kept lines are not empty");
    check(text::trim(line) == line, "kept lines are trimmed", line);
    check(line.find_first_of("\r\n") == std::string_view::npos, "kept lines hold no line break",
          line);
    check(line != ">", "the prompt is not kept");
    check(!text::iequals(line, command), "the echo is not kept", line);
    check(!text::istarts_with(line, "SEARCHING"), "SEARCHING notices are not kept", line);
}

void check_frame(const EcuFrame& frame) {
    check(!frame.payload.empty(), "a frame carries at least one byte");
    // A frame without a header is allowed; only its payload is tested then.
    if (!frame.header) return;
    const auto& header = *frame.header;
    check(header.size() == 2 || header.size() == 3 || header.size() == 4 || header.size() == 8,
          "a header has 2 (a source byte), 3, 4 or 8 digits", header);
    check(is_upper_hex(header), "a header is upper-case hexadecimal", header);
}

// A compact line (spaces off) frames exactly as the same line printed with
// spaces: the header the compact reading found, then the bytes in pairs.
void check_spaced_twin(std::string_view command, std::string_view line, ControlBytes control) {
    if (line.size() < 2 || !text::is_all_hex(line)) return;
    const AdapterResponse compact = frame_response(command, line, control);
    if (compact.frames.size() != 1) return;
    const std::size_t width = compact.frames[0].header ? compact.frames[0].header->size() : 0;
    // With a three-digit header "7E8064100" becomes "7E8 06 41 00"; without a header the width is
    // 0 and pairing starts at the first digit. An odd last digit stands alone, as substr stops at
    // the end of the line.
    std::string twin(line.substr(0, width));
    for (std::size_t i = width; i < line.size(); i += 2) {
        if (!twin.empty()) twin.push_back(' ');
        twin.append(line.substr(i, 2));
    }
    if (text::iequals(twin, command)) return;  // the spaced twin would read as the echo
    // Calls frame_response and not frame_and_check, so a twin doesn't start a round of checks of
    // its own.
    const AdapterResponse spaced = frame_response(command, twin, control);
    check(spaced.frames == compact.frames && spaced.bytes == compact.bytes,
          "a compact line frames as its spaced twin", line);
}

}  // namespace

AdapterResponse frame_and_check(std::string_view command, std::string_view answer,
                                ControlBytes control) {
    AdapterResponse response = frame_response(command, answer, control);

    check(response.raw == text::join(response.lines, " "),
          "raw is the kept lines joined by a blank");
    // A line may be kept without giving a frame, so the two counts needn't be equal.
    check(response.frames.size() <= response.lines.size(), "at most one frame per kept line");
    std::size_t payload_bytes = 0;
    for (const auto& line : response.lines) check_line(line, command);
    for (const auto& frame : response.frames) {
        check_frame(frame);
        payload_bytes += frame.payload.size();
    }
    check(payload_bytes == response.bytes.size(),
          "the bytes are the frames' payloads and nothing else");
    check(response.bytes.size() <= hex_digit_count(answer),
          "every byte comes from hexadecimal digits of the answer");
    // Compares the whole response, so state carried from one call to the next would show here;
    // such state would also keep a saved input from reproducing its failure.
    check(frame_response(command, answer, control) == response, "framing is deterministic");
    for (const auto& line : response.lines) check_spaced_twin(command, line, control);
    return response;
}

}  // namespace vq::fuzz
