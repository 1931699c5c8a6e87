#pragma once
// The Mode 01 parameter catalog and the decoding of one ECU's Mode 01 answer
// into a PidRow.
//
// The catalog is a JSON document (resources/dids/dids-catalog.json) found as
// a file near the working directory, else at the path of the build tree's
// copy, else in the copy compiled into the program. Every lookup answers as a
// fresh search and parse would at that moment, so a catalog file added,
// changed or removed while the program runs counts from the next lookup on;
// the parsed document is kept between lookups and re-read only when a file
// that could change the answer has changed (see pid_catalog.cpp).
//
// A PID code is "01" plus two upper-case hex digits (010C). A PidRow is the
// JSON object {display, id, [missing], name, raw, rawLines, unit, value}.
//
// Nothing here fails: an unreadable or unparsable catalog file is skipped,
// a decode rule that cannot be applied gives way to the built-in formulas,
// and a value without either is shown as hexadecimal bytes.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace vq {

// Offered for Mode 01 when the catalog names no PID at all, in this order.
inline constexpr std::array<std::string_view, 14> FALLBACK_PID_CODES{
    "0100", "0101", "0104", "0105", "010C", "010D", "010F",
    "0110", "0111", "011F", "012F", "0142", "0146", "015C",
};

// The PID code of a catalog entry: from a text `id` ("010C", "0x8"), else a
// text `saePid` ("0x08"), else a numeric `id` from 0 to 255. Nothing when
// none of these yields a code; such entries are invisible to every lookup.
std::optional<std::string> canonical_pid_code(const Json& entry);

// The first non-blank `display` text of the entry's definitions, trimmed;
// "" when there is none.
std::string display_hint(const Json& entry);

// The name shown when the catalog names nothing; codes match byte for byte,
// so only upper-case hex finds a name.
std::string fallback_pid_name(std::string_view code);

// The unsigned big-endian integer of `source` width ("u8", "u16be", "u24be",
// "u32be") that starts at data[byte_index]; nothing for any other source or
// when the data is too short.
std::optional<std::uint32_t> read_source_value(std::span<const std::uint8_t> data,
                                               std::string_view source, std::size_t byte_index);

class PidCatalog {
public:
    // `candidates` are tried in order; relative ones resolve against the
    // working directory of the moment of each lookup. `built_in` is the
    // document used when no candidate parses. `clock` tells how recent a
    // file's time stamps are.
    PidCatalog(std::vector<std::string> candidates, std::string built_in,
               const Clock& clock = real_clock());
    ~PidCatalog();
    PidCatalog(const PidCatalog&) = delete;
    PidCatalog& operator=(const PidCatalog&) = delete;

    // The catalog document, shared and never changed once handed out.
    std::shared_ptr<const Json> load_catalog();
    // A copy of the first entry whose code equals `code` ignoring ASCII case.
    std::optional<Json> find_pid_entry(std::string_view code);
    // Every code of the catalog, ascending, without duplicates; the fallback
    // set when the catalog has none.
    std::vector<std::string> catalog_pid_codes();
    // The PidRow of `data`, the bytes after 0x41 and the PID byte; nothing
    // when `data` is empty or too short for the formula that reads it (the
    // catalog rule's bytes, or both bytes of a two-byte built-in formula).
    std::optional<Json> decode_pid(std::string_view code, std::span<const std::uint8_t> data,
                                   std::string_view raw, std::vector<std::string> raw_lines);
    // The placeholder row of a PID that has no value yet.
    Json missing_pid_row(std::string_view code);

    // How many documents this catalog has parsed so far (for tests and
    // benchmarks: lookups that find nothing changed parse nothing).
    std::uint64_t parse_count() const;

private:
    struct Snapshot;
    struct State;

    std::shared_ptr<const Snapshot> snapshot();
    bool still_current() const;
    void reload();
    std::shared_ptr<const Snapshot> parse_snapshot(const std::string& text);
    std::shared_ptr<const Snapshot> built_in_snapshot();

    const std::vector<std::string> candidates_;
    const std::string built_in_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;  // guarded by mutex_
};

// The catalog files of a real run: resources/dids/dids-catalog.json below
// the working directory, one and two levels up, then the repository's copy
// on the machine that built the program.
std::vector<std::string> default_catalog_candidates();
// The document compiled into the program.
std::string_view built_in_catalog_text();
// The process-wide catalog over the default candidates and the built-in copy.
PidCatalog& default_pid_catalog();

// The operations of the process-wide catalog.
std::shared_ptr<const Json> load_catalog();
std::optional<Json> find_pid_entry(std::string_view code);
std::vector<std::string> catalog_pid_codes();
std::optional<Json> decode_pid(std::string_view code, std::span<const std::uint8_t> data,
                               std::string_view raw, std::vector<std::string> raw_lines);
Json missing_pid_row(std::string_view code);

}  // namespace vq
