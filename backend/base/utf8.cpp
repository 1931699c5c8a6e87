/*
 * Decodes UTF-8 with a single state machine, decode_each, which reports each code point or
 * replacement to a callback. Decoding collects the code points, repairing encodes them again
 * through append, and validation keeps just the flag that tells real characters from replacements.
 * All three therefore agree on what counts as invalid.
 */
#include "base/utf8.h"

#include <algorithm>

namespace vq::utf8 {

namespace {

// The decoder of the Encoding standard. `emit(code_point, valid)` is called
// once per code point or per replaced invalid sequence, in order.
template <class Emit>
void decode_each(std::string_view bytes, Emit emit) {
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it, and it returns
    // to 80..BF after one continuation byte.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                emit(char32_t(byte), true);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                // C0 and C1 are not accepted as lead bytes, since they could only encode ASCII in
                // two bytes.
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // Rules out overlong forms: E0 A0 80 is U+0800, the first code point that needs
                // three bytes.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;  // no surrogates
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
                needed = 3;
                code_point = byte & 0x07;
            } else {
                emit(REPLACEMENT_CHARACTER, false);
            }
            continue;
        }
        // In E2 82 78, the "x" falls outside 80..BF, so E2 82 becomes one replacement and "x" is
        // then read afresh as ASCII.
        if (byte < lower || byte > upper) {
            // The byte is not consumed: it may start the next sequence.
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            emit(REPLACEMENT_CHARACTER, false);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            emit(code_point, true);
            needed = seen = 0;
        }
    }
    // The input ended inside a sequence, and the unfinished part counts as one replacement.
    if (needed != 0) emit(REPLACEMENT_CHARACTER, false);
}

}  // namespace

std::u32string decode(std::string_view bytes) {
    std::u32string out;
    // Enough for any input, because each emitted code point accounts for at least one byte.
    out.reserve(bytes.size());
    decode_each(bytes, [&](char32_t c, bool) { out.push_back(c); });
    return out;
}

// Does not check its argument: a surrogate would be encoded as three bytes that decode_each
// rejects.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string repair(std::string_view bytes) {
    if (is_valid(bytes)) return std::string(bytes);
    std::string out;
    // A replacement takes three bytes and may stand for a single one, so the result can outgrow
    // the input. The extra room is just a hint.
    out.reserve(bytes.size() + 8);
    decode_each(bytes, [&](char32_t c, bool) { append(out, c); });
    return out;
}

bool is_valid(std::string_view bytes) {
    // ASCII is valid as it stands; decoding starts at the first byte beyond it.
    const auto ascii = std::ranges::find_if(bytes, [](char c) { return (c & 0x80) != 0; });
    bytes.remove_prefix(std::size_t(ascii - bytes.begin()));
    bool valid = true;
    decode_each(bytes, [&](char32_t, bool ok) { valid = valid && ok; });
    return valid;
}

}  // namespace vq::utf8
