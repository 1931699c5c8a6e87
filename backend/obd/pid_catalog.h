#pragma once
// The PID catalog as the program finds it: a JSON document
// (resources/dids/dids-catalog.json) found as a file near the working
// directory, else the copy installed with the program, else at the path of
// the build tree's copy, else in the copy compiled into the program.
//
// The server makes one catalog and hands it to the request handlers, as it
// does the clock and the devices. A request takes one snapshot and decodes
// everything against it (pid_rows.h). Each snapshot answers as a fresh search
// and parse would at that moment, so a catalog file added, changed or
// removed while the program runs counts from the next request on; the parsed
// document is kept between requests and re-read only when a file that could
// change the answer has changed (see pid_catalog.cpp).
//
// Nothing here fails: an unreadable or unparsable catalog file is skipped,
// and a lost built-in copy leaves an empty catalog.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "obd/catalog_snapshot.h"

namespace vq {

class PidCatalog {
public:
    // `candidates` are tried in order; relative ones resolve against the
    // working directory of the moment of each snapshot. `built_in` is the
    // document used when no candidate parses. `clock` tells how recent a
    // file's time stamps are.
    PidCatalog(std::vector<std::string> candidates, std::string built_in,
               const Clock& clock = real_clock());
    ~PidCatalog();
    PidCatalog(const PidCatalog&) = delete;
    PidCatalog& operator=(const PidCatalog&) = delete;

    // The document as it stands now; shared and never changed once handed out.
    std::shared_ptr<const CatalogSnapshot> snapshot();

    // How many documents this catalog has parsed so far (for tests and
    // benchmarks: snapshots that find nothing changed parse nothing).
    std::uint64_t parse_count() const;

private:
    struct State;

    bool still_current() const;
    void reload();
    std::shared_ptr<const CatalogSnapshot> parse_snapshot(const std::string& text);
    std::shared_ptr<const CatalogSnapshot> built_in_snapshot();

    const std::vector<std::string> candidates_;
    const std::string built_in_;
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;  // guarded by mutex_
};

// The catalog files of a real run: resources/dids/dids-catalog.json below
// the working directory, one and two levels up, then the installed copy
// (share/velquist/dids-catalog.json beside the program's bin folder), then
// the repository's copy on the machine that built the program.
std::vector<std::string> default_catalog_candidates();
// The document compiled into the program.
std::string_view built_in_catalog_text();
// The catalog of a real run: the default candidates, then the built-in copy.
std::unique_ptr<PidCatalog> make_program_catalog(const Clock& clock);

}  // namespace vq
