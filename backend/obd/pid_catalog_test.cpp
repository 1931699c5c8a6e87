/*
 * Checks which catalog document answers a PID lookup and how answer bytes turn into a PidRow. The
 * path under test runs from the candidate files, tried in order, or else the built-in text,
 * through PidCatalog::snapshot() to decode_pid or missing_pid_row, where an entry's rule comes
 * first, then a built-in formula, then plain hex. The small helpers take a new snapshot per call,
 * so a test that changes a file between two calls sees the effect of the change. The file tests
 * work on real files in a temporary directory, and some steer the catalog's idea of file age
 * through a Clock.
 */
#include "obd/pid_catalog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "base/text.h"
#include "obd/pid_decoder.h"
#include "obd/pid_rows.h"
#include "obd/pid_value_text_for_tests.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Both log lines are compared as whole strings, so a change of wording in the catalog has to be
// made here too.
constexpr std::string_view MISSING_LINE =
    "[Velquist] Runtime DID catalog missing; using fallback Mode 01 PID list.";
constexpr std::string_view NO_PIDS_LINE =
    "[Velquist] Catalog has no Mode 01 PIDs; using fallback PID set.";
// Parses without error but names no PID, which leaves names and values to the built-in tables and
// formulas.
constexpr std::string_view EMPTY_DOCUMENT = R"({"pids":[]})";

// Owns one uniquely named directory for the life of a test; whatever the test put in it goes when
// the object does.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "vq-pid-catalog-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempDir() {
        // The error_code overload does not report failure by throwing; an exception leaving a
        // destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string path(std::string_view relative) const { return (root_ / relative).string(); }
    // Creates parent directories as needed and truncates an existing file in place, which keeps
    // its inode. The temporary stream is closed at the end of the statement, so a lookup made
    // after this call reads the full text.
    void write(std::string_view relative, std::string_view text) const {
        fs::create_directories(fs::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary | std::ios::trunc) << text;
    }
    // Writes beside the target and renames over it: readers see the old or
    // the new file, never half of one, and the target gets a new inode.
    void replace(std::string_view relative, std::string_view text) const {
        // The new file sits in the same directory as its target, because a rename replaces the
        // target in one step only within one file system.
        write(std::string(relative) + ".new", text);
        fs::rename(path(std::string(relative) + ".new"), path(relative));
    }
    void remove(std::string_view relative) const { fs::remove(path(relative)); }

private:
    fs::path root_;
};

// The working directory belongs to the whole process, so it is put back at scope end; otherwise
// later tests would resolve relative candidates from the wrong place. The previous directory must
// still exist then, since a failure thrown from the destructor would end the program.
class ScopedWorkingDirectory {
public:
    // previous_ is read in the initializer list, before the body changes the directory.
    explicit ScopedWorkingDirectory(const fs::path& path) : previous_(fs::current_path()) {
        fs::current_path(path);
    }
    ~ScopedWorkingDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// A catalog whose only entry, 0105, carries `name`: lookups show which
// document answered through the name of a missing row.
std::string named_document(std::string_view name) {
    // "alpha" gives {"pids":[{"id":"0105","name":"alpha"}]}. Names of equal length give documents
    // of equal size, which the same-size rewrite tests depend on.
    return Json{{"pids", Json::array({{{"id", "0105"}, {"name", name}}})}}.dump();
}

using testing::value_text;

// Rows decoded against a snapshot taken now.
std::optional<PidRow> decode(PidCatalog& catalog, std::string_view code, const Bytes& data,
                             std::string_view raw = "", std::vector<std::string> raw_lines = {}) {
    return decode_pid(*catalog.snapshot(), code, data, raw, std::move(raw_lines));
}

// The row for a PID that has given no answer: name, display and numeric mark are filled in, while
// unit, raw texts and value stay blank.
PidRow missing(PidCatalog& catalog, std::string_view code) {
    return missing_pid_row(*catalog.snapshot(), code);
}

// Hands back a copy of the entry, so the caller keeps no pointer into the snapshot once this
// returns.
std::optional<Json> find_entry(PidCatalog& catalog, std::string_view code) {
    const auto snapshot = catalog.snapshot();
    const CatalogPid* pid = snapshot->find(code);
    if (!pid) return std::nullopt;
    return *pid->entry;
}

// One call is one fresh lookup. A document that lacked 0105 would show up as "Engine coolant
// temperature" from the fallback table, which none of the test names equals.
std::string answering_name(PidCatalog& catalog) {
    return missing_pid_row(*catalog.snapshot(), "0105").name;
}

std::string document_with_rule(std::string_view rule_json) {
    return R"({"pids":[{"id":"010C","name":"Rule under test","decode":)" + std::string(rule_json) +
           "}]}";
}

std::string shipped_text() {
    return std::string(built_in_catalog_text());
}

// ---- the shipped document ------------------------------------------------

TEST(ShippedCatalog, ListsEveryPidFrom0101To01DFThen01E1AndDecodesAllWithAMeaning) {
    const Json document = Json::parse(built_in_catalog_text());
    EXPECT_EQ(document["schemaVersion"], 2);
    EXPECT_TRUE(document["source"]["workbook"].is_string());
    EXPECT_TRUE(document["source"]["generatedAt"].is_string());
    EXPECT_TRUE(document["notes"].is_array());
    EXPECT_FALSE(document["infoTypes"].empty());

    std::vector<std::string> expected;
    // 0x01 to 0xDF are 223 codes; with E1 added the list has 224, the count the program catalog
    // test expects as well.
    for (int pid = 0x01; pid < 0xE0; ++pid) expected.push_back(text::hex_number(pid, 2));
    expected.push_back("E1");
    const Json& pids = document["pids"];
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(pids.size(), expected.size());
    std::set<std::string> without_rules;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const Json& entry = pids[i];
        SCOPED_TRACE(entry.dump().substr(0, 80));
        EXPECT_EQ(entry["id"], "01" + expected[i]);
        EXPECT_EQ(entry["saePid"], "0x" + expected[i]);
        EXPECT_EQ(entry["isoPid"], "0xF4" + expected[i]);
        EXPECT_FALSE(text::trim(entry["name"].get<std::string>()).empty());
        EXPECT_TRUE(entry["definitions"].is_array());
        // The entry is const, and indexing a const Json requires the key to exist, so an entry
        // without a rule must still carry "decode" with the value null.
        if (entry["decode"].is_null()) without_rules.insert(entry["id"].get<std::string>());
    }
    // Range maps and the freeze frame's code are read by the program itself;
    // the others are bytes our sources give no usable meaning.
    for (const char* code : {"0102", "0120", "0140", "0160", "0180", "01A0", "01C0"})
        EXPECT_TRUE(without_rules.contains(code)) << code;
    for (const char* code : {"0101", "0103", "0106", "0112", "0114", "0124", "0132", "0134", "0141",
                             "0144", "0151", "015E", "0164", "0178", "019D", "01A6"})
        EXPECT_FALSE(without_rules.contains(code)) << code;
    // At most 99 codes may lack a rule, so at least 125 of the 224 must have one.
    EXPECT_LT(without_rules.size(), 100u);
}

