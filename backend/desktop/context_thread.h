#pragma once
// Builds the window's context on a thread of its own with a large stack and
// waits for it, so that start-up never depends on how much stack the main
// thread happens to have.
#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace vq::desktop {

inline constexpr std::size_t CONTEXT_STACK_BYTES = std::size_t(8) << 20;

enum class ContextThreadOutcome {
    finished,        // `build` ran to its end
    no_thread,       // the thread could not be created
    build_panicked,  // `build` threw; `panic_message` says what
};

struct ContextThreadResult {
    ContextThreadOutcome outcome;
    std::string panic_message;
};

// Runs `build` on a thread named `name` (at most 15 bytes) with a stack of
// `stack_bytes`, and waits for it.
ContextThreadResult run_on_own_stack(const std::string& name, std::size_t stack_bytes,
                                     const std::function<void()>& build);

}  // namespace vq::desktop
