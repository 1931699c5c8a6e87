#include "recordings/portable_name.h"

#include <array>

#include "base/text.h"

namespace vq {
namespace {

// Windows opens a device for these, whatever extension follows.
constexpr std::array<std::string_view, 6> RESERVED = {"CON",    "PRN",    "AUX",
                                                      "NUL",    "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> NUMBERED = {"COM", "LPT"};
// The digits 0 to 9 and the superscripts Windows also takes for them.
constexpr std::array<std::string_view, 13> PORT_NUMBERS = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

// UTF-8 of the bidirectional formatting characters: LRM, RLM, ALM, the
// embeddings and overrides (U+202A-202E) and the isolates (U+2066-2069).
constexpr std::array<std::string_view, 12> BIDI_CONTROLS = {
    "\xE2\x80\x8E", "\xE2\x80\x8F", "\xD8\x9C",     "\xE2\x80\xAA",
    "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
    "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};

bool is_reserved_device(std::string_view name) {
    // "CON.csv", "con .txt.csv": the part before the first dot, blanks dropped.
    std::string_view stem = name.substr(0, name.find('.'));
    while (stem.ends_with(' ')) stem.remove_suffix(1);
    for (std::string_view reserved : RESERVED)
        if (text::iequals(stem, reserved)) return true;
    for (std::string_view prefix : NUMBERED) {
        if (stem.size() <= prefix.size() || !text::iequals(stem.substr(0, 3), prefix)) continue;
        for (std::string_view number : PORT_NUMBERS)
            if (stem.substr(3) == number) return true;
    }
    return false;
}

bool has_forbidden_character(std::string_view name) {
    for (const unsigned char byte : name)
        if (byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*").find(char(byte)) !=
                                               std::string_view::npos)
            return true;
    for (std::string_view control : BIDI_CONTROLS)
        if (name.find(control) != std::string_view::npos) return true;
    return false;
}

}  // namespace

bool is_portable_file_name(std::string_view name) {
    if (name.empty() || name.ends_with('.') || name.ends_with(' ')) return false;
    return !has_forbidden_character(name) && !is_reserved_device(name);
}

}  // namespace vq