TEST(ShippedCatalog, BuiltInCopyIsTheRepositoryFileAndTheLastCandidate) {
    // Order is priority. The three relative paths serve a program started in the repository root
    // or one or two levels below it; the installed path and then an absolute path follow.
    const auto candidates = default_catalog_candidates();
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0], "resources/dids/dids-catalog.json");
    EXPECT_EQ(candidates[1], "../resources/dids/dids-catalog.json");
    EXPECT_EQ(candidates[2], "../../resources/dids/dids-catalog.json");
    // Installed, the program is <prefix>/bin/velquist and the catalog
    // <prefix>/share/velquist/dids-catalog.json.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // Both sides are normalized as text, so a path that still contains ".." compares equal to one
    // where it has been resolved.
    EXPECT_EQ(fs::path(candidates[3]).lexically_normal(),
              (program.parent_path().parent_path() / "share/velquist/dids-catalog.json")
                  .lexically_normal());
    ASSERT_TRUE(fs::path(candidates[4]).is_absolute());
    // Read in binary and compared byte for byte. A file that cannot be opened leaves content
    // empty, which fails the comparison instead of passing unnoticed.
    std::ifstream file(candidates[4], std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), built_in_catalog_text());
}

// ---- decoding ------------------------------------------------------------

struct DecodeCase {
    const char* code;
    Bytes data;
    // Value as JSON text (so 5.0 and 5 differ) and unit, with the shipped
    // catalog and with a catalog that names no PID.
    const char* shipped_value;
    // A unit of "hex" means that neither a rule nor a formula applied and the value is the spaced
    // bytes as text.
    const char* shipped_unit;
    const char* empty_value;
    const char* empty_unit;
};

// Traced values: 010C reads 0x1AF8 = 6904, a quarter of which is 1726. 0105 reads 0x7B = 123, less
// 40 is 83. 0104 reads 128 of 255, or 50.2 percent. 010E halves 0x85 = 133 to 66.5 and takes off
// 64, giving 2.5. 0114 divides 0x5A = 90 by 200 for 0.45 V. 011D has bits 0, 6 and 7 set in 0xC1,
// hence three labels. 01A6 reads 0x00075B59 = 482137, a tenth of which is 48213.7.
const DecodeCase DECODE_CASES[] = {
    {"010C", {0x1A, 0xF8}, "1726", "rpm", "1726", "rpm"},
    // Catalog lookups ignore case; the built-in formulas do not.
    {"010c", {0x1A, 0xF8}, "1726", "rpm", R"("1A F8")", "hex"},
    {"0105", {0x7B}, "83", "°C", "83", "°C"},
    {"0146", {0x00}, "-40", "°C", "-40", "°C"},
    {"015C", {0x5A}, "50", "°C", "50", "°C"},
    {"0110", {0x01, 0xF4}, "5.0", "g/s", "5.0", "g/s"},
    {"0142", {0x30, 0xD4}, "12.5", "V", "12.5", "V"},
    {"0104", {0x80}, "50.2", "%", "50.2", "%"},
    {"0104", {0xFF}, "100.0", "%", "100.0", "%"},
    {"0149", {0x80}, "50.2", "%", "50.2", "%"},
    {"010E", {0x80}, "0.0", "°", R"("80")", "hex"},
    {"010E", {0x85}, "2.5", "°", R"("85")", "hex"},
    {"010D", {0x3C}, "60", "km/h", "60", "km/h"},
    {"010B", {0x65}, "101", "kPa", R"("65")", "hex"},
    {"011F", {0x01, 0x00}, "256", "s", "256", "s"},
    {"0121", {0x00, 0x0A}, "10", "km", R"("00 0A")", "hex"},
    {"0113", {0x03}, R"("O2S11, O2S12")", "", "3", "bitmask"},
    {"0113", {0x00}, R"("None")", "", "0", "bitmask"},
    {"011D", {0xC1}, R"("O2S11, O2S41, O2S42")", "", R"("C1")", "hex"},
    {"011C", {0x01}, R"("OBD-II as defined by the CARB")", "", "1", "standard"},
    {"011C", {0x06}, "\"EOBD (Europe)\"", "", "6", "standard"},
    {"011C", {0x63}, R"("Unknown")", "", "99", "standard"},
    {"0114", {0x5A, 0x80}, R"("0.450 V, 0.0 %")", "", R"("0.45 V, 0% trim")", ""},
    {"0114", {0xC8, 0x00}, R"("1.000 V, -100.0 %")", "", R"("1 V, -100% trim")", ""},
    {"0114", {0x01, 0x7F}, R"("0.005 V, -0.8 %")", "", R"("0.005 V, -0.8% trim")", ""},
    {"0123", {0x00, 0x12}, "180", "kPa", R"("00 12")", "hex"},
    {"01C5", {0x00, 0x12}, R"("00 12")", "hex", R"("00 12")", "hex"},
    {"01A6", {0x00, 0x07, 0x5B, 0x59}, "48213.7", "km", R"("00 07 5B 59")", "hex"},
};

