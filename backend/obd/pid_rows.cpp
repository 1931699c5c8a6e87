/*
 * Builds the row of one PID, either from an answer's bytes or as a placeholder marked missing.
 * Both kinds start from row_texts, so a PID keeps its name, display and numeric flag when a value
 * arrives.
 */
#include "obd/pid_rows.h"

#include "obd/pid_decoder.h"

namespace vq {
namespace {

PidRow row_texts(const CatalogSnapshot& catalog, std::string_view code) {
    const CatalogPid* pid = catalog.find(code);
    PidRow row;
    row.id = std::string(code);
    // A catalog entry with an empty name takes the fallback too.
    row.name = pid && !pid->name.empty() ? pid->name : fallback_pid_name(code);
    if (pid) row.display = pid->display;
    // Without an entry, the null makes reads_as_number judge by the built-in formula alone.
    row.numeric = pid ? pid->numeric : reads_as_number(code, nullptr);
    return row;
}

}  // namespace

std::optional<PidRow> decode_pid(const CatalogSnapshot& catalog, std::string_view code,
                                 std::span<const std::uint8_t> data, std::string_view raw,
                                 std::vector<std::string> raw_lines) {
    const CatalogPid* pid = catalog.find(code);
    auto decoded = decode_value(code, pid ? pid->entry : nullptr, data);
    if (!decoded) return std::nullopt;
    PidRow row = row_texts(catalog, code);
    row.raw = std::string(raw);
    row.raw_lines = std::move(raw_lines);
    row.unit = std::move(decoded->unit);
    row.value = std::move(decoded->value);
    return row;
}

PidRow missing_pid_row(const CatalogSnapshot& catalog, std::string_view code) {
    PidRow row = row_texts(catalog, code);
    row.missing = true;
    return row;
}

}  // namespace vq
