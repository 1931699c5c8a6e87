#pragma once
// The rows of the live answers: one ECU's Mode 01 answer decoded against a
// catalog snapshot, and the placeholder of a PID that has no value yet.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "obd/catalog_snapshot.h"
#include "session/pid_row.h"

namespace vq {

// The row of `data`, the bytes after 0x41 and the PID byte; `raw` is the
// adapter's whole answer and `raw_lines` the answering ECU's lines of it.
// Nothing when the data is empty or cut short (pid_decoder.h).
std::optional<PidRow> decode_pid(const CatalogSnapshot& catalog, std::string_view code,
                                 std::span<const std::uint8_t> data, std::string_view raw,
                                 std::vector<std::string> raw_lines);

PidRow missing_pid_row(const CatalogSnapshot& catalog, std::string_view code);

}  // namespace vq