TEST(PidDecoding, FollowsCatalogRulesElseBuiltInFormulasElseHex) {
    // With no candidate files, the text passed second is the sole source, so the results do not
    // depend on the machine's files.
    PidCatalog shipped({}, shipped_text());
    PidCatalog empty({}, std::string(EMPTY_DOCUMENT));
    for (const auto& c : DECODE_CASES) {
        SCOPED_TRACE(std::string(c.code) + " " + text::hex_bytes_spaced(c.data));
        auto from_shipped = decode(shipped, c.code, c.data, "", {});
        auto from_empty = decode(empty, c.code, c.data, "", {});
        // Has to stop the test, since the lines below dereference both rows.
        ASSERT_TRUE(from_shipped && from_empty);
        EXPECT_EQ(value_text(from_shipped->value), c.shipped_value);
        EXPECT_EQ(from_shipped->unit, c.shipped_unit);
        EXPECT_EQ(value_text(from_empty->value), c.empty_value);
        EXPECT_EQ(from_empty->unit, c.empty_unit);
    }
    // No data bytes means no row, even when raw text and lines are given; the caller has to turn
    // to missing_pid_row for that PID.
    EXPECT_FALSE(decode(shipped, "010C", Bytes{}, "raw", {"line"}));
    EXPECT_FALSE(decode(empty, "010C", Bytes{}, "raw", {"line"}));
}

TEST(PidDecoding, RowsCarryCatalogTextsAndTheCallersAnswer) {
    PidCatalog shipped({}, shipped_text());
    PidCatalog empty({}, std::string(EMPTY_DOCUMENT));
    // The raw text and lines are carried through untouched, carriage returns and prompt included.
    // The last field is the numeric mark, and the one before it is set just for rows without an
    // answer.
    EXPECT_EQ(decode(shipped, "010C", Bytes{0x1A, 0xF8}, "7E804410C1AF8\r\r>", {"7E804410C1AF8"}),
              (PidRow{"010C", "Engine speed", "RPM xxxxx rpm", "rpm", "7E804410C1AF8\r\r>",
                      {"7E804410C1AF8"}, std::int64_t{1726}, false, true}));
    // The code is echoed as it was asked, in lower case. It matches no entry, fallback name or
    // formula, so the row gets the generic name and the bytes as hex text.
    EXPECT_EQ(decode(empty, "010c", Bytes{0x1A, 0xF8}, "r", {"a", "b"}),
              (PidRow{"010c", "Mode 01 PID", "", "hex", "r", {"a", "b"}, std::string("1A F8"),
                      false, false}));
    const PidRow coolant{"0105", "Engine coolant temperature", "ECT xxx °C", "", "", {}, {}, true,
                         true};
    EXPECT_EQ(missing(shipped, "0105"), coolant);
    // The fallback table holds the same name for 0105, so losing the catalog entry costs this row
    // nothing but its display text.
    PidRow coolant_without_display = coolant;
    coolant_without_display.display = "";
    EXPECT_EQ(missing(empty, "0105"), coolant_without_display);
    EXPECT_EQ(missing(shipped, "01C5").name, "Mode 01 PID 0xC5 (not described in our sources)");
}

// The mark the page's graph menu trusts before a PID has answered: a PID
// marked numeric decodes to a number, every other to text.
TEST(PidDecoding, NumericMarkAgreesWithWhatEveryShippedPidDecodesTo) {
    PidCatalog shipped({}, shipped_text());
    const auto snapshot = shipped.snapshot();
    const Bytes data(16, 0x47);  // long enough for the widest rule
    int numeric = 0;
    // Walks the codes of the shipped document itself, so a PID added there is covered without
    // touching this test.
    for (const std::string& code : snapshot->codes()) {
        auto row = decode_pid(*snapshot, code, data, "", {});
        ASSERT_TRUE(row) << code;
        const bool number = std::holds_alternative<std::int64_t>(row->value) ||
                            std::holds_alternative<double>(row->value);
        // The mark is checked twice, before an answer from the entry alone and after decoding,
        // because both kinds of row carry it and must agree.
        EXPECT_EQ(missing_pid_row(*snapshot, code).numeric, number) << code;
        EXPECT_EQ(row->numeric, number) << code;
        numeric += number;
    }
    // Keeps the comparison above from passing emptily, as it would if no PID were numeric and none
    // were marked so.
    EXPECT_GT(numeric, 60);
    PidCatalog empty({}, std::string(EMPTY_DOCUMENT));
    // Without an entry the mark comes from built-in knowledge. 011C and 0113 are unmarked even
    // though the empty catalog decodes them to integers, as DECODE_CASES shows, and 0160 has no
    // formula. Only the first element names std::pair; the braced ones take their type from it.
    for (auto [code, number] : {std::pair{"010C", true}, {"0105", true}, {"0114", false},
                                {"011C", false}, {"0113", false}, {"0160", false}})
        EXPECT_EQ(missing_pid_row(*empty.snapshot(), code).numeric, number) << code;
}

