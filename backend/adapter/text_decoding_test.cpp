#include "adapter/text_decoding.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(TextDecoding, ReplacesEachIllFormedSubpartOnce) {
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"41 0C\r>", "41 0C\r>"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"A\x80"
         "B",
         "A" + R + "B"},                      // stray continuation byte
        {"\xFF\xFE", R + R},                  // bytes that never start a character
        {"\xC0\x80", R + R},                  // overlong NUL
        {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xE2\x82"
         "A",
         R + "A"},                     // truncated, then ASCII
        {"OK\xF0\x9F\x98", "OK" + R},  // truncated at the end
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_utf8_lossy(bytes), text);
}

}  // namespace
}  // namespace vq
