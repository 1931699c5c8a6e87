#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

namespace vq {

// Room for request bodies, shared by all connections: taken when a head
// announces a body, given back when its request has been answered.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}

    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation() { release(); }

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
    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
};

}  // namespace vq
