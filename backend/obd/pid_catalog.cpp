#include "obd/pid_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "base/embedded_file.h"
#include "base/log.h"
#include "base/text.h"

namespace vq::embedded {
std::span<const EmbeddedFile> pid_catalog_files();  // cmake/embed.cmake
}

namespace vq {

// How the parsed catalog stays equal to a fresh search and parse
// ---------------------------------------------------------------
// A fresh load tries the candidates in order and takes the first file that
// reads and parses, else the built-in copy. Its answer depends only on which
// file each candidate path names at that moment (up to the chosen one) and
// on what those files hold. So after a load we remember, for each candidate
// up to and including the chosen one, a signature of what its path named:
// the stat error, or device, inode, size, mode, and modification and change
// times in nanoseconds. The signature of a file that was opened comes from
// the open descriptor before reading, so it describes exactly the bytes that
// were read. Candidates that exist but fail to read or parse are remembered
// the same way, so they are not re-parsed either. A lookup stats every
// remembered candidate again (one stat each, nothing else) and the cached
// document answers only when every signature is unchanged.
//
// Relative candidates are handed to the system as they are, so they resolve
// against the working directory of the moment, exactly like the joined
// path: a changed working directory names other files (other device and
// inode, or none), and a working directory that no longer exists resolves
// nothing, as a working directory that cannot be determined contributes no
// candidate. Not asking for the working directory saves a system call per
// lookup.
//
// Any write, truncation, chmod, rename or delete gives a file a new change
// time, a new inode or a stat error; a swapped directory gives new inodes.
// What a signature cannot show is a second change inside the same tick of
// the file-system clock (coarse: a few milliseconds on Linux, 2 s on FAT)
// that keeps the size. So a file whose newest time stamp is less than
// SETTLE_MARGIN older than the clock at the start of the load is not trusted:
// the next lookup reads it again. When its text is the text already parsed,
// the parsed document is kept, so a freshly edited catalog costs a read, not
// a parse, until it settles.
//
// Limits: file times must come from a clock that agrees with `clock_` to
// within SETTLE_MARGIN (network file systems with a skewed server clock can
// break this), and the wall clock must not be set back by more than the
// margin between two changes of one file that keep its size and inode. Such
// a change can be missed until the file changes again. Candidates are
// stat'ed through symbolic links, so a link re-pointed at another file shows
// as another inode; the link itself is not watched.

namespace {

constexpr std::chrono::seconds SETTLE_MARGIN{3};
constexpr std::string_view MISSING_CATALOG_LINE =
    "Runtime DID catalog missing; using fallback Mode 01 PID list.";
constexpr std::string_view NO_PIDS_LINE = "Catalog has no Mode 01 PIDs; using fallback PID set.";
constexpr std::string_view CATALOG_FILE = "dids-catalog.json";

struct FileSignature {
    int error = 0;  // errno of stat(); 0 when the path names something
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;

