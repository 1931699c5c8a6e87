// Catalog documents and PID decoding. Input: the PID code on the first line,
// the data bytes as hexadecimal text on the second, the catalog document
// after that. The document becomes a catalog's built-in text (no file is
// ever read); the code and data are decoded against it and against the
// shipped catalog, and every row is compared with an independent reading of
// the documented decode rules.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/answers_json.h"
#include "base/log.h"
#include "base/text.h"
#include "fuzz_check.h"
#include "obd/pid_catalog.h"
#include "obd/pid_decoder.h"
#include "obd/pid_rows.h"
#include "pid_reference.h"

namespace vq::fuzz {
namespace {

bool is_pid_code(std::string_view code) {
    return code.size() == 4 && code.starts_with("01") &&
           std::all_of(code.begin(), code.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

void check_text_member(const Json& row, const char* key) {
    check(row.contains(key) && row[key].is_string(), "a row member is text", key);
}

// Every PidRow is an object with exactly the documented members, and its
// compact text is JSON again (a value of infinity would not be).
void check_row(const Json& row, std::string_view code, bool missing) {
    const std::string text = to_compact_text(row);
    check(row.is_object() && row.size() == (missing ? 9u : 8u), "a row has its members", text);
    check(row.contains("numeric") && row["numeric"].is_boolean(), "a row says if it is a number",
          text);
    for (const char* key : {"display", "id", "name", "raw", "unit"}) check_text_member(row, key);
    check(row["id"] == std::string(code), "a row carries its code", text);
    check(!row["name"].get_ref<const std::string&>().empty(), "a row has a name", text);
    check(row.contains("rawLines") && row["rawLines"].is_array(), "a row has raw lines", text);
    check(row.contains("value"), "a row has a value", text);
    if (missing) check(row["missing"] == true && row["value"].is_null(), "a placeholder", text);
    if (row["value"].is_number_float())
        check(std::isfinite(row["value"].get<double>()), "a decoded value is finite", text);
    check(!Json::parse(text, nullptr, /*allow_exceptions=*/false).is_discarded(),
          "a row's compact text is JSON", text);
}

void check_same(const Json& got, const Json& expected, const char* rule, const Json& row) {
    check(got.type() == expected.type() && got == expected, rule, to_compact_text(row));
}

void decode_and_check(PidCatalog& catalog, std::string_view code,
                      const std::vector<std::uint8_t>& data, std::string_view raw) {
    const auto snapshot = catalog.snapshot();
    auto decoded = decode_pid(*snapshot, code, data, raw, {std::string(raw)});
    std::optional<Json> row;
    if (decoded) row = to_json(*decoded);
    const auto documented = reference_decode(snapshot->document(), code, data);
    check(row.has_value() == documented.has_value(),
          "a row exactly when the data is there and not cut short", code);
    if (!row) return;
    check_row(*row, code, /*missing=*/false);
    const ReferenceRow& expected = *documented;
    check_same((*row)["value"], expected.value, "the value is decoded as documented", *row);
    check_same((*row)["unit"], expected.unit, "the unit is the documented one", *row);
    check_same((*row)["name"], expected.name.empty() ? fallback_pid_name(code) : expected.name,
               "the name is the documented one", *row);
    check_same((*row)["display"], expected.display, "the display hint is the documented one", *row);
}

void check_catalog(PidCatalog& catalog, std::string_view code,
                   const std::vector<std::uint8_t>& data, std::string_view raw) {
    const auto snapshot = catalog.snapshot();
    check(snapshot != nullptr, "a catalog always has a document");
    const auto codes = snapshot->codes_or_fallback();
    check(!codes.empty(), "a catalog offers codes");
    check(std::is_sorted(codes.begin(), codes.end()) &&
              std::adjacent_find(codes.begin(), codes.end()) == codes.end(),
          "catalog codes are ascending and unique");
    for (const auto& c : codes) check(is_pid_code(c), "catalog codes are PID codes", c);

    if (const CatalogPid* pid = snapshot->find(code))
        check(canonical_pid_code(*pid->entry) == text::to_upper(code),
              "a found entry has the code asked for", code);
    decode_and_check(catalog, code, data, raw);
    check_row(to_json(missing_pid_row(*snapshot, code)), code, /*missing=*/true);
    // The document's own rules against the data, a bounded number of them.
    constexpr std::size_t RULES_PER_INPUT = 8;
    for (std::size_t i = 0; i < std::min(codes.size(), RULES_PER_INPUT); ++i)
        decode_and_check(catalog, codes[i], data, raw);
}

PidCatalog& shipped_catalog() {
    static PidCatalog catalog({}, std::string(built_in_catalog_text()));
    return catalog;
}

}  // namespace
}  // namespace vq::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Catalogs without PIDs say so on every lookup.
    vq::log::set_sink([](std::string_view) {});
    vq::fuzz::check(vq::fuzz::shipped_catalog().snapshot()->codes_or_fallback().size() > 100,
                    "the shipped catalog parses");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vq::fuzz;
    const auto [code, rest] = split_first_line(as_text(data, size));
    const auto [data_line, document] = split_first_line(rest);
    const std::vector<std::uint8_t> bytes = digit_pairs(data_line);

    vq::PidCatalog catalog({}, std::string(document));
    check_catalog(catalog, code, bytes, data_line);

    auto& shipped = shipped_catalog();
    decode_and_check(shipped, code, bytes, data_line);
    const auto codes = shipped.snapshot()->codes_or_fallback();
    std::size_t pick = 0;
    for (auto byte : bytes) pick += byte;
    decode_and_check(shipped, codes[pick % codes.size()], bytes, data_line);
    return 0;
}
