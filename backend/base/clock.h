#pragma once
// The one source of time for backend logic. Production code gets the real
// clock; tests get a FakeClock and move it forward themselves, so that the
// 35-second connect budget, the 10-second watchdog and the pause after an
// adapter reset are tested in milliseconds of wall time.
#include <chrono>
#include <mutex>

namespace vq {

using MonoTime = std::chrono::steady_clock::time_point;
using SysTime = std::chrono::system_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time, for deadlines and elapsed times.
    virtual MonoTime now() const = 0;
    // Wall-clock time in UTC, for time stamps shown to the user.
    virtual SysTime utc_now() const = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;

    // Elapsed time since `start`, on this clock.
    std::chrono::nanoseconds since(MonoTime start) const { return now() - start; }
};

class RealClock final : public Clock {
public:
    MonoTime now() const override;
    SysTime utc_now() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;
};

// The process-wide real clock.
Clock& real_clock();

// A clock that only moves when told to. sleep_for() moves it by the duration
// at once, so code that pauses or waits out a read time-out runs instantly.
// Safe to use from several threads.
class FakeClock final : public Clock {
public:
    // Starts at an arbitrary monotonic instant and at 2026-03-01T08:05:09.042Z.
    FakeClock();

    MonoTime now() const override;
    SysTime utc_now() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;

    void advance(std::chrono::nanoseconds duration);
    void set_utc(SysTime utc);

private:
    mutable std::mutex mutex_;
    MonoTime mono_;
    SysTime utc_;
};

}  // namespace vq