    bool operator==(const FileSignature&) const = default;
};

std::int64_t nanoseconds_of(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileSignature signature_of(const struct stat& st) {
    return FileSignature{
        .device = st.st_dev,
        .inode = st.st_ino,
        .size = st.st_size,
        .mode = st.st_mode,
        .mtime_ns = nanoseconds_of(st.st_mtim),
        .ctime_ns = nanoseconds_of(st.st_ctim),
    };
}

FileSignature stat_signature(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileSignature{.error = errno};
    return signature_of(st);
}

bool is_settled(const FileSignature& signature, SysTime load_started) {
    if (signature.error != 0) return true;
    const auto newest = std::chrono::nanoseconds(std::max(signature.mtime_ns, signature.ctime_ns));
    return load_started.time_since_epoch() - newest > SETTLE_MARGIN;
}

std::optional<std::string> read_all(int fd, std::size_t size_hint) {
    std::string text;
    text.reserve(size_hint);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buffer, std::size_t(n));
    }
}

struct CandidateRead {
    FileSignature signature;
    std::optional<std::string> text;  // nothing when the file cannot be read
};

// Only regular files are read: a FIFO or a device at a candidate path would
// block the lookup or never end. Opening without blocking keeps a FIFO from
// stalling the open itself.
CandidateRead read_candidate(const std::string& path) {
    // The path's own signature stands when the file cannot be opened.
    CandidateRead read{stat_signature(path), std::nullopt};
    if (read.signature.error != 0) return read;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return read;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        read.signature = signature_of(st);
        if (S_ISREG(st.st_mode)) read.text = read_all(fd, std::size_t(st.st_size));
    }
    ::close(fd);
    return read;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// "0X" and one or two hex digits -> "01" and the digits, padded to two.
std::optional<std::string> code_from_hex_prefix(std::string_view upper) {
    if (upper.size() != 3 && upper.size() != 4) return std::nullopt;
    if (!upper.starts_with("0X") || !text::is_all_hex(upper.substr(2))) return std::nullopt;
    std::string code = "01";
    if (upper.size() == 3) code.push_back('0');
    code.append(upper.substr(2));
    return code;
}

std::optional<std::string> code_from_number(const Json& id) {
    if (id.is_number_unsigned()) {
        const auto value = id.get<std::uint64_t>();
        if (value <= 0xFF) return "01" + text::hex_number(value, 2);
    } else if (id.is_number_integer()) {
        const auto value = id.get<std::int64_t>();
        if (value >= 0 && value <= 0xFF) return "01" + text::hex_number(std::uint64_t(value), 2);
    }
    return std::nullopt;
}

// ---- decode rules --------------------------------------------------------

struct Decoded {
    Json value;
    std::string unit;
};

// Bytes of a rule's raw integer; 0 for a source the format does not know.
std::size_t source_width(std::string_view source) {
    if (source == "u8") return 1;
    if (source == "u16be") return 2;
    if (source == "u24be") return 3;
    if (source == "u32be") return 4;
    return 0;
}

double number_or(const Json& rule, std::string_view key, double fallback) {
    const Json* value = member(rule, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

std::size_t byte_index_of(const Json& rule) {
    const Json* value = member(rule, "byteIndex");
    if (!value || !value->is_number_unsigned()) return 0;
    const auto index = value->get<std::uint64_t>();
    return index > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                           : std::size_t(index);
}

// Decimals to round to; nothing means "do not round".
std::optional<std::int64_t> precision_of(const Json& rule) {
    const Json* value = member(rule, "precision");
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto p = value->get<std::uint64_t>();
        if (p > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(p);
    }
    return std::max<std::int64_t>(0, value->get<std::int64_t>());
}

// Half away from zero. A precision so large that the scaled value leaves the
// range of doubles cannot change the value, and rounding it anyway would turn
// it into infinity or not-a-number.
double round_to(double value, std::int64_t decimals) {
    const double scale = std::pow(10.0, double(decimals));
    const double scaled = value * scale;
    if (!std::isfinite(scaled) || !std::isfinite(scale)) return value;
    return std::round(scaled) / scale;
}

std::int64_t saturating_int64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (value < -LIMIT) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(value);
}

std::optional<Json> linear_value(const Json& rule, std::uint32_t x) {
    const double factor = number_or(rule, "factor", 1.0);
    const double divisor = number_or(rule, "divisor", 1.0);
    const double offset = number_or(rule, "offset", 0.0);
    if (!std::isfinite(factor) || !std::isfinite(offset) || !std::isfinite(divisor) ||
        divisor == 0.0)
        return std::nullopt;
    const double value = factor * double(x) / divisor + offset;
    // JSON has no infinity: such a value would reach the page as null, which
    // means "no value". The built-in decoder is the better answer.
    if (!std::isfinite(value)) return std::nullopt;
    const auto precision = precision_of(rule);
    if (!precision) return Json(value);
    const double rounded = round_to(value, *precision);
    if (*precision == 0) return Json(saturating_int64(rounded));
    return Json(rounded);
}

Json enum_value(const Json& rule, std::uint32_t x) {
    if (const Json* values = member(rule, "values"); values && values->is_object()) {
        auto hit = values->find(std::to_string(x));
        if (hit != values->end()) return *hit;
    }
    if (const Json* fallback = member(rule, "default")) return *fallback;
    return "0x" + text::hex_number(x, 2);
}

Json bitmask_value(const Json& rule, std::uint32_t x) {
    std::vector<std::string> labels;
    if (const Json* bits = member(rule, "bits"); bits && bits->is_array()) {
        for (const Json& bit : *bits) {
            const Json* number = member(bit, "bit");
            if (!number || !number->is_number_unsigned()) continue;
            const auto position = number->get<std::uint64_t>();
            if (position >= 32 || ((x >> position) & 1u) == 0) continue;
            const std::string* label = text_member(bit, "label");
            if (!label) continue;
            const auto trimmed = text::trim(*label);
            if (!trimmed.empty()) labels.emplace_back(trimmed);
        }
    }
    if (!labels.empty()) return text::join(labels, ", ");
    if (const std::string* empty = text_member(rule, "empty")) return *empty;
    return "None";
}

// An answer cut short: a rule of a usable type and source that wants bytes
// beyond the end of the data. Zeros in their place would make a value the
// ECU never sent (a truncated engine speed 1A reads as 1664 rpm).
bool too_short_for_rule(const Json& entry, std::span<const std::uint8_t> data) {
    const Json* rule = member(entry, "decode");
    if (!rule) return false;
    const std::string* type = text_member(*rule, "type");
    if (!type || (*type != "linear" && *type != "enum" && *type != "bitmask")) return false;
    const std::string* source = text_member(*rule, "source");
    const std::size_t width = source_width(source ? *source : "");
    const std::size_t index = byte_index_of(*rule);
    return width > 0 && (index >= data.size() || data.size() - index < width);
}

std::optional<Decoded> apply_rule(const Json& entry, std::span<const std::uint8_t> data) {
    const Json* rule = member(entry, "decode");
    if (!rule) return std::nullopt;
    const std::string* type = text_member(*rule, "type");
    if (!type) return std::nullopt;
    const std::string* source = text_member(*rule, "source");
    const auto x = read_source_value(data, source ? *source : "", byte_index_of(*rule));
    if (!x) return std::nullopt;
    const std::string* unit = text_member(*rule, "unit");
    Decoded decoded{nullptr, unit ? *unit : ""};
    if (*type == "linear") {
        auto value = linear_value(*rule, *x);
        if (!value) return std::nullopt;
        decoded.value = std::move(*value);
    } else if (*type == "enum") {
        decoded.value = enum_value(*rule, *x);
    } else if (*type == "bitmask") {
        decoded.value = bitmask_value(*rule, *x);
    } else {
        return std::nullopt;
    }
    return decoded;
}

// ---- built-in decoder ----------------------------------------------------

bool is_one_of(std::string_view code, std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string shortest_decimal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string oxygen_sensor_text(double a, double b) {
    const double volts = std::round(a / 200 * 1000) / 1000;
    const double trim = std::round((b - 128) * 100 * 0.0078125 * 10) / 10;
    return shortest_decimal(volts) + " V, " + shortest_decimal(trim) + "% trim";
}

// The built-in formulas that read bytes A and B.
bool has_two_byte_formula(std::string_view code) {
    return is_one_of(code, {"010C", "0110", "0114", "011F", "0142"});
}

Decoded built_in_value(std::string_view code, std::span<const std::uint8_t> data) {
    const double a = data[0];
    const double b = data.size() > 1 ? data[1] : 0;
    const double ab = a * 256 + b;
    if (is_one_of(code, {"0104", "0111", "012F", "0149"}))
        return {std::round(a * 100 / 255 * 10) / 10, "%"};
    if (is_one_of(code, {"0105", "010F", "0146", "015C"})) return {std::int64_t(a) - 40, "deg C"};
    if (code == "010C") return {std::int64_t(std::round(ab * 0.25)), "rpm"};
    if (code == "010D") return {std::int64_t(a), "km/h"};
    if (code == "0110") return {std::round(ab / 100 * 100) / 100, "g/s"};
    if (code == "0113") return {std::int64_t(a), "bitmask"};
    if (code == "0114") return {oxygen_sensor_text(a, b), ""};
    if (code == "011C") return {std::int64_t(a), "standard"};
    if (code == "011F") return {std::int64_t(ab), "s"};
    if (code == "0142") return {std::round(ab / 1000 * 100) / 100, "V"};
    return {text::hex_bytes_spaced(std::vector<std::uint8_t>(data.begin(), data.end())), "hex"};
}

std::string row_name(std::string_view code, const Json* entry) {
    if (entry) {
        if (const std::string* name = text_member(*entry, "name")) {
            const auto trimmed = text::trim(*name);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return fallback_pid_name(code);
}

}  // namespace

// ---- free helpers of the catalog format ----------------------------------

std::optional<std::string> canonical_pid_code(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const Json* id = member(entry, "id");
    if (id && id->is_string()) {
        const auto upper = text::to_upper(text::trim(id->get_ref<const std::string&>()));
        if (upper.size() == 4 && upper.starts_with("01") && text::is_all_hex(upper)) return upper;
        if (auto code = code_from_hex_prefix(upper)) return code;
    }
    if (const std::string* sae = text_member(entry, "saePid")) {
        if (auto code = code_from_hex_prefix(text::to_upper(text::trim(*sae)))) return code;
    }
    if (id) return code_from_number(*id);
    return std::nullopt;
}

std::string display_hint(const Json& entry) {
    const Json* definitions = member(entry, "definitions");
    if (!definitions || !definitions->is_array()) return "";
    for (const Json& definition : *definitions) {
        const std::string* display = text_member(definition, "display");
        if (!display) continue;
        const auto trimmed = text::trim(*display);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "";
}

std::string fallback_pid_name(std::string_view code) {
    static const std::map<std::string_view, std::string_view> NAMES{
        {"0100", "Supported PIDs 01-20"},
        {"0101", "Check Status"},
        {"0104", "Calculated engine load"},
        {"0105", "Engine coolant temperature"},
        {"010C", "Engine speed"},
        {"010D", "Vehicle speed"},
        {"010F", "Intake air temperature"},
        {"0110", "Mass air flow rate"},
        {"0111", "Throttle position"},
        {"0113", "Oxygen sensors present"},
        {"0114", "Oxygen sensor 1"},
        {"011C", "OBD standards"},
        {"011F", "Run time since engine start"},
        {"0120", "Supported PIDs 21-40"},
        {"012F", "Fuel tank level"},
        {"0140", "Supported PIDs 41-60"},
        {"0142", "Control module voltage"},
        {"0146", "Ambient air temperature"},
        {"0149", "Accelerator pedal position D"},
        {"015C", "Engine oil temperature"},
    };
    auto it = NAMES.find(code);
    return std::string(it == NAMES.end() ? "Mode 01 PID" : it->second);
}

std::optional<std::uint32_t> read_source_value(std::span<const std::uint8_t> data,
                                               std::string_view source, std::size_t byte_index) {
    const std::size_t width = source_width(source);
    if (width == 0 || byte_index >= data.size() || data.size() - byte_index < width)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data[byte_index + i];
    return value;
}

// ---- the parsed catalog --------------------------------------------------

// One parsed document with its code index; never changed after it is built,
// so lookups use it outside the lock.
struct PidCatalog::Snapshot {
    Json document;
    const Json* pids = nullptr;  // the `pids` array, when it is one
    std::map<std::string, std::size_t, std::less<>> first_by_code;  // code -> index in pids
    std::vector<std::string> codes;                                 // ascending, unique

    Snapshot(const Snapshot&) = delete;  // `pids` points into `document`
    Snapshot& operator=(const Snapshot&) = delete;

    explicit Snapshot(Json parsed) : document(std::move(parsed)) {
        const Json* array = member(document, "pids");
        if (!array || !array->is_array()) return;
        pids = array;
        for (std::size_t i = 0; i < array->size(); ++i) {
            auto code = canonical_pid_code((*array)[i]);
            if (!code) continue;
            first_by_code.emplace(*code, i);
            codes.push_back(std::move(*code));
        }
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    }

    // Canonical codes are upper case, so upper-casing the request compares
    // ignoring ASCII case.
    const Json* entry(std::string_view code) const {
        if (!pids) return nullptr;
        auto it = first_by_code.find(text::to_upper(code));
        return it == first_by_code.end() ? nullptr : &(*pids)[it->second];
    }
};

struct CandidateCheck {
    FileSignature signature;
    bool settled = false;
};

struct PidCatalog::State {
    bool loaded = false;
    // What the candidates named at the last load, in order, up to and
    // including the chosen file (all of them when none was chosen).
    std::vector<CandidateCheck> checked;
    bool chose_file = false;  // else the built-in copy (or the empty fallback)
    std::string chosen_text;  // the chosen file's text, to skip re-parsing it unchanged
    std::shared_ptr<const Snapshot> current;
    std::shared_ptr<const Snapshot> built_in;  // parsed at most once
    bool built_in_usable = false;
    std::uint64_t parses = 0;
};

PidCatalog::PidCatalog(std::vector<std::string> candidates, std::string built_in,
                       const Clock& clock)
    : candidates_(std::move(candidates)),
      built_in_(std::move(built_in)),
      clock_(clock),
      state_(std::make_unique<State>()) {}

PidCatalog::~PidCatalog() = default;

std::uint64_t PidCatalog::parse_count() const {
    std::lock_guard lock(mutex_);
    return state_->parses;
}

bool PidCatalog::still_current() const {
    if (!state_->loaded) return false;
    const auto& checked = state_->checked;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        if (!checked[i].settled) return false;
        if (stat_signature(candidates_[i]) != checked[i].signature) return false;
    }
    return true;
}

std::shared_ptr<const PidCatalog::Snapshot> PidCatalog::parse_snapshot(const std::string& text) {
    ++state_->parses;
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return nullptr;
    return std::make_shared<const Snapshot>(std::move(parsed));
}

std::shared_ptr<const PidCatalog::Snapshot> PidCatalog::built_in_snapshot() {
    if (!state_->built_in) {
        state_->built_in = parse_snapshot(built_in_);
        state_->built_in_usable = state_->built_in != nullptr;
        if (!state_->built_in_usable)
            state_->built_in = std::make_shared<const Snapshot>(Json{{"pids", Json::array()}});
    }
    return state_->built_in;
}

void PidCatalog::reload() {
    State& state = *state_;
    // Taken before the first stat, so that "settled" errs towards re-reading.
    const SysTime load_started = clock_.utc_now();
    std::vector<CandidateCheck> checked;
    for (const auto& path : candidates_) {
        auto read = read_candidate(path);
        checked.push_back({read.signature, is_settled(read.signature, load_started)});
        if (!read.text) continue;
        std::shared_ptr<const Snapshot> snapshot;
        if (state.loaded && state.chose_file && *read.text == state.chosen_text)
            snapshot = state.current;
        else
            snapshot = parse_snapshot(*read.text);
        if (!snapshot) continue;
        state.checked = std::move(checked);
        state.chose_file = true;
        state.chosen_text = std::move(*read.text);
        state.current = std::move(snapshot);
        state.loaded = true;
        return;
    }
    const bool was_fallback = state.loaded && !state.chose_file;
    state.checked = std::move(checked);
    state.chose_file = false;
    state.chosen_text.clear();
    state.current = built_in_snapshot();
    state.loaded = true;
    // Said once each time the program falls back, not at every lookup.
    if (!state.built_in_usable && !was_fallback) log::untagged(MISSING_CATALOG_LINE);
}

std::shared_ptr<const PidCatalog::Snapshot> PidCatalog::snapshot() {
    std::lock_guard lock(mutex_);
    if (!still_current()) reload();
    return state_->current;
}

std::shared_ptr<const Json> PidCatalog::load_catalog() {
    auto snapshot = this->snapshot();
    return std::shared_ptr<const Json>(snapshot, &snapshot->document);
}

std::optional<Json> PidCatalog::find_pid_entry(std::string_view code) {
    auto snapshot = this->snapshot();
    const Json* entry = snapshot->entry(code);
    if (!entry) return std::nullopt;
    return *entry;
}

std::vector<std::string> PidCatalog::catalog_pid_codes() {
    auto snapshot = this->snapshot();
    if (!snapshot->codes.empty()) return snapshot->codes;
    log::untagged(NO_PIDS_LINE);
    return {FALLBACK_PID_CODES.begin(), FALLBACK_PID_CODES.end()};
}

std::optional<Json> PidCatalog::decode_pid(std::string_view code,
                                           std::span<const std::uint8_t> data, std::string_view raw,
                                           std::vector<std::string> raw_lines) {
    if (data.empty()) return std::nullopt;
    auto snapshot = this->snapshot();
    const Json* entry = snapshot->entry(code);
    if (entry && too_short_for_rule(*entry, data)) return std::nullopt;
    std::optional<Decoded> decoded = entry ? apply_rule(*entry, data) : std::nullopt;
    if (!decoded) {
        if (data.size() < 2 && has_two_byte_formula(code)) return std::nullopt;  // cut short
        decoded = built_in_value(code, data);
    }
    Json row = Json::object();
    row["display"] = entry ? display_hint(*entry) : "";
    row["id"] = std::string(code);
    row["name"] = row_name(code, entry);
    row["raw"] = std::string(raw);
    row["rawLines"] = std::move(raw_lines);
    row["unit"] = std::move(decoded->unit);
    row["value"] = std::move(decoded->value);
    return row;
}

Json PidCatalog::missing_pid_row(std::string_view code) {
    auto snapshot = this->snapshot();
    const Json* entry = snapshot->entry(code);
    Json row = Json::object();
    row["display"] = entry ? display_hint(*entry) : "";
    row["id"] = std::string(code);
    row["missing"] = true;
    row["name"] = row_name(code, entry);
    row["raw"] = "";
    row["rawLines"] = Json::array();
    row["unit"] = "";
    row["value"] = nullptr;
    return row;
}

// ---- the process-wide catalog --------------------------------------------

std::vector<std::string> default_catalog_candidates() {
    return {
        "resources/dids/dids-catalog.json",
        "../resources/dids/dids-catalog.json",
        "../../resources/dids/dids-catalog.json",
        VQ_PID_CATALOG_BUILD_PATH,
    };
}

std::string_view built_in_catalog_text() {
    for (const auto& file : embedded::pid_catalog_files())
        if (file.path == CATALOG_FILE) return file.data;
    return {};
}

PidCatalog& default_pid_catalog() {
    static PidCatalog catalog(default_catalog_candidates(), std::string(built_in_catalog_text()));
    return catalog;
}

std::shared_ptr<const Json> load_catalog() {
    return default_pid_catalog().load_catalog();
}

std::optional<Json> find_pid_entry(std::string_view code) {
    return default_pid_catalog().find_pid_entry(code);
}

std::vector<std::string> catalog_pid_codes() {
    return default_pid_catalog().catalog_pid_codes();
}

std::optional<Json> decode_pid(std::string_view code, std::span<const std::uint8_t> data,
                               std::string_view raw, std::vector<std::string> raw_lines) {
    return default_pid_catalog().decode_pid(code, data, raw, std::move(raw_lines));
}

Json missing_pid_row(std::string_view code) {
    return default_pid_catalog().missing_pid_row(code);
}

}  // namespace vq
