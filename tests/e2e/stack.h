#pragma once
// A simulated car with its adapters, a server and a client in front of it:
// what one end-to-end case needs. Cases that mostly wait on the adapter's
// time-outs run side by side, each with its own processes.
#include <future>
#include <vector>

#include "e2e/api_client.h"
#include "e2e/programs.h"

namespace vq::e2e {

struct Stack {
    SimProcess sim;
    ServerProcess server;
    ApiClient api;

    // Stops the client first so the server sees no open connection, then
    // both programs; the failure text names any that did not end cleanly.
    [[nodiscard]] Status stop();
};

[[nodiscard]] Result<Stack> start_stack(const SimOptions& sim, ServeOptions serve = {});

// Stops a program and says how it ended when that was not a clean exit.
[[nodiscard]] Status stop_cleanly(ChildProcess& process, const std::string& name);

// Runs `run(item)` for every item on its own thread and returns the results
// in item order.
template <class Item, class Run>
auto side_by_side(const std::vector<Item>& items, Run run) {
    using Outcome = decltype(run(items.front()));
    std::vector<std::future<Outcome>> running;
    for (const auto& item : items)
        running.push_back(std::async(std::launch::async, [&run, &item] { return run(item); }));
    std::vector<Outcome> outcomes;
    for (auto& future : running) outcomes.push_back(future.get());
    return outcomes;
}

}  // namespace vq::e2e