TEST(PidDecoding, NamesComeFromTheCatalogTrimmedElseFromTheFallbackTable) {
    const struct {
        const char* code;
        const char* name;
    } fallback[] = {
        {"0100", "Supported PIDs 01-20"},
        {"0101", "Check Status"},
        {"0114", "Oxygen sensor 1"},
        {"011C", "OBD standards"},
        {"0149", "Accelerator pedal position D"},
        {"015C", "Engine oil temperature"},
        {"010c", "Mode 01 PID"},
        {"10C", "Mode 01 PID"},
        {"0123", "Mode 01 PID"},
        {"", "Mode 01 PID"},
    };
    // The table is matched on the exact upper-case four-character code, so "010c" and "10C" both
    // end at the generic name.
    for (const auto& c : fallback) EXPECT_EQ(fallback_pid_name(c.code), c.name) << c.code;

    // Covers a padded name, a blank one, one that is not a string and one that is absent. The
    // first is trimmed; the other three give way to the fallback name of the same code.
    PidCatalog catalog({}, R"({"pids":[{"id":"0105","name":"  Coolant  "},
        {"id":"010C","name":"   "},{"id":"010D","name":7},{"id":"0110"}]})");
    EXPECT_EQ(missing(catalog, "0105").name, "Coolant");
    EXPECT_EQ(missing(catalog, "010C").name, "Engine speed");
    EXPECT_EQ(missing(catalog, "010D").name, "Vehicle speed");
    EXPECT_EQ(missing(catalog, "0110").name, "Mass air flow rate");
}

TEST(PidDecoding, DisplayHintIsTheFirstNonBlankDisplayText) {
    // Blank text, a number and a definition without "display" are passed over. The first usable
    // text is returned trimmed, and the later one is not considered.
    EXPECT_EQ(display_hint(Json::parse(R"({"definitions":[{"display":"  "},{"display":3},
        {"comment":"x"},{"display":"  RPM xxxxx rpm "},{"display":"later"}]})")),
              "RPM xxxxx rpm");
    // An object in place of the definitions array gives no hint, even though it holds a display
    // text.
    EXPECT_EQ(display_hint(Json::parse(R"({"definitions":{"display":"x"}})")), "");
    EXPECT_EQ(display_hint(Json::parse(R"({"name":"no definitions"})")), "");
    EXPECT_EQ(display_hint(Json::parse(R"("not an entry")")), "");
}

TEST(PidDecoding, ReadSourceValueNeedsEnoughBytesFromTheIndex) {
    const Bytes data{0x12, 0x34, 0x56, 0x78, 0x9A};
    // The index counts bytes from zero and the value must end within the data: u24be at index 2
    // takes bytes 2, 3 and 4 of five, while u16be at index 4 would need a sixth.
    EXPECT_EQ(read_source_value(data, "u8", 4), 0x9Au);
    EXPECT_EQ(read_source_value(data, "u16be", 3), 0x789Au);
    EXPECT_EQ(read_source_value(data, "u24be", 2), 0x56789Au);
    EXPECT_EQ(read_source_value(data, "u32be", 1), 0x3456789Au);
    // The top bit is part of the value and not a sign, so four FF bytes read as 4294967295.
    EXPECT_EQ(read_source_value(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "u32be", 0), 0xFFFFFFFFu);
    EXPECT_FALSE(read_source_value(data, "u8", 5));
    EXPECT_FALSE(read_source_value(data, "u16be", 4));
    EXPECT_FALSE(read_source_value(data, "u32be", 2));
    // A bounds check written as index plus width would wrap here: SIZE_MAX + 4 is 3, which looks
    // as if it fits in five bytes.
    EXPECT_FALSE(read_source_value(data, "u32be", SIZE_MAX));
    EXPECT_FALSE(read_source_value(data, "U8", 0));
    EXPECT_FALSE(read_source_value(data, "", 0));
    EXPECT_FALSE(read_source_value(Bytes{}, "u8", 0));
}

// Every rule is tried on PID 010C with data 1A F8 (or the bytes given); the
// built-in formula answers 1726 "rpm", a rule that applies answers in "u".
struct RuleCase {
    const char* rule;
    // Empty stands for the default 1A F8, so a case with no data at all cannot be written in this
    // table.
    Bytes data;
    // JSON text, so "1726.0" is a double and "1726" an integer. An enum looks up the decimal form
    // of the source value, "26" for 0x1A, and may yield any JSON value; unmatched and without a
    // default, it yields hex as wide as the source. A bitmask joins the trimmed labels of set bits
    // and skips entries with a blank or non-string label or a bit that is not a usable integer.
    const char* value;
    const char* unit;
};

