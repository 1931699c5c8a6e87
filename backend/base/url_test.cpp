/*
 * Checks the URL and form parsers against tables of inputs and expected results, then feeds
 * parse_localhost_url generated byte strings. The URL table goes through outcome(), which flattens
 * a parsed URL or its failure into one string, so accepted and rejected inputs share a table. The
 * generated test has no expected answer to compare with, so it checks properties of each accepted
 * result and parses that result a second time. The form tests compare whole pair lists, then look
 * names up in one.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vq {
namespace {

// The URL without "http://": host, ":port" when not the default, path and
// "?query" when present; or "error: " + the failure text.
std::string outcome(std::string_view path) {
    auto url = parse_localhost_url(path);
    if (!url) return "error: " + url.error().text;
    std::string out = url->host;
    if (!url->port.empty()) out += ":" + url->port;
    out += url->path;
    // Goes by the flag rather than the text, so a bare "?" with nothing after it still shows in
    // the result.
    if (url->has_query) out += "?" + url->query;
    return out;
}

TEST(Url, ParsesRequestPathsAsABrowserParsesTheWholeUrl) {
    // Order matters in the row with a tab inside a UTF-8 sequence: removing the tab first would
    // join E2 82 96 into one valid character, whereas decoding first gives two replacements. A dot
    // segment in last place leaves a trailing slash, so "/api/live/.." becomes "/api/", and ".."
    // at the root has nothing left to remove.
    struct Case {
        // A std::string can hold a NUL byte. The row with "/a\0b" passes its length of 4
        // explicitly, because conversion from a plain literal would stop after "/a".
        std::string input;
        std::string expected;
    } cases[] = {
        {"/api/live", "localhost/api/live"},
        {"", "localhost/"},
        {"?a=b", "localhost/?a=b"},
        {"/api/live?x=1", "localhost/api/live?x=1"},
        {"/api/live#frag", "localhost/api/live"},
        {"/api/live?x=1#frag?y", "localhost/api/live?x=1"},
        {"/api/mode/0a", "localhost/api/mode/0a"},
        // Dot segments, also percent-encoded, and the rules for a last one.
        {"/api/./live", "localhost/api/live"},
        {"/api/%2e/live", "localhost/api/live"},
        {"/api/%2E%2E/api/live", "localhost/api/live"},
        {"/api/x/../live", "localhost/api/live"},
        {"/api/x/.%2E/live", "localhost/api/live"},
        {"/api/x/%2e./live", "localhost/api/live"},
        {"/../../api/live", "localhost/api/live"},
        {"/api/live/..", "localhost/api/"},
        {"/api/live/.", "localhost/api/live/"},
        {"/api/live/%2e%2e?x", "localhost/api/?x"},
        {"/api/...", "localhost/api/..."},
        {"/api/%2e%2", "localhost/api/%2e%2"},
        {"/api\\live", "localhost/api/live"},
        {"\\api\\.\\live", "localhost/api/live"},
        {"//evil/api/live", "localhost//evil/api/live"},
        // Escapes kept; the path and special-query sets encoded.
        {"/api/mode/%41", "localhost/api/mode/%41"},
        {"/api/%zz%", "localhost/api/%zz%"},
        {"/api/ses sion", "localhost/api/ses%20sion"},
        {"/a\"<>`{}^|[]'", "localhost/a%22%3C%3E%60%7B%7D%5E|[]'"},
        {"/a?q=a b\"<>'`{}^|\\", "localhost/a?q=a%20b%22%3C%3E%27`{}^|\\"},
        {"/caf\xC3\xA9?caf\xC3\xA9", "localhost/caf%C3%A9?caf%C3%A9"},
        {"/\xF0\x9F\x9A\x97", "localhost/%F0%9F%9A%97"},
        // Invalid UTF-8: one U+FFFD per maximal invalid subpart.
        {"/a\xFF\xFE", "localhost/a%EF%BF%BD%EF%BF%BD"},
        {"/a\xE2\x82", "localhost/a%EF%BF%BD"},
        {"/a\xE2\x82x", "localhost/a%EF%BF%BDx"},
        {"/a\xE2\x82\t\x96", "localhost/a%EF%BF%BD%EF%BF%BD"},  // decoded before tabs go
        {"/a\xED\xA0\x80", "localhost/a%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"?\xC0\xAF", "localhost/?%EF%BF%BD%EF%BF%BD"},
        // Controls: tab, LF and CR removed anywhere, trailing C0 and spaces
        // stripped, other controls encoded.
        {"/api/li\tve\r\n", "localhost/api/live"},
        {"/api/live \x01\x1F", "localhost/api/live"},
        {"/api/\x01x\x7F", "localhost/api/%01x%7F"},
        {std::string("/a\0b", 4), "localhost/a%00b"},
        {"\n\t/api/live", "localhost/api/live"},
        // A path that does not start with "/" continues the authority.
        {":8080/api/live", "localhost:8080/api/live"},
        {":80/api/live", "localhost/api/live"},
        {":0080", "localhost/"},
        {":/api", "localhost/api"},
        {":65535", "localhost:65535/"},
        {":99999/api/live", "error: port out of range"},
        {":65536", "error: port out of range"},
        {":123456789012345678901234567890", "error: port out of range"},
        {":8a/api", "error: invalid port"},
        {":80:80", "error: invalid port"},
        {"@evil/api/live", "evil/api/live"},
        {"@a@b:1/x", "b:1/x"},
        {"@/api", "error: missing host"},
        {"@:80/api", "error: missing host"},
        {"x/api", "localhostx/api"},
        {"./api", "localhost./api"},
        {"@EX%41mple.COM", "example.com/"},
        {" /api", "error: forbidden character in host"},
        {"\x01/api", "error: forbidden character in host"},
        {"%/api", "error: forbidden character in host"},
        {"@a%2Fb/x", "error: forbidden character in host"},
        {"@a%00b", "error: forbidden character in host"},
        {"^", "error: forbidden character in host"},
        {"@a<b", "error: forbidden character in host"},
        {"@caf\xC3\xA9", "error: international domain names are not supported"},
        {"@caf%C3%A9", "error: international domain names are not supported"},
        {"@\xFF", "error: international domain names are not supported"},
        {"@xn--nxasmq6b", "error: international domain names are not supported"},
        // IPv4 number forms and the "ends in a number" rule.
        {"@127.0.0.1/x", "127.0.0.1/x"},
        {"@0x7f.1", "127.0.0.1/"},
        {"@0177.0.0.01", "127.0.0.1/"},
        {"@0X7F000001.", "127.0.0.1/"},
        {"@4294967295", "255.255.255.255/"},
        {"@0x", "0.0.0.0/"},
        {"@4294967296", "error: invalid IPv4 address"},
        {"@256.0.0.1", "error: invalid IPv4 address"},
        {"@1.2.3.4.5", "error: invalid IPv4 address"},
        {"@1..2", "error: invalid IPv4 address"},
        {"@09", "error: invalid IPv4 address"},
        {"@999999999999999999999999", "error: invalid IPv4 address"},
        {".1/api", "error: invalid IPv4 address"},
        {".0x/api", "error: invalid IPv4 address"},
        {"@1.2.3.x", "1.2.3.x/"},
        // IPv6 in brackets.
        {"@[::1]:8080/x", "[::1]:8080/x"},
        {"@[0:0:0:0:0:0:0:1]", "[::1]/"},
        {"@[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]/"},
        {"@[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]/"},
        {"@[ABCD::]", "[abcd::]/"},
        {"@[::ffff:127.0.0.1]", "[::ffff:7f00:1]/"},
        {"@[::1/x", "error: unclosed IPv6 address"},
        {"@[", "error: unclosed IPv6 address"},
        {"@[]", "error: invalid IPv6 address"},
        {"@[:1]", "error: invalid IPv6 address"},
        {"@[1::2::3]", "error: invalid IPv6 address"},
        {"@[1:2:3:4:5:6:7:8:9]", "error: invalid IPv6 address"},
        {"@[12345::]", "error: invalid IPv6 address"},
        {"@[::1.2.3]", "error: invalid IPv6 address"},
        {"@[::01.2.3.4]", "error: invalid IPv6 address"},
        {"@[::256.2.3.4]", "error: invalid IPv6 address"},
        {"@[1:2:3:4:5:6:7:1.2.3.4]", "error: invalid IPv6 address"},
        {"@[::1%2e1]", "error: invalid IPv6 address"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the printed
    // input identifies the row.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << "input: " << c.input;
}

// Whatever bytes arrive, the parser answers; a URL it accepts is ASCII, has an
// absolute path, and reads back as itself.
TEST(Url, AnyInputGivesAStableAnswerWithoutCrashing) {
    // Weighted towards bytes that mean something to a URL parser, plus controls and pieces of
    // UTF-8 sequences. The literal is split before "01afx" because a hex escape takes as many hex
    // digits as follow it, so \x9F would otherwise swallow "01af".
    constexpr std::string_view ALPHABET =
        "/\\.%2eE:@[]?#&=+ \t\x01\x7F\xC3\xA9\xFF\xF0\x9F"
        "01afx";
    // The fixed seed gives every run the same inputs, so a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator are poorly mixed: with an odd multiplier and an odd
        // increment the lowest one merely alternates. They are dropped before the callers take a
        // remainder.
        return state >> 8;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string input;
        // Lengths run from 0 to 23, so the empty input is covered too.
        const auto length = next() % 24;
        for (std::uint32_t i = 0; i < length; ++i) input += ALPHABET[next() % ALPHABET.size()];
        // Even rounds begin with a slash and so exercise the path and query. Odd rounds can run on
        // into the host and port, where many inputs are rejected.
        if (round % 2 == 0) input.insert(0, "/");
        auto url = parse_localhost_url(input);
        if (!url) {
            // Rejection is an acceptable answer, but it must carry a reason.
            EXPECT_FALSE(url.error().text.empty());
            continue;
        }
        // The second parse below depends on this: without the leading slash the path would be read
        // as part of the authority.
        ASSERT_TRUE(url->path.starts_with("/")) << input;
        // Bytes from 0x80 up fail whether char is signed or not: they are negative in the first
        // case and above 0x7F in the second.
        for (char c : url->path + url->query) ASSERT_TRUE(c > 0x20 && c < 0x7F) << input;
        // Host and port are left out, so the second parse runs on plain localhost even if the
        // input had moved the authority.
        std::string again = url->path;
        if (url->has_query) again += "?" + url->query;
        auto reparsed = parse_localhost_url(again);
        ASSERT_TRUE(reparsed.has_value()) << input;
        // Equality holds because existing escapes are kept: a space becomes "%20" in the first
        // parse and stays "%20" in the second, not "%2520".
        EXPECT_EQ(reparsed->path, url->path) << input;
        EXPECT_EQ(reparsed->query, url->query) << input;
    }
}

// Traced for "a=b=c&&%2B+%20=%4&%": the first piece splits at its first "=" into "a" and "b=c",
// and the empty piece yields no pair. In the third, "%2B" gives a plus while "+" and "%20" each
// give a space, and the incomplete "%4" stays as written. The last piece is the name "%" with an
// empty value.
TEST(FormUrlencoded, DecodesPairsInOrder) {
    using Pairs = QueryPairs;
    struct Case {
        // A "+" must be turned into a space before escapes are decoded, or the plus from "%2B"
        // would become a space as well. UTF-8 is judged after decoding, so "%e2%82%ac" counts as
        // one character and not as three bad bytes.
        std::string query;
        Pairs expected;
    } cases[] = {
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"port=+COM7+", {{"port", " COM7 "}}},
        {"x=%41%zz", {{"x", "A%zz"}}},
        {"k", {{"k", ""}}},
        {"=v", {{"", "v"}}},
        {"&&", {}},
        {"", {}},
        {"%FF", {{"\xEF\xBF\xBD", ""}}},
        {"%e2%82%ac=%C3", {{"\xE2\x82\xAC", "\xEF\xBF\xBD"}}},
        {"a=b=c&&%2B+%20=%4&%", {{"a", "b=c"}, {"+  ", "%4"}, {"%", ""}}},
        {"ecu=7E8&pids=010C,010D", {{"ecu", "7E8"}, {"pids", "010C,010D"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.query), c.expected) << c.query;
}

// A null pointer means the name is absent, while a present but empty value such as "pids=" gives a
// pointer to an empty string. Callers must keep the two apart.
TEST(FormUrlencoded, FirstValueWinsAndAbsentNamesGiveNothing) {
    const auto pairs = parse_form_urlencoded("ecu=7E8&ecu=7E9&pids=&ECU=x");
    // ASSERT stops the test here on null, before the next line dereferences the pointer.
    ASSERT_NE(first_query_value(pairs, "ecu"), nullptr);
    EXPECT_EQ(*first_query_value(pairs, "ecu"), "7E8");
    ASSERT_NE(first_query_value(pairs, "pids"), nullptr);
    EXPECT_EQ(*first_query_value(pairs, "pids"), "");
    EXPECT_EQ(first_query_value(pairs, "vin"), nullptr);
}

}  // namespace
}  // namespace vq
