#pragma once
// What the kernel knows about a running process: its resident memory and the
// CPU time it has used, read from /proc.
#include <sys/types.h>

#include <optional>
#include <vector>

namespace vq::e2e {

// VmRSS from /proc/<pid>/status, in KiB.
std::optional<long> resident_kib(pid_t pid);

// Pss from /proc/<pid>/smaps_rollup, in KiB: the resident memory with each
// shared page divided among the processes that map it, so that libraries
// the web view's processes share are not counted once per process.
std::optional<long> proportional_kib(pid_t pid);

// The CPU time of all the process's threads, in seconds: the kernel's run
// time of each thread in nanoseconds (/proc/<pid>/task/*/schedstat), else
// utime + stime from /proc/<pid>/stat, which counts whole clock ticks and
// so swings by tens of percent over a few seconds of short requests. A
// thread that ends takes its run time with it: compare two readings only
// while the process keeps its threads, as serve does.
std::optional<double> cpu_seconds(pid_t pid);

// The processes started by `pid`, and the ones they started, and so on.
std::vector<pid_t> descendants(pid_t pid);

}  // namespace vq::e2e
