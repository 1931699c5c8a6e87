#include "obd/pid_catalog.h"

#include <algorithm>
#include <expected>
#include <utility>

#include "base/embedded_file.h"
#include "base/file_reader.h"
#include "base/log.h"
#include "base/program_location.h"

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
// the same way, so they are not re-parsed either. A snapshot stats every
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
constexpr std::string_view CATALOG_FILE = "dids-catalog.json";

// What a candidate path named at one look: the file's identity, or the
// errno when it named nothing that could be looked at.
using FileSignature = std::expected<FileIdentity, int>;

bool is_settled(const FileSignature& signature, SysTime load_started) {
    if (!signature) return true;
    const auto newest =
        std::chrono::nanoseconds(std::max(signature->modified_ns, signature->changed_ns));
    return load_started.time_since_epoch() - newest > SETTLE_MARGIN;
}

struct CandidateRead {
    FileSignature signature;
    std::optional<std::string> text;  // nothing when the file cannot be read
};

// Only regular files are read (base/file_reader.h): a FIFO or a device at a
// candidate path would block the lookup or never end. The signature of a file
// that was opened is the open descriptor's, else the path's own.
CandidateRead read_candidate(const std::string& path) {
    auto contents = read_whole_file(path);
    if (contents) return {contents->identity, std::move(contents->bytes)};
    if (contents.error().identity) return {*contents.error().identity, std::nullopt};
    return {identity_of_path(path), std::nullopt};
}

}  // namespace

// ---- the parsed catalog --------------------------------------------------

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
    std::shared_ptr<const CatalogSnapshot> current;
    std::shared_ptr<const CatalogSnapshot> built_in;  // parsed at most once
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
        if (identity_of_path(candidates_[i]) != checked[i].signature) return false;
    }
    return true;
}

std::shared_ptr<const CatalogSnapshot> PidCatalog::parse_snapshot(const std::string& text) {
    ++state_->parses;
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return nullptr;
    return std::make_shared<const CatalogSnapshot>(std::move(parsed));
}

std::shared_ptr<const CatalogSnapshot> PidCatalog::built_in_snapshot() {
    if (!state_->built_in) {
        state_->built_in = parse_snapshot(built_in_);
        state_->built_in_usable = state_->built_in != nullptr;
        if (!state_->built_in_usable)
            state_->built_in =
                std::make_shared<const CatalogSnapshot>(Json{{"pids", Json::array()}});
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
        std::shared_ptr<const CatalogSnapshot> snapshot;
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

std::shared_ptr<const CatalogSnapshot> PidCatalog::snapshot() {
    std::lock_guard lock(mutex_);
    if (!still_current()) reload();
    return state_->current;
}

// ---- the catalog of a real run ------------------------------------------

std::vector<std::string> default_catalog_candidates() {
    std::vector<std::string> candidates = {
        "resources/dids/dids-catalog.json",
        "../resources/dids/dids-catalog.json",
        "../../resources/dids/dids-catalog.json",
    };
    if (auto folder = program_folder())
        candidates.push_back((*folder / VQ_PID_CATALOG_FROM_PROGRAM).string());
    candidates.push_back(VQ_PID_CATALOG_BUILD_PATH);
    return candidates;
}

std::string_view built_in_catalog_text() {
    for (const auto& file : embedded::pid_catalog_files())
        if (file.path == CATALOG_FILE) return file.data;
    return {};
}

std::unique_ptr<PidCatalog> make_program_catalog(const Clock& clock) {
    return std::make_unique<PidCatalog>(default_catalog_candidates(),
                                        std::string(built_in_catalog_text()), clock);
}

}  // namespace vq
