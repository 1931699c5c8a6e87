/*
 * Runs repair, is_valid and decode over well-formed and broken UTF-8, with one table serving the
 * first two.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

constexpr std::string_view FFFD = "\xEF\xBF\xBD";

// In E0 80 41 the second byte lies below the A0 that E0 requires, so E0 and 80 are replaced
// separately and "A" survives.
TEST(Utf8, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
    struct Case {
        std::string bytes;
        std::string repaired;
    } cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x9A\x97", "caf\xC3\xA9 \xF0\x9F\x9A\x97"},
        {"a\xF0\x9F\x9A", "a" + std::string(FFFD)},           // truncated at the end
        {"\xE2\x82x", std::string(FFFD) + "x"},               // truncated before ASCII
        {"\xC0\xAF", std::string(FFFD) + std::string(FFFD)},  // overlong lead byte
        {"\xE0\x80\x41", std::string(FFFD) + std::string(FFFD) + "A"},
        {"\xED\xA0\x80", std::string(FFFD) + std::string(FFFD) + std::string(FFFD)},  // surrogate
        {"\xF4\x90\x80\x80", std::string(FFFD) + std::string(FFFD) + std::string(FFFD) +
                                 std::string(FFFD)},  // above U+10FFFF
        {"\xFF\xC3\xA9", std::string(FFFD) + "\xC3\xA9"},
        {"A\x80"
         "B",
         "A" + std::string(FFFD) + "B"},  // stray continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::repair(c.bytes), c.repaired) << c.bytes;
        // Valid text is exactly what repair leaves unchanged, so the table needs no separate
        // validity column.
        EXPECT_EQ(utf8::is_valid(c.bytes), c.bytes == c.repaired) << c.bytes;
    }
    // Four bytes give one code point, and the stray FF gives one replacement.
    EXPECT_EQ(utf8::decode("\xF0\x9F\x9A\x97\xFF"), (std::u32string{0x1F697, 0xFFFD}));
}

}  // namespace
}  // namespace vq
