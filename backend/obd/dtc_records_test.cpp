/*
 * Checks how raw service 19 answers are read, how the requests for them are worded and which text
 * a failure-type byte gets. Rendering functions flatten a parsed answer into one line, so a table
 * row holds only message bytes and the expected string. The request and failure-type tests compare
 * the returned values directly. Since EXPECT_EQ carries on after a mismatch, one bad row does not
 * hide the rows after it.
 */
#include "obd/dtc_records.h"
#include "obd/dtc_snapshots.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "obd/failure_types.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "P0301-1C/08 P0420-00/0C (truncated)"; "none" when the message is no list.
std::string shown(const Bytes& message, std::uint8_t subfunction) {
    auto list = read_dtc_records(message, subfunction);
    // Keeps a rejected message apart from a list without codes, which comes out as an empty
    // string.
    if (!list) return "none";
    std::string out;
    for (const auto& record : list->records) {
        if (!out.empty()) out += ' ';
        out += trouble_code_label(record.code) + "/" + text::hex_number(record.status, 2);
    }
    // The leading space stays even when no record was read, which is why the permanent answer cut
    // short expects it too.
    if (list->truncated) out += " (truncated)";
    return out;
}

TEST(DtcRecords, ReadsTheRecordListsOfBothSubFunctions) {
    struct Case {
        const char* what;
        Bytes message;
        std::uint8_t subfunction;
        std::string expected;
    };
    // For 42 the head is six bytes and a record five: after 59 42 33 FF FF 04, the bytes 20 03 01
    // 1C 08 give P0301-1C/08, their first byte not being shown. For 55 the head is five bytes and
    // a record four, so 04 20 00 08 gives P0420-00/08. Leftover bytes too few for a record set the
    // truncated mark.
    const Case cases[] = {
        {"no codes", {0x59, 0x42, 0x33, 0xFF, 0xFF, 0x04}, 0x42, ""},
        {"one confirmed code with a failure type",
         {0x59, 0x42, 0x33, 0xFF, 0xFF, 0x04, 0x20, 0x03, 0x01, 0x1C, 0x08}, 0x42, "P0301-1C/08"},
        {"three records, pending and confirmed",
         {0x59, 0x42, 0x33, 0xFF, 0xFF, 0x04, 0x20, 0x03, 0x01, 0x1C, 0x08, 0x40, 0x04, 0x20,
          0x00, 0x0C, 0x20, 0xC1, 0x00, 0x87, 0x04},
         0x42, "P0301-1C/08 P0420-00/0C U0100-87/04"},
        {"a record cut short ends the list",
         {0x59, 0x42, 0x33, 0xFF, 0xFF, 0x04, 0x20, 0x03, 0x01, 0x1C, 0x08, 0x40, 0x04}, 0x42,
         "P0301-1C/08 (truncated)"},
        {"a record of DTC 00 00 is no code",
         {0x59, 0x42, 0x33, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x33,
          0x00, 0x08},
         0x42, "P0133-00/08"},
        {"permanent codes: four-byte records",
         {0x59, 0x55, 0x33, 0xFF, 0x04, 0x04, 0x20, 0x00, 0x08, 0x03, 0x01, 0x1C, 0x08}, 0x55,
         "P0420-00/08 P0301-1C/08"},
        {"permanent, cut short", {0x59, 0x55, 0x33, 0xFF, 0x04, 0x04, 0x20, 0x00}, 0x55,
         " (truncated)"},
        {"the other sub-function's answer", {0x59, 0x55, 0x33, 0xFF, 0x04}, 0x42, "none"},
        {"another group", {0x59, 0x42, 0xFF, 0xFF, 0xFF, 0x04}, 0x42, "none"},
        {"head cut short", {0x59, 0x42, 0x33, 0xFF}, 0x42, "none"},
        {"a negative response", {0x7F, 0x19, 0x31}, 0x42, "none"},
        {"response pending", {0x7F, 0x19, 0x78}, 0x55, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.message, c.subfunction), c.expected) << c.what;
}

