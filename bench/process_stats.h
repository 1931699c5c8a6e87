#pragma once
// What the kernel knows about a running process: its resident memory and the
// CPU time it has used, read from /proc.
#include <sys/types.h>

#include <optional>

namespace vq::e2e {

// VmRSS from /proc/<pid>/status, in KiB.
std::optional<long> resident_kib(pid_t pid);

// utime + stime from /proc/<pid>/stat, in seconds; all threads together.
std::optional<double> cpu_seconds(pid_t pid);

}  // namespace vq::e2e
