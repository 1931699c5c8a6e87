/*
 * Polls the server over HTTP, one request after another, and records answers, failures, memory and
 * CPU in a PollRun. The server is watched from outside through its process id, and readings are
 * taken between requests, so a slow answer delays them. The counters in the PollRun also tell the
 * sampling step how many polls its interval held.
 */
#include "e2e_run.h"

#include <utility>

#include "process_stats.h"

namespace vq::e2e {

// plan.ecus must not be empty, since its size is the divisor that picks the next entry.
PollRun poll_back_to_back(Stack& stack, const PollPlan& plan) {
    using Clock = std::chrono::steady_clock;
    const pid_t server = stack.server.process().pid();
    PollRun run;
    run.resident_start_kib = resident_kib(server).value_or(0);
    run.resident_peak_kib = run.resident_start_kib;
    const double cpu_start = cpu_seconds(server).value_or(0);

    const auto start = Clock::now();
    auto next_sample = start + plan.sample_every;
    bool sampled = false;
    double interval_cpu = cpu_start;
    long interval_polls = 0;
    const auto sample = [&](Clock::time_point now, bool report) {
        const double cpu = cpu_seconds(server).value_or(interval_cpu);
        // Skips an interval without polls, which would divide by zero; the closing sample can
        // directly follow one from the loop. CPU going from 2.00 to 2.05 s over 25 polls gives 2
        // ms per poll.
        if (run.polls > interval_polls)
            run.interval_cpu_ms_per_poll.push_back(1000.0 * (cpu - interval_cpu) /
                                                   double(run.polls - interval_polls));
        interval_cpu = cpu;
        interval_polls = run.polls;
        const long kib = resident_kib(server).value_or(0);
        if (!std::exchange(sampled, true)) run.resident_first_sample_kib = kib;
        run.resident_peak_kib = std::max(run.resident_peak_kib, kib);
        run.resident_end_kib = kib;
        if (report && plan.on_sample)
            plan.on_sample(std::chrono::duration<double>(now - start).count(), run.polls, kib);
    };
    for (auto now = start; now - start < plan.duration; now = Clock::now()) {
        const std::string& ecu = plan.ecus[std::size_t(run.polls) % plan.ecus.size()];
        if (!plan.keep_alive) stack.api.close();
        const ApiReply reply = stack.api.get("/api/live/next?ecu=" + ecu);
        ++run.polls;
        if (reply.ok() && reply.body.contains("pids")) run.values += long(reply.body["pids"].size());
        run.slowest = std::max(run.slowest, reply.elapsed);
        if (!reply.ok() && run.failures++ == 0) run.first_failure = reply.describe();
        if (Clock::now() >= next_sample) {
            sample(Clock::now(), true);
            // Advances from the planned time, not from now, so late samples do not shift the
            // schedule.
            next_sample += plan.sample_every;
        }
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.server_cpu_seconds = cpu_seconds(server).value_or(cpu_start) - cpu_start;
    // Closes the last, partial interval and sets the end memory without calling on_sample.
    sample(Clock::now(), false);
    return run;
}

}  // namespace vq::e2e
