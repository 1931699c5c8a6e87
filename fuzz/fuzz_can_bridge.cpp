// The CAN bridge's received text into rebuilt "<id> <byte> ..." lines, and
// those lines through the framing, exactly as the bridge exchange does it.
// Input: whatever the bridge sent ("RX 7E8 06 41 00 BE 3F A8 13\n", "OK\n").
#include <algorithm>
#include <string>
#include <vector>

#include "adapter/can_bridge.h"
#include "base/text.h"
#include "base/utf8.h"
#include "framing_invariants.h"
#include "fuzz_check.h"

namespace vq::fuzz {
namespace {

constexpr std::string_view COMMAND = "0100";

bool is_header_shaped(std::string_view id) {
    return (id.size() == 3 || id.size() == 4 || id.size() == 8) && text::is_all_hex(id);
}

// The rebuild as the bridge protocol describes it, written independently of
// the backend's code: per line, "RX", the id, data tokens joined and cut
// into pairs; the first pair is the control byte P, and pairs 2 to
// min(pairs, P + 1) follow the upper-cased id.
std::vector<std::string> reference_rebuild(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : text::split(text, '\n')) {
        const auto tokens = text::split_whitespace(line);
        if (tokens.size() < 3 || text::to_upper(tokens[0]) != "RX") continue;
        std::string data;
        for (std::size_t i = 2; i < tokens.size(); ++i) data += text::to_upper(tokens[i]);
        std::vector<std::string> pairs;
        for (std::size_t i = 0; i < data.size(); i += 2) pairs.push_back(data.substr(i, 2));
        if (!text::is_all_hex(pairs[0])) continue;
        const unsigned control = unsigned(std::stoul(pairs[0], nullptr, 16));
        const std::size_t kept = std::min<std::size_t>(pairs.size(), control + 1);
        if (kept < 2) continue;
        std::string rebuilt = text::to_upper(tokens[1]);
        for (std::size_t i = 1; i < kept; ++i) rebuilt += " " + pairs[i];
        out.push_back(std::move(rebuilt));
    }
    return out;
}

// One rebuilt line: the frame's id, then at least one data byte.
void check_rebuilt_line(const std::string& line) {
    check(line.find_first_of("\r\n") == std::string::npos, "a rebuilt line holds no line break",
          line);
    const auto tokens = text::split_whitespace(line);
    check(tokens.size() >= 2, "a rebuilt line has an id and data", line);
    check(text::to_upper(line) == line, "a rebuilt line is upper case", line);
    bool whole_bytes = true;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        check(tokens[i].size() <= 2, "a rebuilt data token is at most one byte", line);
        whole_bytes = whole_bytes && text::parse_hex_byte(tokens[i]).has_value();
    }
    // A frame with a readable id and readable bytes reaches the services
    // with exactly those bytes: the control byte is gone already, so none
    // may be taken off again.
    if (!is_header_shaped(tokens[0]) || !whole_bytes) return;
    const AdapterResponse framed = frame_and_check(COMMAND, line, ControlBytes::removed);
    check(framed.frames.size() == 1, "a readable rebuilt line is one frame", line);
    check(framed.frames[0].header == std::string(tokens[0]), "the frame keeps the bridge's id",
          line);
    check(framed.frames[0].payload.size() == tokens.size() - 1,
          "the frame keeps every rebuilt byte", line);
}

}  // namespace
}  // namespace vq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vq::fuzz;
    const std::string decoded = vq::utf8::repair(as_text(data, size));
    check(vq::utf8::is_valid(decoded), "lossy decoding gives UTF-8");
    const std::vector<std::string> lines = vq::rebuild_bridge_lines(decoded);
    check(lines == reference_rebuild(decoded), "lines are rebuilt as the bridge protocol says",
          decoded);
    for (const auto& line : lines) check_rebuilt_line(line);
    frame_and_check(COMMAND, vq::text::join(lines, "\n"), vq::ControlBytes::removed);
    return 0;
}
