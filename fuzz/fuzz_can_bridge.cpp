// The CAN bridge's received text into the frames of its answer, checked
// against a reference written from the bridge protocol alone.
// Input: whatever the bridge sent ("RX 7E8 06 41 00 BE 3F A8 13\n", "OK\n").
#include <algorithm>
#include <string>
#include <vector>

#include "adapter/can_bridge.h"
#include "base/text.h"
#include "base/utf8.h"
#include "fuzz_check.h"

namespace vq::fuzz {
namespace {

bool is_can_id(std::string_view id) {
    if ((id.size() != 3 && id.size() != 8) || !text::is_all_hex(id)) return false;
    const unsigned long value = std::stoul(std::string(id), nullptr, 16);
    return (id.size() == 3 && value <= 0x7FF) || (id.size() == 8 && value <= 0x1FFFFFFF);
}

// The rebuild as the bridge protocol describes it, written independently of
// the backend's code: per line, "RX", the id, data tokens joined and cut
// into pairs; the first pair is the control byte P, and pairs 2 to
// min(pairs, P + 1) follow the upper-cased id. Only whole hex pairs count
// (a lone last digit is no byte, an unreadable pair ends the frame), and only
// 11-bit (3 digits) and 29-bit (8 digits) identifiers are frames.
std::vector<std::string> reference_rebuild(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : text::split(text, '\n')) {
        const auto tokens = text::split_whitespace(line);
        if (tokens.size() < 3 || text::to_upper(tokens[0]) != "RX" || !is_can_id(tokens[1]))
            continue;
        std::string data;
        for (std::size_t i = 2; i < tokens.size(); ++i) data += text::to_upper(tokens[i]);
        std::vector<std::string> pairs;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            if (!text::parse_hex_byte(data.substr(i, 2))) break;
            pairs.push_back(data.substr(i, 2));
        }
        if (pairs.empty()) continue;
        const unsigned control = unsigned(std::stoul(pairs[0], nullptr, 16));
        const std::size_t kept = std::min<std::size_t>(pairs.size(), control + 1);
        if (kept < 2) continue;
        std::string rebuilt = text::to_upper(tokens[1]);
        for (std::size_t i = 1; i < kept; ++i) rebuilt += " " + pairs[i];
        out.push_back(std::move(rebuilt));
    }
    return out;
}

// Each frame shows as its line, and its payload is exactly the bytes of
// that line after the id.
void check_frames(const AdapterResponse& response) {
    check(response.frames.size() == response.lines.size(), "one line per frame");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < response.frames.size(); ++i) {
        const auto& frame = response.frames[i];
        check(frame.header.has_value(), "a bridge frame names its ECU", response.lines[i]);
        check(!frame.payload.empty(), "a bridge frame carries data", response.lines[i]);
        check(*frame.header + " " + text::hex_bytes_spaced(frame.payload) == response.lines[i],
              "the line shows the frame", response.lines[i]);
        bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
    }
    check(bytes == response.bytes, "the answer's bytes are its frames' payloads");
}

}  // namespace
}  // namespace vq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vq::fuzz;
    const std::string decoded = vq::utf8::repair(as_text(data, size));
    check(vq::utf8::is_valid(decoded), "lossy decoding gives UTF-8");
    const vq::AdapterResponse response = vq::bridge_response(decoded);
    check(response.lines == reference_rebuild(decoded),
          "frames are read as the bridge protocol says", decoded);
    check_frames(response);
    return 0;
}
