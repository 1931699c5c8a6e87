/*
 * Shares one byte limit among concurrent holders. Reservations draw on a common atomic counter
 * through take, and release returns their bytes; moving one hands over its claim, so the bytes are
 * given back once.
 */
#include "server/body_budget.h"

#include <utility>

namespace vq {

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void BodyBudget::Reservation::release() {
    if (budget_) budget_->used_ -= bytes_;
    budget_ = nullptr;
    bytes_ = 0;
}

bool BodyBudget::Reservation::grow_to(std::uint64_t bytes) {
    if (!budget_) return bytes == 0;
    if (bytes <= bytes_) return true;  // room is given back only as a whole
    // Only the difference is taken: growing from 100 to 250 asks for 150, and a refusal leaves the
    // 100 held.
    if (!budget_->take(bytes - bytes_)) return false;
    bytes_ = bytes;
    return true;
}

bool BodyBudget::take(std::uint64_t bytes) {
    std::uint64_t used = used_.load();
    do {
        // Subtracting avoids an overflowing sum, and the first test keeps the subtraction from
        // wrapping. With a limit of 100 and 70 used, 40 is refused because 70 > 60. A failed
        // exchange reloads used, so the test runs again on the fresh value.
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

std::optional<BodyBudget::Reservation> BodyBudget::reserve(std::uint64_t bytes) {
    if (!take(bytes)) return std::nullopt;
    return Reservation(this, bytes);
}

}  // namespace vq
