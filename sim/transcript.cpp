/*
 * Appends to and copies out the log of one adapter link, with one mutex around each access so that
 * the link and a test may use it from different threads.
 */
#include "sim/transcript.h"

namespace vq::sim {

void Transcript::record_command(std::string line) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(line));
}

void Transcript::record_received(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    received_.append(bytes);
}

void Transcript::record_sent(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    sent_.append(bytes);
}

void Transcript::record_early_command() {
    std::lock_guard lock(mutex_);
    ++early_commands_;
}

std::size_t Transcript::early_commands() const {
    std::lock_guard lock(mutex_);
    return early_commands_;
}

// Returns a copy made under the lock, which stays unchanged while recording goes on.
std::vector<std::string> Transcript::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::string Transcript::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::string Transcript::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// One lock covers all four resets, so no reader sees a half-cleared log.
void Transcript::clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
    received_.clear();
    sent_.clear();
    early_commands_ = 0;
}

}  // namespace vq::sim
