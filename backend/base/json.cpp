#include "base/json.h"

#include "base/utf8.h"

namespace vq {

std::string to_compact_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* json_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* json_text_member(const Json& object, std::string_view key) {
    const Json* value = json_member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

namespace {

// The escape of one byte that JSON text may not hold as it is, written as
// the library writes it; nothing for bytes that stand for themselves.
std::string_view escape_of(unsigned char byte, char (&spelled)[7]) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            break;
    }
    if (byte >= 0x20) return {};
    constexpr char HEX[] = "0123456789abcdef";
    spelled[0] = '\\', spelled[1] = 'u', spelled[2] = '0', spelled[3] = '0';
    spelled[4] = HEX[byte >> 4], spelled[5] = HEX[byte & 0xF], spelled[6] = 0;
    return {spelled, 6};
}

}  // namespace

std::string to_json_string_text(std::string_view text) {
    std::string out;
    append_json_string_text(out, text);
    return out;
}

void append_json_string_text(std::string& out, std::string_view text) {
    // Bad UTF-8 is repaired the library's way; it is rare enough to leave to it.
    if (!utf8::is_valid(text)) {
        out += to_compact_text(Json(std::string(text)));
        return;
    }
    // Escapes are rare in the texts this is for (one per line of a CSV); a
    // text with more grows the buffer a few times more, nothing worse.
    out.reserve(out.size() + text.size() + text.size() / 16 + 2);
    out += '"';
    std::size_t plain_from = 0;
    char spelled[7];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text, plain_from, i - plain_from);
        out += escape_of(byte, spelled);
        plain_from = i + 1;
    }
    out.append(text, plain_from);
    out += '"';
}

}  // namespace vq
