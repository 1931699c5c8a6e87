#include "desktop/context_thread.h"

#include <pthread.h>

#include "base/panic.h"

namespace vq::desktop {
namespace {

struct ThreadJob {
    const std::function<void()>* build;
    std::string name;  // at most 15 bytes, as the system allows
    ContextThreadResult result{ContextThreadOutcome::finished, {}};
};

void* run_job(void* argument) {
    auto* job = static_cast<ThreadJob*>(argument);
    // Named from inside, before the build runs: named from outside, the
    // build could start under the old name.
    pthread_setname_np(pthread_self(), job->name.c_str());
    try {
        (*job->build)();
    } catch (...) {
        job->result = {ContextThreadOutcome::build_panicked,
                       describe_caught_panic(std::current_exception())};
    }
    return nullptr;
}

}  // namespace

ContextThreadResult run_on_own_stack(const std::string& name, std::size_t stack_bytes,
                                     const std::function<void()>& build) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return {ContextThreadOutcome::no_thread, {}};
    ThreadJob job{&build, name.substr(0, 15)};
    pthread_t thread{};
    const bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) return {ContextThreadOutcome::no_thread, {}};
    pthread_join(thread, nullptr);
    return job.result;
}

}  // namespace vq::desktop