// 6904 / 3 is 2301.333..., so precision 2 gives 2301.33, precision 0 an integer and no precision
// the full double. A negative precision acts as 0, while 2.0, 400 and the huge integer leave the
// value unrounded. Halves round away from zero: 5 / 2 gives 3, and 2.5 - 5 gives -3. Integers out
// of range stop at the 64-bit limits. A factor of "2" is ignored because it is a string, and a
// byteIndex of -1 or 1.0 counts as 0, reading 0x1A = 26.
const RuleCase RULE_CASES[] = {
    // Rules that cannot be applied.
    {R"({"type":"linear","source":"u16be","divisor":0,"unit":"u"})", {}, "1726", "rpm"},
    {R"({"type":"quadratic","source":"u16be","unit":"u"})", {}, "1726", "rpm"},
    {R"({"type":7,"source":"u16be","unit":"u"})", {}, "1726", "rpm"},
    {R"({"source":"u16be","unit":"u"})", {}, "1726", "rpm"},
    {R"({"type":"linear","divisor":4,"unit":"u"})", {}, "1726", "rpm"},
    {R"({"type":"linear","source":"s16","divisor":4,"unit":"u"})", {}, "1726", "rpm"},
    {R"(null)", {}, "1726", "rpm"},
    {R"("linear")", {}, "1726", "rpm"},
    // A finite factor can still overflow; JSON cannot carry the result.
    {R"({"type":"linear","source":"u16be","factor":1e308,"unit":"u"})", {}, "1726", "rpm"},
    // Linear arithmetic and precision forms.
    {R"({"type":"linear","source":"u16be","divisor":4,"unit":"u"})", {}, "1726.0", "u"},
    {R"({"type":"linear","source":"u16be","factor":"2","divisor":4,"precision":0,"unit":"u"})",
     {},
     "1726",
     "u"},
    {R"({"type":"linear","source":"u16be","divisor":3,"precision":2,"unit":"u"})",
     {},
     "2301.33",
     "u"},
    {R"({"type":"linear","source":"u16be","divisor":3,"precision":2.0,"unit":"u"})",
     {},
     "2301.3333333333335",
     "u"},
    {R"({"type":"linear","source":"u16be","divisor":3,"precision":-3,"unit":"u"})",
     {},
     "2301",
     "u"},
    {R"({"type":"linear","source":"u16be","divisor":3,"precision":18446744073709551615,"unit":"u"})",
     {},
     "2301.3333333333335",
     "u"},
    {R"({"type":"linear","source":"u16be","divisor":3,"precision":400,"unit":"u"})",
     {},
     "2301.3333333333335",
     "u"},
    {R"({"type":"linear","source":"u8","offset":-40,"precision":0,"unit":"u"})", {}, "-14", "u"},
    {R"({"type":"linear","source":"u8","divisor":2,"precision":0,"unit":"u"})", {0x05}, "3", "u"},
    {R"({"type":"linear","source":"u8","divisor":2,"offset":-5,"precision":0,"unit":"u"})",
     {0x05},
     "-3",
     "u"},
    {R"({"type":"linear","source":"u8","divisor":2,"precision":1,"unit":"u"})", {0x04}, "2.0", "u"},
    {R"({"type":"linear","source":"u16be","factor":1e300,"precision":0,"unit":"u"})",
     {},
     "9223372036854775807",
     "u"},
    {R"({"type":"linear","source":"u16be","factor":-1e300,"precision":0,"unit":"u"})",
     {},
     "-9223372036854775808",
     "u"},
    {R"({"type":"linear","source":"u8","byteIndex":1,"precision":0,"unit":"u"})", {}, "248", "u"},
    {R"({"type":"linear","source":"u8","byteIndex":-1,"precision":0,"unit":"u"})", {}, "26", "u"},
    {R"({"type":"linear","source":"u8","byteIndex":1.0,"precision":0,"unit":"u"})", {}, "26", "u"},
    {R"({"type":"linear","source":"u8","precision":0,"unit":5})", {}, "26", ""},
    // Enumerations.
    {R"({"type":"enum","source":"u8","values":{"26":"twenty-six"},"unit":"u"})",
     {},
     R"("twenty-six")",
     "u"},
    {R"({"type":"enum","source":"u8","values":{"26":[1,2]}})", {}, "[1,2]", ""},
    {R"({"type":"enum","source":"u8","values":{"1":"one"},"default":"other"})",
     {},
     R"("other")",
     ""},
    {R"({"type":"enum","source":"u8","values":{"1":"one"}})", {}, R"("0x1A")", ""},
    {R"({"type":"enum","source":"u8","values":["26"]})", {0x05}, R"("0x05")", ""},
    {R"({"type":"enum","source":"u16be"})", {}, R"("0x1AF8")", ""},
    {R"({"type":"enum","source":"u8","default":null})", {}, "null", ""},
    // Bit masks: 1A has bits 1, 3 and 4 set.
    {R"({"type":"bitmask","source":"u8","bits":[{"bit":1,"label":" one "},{"bit":3,"label":"  "},
        {"bit":4,"label":"four"},{"bit":40,"label":"forty"},{"bit":0,"label":"zero"},"junk",
        {"bit":-1,"label":"minus"},{"bit":3,"label":7},{"bit":4.0,"label":"float"}]})",
     {},
     R"("one, four")",
     ""},
    {R"({"type":"bitmask","source":"u32be","bits":[{"bit":31,"label":"top"}]})",
     {0x80, 0, 0, 0},
     R"("top")",
     ""},
    {R"({"type":"bitmask","source":"u8","bits":[{"bit":0,"label":"zero"}],"empty":"nothing"})",
     {},
     R"("nothing")",
     ""},
    {R"({"type":"bitmask","source":"u8","bits":[{"bit":0,"label":"zero"}],"empty":1})",
     {},
     R"("None")",
     ""},
    {R"({"type":"bitmask","source":"u8","bits":{"bit":1,"label":"one"}})", {}, R"("None")", ""},
};

TEST(PidDecoding, RulesThatCannotBeAppliedFallBackAndValidOnesKeepTheirForm) {
    for (const auto& c : RULE_CASES) {
        SCOPED_TRACE(c.rule);
        // A new catalog per case, so that one rule's document cannot answer for the next.
        PidCatalog catalog({}, document_with_rule(c.rule));
        const Bytes data = c.data.empty() ? Bytes{0x1A, 0xF8} : c.data;
        auto row = decode(catalog, "010C", data, "", {});
        ASSERT_TRUE(row);
        EXPECT_EQ(value_text(row->value), c.value);
        EXPECT_EQ(row->unit, c.unit);
        // Holds for the rejected rules too: a bad rule loses its value and unit to the built-in
        // formula, but the entry still supplies the name.
        EXPECT_EQ(row->name, "Rule under test");
    }
}

