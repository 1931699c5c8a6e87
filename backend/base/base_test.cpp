#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/text.h"
#include "base/timestamp.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

TEST(Timestamp, WritesMillisecondsTruncatedWithFourDigitYear) {
    struct Case {
        std::int64_t millis_since_epoch;
        const char* text;
    } cases[] = {
        {1772352309042, "2026-03-01T08:05:09.042Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {4102444799999, "2099-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utc_timestamp_text(SysTime(std::chrono::milliseconds(c.millis_since_epoch))),
                  c.text);
    // 999.9 ms stays in the same second.
    EXPECT_EQ(utc_timestamp_text(SysTime(std::chrono::microseconds(1772352309999900))),
              "2026-03-01T08:05:09.999Z");
}

TEST(Json, ObjectsAreWrittenCompactWithMembersInByteOrder) {
    Json value;
    value["error"] = "Not found";
    value["details"] = "Unknown API path.";
    value["Zeta"] = 1;
    value["diagnostics"] = Json::object();
    EXPECT_EQ(to_compact_text(value),
              R"({"Zeta":1,"details":"Unknown API path.","diagnostics":{},"error":"Not found"})");
}

TEST(Json, InvalidUtf8IsReplacedInsteadOfThrowing) {
    Json value = std::string("ok\xff");
    EXPECT_EQ(to_compact_text(value), "\"ok\xEF\xBF\xBD\"");
}

TEST(Json, StringTextIsWhatTheLibraryWrites) {
    std::string every_ascii_byte;
    for (int byte = 0; byte < 0x80; ++byte) every_ascii_byte += char(byte);
    const std::string cases[] = {
        "",
        every_ascii_byte,
        "Time,RPM\r\n0.0,\"8\"\"50\"\n",
        "\u00b0C \u20ac \U0001F697",  // two, three and four bytes
        "\xC0\x80 overlong",          // invalid: written with U+FFFD
        "\xED\xA0\x80 surrogate",
        "\xF4\x90\x80\x80 beyond U+10FFFF",
        "cut short \xE2\x82",
        std::string("nul \0 inside", 13),
    };
    for (const auto& text : cases)
        EXPECT_EQ(to_json_string_text(text), to_compact_text(Json(text))) << text;
}

TEST(FakeClock, SleepingMovesBothClocksWithoutWaiting) {
    FakeClock clock;
    const auto mono = clock.now();
    const auto utc = clock.utc_now();
    clock.sleep_for(35001ms);
    EXPECT_EQ(clock.since(mono), 35001ms);
    EXPECT_EQ(clock.utc_now() - utc, 35001ms);
    EXPECT_EQ(utc_timestamp_text(utc), "2026-03-01T08:05:09.042Z");
}

TEST(Log, LinesCarryTheProductAndAreaTags) {
    log::LogCapture capture;
    log::line("api", "GET /api/live");
    log::untagged("Catalog has no Mode 01 PIDs; using fallback PID set.");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[Velquist][api] GET /api/live",
                                        "[Velquist] Catalog has no Mode 01 PIDs; using fallback "
                                        "PID set."}));
}

TEST(Log, ControlBytesCannotEndOrForgeALine) {
    log::LogCapture capture;
    log::line("api", "GET /api/x\r\n[Velquist][session] forged\x1b[2J\x7f\t");
    EXPECT_EQ(
        capture.lines(),
        (std::vector<std::string>{
            "[Velquist][api] GET /api/x\\x0D\\x0A[Velquist][session] forged\\x1B[2J\\x7F\\x09"}));
}

TEST(Panic, TextPanicsLogTheirLocationAndMessage) {
    log::LogCapture capture;
    std::string message;
    try {
        panic("boom 42");
    } catch (...) {
        message = describe_caught_panic(std::current_exception());
    }
    EXPECT_EQ(message, "boom 42");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[Velquist][panic] backend/base/base_test.cpp:"));
    EXPECT_TRUE(lines[0].ends_with(": boom 42"));
}

TEST(Panic, PayloadWithoutTextIsAnUnknownPanic) {
    log::LogCapture capture;
    std::string message;
    try {
        panic_without_text();
    } catch (...) {
        message = describe_caught_panic(std::current_exception());
    }
    EXPECT_EQ(message, "unknown panic");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.lines()[0].ends_with(": non-string panic payload"));
}

TEST(Text, ParsesUnsignedDecimalWithOptionalPlus) {
    EXPECT_EQ(text::parse_u32("115200"), 115200u);
    EXPECT_EQ(text::parse_u32("+38400"), 38400u);
    EXPECT_EQ(text::parse_u32("4294967295"), 4294967295u);
    for (const char* bad : {"", "+", "fast", "99999999999", "4294967296", "-1", " 1", "1 ", "++1"})
        EXPECT_EQ(text::parse_u32(bad), std::nullopt) << bad;
}

TEST(Text, HexHelpers) {
    EXPECT_EQ(text::hex_bytes({0x41, 0x0C, 0x1A}), "410C1A");
    EXPECT_EQ(text::hex_bytes_spaced({0x0C, 0x1A}), "0C 1A");
    EXPECT_EQ(text::hex_number(0x7DF, 3), "7DF");
    EXPECT_EQ(text::hex_number(0x1F, 2), "1F");
    EXPECT_EQ(text::hex_number(0x8, 2), "08");
    EXPECT_EQ(text::parse_hex_byte("4a"), 0x4A);
    EXPECT_EQ(text::parse_hex_byte("4g"), std::nullopt);
    EXPECT_EQ(text::split_whitespace("  7E8 06\t41 \r\n"),
              (std::vector<std::string_view>{"7E8", "06", "41"}));
}

}  // namespace
}  // namespace vq
