// The shipped catalog's values against the published formulas, one table per
// kind of decoding, and the rule of named parts on small documents.
#include <gtest/gtest.h>

#include "base/text.h"
#include "obd/catalog_snapshot.h"
#include "obd/pid_catalog.h"
#include "obd/pid_rows.h"
#include "obd/pid_value_text_for_tests.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One answer and the row it should give. Both texts are compared exactly, so the spelling of a
// number counts as well as its size.
struct Case {
    const char* code;
    // The bytes after 0x41 and the PID byte, as decode_pid takes them.
    Bytes data;
    const char* value;  // the value as JSON text; "missing" for no row
    // Empty for a rule of parts, whose units stand inside the text; not looked at when the value
    // is "missing".
    const char* unit;
};

// Parsed on the first call and then shared by the tests here; being static, it outlives the
// references handed out.
const CatalogSnapshot& shipped() {
    static const CatalogSnapshot snapshot(Json::parse(built_in_catalog_text()));
    return snapshot;
}

// Sends each case through decode_pid, so the catalog lookup, the rule and the fall back to a
// built-in formula are covered together. The raw answer and its lines go in empty because only
// value and unit are compared.
void expect_cases(const CatalogSnapshot& catalog, std::span<const Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + text::hex_bytes_spaced(c.data));
        auto row = decode_pid(catalog, c.code, c.data, "", {});
        // Compared as a string_view because == on two char pointers would compare addresses.
        if (std::string_view(c.value) == "missing") {
            EXPECT_FALSE(row.has_value());
            continue;
        }
        // A failure here leaves the function, so the cases after it do not run; going on would
        // read through an empty optional.
        ASSERT_TRUE(row.has_value());
        // The JSON text tells a whole number from a double ("16384" against "100.0") and keeps the
        // quotes around a string, so the type of the value is checked too.
        EXPECT_EQ(testing::value_text(row->value), c.value);
        EXPECT_EQ(row->unit, c.unit);
    }
}

// Extreme bytes bring out sign, offset and rounding: FF FF of 010C is 65535 / 4 = 16383.75, which
// rounds to 16384. An answer that ends early must give no row, as 01A6 does with three of its four
// bytes.
TEST(ShippedFormulas, LinearValuesAtTheirLimits) {
    // The two 0132 rows guard the signed reading: 80 00 is -32768, a quarter of which is -8192.0,
    // where an unsigned reading would give +8192.0.
    const Case cases[] = {
        {"0105", {0x00}, "-40", "°C"},
        {"0105", {0xFF}, "215", "°C"},
        {"0106", {0x00}, "-100.0", "%"},
        {"0106", {0x80}, "0.0", "%"},
        {"0106", {0xFF}, "99.2", "%"},
        {"010A", {0xFF}, "765", "kPa"},
        {"010C", {0xFF, 0xFF}, "16384", "rpm"},
        {"010C", {0x1A}, "missing", ""},
        {"0110", {0xFF, 0xFF}, "655.35", "g/s"},
        {"0122", {0xFF, 0xFF}, "5177.3", "kPa"},
        {"0123", {0xFF, 0xFF}, "655350", "kPa"},
        {"012D", {0x00}, "-100.0", "%"},
        {"0130", {0x07}, "7", ""},
        {"0131", {0x01, 0x00}, "256", "km"},
        {"0132", {0x80, 0x00}, "-8192.0", "Pa"},
        {"0132", {0x7F, 0xFF}, "8191.75", "Pa"},
        {"0133", {0x65}, "101", "kPa"},
        {"013C", {0x00, 0x00}, "-40.0", "°C"},
        {"013C", {0xFF, 0xFF}, "6513.5", "°C"},
        {"0143", {0x00, 0xFF}, "100.0", "%"},
        {"0144", {0x80, 0x00}, "1.0", ""},
        {"0144", {0x80}, "missing", ""},
        {"014D", {0x00, 0x3C}, "60", "min"},
        {"0150", {0x0A}, "100", "g/s"},
        {"0153", {0xFF, 0xFF}, "327.675", "kPa"},
        {"0154", {0xFF, 0xFF}, "-1", "Pa"},
        {"0159", {0x00, 0x64}, "1000", "kPa"},
        {"015D", {0x00, 0x00}, "-210.0", "°"},
        {"015D", {0xFF, 0xFF}, "301.99", "°"},
        {"015E", {0x00, 0x64}, "5.0", "L/h"},
        {"0161", {0x00}, "-125", "%"},
        {"0163", {0x01, 0x2C}, "300", "Nm"},
        {"0184", {0x7B}, "83", "°C"},
        {"018E", {0xFF}, "130", "%"},
        {"019E", {0x00, 0x05}, "1.0", "kg/h"},
        {"01A2", {0x00, 0x20}, "1.0", "mg/stroke"},
        {"01A6", {0xFF, 0xFF, 0xFF, 0xFF}, "429496729.5", "km"},
        {"01A6", {0x00, 0x07, 0x5B}, "missing", ""},
    };
    expect_cases(shipped(), cases);
}

