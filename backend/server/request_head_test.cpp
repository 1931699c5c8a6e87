/*
 * Feeds literal requests to the head parser and compares what comes back with the expected
 * outcomes. Reader results are first reduced to a short string, so that waiting, refusal and
 * success fit one table column. The table of whole and broken heads is run twice, in one piece and
 * byte by byte, because the reader keeps state between calls. Path decoding and body length are
 * checked on heads filled in by hand, without the reader.
 */
#include "server/request_head.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

// "need more", the refusal's status, or "ok".
std::string outcome(const std::optional<HeadOutcome>& read) {
    // The optional has to be tested before the expected inside it: an empty one holds no result to
    // look into.
    if (!read) return "need more";
    if (!*read) return std::to_string(read->error().status);
    return "ok";
}

// With the default size a field is as short as "X-0: v", so only the count can break a limit. No
// blank line is added; the caller ends the head or leaves it open.
std::string fields(std::size_t count, std::size_t value_size = 1) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "X-" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
    return text;
}

TEST(HeadReader, EnforcesEveryLimitWhileTheHeadArrives) {
    const std::string line = "GET /api/live HTTP/1.1\r\n";
    const std::string host = "Host: 127.0.0.1:4173\r\n";
    // Sizes include the line end. "GET /" is 5 bytes and " HTTP/1.1" with CRLF 11, so 8176 letters
    // make exactly 8192 and one more is refused. "X: " with 8190 letters makes 8195. Nine fields
    // of 4007 bytes make 36063, past the total of 32768, though no single line is too long.
    struct Case {
        std::string name, bytes, expected;
    } cases[] = {
        {"whole head", line + host + "\r\n", "ok"},
        {"head without its blank line", line + host, "need more"},
        {"request line at the limit", "GET /" + std::string(8192 - 16, 'a') + " HTTP/1.1\r\n",
         "need more"},
        {"request line over the limit", "GET /" + std::string(8192 - 15, 'a') + " HTTP/1.1\r\n",
         "414"},
        {"endless request line", std::string(9000, 'a'), "414"},
        {"100 fields", line + fields(100) + "\r\n", "ok"},
        {"101 fields", line + fields(101) + "\r\n", "431"},
        {"field line over the limit", line + "X: " + std::string(8190, 'v') + "\r\n", "431"},
        {"endless field line", line + "X: " + std::string(9000, 'v'), "431"},
        {"fields over the total", line + fields(9, 4000), "431"},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", "400"},
        {"bare line feed on a field", line + "Host: a\n\r\n", "400"},
        {"two spaces in the request line", "GET  / HTTP/1.1\r\n\r\n", "400"},
        {"absolute target", "GET http://127.0.0.1/ HTTP/1.1\r\n\r\n", "400"},
        {"tab in the target", "GET /a\tb HTTP/1.1\r\n\r\n", "400"},
        {"NUL in the target", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22), "400"},
        {"method not a token", "G(T / HTTP/1.1\r\n\r\n", "400"},
        {"other HTTP version", "GET / HTTP/2.0\r\n\r\n", "505"},
        {"no HTTP version", "GET / FTP\r\n\r\n", "400"},
        {"folded field", line + host + " more\r\n\r\n", "400"},
        {"space before the colon", line + "Host : a\r\n\r\n", "400"},
        {"field without colon", line + "Host\r\n\r\n", "400"},
        {"CR inside a value", line + "X: a\rb\r\n\r\n", "400"},
    };
    for (const auto& c : cases) {
        HeadReader whole;
        EXPECT_EQ(outcome(whole.read(c.bytes)), c.expected) << c.name;
        // The same bytes one at a time come to the same decision.
        HeadReader trickled;
        std::optional<HeadOutcome> last;
        // Each view starts at the same byte and is one byte longer, as read() requires. The loop
        // ends at the first decision, since a refusal may come before the input does; if none
        // comes, the result stays empty and counts as "need more".
        for (std::size_t i = 1; i <= c.bytes.size() && !last; ++i)
            last = trickled.read(std::string_view(c.bytes).substr(0, i));
        EXPECT_EQ(outcome(last), c.expected) << c.name << " (trickled)";
    }
}

