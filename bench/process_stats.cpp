/*
 * Turns text files under /proc into numbers, opening them afresh on each call and keeping no state
 * in between. A reader gives an empty optional when its file is missing or doesn't parse, so a
 * process that has just ended reads as no value. CPU time is taken from per-thread nanoseconds
 * first and from clock ticks otherwise. The tick reader and the parent lookup share one parser of
 * the stat line, and the process tree is built from that lookup.
 */
#include "process_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vq::e2e {

std::optional<long> resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("VmRSS:")) continue;
        // The label's six characters are cut off; extraction then skips the blanks and stops at
        // the unit, so "VmRSS:   5120 kB" gives 5120.
        std::istringstream fields(line.substr(6));
        long kib = 0;
        if (fields >> kib) return kib;
    }
    return std::nullopt;
}

std::optional<long> proportional_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (!line.starts_with("Pss:")) continue;
        std::istringstream fields(line.substr(4));
        long kib = 0;
        if (fields >> kib) return kib;
    }
    return std::nullopt;
}

namespace {

std::optional<double> thread_run_seconds(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    unsigned long long total_ns = 0;
    bool any = false;
    // With an error code, a directory that can't be opened gives an empty loop instead of an
    // exception; `any` stays false and cpu_seconds falls back to ticks.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long run_ns = 0;
        // A thread can end between the listing and this read; it is then left out of the sum.
        if (!(schedstat >> run_ns)) continue;
        total_ns += run_ns;
        any = true;
    }
    if (!any) return std::nullopt;
    return double(total_ns) / 1e9;
}

// The fields of /proc/<pid>/stat from field 3 on. The command name (field
// 2) may hold blanks, so they are counted after its ')'.
std::optional<std::istringstream> stat_fields_from_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    // The last ')' is taken because the name may hold one itself: in "12 (a) b) S 1" the fields
    // start at "S", two characters on.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
    return std::istringstream(text.substr(close + 2));
}

std::optional<double> tick_seconds(pid_t pid) {
    auto fields = stat_fields_from_state(pid);
    if (!fields) return std::nullopt;
    std::string field;
    // Fields 3..13 come first; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 13; ++i)
        if (!(*fields >> field)) return std::nullopt;
    unsigned long long utime = 0, stime = 0;
    if (!(*fields >> utime >> stime)) return std::nullopt;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

std::optional<pid_t> parent_of(pid_t pid) {
    auto fields = stat_fields_from_state(pid);
    if (!fields) return std::nullopt;
    std::string state;
    pid_t parent = 0;
    if (!(*fields >> state >> parent)) return std::nullopt;
    return parent;
}

}  // namespace

std::optional<double> cpu_seconds(pid_t pid) {
    if (auto precise = thread_run_seconds(pid)) return precise;
    return tick_seconds(pid);
}

std::vector<pid_t> descendants(pid_t pid) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t process = pid_t(std::stol(name));
        if (auto parent = parent_of(process)) parents.emplace_back(process, *parent);
    }
    std::vector<pid_t> found{pid};
    // `found` grows while it is walked, so the loop goes by index: push_back may move the
    // elements. If 5 started 10 and 10 started 11, descendants(5) goes {5}, {5, 10}, {5, 10, 11},
    // and the leading 5 is dropped at the end.
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [process, parent] : parents)
            if (parent == found[i]) found.push_back(process);
    found.erase(found.begin());
    return found;
}

}  // namespace vq::e2e