// An answer cut short gives no row: neither a rule that reads past the end
// of the data nor a two-byte formula fills in zeros (a truncated 010C would
// read 1664 rpm, a truncated 0142 12.29 V).
TEST(PidDecoding, AnswersCutShortGiveNoRow) {
    // These rules are well formed and lack only bytes: two bytes cannot fill u24be, and index 2 is
    // already past them. Unlike a malformed rule, they must not fall back to the formula, which
    // would report 1726 rpm for the same data.
    for (const char* rule : {R"({"type":"linear","source":"u24be","divisor":4,"unit":"u"})",
                             R"({"type":"linear","source":"u8","byteIndex":2,"unit":"u"})",
                             R"({"type":"enum","source":"u8","byteIndex":2,"unit":"u"})"}) {
        PidCatalog catalog({}, document_with_rule(rule));
        EXPECT_FALSE(decode(catalog, "010C", Bytes{0x1A, 0xF8}, "", {})) << rule;
    }
    PidCatalog shipped({}, shipped_text());
    PidCatalog empty({}, std::string(EMPTY_DOCUMENT));
    // One byte is given where two are needed, which has to be refused both by the shipped rules
    // and by the built-in formulas.
    for (const char* code : {"010C", "0110", "0114", "011F", "0121", "0142"}) {
        EXPECT_FALSE(decode(shipped, code, Bytes{0x30}, "", {})) << code;
        if (std::string_view(code) != "0121") {  // no built-in formula: shown as hex
            EXPECT_FALSE(decode(empty, code, Bytes{0x30}, "", {})) << code;
        }
    }
}

// ---- lookups -------------------------------------------------------------

TEST(PidLookup, CanonicalCodesFromTextHexAndNumericIds) {
    // A text id is tried first, then a text saePid, then a numeric id. So 108 with saePid "0x08"
    // is 0108 and not a code made from 108, whereas 12 alone converts to hex as 010C. Text is
    // trimmed and upper-cased; it must be 01 plus two hex digits, or 0x plus one or two. A number
    // must be an integer from 0 to 255, and a numeric saePid is not used.
    const struct {
        const char* entry;
        const char* code;  // "" for none
    } cases[] = {
        {R"({"id":"010C"})", "010C"},
        {R"({"id":" 010c "})", "010C"},
        {R"({"id":"0x8"})", "0108"},
        {R"({"id":"0X0c"})", "010C"},
        {R"({"id":"0x8","saePid":"0x09"})", "0108"},
        {R"({"id":108,"saePid":"0x08"})", "0108"},
        {R"({"id":10,"saePid":"0xE1"})", "01E1"},
        {R"({"id":"junk","saePid":" 0x1f "})", "011F"},
        {R"({"id":"0210","saePid":"0x10"})", "0110"},
        {R"({"id":12})", "010C"},
        {R"({"id":0})", "0100"},
        {R"({"id":255})", "01FF"},
        {R"({"id":256})", ""},
        {R"({"id":-1})", ""},
        {R"({"id":12.0})", ""},
        {R"({"id":"0x123"})", ""},
        {R"({"id":"0210"})", ""},
        {R"({"id":"01G0"})", ""},
        {R"({"id":"0x"})", ""},
        {R"({"saePid":"0x"})", ""},
        {R"({"saePid":8})", ""},
        {R"({"name":"no id"})", ""},
        {R"(["010C"])", ""},
        {R"("010C")", ""},
    };
    for (const auto& c : cases) {
        auto code = canonical_pid_code(Json::parse(c.entry));
        EXPECT_EQ(code.value_or(""), c.code) << c.entry;
    }
}

TEST(PidLookup, FindsTheFirstEntryOfACodeIgnoringCaseAndListsCodesSorted) {
    log::LogCapture log;
    // The ids 12 and "010C" both become 010C, making a duplicate, and 300 has no code. The string
    // element checks that one bad entry does not spoil the rest.
    PidCatalog catalog({}, R"({"pids":[
        "not an entry",
        {"id":"0x1F","name":"Short hex id"},
        {"id":108,"saePid":"0x08","name":"Numeric id"},
        {"id":12,"name":"First 010C"},
        {"id":"010C","name":"Second 010C"},
        {"id":300,"name":"No code"},
        {"id":10,"saePid":"0xE1","name":"Number ten"}]})");
    // If nothing is found, the null Json yields null for "name" and the comparison fails cleanly,
    // where dereferencing an empty optional would be undefined.
    EXPECT_EQ(find_entry(catalog, "0108").value_or(Json())["name"], "Numeric id");
    EXPECT_EQ(find_entry(catalog, "011f").value_or(Json())["name"], "Short hex id");
    EXPECT_EQ(find_entry(catalog, "010c").value_or(Json())["name"], "First 010C");
    EXPECT_EQ(find_entry(catalog, "01E1").value_or(Json())["name"], "Number ten");
    EXPECT_FALSE(find_entry(catalog, "012C"));
    // The 0x form is understood in a document's ids but not in a lookup, which takes the
    // four-character code.
    EXPECT_FALSE(find_entry(catalog, "0x0C"));
    // The document lists 1F, 08, 0C and E1 in that order, so this shows sorting as well as the
    // removal of the duplicate.
    EXPECT_EQ(catalog.snapshot()->codes_or_fallback(),
              (std::vector<std::string>{"0108", "010C", "011F", "01E1"}));
    EXPECT_TRUE(log.lines().empty());
}