TEST(HeadReader, ParsesTheHeadAndSkipsBlankLinesLeftBeforeIt) {
    const std::string bytes =
        "\r\nPOST /api/x?y=1 HTTP/1.0\r\nHost:   127.0.0.1:9 \r\nexpect:100-continue\r\n\r\nbody";
    HeadReader reader;
    auto read = reader.read(bytes);
    // Ends the test when there is no head, because the double dereference below needs both layers
    // filled.
    ASSERT_TRUE(read && *read);
    const RequestHead& head = **read;
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/api/x?y=1");
    EXPECT_EQ(head.version, "HTTP/1.0");
    EXPECT_EQ(head.field("HOST"), "127.0.0.1:9");
    EXPECT_EQ(head.field("Expect"), "100-continue");
    EXPECT_EQ(head.field_count("host"), 1u);
    EXPECT_FALSE(head.field("Origin"));
    // Only the 4 bytes of "body" are left out. The CRLF skipped in front is counted, so size is
    // the offset at which the body begins.
    EXPECT_EQ(head.size, bytes.size() - 4);
    // The text is rebuilt from the parsed parts: the blanks around the Host value shrink to one
    // space, the leading blank line is gone, and "Expect" also removes a field received as
    // "expect".
    EXPECT_EQ(head.serialise("Expect"), "POST /api/x?y=1 HTTP/1.0\r\nHost: 127.0.0.1:9\r\n\r\n");

    // The next request starts afresh after a reset.
    reader.reset();
    // This input is shorter than the one before, so offsets kept from that request would not fit
    // it.
    EXPECT_EQ(outcome(reader.read("GET / HTTP/1.1\r\n")), "need more");
}

TEST(RequestHead, DecodedPathIsWhatRoutesMatch) {
    // The query is cut off before escapes are decoded: "/a%3Fb?c" loses "?c" and then becomes
    // "/a?b", where the other order would leave "/a". Incomplete or non-hexadecimal escapes stay
    // as they are.
    struct Case {
        std::string target, path;
    } cases[] = {
        {"/api/live?ecu=7E8", "/api/live"},
        {"/%61pi/live", "/api/live"},
        {"/%2", "/%2"},
        {"/%zz/%41", "/%zz/A"},
        {"/a%3Fb?c", "/a?b"},
    };
    for (const auto& c : cases) {
        RequestHead head;
        head.target = c.target;
        EXPECT_EQ(head.decoded_path(), c.path) << c.target;
    }
}

TEST(RequestHead, BodyLengthIsTheContentLengthOrNone) {
    // 9999999999999999999 would fit 64 unsigned bits and is still refused, so the accepted range
    // ends below that of the type. Equal repeats count as one length, and Transfer-Encoding is
    // refused even beside a valid Content-Length.
    struct Case {
        HeaderFields fields;
        std::string expected;  // the length, or the refusal's status
    } cases[] = {
        {{}, "0"},
        {{{"Content-Length", "12"}}, "12"},
        {{{"content-length", "12"}, {"Content-Length", "12"}}, "12"},
        {{{"Content-Length", "12"}, {"Content-Length", "13"}}, "400"},
        {{{"Content-Length", "-1"}}, "400"},
        {{{"Content-Length", "+5"}}, "400"},
        {{{"Content-Length", "1e3"}}, "400"},
        {{{"Content-Length", ""}}, "400"},
        {{{"Content-Length", "5, 5"}}, "400"},
        {{{"Content-Length", "9999999999999999999"}}, "400"},
        {{{"Transfer-Encoding", "chunked"}}, "411"},
        {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, "411"},
    };
    for (const auto& c : cases) {
        RequestHead head;
        head.fields = c.fields;
        auto length = announced_body_length(head);
        // Length and status share one string, so a row expecting a real length of 400 or 411 could
        // not be told from a refusal.
        EXPECT_EQ(length ? std::to_string(*length) : std::to_string(length.error().status),
                  c.expected);
    }
}

}  // namespace
}  // namespace vq
