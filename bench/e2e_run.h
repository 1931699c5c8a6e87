#pragma once
// Shared by the end-to-end throughput and soak runs: back-to-back polling of
// /api/live/next through HTTP, with the server's memory and CPU watched.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e/stack.h"

namespace vq::e2e {

struct PollRun {
    long polls = 0;
    long values = 0;    // PID values the answers carried (several per batched request)
    long failures = 0;  // answers other than 200
    std::string first_failure;
    double seconds = 0;
    double server_cpu_seconds = 0;
    // Server CPU per poll in each sampling interval, in ms: a few slow
    // moments of a virtual machine move the whole run's mean, not the median.
    std::vector<double> interval_cpu_ms_per_poll;
    long resident_start_kib = 0;
    long resident_first_sample_kib = 0;  // after the first sampling interval
    long resident_peak_kib = 0;
    long resident_end_kib = 0;
    std::chrono::milliseconds slowest{0};

    double polls_per_second() const { return seconds > 0 ? double(polls) / seconds : 0; }
    double values_per_second() const { return seconds > 0 ? double(values) / seconds : 0; }
    double cpu_ms_per_poll() const {
        return polls ? 1000.0 * server_cpu_seconds / double(polls) : 0;
    }
    double median_cpu_ms_per_poll() const;
};

struct PollPlan {
    std::chrono::milliseconds duration{10'000};
    std::chrono::milliseconds sample_every{500};
    std::vector<std::string> ecus{"7E8"};  // polled in turn, one per request
    // A browser keeps its connection alive between polls; false opens a new
    // one for every poll.
    bool keep_alive = true;
    // Called with (elapsed seconds, polls so far, resident KiB) at each sample.
    std::function<void(double, long, long)> on_sample{};
};

// Polls until the plan's duration is over; the session must be open.
PollRun poll_back_to_back(Stack& stack, const PollPlan& plan);

template <class T>
T median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double PollRun::median_cpu_ms_per_poll() const {
    return median(interval_cpu_ms_per_poll);
}

}  // namespace vq::e2e