// The wording shows that the catalog rule was used: for A6 7F the built-in 0114 formula would
// write "0.83 V, -0.8% trim". The numbers are 166 / 200 = 0.830 and (127 - 128) * 100 / 128 =
// -0.78, rounded to -0.8.
TEST(ShippedFormulas, MultiValuePidsNameEachPart) {
    const Case cases[] = {
        {"0114", {0xA6, 0x7F}, R"("0.830 V, -0.8 %")", ""},
        {"0114", {0xA6, 0xFF}, R"("0.830 V, not used for trim")", ""},
        {"0114", {0xA6}, "missing", ""},
        {"0124", {0x80, 0x00, 0x40, 0x00}, R"("λ 1.000, 2.000 V")", ""},
        {"0124", {0x80, 0x00, 0x40}, "missing", ""},
        {"0134", {0x80, 0x00, 0x80, 0x00}, R"("λ 1.000, 0.00 mA")", ""},
        {"0134", {0xFF, 0xFF, 0xFF, 0xFF}, R"("λ 2.000, 128.00 mA")", ""},
        {"014F", {0x02, 0x05, 0x80, 0x19}, R"("λ max 2, 5 V, 128 mA, 250 kPa")", ""},
        {"0164",
         {0x7D, 0xFA, 0x96, 0x8C, 0x82},
         R"("idle 0 %, point 1 125 %, point 2 25 %, point 3 15 %, point 4 5 %")",
         ""},
        // The first byte says which sensors the ECU fills in.
        {"0167", {0x01, 0x7B, 0x00}, R"("sensor 1 83 °C")", ""},
        {"0167", {0x03, 0x7B, 0x28}, R"("sensor 1 83 °C, sensor 2 0 °C")", ""},
        {"0167", {0x00, 0x7B, 0x28}, R"("none reported")", ""},
        {"0178", {0x01, 0x1F, 0x40, 0, 0, 0, 0, 0, 0}, R"("bank 1 sensor 1 760.0 °C")", ""},
        {"017F",
         {0x05, 0, 0, 0x0E, 0x10, 0, 0, 0, 0, 0, 0, 0, 1},
         R"("total 3600 s, power take-off 1 s")",
         ""},
        {"019D", {0x00, 0x32}, R"("injected 1.00 g/s")", ""},
        {"019D", {0x00, 0x32, 0x00, 0x64}, R"("injected 1.00 g/s, total 2.00 g/s")", ""},
        {"01A4", {0x02, 0x30, 0x0B, 0xB8}, R"("gear 3, ratio 3.000")", ""},
    };
    expect_cases(shipped(), cases);
}

