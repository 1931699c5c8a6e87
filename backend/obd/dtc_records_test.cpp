#include "obd/dtc_records.h"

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
    if (!list) return "none";
    std::string out;
    for (const auto& record : list->records) {
        if (!out.empty()) out += ' ';
        out += trouble_code_label(record.code) + "/" + text::hex_number(record.status, 2);
    }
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
    EXPECT_EQ(dtc_records_request(0x42), "1942330CFF");
    EXPECT_EQ(dtc_records_request(0x55), "195533");
}

TEST(FailureTypes, NameCommonValuesAndTheCategoryOfTheRest) {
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
    for (const auto& [value, text] : cases) EXPECT_EQ(describe_failure_type(value), text) << int(value);
}

}  // namespace
}  // namespace vq
