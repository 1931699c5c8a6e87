#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

namespace vq {

// Room for request bodies, shared by all connections: taken as a body's
// bytes arrive (not when a head announces them, which costs a client
// nothing), given back when its request has been answered or dropped.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}

    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation() { release(); }

        // Holds `bytes` in all from now on; false, holding as before, when
        // the growth does not fit beside the other reservations.
        bool grow_to(std::uint64_t bytes);
        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class BodyBudget;
        Reservation(BodyBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        void release();

        BodyBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Nothing when the bytes do not fit beside those already reserved.
    std::optional<Reservation> reserve(std::uint64_t bytes);

private:
    bool take(std::uint64_t bytes);

    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
};

}  // namespace vq
