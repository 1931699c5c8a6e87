// Soak: back-to-back /api/live/next polling of a simulated car through
// `velquist serve` for a bounded time (default 10 minutes), with the server's
// resident memory sampled every few seconds. Prints start, peak, end and
// growth, so a leak per poll shows up as steady growth.
#include <cstdio>
#include <iostream>
#include <string>

#include "base/text.h"
#include "e2e_run.h"

int main(int argc, char** argv) {
    using namespace vq::e2e;
    long seconds = 600;
    if (argc > 1) {
        const auto n = argc == 3 && std::string(argv[1]) == "--seconds"
                           ? vq::text::parse_u32(argv[2]).value_or(0)
                           : 0u;
        if (n == 0) {
            std::cerr << "usage: e2e_soak [--seconds N]\n";
            return 2;
        }
        seconds = long(n);
    }

    auto stack = start_stack({});
    if (!stack) return std::cerr << "e2e_soak: " << stack.error().text << "\n", 1;
    const ApiReply connect = stack->api.get(elm327_tcp_session(stack->sim.elm327_endpoint()));
    if (!connect.ok()) return std::cerr << "e2e_soak: connect: " << connect.describe() << "\n", 1;

    std::printf("Soak: /api/live/next back to back for %ld s (default car, ELM327 over TCP)\n",
                seconds);
    std::printf("  %8s %10s %12s\n", "seconds", "polls", "VmRSS KiB");
    const PollRun run =
        poll_back_to_back(*stack, {.duration = std::chrono::seconds(seconds),
                                   .sample_every = std::chrono::seconds(5),
                                   .ecus = {"7E8", "7E9"},
                                   .on_sample = [](double at, long polls, long kib) {
                                       std::printf("  %8.0f %10ld %12ld\n", at, polls, kib);
                                       std::fflush(stdout);
                                   }});

    std::printf("polls: %ld in %.0f s (%.1f/s), %ld failed, slowest %lld ms\n", run.polls,
                run.seconds, run.polls_per_second(), run.failures,
                static_cast<long long>(run.slowest.count()));
    if (run.failures) std::printf("first failure: %s\n", run.first_failure.c_str());
    std::printf("resident memory: start %ld KiB, peak %ld KiB, end %ld KiB, growth %+ld KiB\n",
                run.resident_start_kib, run.resident_peak_kib, run.resident_end_kib,
                run.resident_end_kib - run.resident_start_kib);
    // The first interval holds the one-off warm-up (live plan, caches,
    // catalog); what grows after it grows with the number of polls.
    std::printf("growth after the first sample: %+ld KiB\n",
                run.resident_end_kib - run.resident_first_sample_kib);
    const auto stopped = stack->stop();
    if (!stopped) std::cerr << "e2e_soak: " << stopped.error().text << "\n";
    return run.failures == 0 && stopped ? 0 : 1;
}
