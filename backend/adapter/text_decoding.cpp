/*
 * Turns raw adapter bytes into valid UTF-8 in one pass and without failing. ASCII is copied
 * directly; for other bytes classify gives the length and the range of the second byte, and the
 * decoder either copies the whole character or puts one replacement in its place.
 */
#include "adapter/text_decoding.h"

#include <cstdint>

namespace vq {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

struct LeadByte {
    int continuations = -1;  // -1: never starts a character
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
};

// The second byte's range excludes overlong forms, surrogates and code
// points above U+10FFFF.
LeadByte classify(std::uint8_t c) {
    // C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) return {1};
    if (c == 0xE0) return {2, 0xA0, 0xBF};
    if (c == 0xED) return {2, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {2};
    if (c == 0xF0) return {3, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {3};
    if (c == 0xF4) return {3, 0x80, 0x8F};
    return {};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = std::uint8_t(bytes[i]);
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        LeadByte lead = classify(c);
        std::size_t end = i + 1;
        bool complete = lead.continuations > 0;
        for (int k = 0; complete && k < lead.continuations; ++k, ++end) {
            std::uint8_t low = k == 0 ? lead.second_low : 0x80;
            std::uint8_t high = k == 0 ? lead.second_high : 0xBF;
            complete = end < bytes.size() && std::uint8_t(bytes[end]) >= low &&
                       std::uint8_t(bytes[end]) <= high;
            if (!complete) break;
        }
        if (complete)
            out.append(bytes.substr(i, end - i));
        else
            out.append(REPLACEMENT_CHARACTER);
        // `end` stays on the byte that broke the sequence, so that byte is examined afresh: E2 82
        // 41 gives one replacement and then "A". It is at least i + 1, so the loop always
        // advances.
        i = end;
    }
    return out;
}

}  // namespace vq