TEST(DtcRecords, RequestsTheEmissionGroupFitInOneFrame) {
    // Five bytes here and three below, both under the seven that a single frame carries on classic
    // CAN.
    EXPECT_EQ(dtc_records_request(0x42), "1942330CFF");
    EXPECT_EQ(dtc_records_request(0x55), "195533");
}

// "P0133-26#00 P0715-29#00"; "none" when the message names no snapshots.
std::string shown_identification(const Bytes& message) {
    auto named = read_snapshot_identification(message);
    if (!named) return "none";
    std::string out;
    for (const auto& snapshot : *named) {
        if (!out.empty()) out += ' ';
        out += trouble_code_label(snapshot.code);
        out += '#';
        out += text::hex_number(snapshot.record, 2);
    }
    return out;
}

TEST(DtcSnapshots, ReadsWhichSnapshotsAnEcuHolds) {
    // Entries are four bytes: C1 00 87 02 is U0100-87#02, as the top two bits of C1 are 11, the
    // letter U. The entry with code 00 00 is dropped but still takes up its four bytes, so P0420
    // after it is read from the right place.
    const std::pair<Bytes, std::string> cases[] = {
        {{0x59, 0x03, 0x01, 0x33, 0x26, 0x00}, "P0133-26#00"},
        {{0x59, 0x03, 0x01, 0x33, 0x26, 0x00, 0xC1, 0x00, 0x87, 0x02}, "P0133-26#00 U0100-87#02"},
        {{0x59, 0x03}, ""},
        {{0x59, 0x03, 0x01, 0x33, 0x26}, ""},  // cut short
        {{0x59, 0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x20, 0x00, 0x00}, "P0420-00#00"},
        {{0x59, 0x04, 0x01, 0x33, 0x26, 0x00}, "none"},
        {{0x7F, 0x19, 0x12}, "none"},
    };
    // These rows have no title, so the message bytes identify the one that failed.
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(shown_identification(message), expected) << text::hex_bytes(message);
}

// "P0133-26/A8 0C=1AF8 0D=32", then "needs 46" or "(truncated)" when reading
// stopped; "none" when the message is no snapshot record.
std::string shown_record(const Bytes& message, const std::map<std::uint8_t, std::size_t>& lengths) {
    auto record = read_snapshot_record(message, lengths);
    if (!record) return "none";
    std::string out = trouble_code_label(record->code);
    out += '/';
    out += text::hex_number(record->status, 2);
    for (const auto& value : record->values) {
        out += ' ';
        out += text::hex_number(value.pid, 2);
        out += '=';
        out += text::hex_bytes({value.data.begin(), value.data.end()});
    }
    // The two marks are tested separately, so a record that carried both would show both and match
    // no row.
    if (record->needs_length) {
        out += " needs ";
        out += text::hex_number(*record->needs_length, 2);
    }
    if (record->truncated) out += " (truncated)";
    return out;
}