TEST(PidLookup, DocumentsWithoutPidsOfferTheFallbackSet) {
    const std::vector<std::string> fallback(FALLBACK_PID_CODES.begin(), FALLBACK_PID_CODES.end());
    // An empty list, an object in place of the list, a top level that is no object, and an entry
    // without a code all come to the same thing: no PID to offer.
    for (const char* document : {R"({"pids":[]})", R"({"pids":{"id":"010C"}})", R"([1,2])",
                                 R"({"pids":[{"name":"no code"}]})"}) {
        SCOPED_TRACE(document);
        log::LogCapture log;
        PidCatalog catalog({}, document);
        EXPECT_FALSE(find_entry(catalog, "010C"));
        EXPECT_EQ(catalog.snapshot()->codes_or_fallback(), fallback);
        // Exactly one line, so the failed find_entry before it added none.
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(NO_PIDS_LINE)});
    }
}

TEST(PidLookup, LostBuiltInCopyIsReportedOnceAndDecodingGoesOn) {
    for (const char* built_in : {"", "{ broken", "{\"pids\": [\xff]}"}) {
        log::LogCapture log;
        // The candidate path does not exist, which leaves the damaged built-in text as the last
        // source.
        PidCatalog catalog({"/nonexistent/vq/dids-catalog.json"}, built_in);
        auto row = decode(catalog, "010C", Bytes{0x1A, 0xF8}, "", {});
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value, PidValue{std::int64_t{1726}});
        EXPECT_EQ(row->name, "Engine speed");
        // An unusable document is replaced by an empty one rather than by null, so lookups and
        // decoding need no special case.
        EXPECT_EQ(catalog.snapshot()->document().dump(), R"({"pids":[]})");
        // The lookups above took several snapshots, yet the loss is logged once. Asking for the
        // codes below then adds the separate line about the fallback set, which makes two.
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(MISSING_LINE)});
        EXPECT_EQ(catalog.snapshot()->codes_or_fallback().size(), FALLBACK_PID_CODES.size());
        EXPECT_EQ(log.lines_starting("[Velquist]").size(), 2u);
    }
}

TEST(PidLookup, ProgramCatalogUsesTheShippedDocument) {
    auto catalog = make_program_catalog(real_clock());
    auto row = decode(*catalog, "010C", Bytes{0x1A, 0xF8}, "7E804410C1AF8", {"7E804410C1AF8"});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value, PidValue{std::int64_t{1726}});
    EXPECT_EQ(catalog->snapshot()->codes_or_fallback().size(), 224u);
    EXPECT_EQ(find_entry(*catalog, "01a6").value_or(Json())["name"], "Odometer");
    EXPECT_EQ(missing(*catalog, "0142").display, "VPWR xx.xxx V");
    EXPECT_EQ(catalog->snapshot()->document()["schemaVersion"], 2);
}

// ---- catalog files -------------------------------------------------------

// An hour ahead of the file system: every file counts as settled, so only
// the signature decides whether a file is read again.
class SettledClock {
public:
    SettledClock() { clock_.set_utc(real_clock().utc_now() + std::chrono::hours(1)); }
    // A catalog goes on consulting its clock after construction, so this object must outlive it;
    // the tests declare it first for that reason.
    const Clock& clock() const { return clock_; }

private:
    FakeClock clock_;
};

TEST(PidCatalogFiles, FollowsFilesAddedChangedAndRemovedWithoutReparsingUnchangedOnes) {
    TempDir dir;
    SettledClock settled;
    PidCatalog catalog({dir.path("first.json"), dir.path("second.json")},
                       named_document("built-in"), settled.clock());
    EXPECT_EQ(answering_name(catalog), "built-in");

    dir.write("second.json", named_document("second"));
    // The file did not exist when the catalog was built, so candidates have to be looked for again
    // on each lookup.
    EXPECT_EQ(answering_name(catalog), "second");
    // Taken after the file has been read once; the five lookups that follow must all be served
    // without another parse.
    const auto parses = catalog.parse_count();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(answering_name(catalog), "second");
    EXPECT_EQ(catalog.parse_count(), parses);

    dir.write("first.json", named_document("first"));
    EXPECT_EQ(answering_name(catalog), "first");
    // The longer name changes the file size, so the signature differs even if both writes fall
    // within one clock tick.
    dir.write("first.json", named_document("first, changed"));
    EXPECT_EQ(answering_name(catalog), "first, changed");

    // A file that does not parse is skipped, and remembered as such.
    dir.write("first.json", "{\"pids\": [");
    EXPECT_EQ(answering_name(catalog), "second");
    const auto after_broken = catalog.parse_count();
    EXPECT_EQ(answering_name(catalog), "second");
    EXPECT_EQ(catalog.parse_count(), after_broken);

    // Same size, new inode.
    dir.replace("second.json", named_document("SECOND"));
    // The length is equal and this clock treats the file as settled, so the replacement must be
    // noticed from the signature rather than from distrust of a young file.
    EXPECT_EQ(answering_name(catalog), "SECOND");

    dir.remove("first.json");
    // A directory under a candidate's name has to be passed over like a broken file, letting the
    // next candidate answer.
    fs::create_directory(dir.path("first.json"));  // exists but cannot be read
    EXPECT_EQ(answering_name(catalog), "SECOND");
    dir.remove("second.json");
    EXPECT_EQ(answering_name(catalog), "built-in");
}

