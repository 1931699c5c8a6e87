#include "base/clock.h"

#include <thread>

namespace vq {

MonoTime RealClock::now() const {
    return std::chrono::steady_clock::now();
}

SysTime RealClock::utc_now() const {
    return std::chrono::system_clock::now();
}

void RealClock::sleep_for(std::chrono::nanoseconds duration) {
    if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
}

Clock& real_clock() {
    static RealClock clock;
    return clock;
}

FakeClock::FakeClock()
    : mono_(MonoTime(std::chrono::hours(1000))),
      utc_(SysTime(std::chrono::milliseconds(1772352309042))) {}

MonoTime FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

SysTime FakeClock::utc_now() const {
    std::lock_guard lock(mutex_);
    return utc_;
}

void FakeClock::sleep_for(std::chrono::nanoseconds duration) {
    advance(duration);
}

void FakeClock::advance(std::chrono::nanoseconds duration) {
    if (duration <= std::chrono::nanoseconds::zero()) return;
    std::lock_guard lock(mutex_);
    mono_ += duration;
    utc_ += std::chrono::duration_cast<SysTime::duration>(duration);
}

void FakeClock::set_utc(SysTime utc) {
    std::lock_guard lock(mutex_);
    utc_ = utc;
}

}  // namespace vq