// One byte can feed several parts: 0x83 in 0101 has bit 7 set for "MIL on" and 3 in its low seven
// bits for the codes. 0151 with 0x63 must give a word, where an enum rule with neither a match nor
// a default would give the hex text.
TEST(ShippedFormulas, EnumerationsAndBitFieldsAreWords) {
    const Case cases[] = {
        {"0101", {0x83, 0x07, 0xE5, 0x00}, R"("MIL on, 3 codes, spark ignition")", ""},
        {"0101", {0x01, 0x08, 0x00, 0x00}, R"("MIL off, 1 code, compression ignition")", ""},
        {"0101", {0x00}, R"("MIL off, 0 codes")", ""},
        {"0103", {0x02, 0x00}, R"("system 1 closed loop, system 2 not present")", ""},
        {"0103", {0x01}, R"("system 1 open loop, engine not yet warm")", ""},
        {"0112", {0x04}, R"("from the outside air, or off")", ""},
        {"011C", {0x06}, "\"EOBD (Europe)\"", ""},
        {"011E", {0x01}, R"("power take-off on")", ""},
        {"0141",
         {0x00, 0x27, 0x21, 0x01},
         R"("enabled: misfire, fuel system, components, catalyst, oxygen sensor, )"
         R"(not complete: fuel system, catalyst")",
         ""},
        {"0141", {0x00, 0x00, 0x00, 0x00}, R"("enabled: none, not complete: none")", ""},
        {"0151", {0x04}, R"("Diesel")", ""},
        {"0151", {0x63}, R"("Unknown")", ""},
        {"0165", {0x0F, 0x05}, R"("active: power take-off, gear engaged")", ""},
        {"01A9", {0x01, 0x01}, R"("ABS switch on")", ""},
    };
    expect_cases(shipped(), cases);
}

// A document whose 010C entry has the given rule of parts.
CatalogSnapshot with_parts(std::string_view parts) {
    // The argument is pasted in as it stands, so it must itself be JSON; it need not be an array,
    // which lets a case put a string there.
    return CatalogSnapshot(
        Json::parse(R"({"pids":[{"id":"010C","decode":{"type":"parts","parts":)" +
                    std::string(parts) + "}}]}"));
}

// Mask 112 is 0x70, so 0x5F keeps 0x50 and shifts down to 5. The fallback cases carry two bytes
// because the 010C formula needs both: 0x1AF8 is 6904, and a quarter of that is 1726.
TEST(PartsRule, MasksFlagsAndNamedValues) {
    // Has no code field, since the document built for each case holds 010C alone.
    const struct {
        const char* parts;
        Bytes data;
        const char* value;
        const char* unit;
    } cases[] = {
        // A mask reads its bits as a number from bit 0.
        {R"([{"source":"u8","mask":112,"unit":"u"}])", {0x5F}, R"("5 u")", ""},
        {R"([{"source":"u8","mask":0}])", {0xFF}, R"("0")", ""},
        {R"([{"source":"s8","precision":1}])", {0xFF}, R"("-1.0")", ""},
        {R"([{"source":"u8","values":{"7":"seven"}},{"source":"u8","byteIndex":1,"label":"b"}])",
         {0x07, 0x02},
         R"("seven, b 2")",
         ""},
        // An optional part the answer does not reach is left out; any other
        // leaves the row without a value.
        {R"([{"source":"u8"},{"source":"u8","byteIndex":1,"optional":true}])",
         {0x07},
         R"("7")",
         ""},
        {R"([{"source":"u8"},{"source":"u8","byteIndex":1}])", {0x07}, "missing", ""},
        // An unusable rule falls back to the built-in formula of 010C.
        {R"([{"source":"s32","unit":"u"}])", {0x1A, 0xF8}, "1726", "rpm"},
        {R"([])", {0x1A, 0xF8}, "1726", "rpm"},
        {R"("parts")", {0x1A, 0xF8}, "1726", "rpm"},
        {R"([{"source":"u8","divisor":0}])", {0x1A, 0xF8}, "1726", "rpm"},
    };
    for (const auto& c : cases) {
        // The trace inside expect_cases shows only code and bytes, which several cases share; the
        // rule text tells them apart.
        SCOPED_TRACE(c.parts);
        const Case one[] = {{"010C", c.data, c.value, c.unit}};
        // The temporary catalog lives until this call returns, long enough for the reference
        // passed in.
        expect_cases(with_parts(c.parts), one);
    }
}

}  // namespace
}  // namespace vq
