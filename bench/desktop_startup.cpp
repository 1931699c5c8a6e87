// The desktop program on an X server of its own (Xvfb): how long from
// starting `velquist --demo` until the page's first bridge call is answered,
// and the resident memory of the program (and of the web view's helper
// processes, which WebKit runs beside it) idle and while the Data Streams
// view polls the demo car back to back.
//
//   desktop_startup [--runs N] [--poll-seconds S]
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "base/text.h"
#include "e2e/programs.h"
#include "process_stats.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vq::e2e::ChildProcess;
using Clock = std::chrono::steady_clock;

// The trailing space matters: start_window reads the program's own figure from the character right
// after this text, up to the next space.
constexpr std::string_view FIRST_ANSWER = "[Velquist][desktop] first bridge call answered ";

// Clicks Connect (the demo's default adapter reaches the simulated car),
// then opens Data Streams, whose polling loop then runs on its own.
constexpr std::string_view OPEN_DATA_STREAMS = R"(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const button = document.getElementById("connectButton");
button.click();
for (let i = 0; i < 450 && !/disconnect/i.test(button.textContent); i++) await sleep(100);
document.querySelector('[data-nav="live"]').click();
return /disconnect/i.test(button.textContent) ? "polling" : "not connected";
)";

// One reading of the program and its descendants, in KiB. Resident size counts a shared page in
// full for each process that maps it, while proportional size divides the page among them.
struct Memory {
    long program_kib = 0;      // resident
    long program_pss_kib = 0;  // proportional
    long helpers_kib = 0;      // WebKit's web and network processes
    long helpers_pss_kib = 0;

    // Takes the maximum of each field by itself, so the result can mix moments: program readings
    // of 100 then 80 beside helper readings of 50 then 90 leave 100 and 90, a pair that was not
    // seen together.
    void keep_peak(const Memory& other) {
        program_kib = std::max(program_kib, other.program_kib);
        program_pss_kib = std::max(program_pss_kib, other.program_pss_kib);
        helpers_kib = std::max(helpers_kib, other.helpers_kib);
        helpers_pss_kib = std::max(helpers_pss_kib, other.helpers_pss_kib);
    }
    void print(const char* when) const {
        // Only the proportional sizes are added together; a sum of resident sizes would count
        // pages shared by the program and its helpers more than once.
        std::printf(
            "%-28s program %7ld KiB (PSS %7ld), web view helpers %7ld KiB (PSS %7ld), "
            "PSS together %7ld KiB\n",
            when, program_kib, program_pss_kib, helpers_kib, helpers_pss_kib,
            program_pss_kib + helpers_pss_kib);
    }
};

// A process can end between being listed and being read, so a failed reading counts as 0 and the
// measurement goes on.
Memory memory_of(pid_t program) {
    Memory memory{vq::e2e::resident_kib(program).value_or(0),
                  vq::e2e::proportional_kib(program).value_or(0), 0, 0};
    for (pid_t helper : vq::e2e::descendants(program)) {
        memory.helpers_kib += vq::e2e::resident_kib(helper).value_or(0);
        memory.helpers_pss_kib += vq::e2e::proportional_kib(helper).value_or(0);
    }
    return memory;
}

// Takes a copy, so sorting leaves the caller's values in run order. An even count gives the upper
// of the two middle values: 4 values pick index 2, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long count_of(const std::string& text, std::string_view needle) {
    long count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Owns the process, which start_window hands over still running; the caller stops it when its
// measurements are done.
struct Start {
    ChildProcess window;
    double seen_ms;      // from starting the process to the log line, measured here
    double reported_ms;  // what the program measured from its own start
};

