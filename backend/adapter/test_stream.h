#pragma once
// Tests only: a byte stream whose peer is a script, on a FakeClock. A read
// with nothing scripted waits out the time-out on the clock, so time-out
// paths run instantly and their elapsed time can be checked exactly.
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "transport/adapter_link.h"
#include "transport/byte_stream.h"

namespace vq::testing {

class TestStream final : public ByteStream {
public:
    struct Step {
        std::string bytes;
        MonoTime ready_at;
        std::optional<std::string> error;  // a read error instead of bytes
    };

    explicit TestStream(FakeClock& clock) : clock_(clock) {}

    // The peer's answer to each write; it may call send() and close().
    std::function<void(std::string_view written)> on_write;
    std::optional<std::string> write_error;
    std::optional<Millis> refused_timeout;  // set_timeout() fails for this value
    std::vector<std::string> writes;
    std::vector<Millis> timeouts;  // every set_timeout() call
    int flushes = 0;
    int reads = 0;

    // The bytes arrive `delay` after the previous scripted step, or after now
    // when nothing is pending.
    void send(std::string bytes, Millis delay = Millis{0}) {
        steps_.push_back({std::move(bytes), next_ready_at() + delay, std::nullopt});
    }
    void fail_next_read(std::string error) {
        steps_.push_back({"", next_ready_at(), std::move(error)});
    }
    // From now on every read returns zero bytes at once, as a closed socket does.
    void close() { closed_ = true; }
    bool idle() const { return steps_.empty(); }

    ReadResult read(char* buffer, std::size_t capacity) override {
        ++reads;
        if (steps_.empty()) {
            if (closed_) return {ReadOutcome::data, 0, {}};
            clock_.advance(timeout_);
            return {ReadOutcome::timed_out, 0, {}};
        }
        Step& step = steps_.front();
        auto wait = step.ready_at - clock_.now();
        if (wait > timeout_) {
            clock_.advance(timeout_);
            return {ReadOutcome::timed_out, 0, {}};
        }
        clock_.advance(wait);
        if (step.error) {
            std::string error = *step.error;
            steps_.pop_front();
            return {ReadOutcome::error, 0, error};
        }
        std::size_t count = std::min(capacity, step.bytes.size());
        step.bytes.copy(buffer, count);
        step.bytes.erase(0, count);
        if (step.bytes.empty()) steps_.pop_front();
        return {ReadOutcome::data, count, {}};
    }

    Status write_all(std::string_view bytes) override {
        if (write_error) return fail(FailureKind::device, *write_error);
        writes.emplace_back(bytes);
        if (on_write) on_write(bytes);
        return {};
    }

    Status flush() override {
        ++flushes;
        return {};
    }

    Status set_timeout(Millis timeout) override {
        timeouts.push_back(timeout);
        if (refused_timeout == timeout) return fail(FailureKind::device, "timeout refused");
        timeout_ = timeout;
        return {};
    }
    Millis timeout() const override { return timeout_; }

private:
    MonoTime next_ready_at() const {
        MonoTime now = clock_.now();
        return steps_.empty() ? now : std::max(now, steps_.back().ready_at);
    }

    FakeClock& clock_;
    std::deque<Step> steps_;
    Millis timeout_{240};
    bool closed_ = false;
};

// Puts a new TestStream on `clock` into `link`, which owns it from then on.
inline TestStream* attach_test_stream(AdapterLink& link, FakeClock& clock, LinkKind kind) {
    auto owned = std::make_unique<TestStream>(clock);
    TestStream* stream = owned.get();
    link.kind = kind;
    link.stream = std::move(owned);
    link.clock = &clock;
    return stream;
}

}  // namespace vq::testing