// Each identifier's length comes from outside: the answer does not say
// where one value ends, and a data byte may well be F4.
TEST(DtcSnapshots, ReadsASnapshotRecordWithTheLengthsGiven) {
    // There is no length for 05, so the row that names F4 05 has to stop there.
    const std::map<std::uint8_t, std::size_t> lengths = {
        {0x0C, 2}, {0x0D, 1}, {0x42, 2}, {0x46, 1}};
    // 59 04, P0133-26, status A8; then record 00 and its count of identifiers.
    const Bytes head = {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8};
    struct Case {
        const char* what;
        Bytes message;
        std::string expected;
    };
    // With length 2 for 42, the bytes 36 F4 are one value and the next identifier starts at the F4
    // 46 after them; splitting at every F4 would break that row. Reading stops at a repeated F4
    // 0D, so the first value 32 stands. A message ending right after the status is whole, while
    // one more byte without a count is truncated.
    const Case cases[] = {
        {"two identifiers",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00, 0x02, 0xF4, 0x0C, 0x1A, 0xF8, 0xF4, 0x0D, 0x32},
         "P0133-26/A8 0C=1AF8 0D=32"},
        {"a value holding F4",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00, 0x02, 0xF4, 0x42, 0x36, 0xF4, 0xF4, 0x46, 0x50},
         "P0133-26/A8 42=36F4 46=50"},
        {"an identifier of unknown length stops the reading",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00, 0x02, 0xF4, 0x0C, 0x1A, 0xF8, 0xF4, 0x05, 0x7B},
         "P0133-26/A8 0C=1AF8 needs 05"},
        {"data cut short",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00, 0x02, 0xF4, 0x0C, 0x1A, 0xF8, 0xF4, 0x42, 0x36},
         "P0133-26/A8 0C=1AF8 (truncated)"},
        {"fewer identifiers than announced",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00, 0x03, 0xF4, 0x0D, 0x32},
         "P0133-26/A8 0D=32 (truncated)"},
        {"an identifier other than F4xx",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00, 0x02, 0xF4, 0x0D, 0x32, 0xF5, 0x0C, 0x01},
         "P0133-26/A8 0D=32 (truncated)"},
        {"the same identifier twice",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00, 0x02, 0xF4, 0x0D, 0x32, 0xF4, 0x0D, 0x33},
         "P0133-26/A8 0D=32 (truncated)"},
        {"no record after the status", head, "P0133-26/A8"},
        {"a record number without its count",
         {0x59, 0x04, 0x01, 0x33, 0x26, 0xA8, 0x00},
         "P0133-26/A8 (truncated)"},
        {"a code of 00 00", {0x59, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "none"},
        {"the identification answer", {0x59, 0x03, 0x01, 0x33, 0x26, 0x00}, "none"},
        {"refused", {0x7F, 0x19, 0x31}, "none"},
        {"response pending", {0x7F, 0x19, 0x78}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_record(c.message, lengths), c.expected) << c.what;
}

TEST(DtcSnapshots, RequestsFitOneFrame) {
    EXPECT_EQ(snapshot_identification_request(), "1903");
    EXPECT_EQ(snapshot_record_request({"P0133", 0x26}), "190401332600");
    EXPECT_EQ(snapshot_record_request({"U0100", 0x87}), "1904C1008700");
    // B sets the top two bits to 10 and the digit 1 the next two to 01, so B1A0B starts with 9A.
    // An absent failure type is sent as 00.
    EXPECT_EQ(snapshot_record_request({"B1A0B", std::nullopt}), "19049A0B0000");
    EXPECT_EQ(snapshot_record_request({"X0133", 0x26}), std::nullopt);
}

TEST(FailureTypes, NameCommonValuesAndTheCategoryOfTheRest) {
    // Values such as 0x2A and 0x99 have no text of their own and fall to the one for their high
    // digit. 0x01 and 0x0A share the high digit 0 yet differ: the first is read as category 1, the
    // second as category 0.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x00, "no sub-type information"},
        {0x01, "general electrical failure"},
        {0x11, "circuit short to ground"},
        {0x1C, "circuit voltage out of range"},
        {0x1F, "circuit intermittent"},
        {0x2A, "general signal failure"},
        {0x3F, "FM/PWM failure"},
        {0x4E, "system internal failure"},
        {0x54, "missing calibration"},
        {0x6F, "algorithm based failure"},
        {0x7F, "mechanical failure"},
        {0x87, "missing message"},
        {0x99, "component failure"},
        {0x0A, "general failure information"},
        {0xB3, "reserved failure type"},
        {0xF1, "manufacturer-specific failure type"},
    };
    // The cast makes the value print as a number; a std::uint8_t would be streamed as a character.
    for (const auto& [value, text] : cases) EXPECT_EQ(describe_failure_type(value), text) << int(value);
}

}  // namespace
}  // namespace vq