// Starts the program and searches its standard error about every 5 ms for the first-answer line,
// failing once the program is gone or 60 s have passed. The clock is read before the process is
// created, so seen_ms includes that cost and up to one polling pause.
vq::Result<Start> start_window(const std::vector<std::string>& options) {
    std::vector<std::string> argv{vq::e2e::velquist_program(), "--demo"};
    argv.insert(argv.end(), options.begin(), options.end());
    const auto started = Clock::now();
    auto window = ChildProcess::start(argv);
    if (!window) return std::unexpected(window.error());
    const auto give_up = started + 60s;
    for (;;) {
        const std::string errors = window->error_output();
        if (const auto at = errors.find(FIRST_ANSWER); at != std::string::npos) {
            const double seen =
                std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            // This is a view into the local string errors, so moving the window out below does not
            // disturb it. If `812 ms` follows the marker, the part before the space gives 812;
            // text that does not parse gives 0.
            std::string_view rest = std::string_view(errors).substr(at + FIRST_ANSWER.size());
            const auto reported = vq::text::parse_u32(rest.substr(0, rest.find(' ')));
            return Start{std::move(*window), seen, double(reported.value_or(0))};
        }
        // Tested only after the search above, so a line already captured from a program that has
        // since exited still counts.
        if (!window->running() || Clock::now() > give_up)
            return vq::fail(vq::FailureKind::system,
                            "no bridge call was answered; standard error: " + errors);
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int poll_seconds = 20;
    // Arguments are taken as pairs of name and number. An unknown name, or a value that is 0 or
    // does not parse, prints the usage text, and the comma operator then makes the exit code 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto value = vq::text::parse_u32(argv[i + 1]);
        if (std::string(argv[i]) == "--runs" && value && *value > 0)
            runs = int(*value);
        else if (std::string(argv[i]) == "--poll-seconds" && value && *value > 0)
            poll_seconds = int(*value);
        else
            return std::cerr << "usage: desktop_startup [--runs N] [--poll-seconds S]\n", 2;
    }

    auto display = vq::desktop_test::VirtualDisplay::start(1600, 1000);
    if (!display) return std::cerr << "desktop_startup: " << display.error().text << "\n", 1;
    std::string home = (fs::temp_directory_path() / "vq-desktop-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so home must be writable and names the real directory
    // only after this call.
    if (!::mkdtemp(home.data())) return std::cerr << "desktop_startup: mkdtemp failed\n", 1;
    vq::desktop_test::use_session_environment(**display, home);

    std::printf("Desktop start-up: velquist --demo on Xvfb, %d runs\n", runs);
    std::printf("  %4s %22s %22s\n", "run", "first answer (seen)", "first answer (own)");
    std::vector<double> seen, reported;
    for (int run = 1; run <= runs; ++run) {
        auto start = start_window({});
        if (!start) return std::cerr << "desktop_startup: " << start.error().text << "\n", 1;
        seen.push_back(start->seen_ms);
        reported.push_back(start->reported_ms);
        std::printf("  %4d %19.0f ms %19.0f ms\n", run, start->seen_ms, start->reported_ms);
        // Stopping here keeps one run's program from loading the machine while the next run is
        // timed.
        start->window.stop(10s);
    }
    std::printf("median: %.0f ms from starting the process (%.0f ms by the program's own clock)\n",
                median(seen), median(reported));

    // Memory: idle on the dashboard, then with Data Streams polling.
    const fs::path script = fs::path(home) / "open-data-streams.js";
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the program is started with it.
    std::ofstream(script) << OPEN_DATA_STREAMS;
    auto start = start_window({"--test-script", script.string()});
    if (!start) return std::cerr << "desktop_startup: " << start.error().text << "\n", 1;
    std::this_thread::sleep_for(5s);
    const pid_t pid = start->window.pid();
    memory_of(pid).print("resident memory idle:");

    // The script waits at most 450 times 100 ms, about 45 s, for the connection, which fits within
    // these 60 s. Its other result, `not connected`, lacks the word searched for and ends the run.
    auto answer = start->window.read_line(Clock::now() + 60s);
    if (!answer || answer->find("polling") == std::string::npos)
        return std::cerr << "desktop_startup: Data Streams did not start: "
                         << (answer ? *answer : answer.error().text) << "\n",
               1;
    // The captured log reaches back to the program's start, so polls made before the measured
    // period are counted here and subtracted afterwards.
    const long polls_before = count_of(start->window.error_output(), "GET /api/live/next");
    Memory peak;
    Memory last;
    const auto until = Clock::now() + std::chrono::seconds(poll_seconds);
    // Sleeping first spaces the readings at least 500 ms apart: the default 20 s gives at most 40
    // of them.
    while (Clock::now() < until) {
        std::this_thread::sleep_for(500ms);
        last = memory_of(pid);
        peak.keep_peak(last);
    }
    const long polls = count_of(start->window.error_output(), "GET /api/live/next") - polls_before;
    std::printf("Data Streams polling: %ld polls in %d s\n", polls, poll_seconds);
    peak.print("  peak:");
    last.print("  at the end:");
    // The program must be gone before its directory, which also holds the script, is deleted.
    start->window.stop(10s);
    fs::remove_all(home);
    return 0;
}