// A second change within one tick of the file-system clock leaves the stat
// signature as it was; only distrust of young files catches it.
TEST(PidCatalogFiles, ReadsFilesAgainUntilTheyAreOlderThanTheSettleMargin) {
    TempDir dir;
    FakeClock clock;
    // Starts at the real time, so the file written next counts as young. From here the clock moves
    // only when the test advances it, which makes the file's age independent of how fast the test
    // runs.
    clock.set_utc(real_clock().utc_now());
    dir.write("broken.json", "{\"pids\": [");
    PidCatalog catalog({dir.path("broken.json")}, named_document("built-in"), clock);
    EXPECT_EQ(answering_name(catalog), "built-in");
    auto parses = catalog.parse_count();
    EXPECT_EQ(answering_name(catalog), "built-in");
    // One lookup costs exactly one more parse: while a file is young, even the finding that it is
    // broken is not relied on.
    EXPECT_EQ(catalog.parse_count(), parses + 1);

    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(answering_name(catalog), "built-in");
    // The count is taken after the first lookup past the margin, because that lookup may itself
    // parse once more before the result is kept.
    parses = catalog.parse_count();
    EXPECT_EQ(answering_name(catalog), "built-in");
    EXPECT_EQ(catalog.parse_count(), parses);
}

TEST(PidCatalogFiles, SeesASameSizeRewriteOfAFreshFileWithoutReparsingAnUnchangedOne) {
    TempDir dir;
    PidCatalog catalog({dir.path("catalog.json")}, named_document("built-in"));
    dir.write("catalog.json", named_document("alpha"));
    EXPECT_EQ(answering_name(catalog), "alpha");
    // "bravo" is as long as "alpha" and the write keeps the inode, so only the time stamp could
    // give the change away, and two quick writes may share one.
    dir.write("catalog.json", named_document("bravo"));
    EXPECT_EQ(answering_name(catalog), "bravo");
    const auto parses = catalog.parse_count();
    EXPECT_EQ(answering_name(catalog), "bravo");
    // In contrast to the broken young file in the test before, a young file that parsed and has
    // not changed costs no further parse.
    EXPECT_EQ(catalog.parse_count(), parses);
}

TEST(PidCatalogFiles, ResolvesRelativeCandidatesAgainstTheWorkingDirectoryOfEachLookup) {
    TempDir dir;
    dir.write("a/resources/dids/dids-catalog.json", named_document("a"));
    dir.write("b/resources/dids/dids-catalog.json", named_document("b"));
    fs::create_directories(dir.path("b/tools/dids"));
    auto candidates = default_catalog_candidates();
    // The absolute candidates point at real catalogs outside the temporary directory, which could
    // answer where this test expects "built-in".
    std::erase_if(candidates, [](const std::string& c) { return fs::path(c).is_absolute(); });
    SettledClock settled;
    PidCatalog catalog(candidates, named_document("built-in"), settled.clock());
    // b/tools reaches b's catalog through ../ and b/tools/dids through ../../. Returning to "a" at
    // the end shows that a result remembered for the same relative spelling under another
    // directory is not reused.
    const std::pair<const char*, const char*> cases[] = {
        {"a", "a"},       {"b", "b"}, {"b/tools", "b"}, {"b/tools/dids", "b"},
        {"", "built-in"}, {"a", "a"},
    };
    for (const auto& [directory, name] : cases) {
        ScopedWorkingDirectory cwd(dir.path(directory));
        EXPECT_EQ(answering_name(catalog), name) << directory;
    }
    {
        // A removed working directory cannot be named: no relative candidate.
        fs::create_directories(dir.path("gone/resources/dids"));
        fs::copy_file(dir.path("a/resources/dids/dids-catalog.json"),
                      dir.path("gone/resources/dids/dids-catalog.json"));
        ScopedWorkingDirectory cwd(dir.path("gone"));
        EXPECT_EQ(answering_name(catalog), "a");
        // Deletes the directory the process is standing in. Its path can then no longer be
        // obtained, although the copy in it has just answered as "a".
        fs::remove_all(dir.path("gone"));
        EXPECT_EQ(answering_name(catalog), "built-in");
    }
    // Lookups recover once the working directory exists again. cwd is declared after dir and so
    // destroyed first, which takes the process out of the tree before it is deleted.
    ScopedWorkingDirectory cwd(dir.path("b"));
    EXPECT_EQ(answering_name(catalog), "b");
}

TEST(PidCatalogFiles, ReadsOnlyRegularFilesSoThatNoCandidateCanBlockALookup) {
    TempDir dir;
    // Opening a FIFO for reading waits for a writer, and none ever comes here, so a lookup that
    // merely opened its candidates would hang the test. /dev/zero below is the other trap: it
    // opens at once but never reaches an end.
    ASSERT_EQ(::mkfifo(dir.path("fifo.json").c_str(), 0600), 0);
    dir.write("catalog.json", named_document("regular"));
    PidCatalog catalog({dir.path("fifo.json"), "/dev/zero", dir.path("catalog.json")},
                       named_document("built-in"));
    EXPECT_EQ(answering_name(catalog), "regular");
}

TEST(PidCatalogFiles, ConcurrentLookupsEachSeeOneWholeDocument) {
    TempDir dir;
    dir.write("catalog.json", named_document("alpha"));
    PidCatalog catalog({dir.path("catalog.json")}, named_document("built-in"));
    // Atomic because three reader threads may set it at the same time.
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto name = answering_name(catalog);
                // "built-in" counts as wrong too: it would mean that a reader found the file
                // absent or half written during a swap.
                if (name != "alpha" && name != "bravo") wrong = true;
            }
        });
    // The file starts as "alpha" and i = 0 writes "bravo", so each swap changes the content. The
    // last, i = 19, is odd and leaves "alpha", which the final check expects.
    for (int i = 0; i < 20; ++i)
        dir.replace("catalog.json", named_document(i % 2 ? "alpha" : "bravo"));
    // The threads use catalog and wrong by reference, so they must have finished before the result
    // is read and those locals are destroyed.
    for (auto& reader : readers) reader.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(answering_name(catalog), "alpha");
}

}  // namespace
}  // namespace vq
