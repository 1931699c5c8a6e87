// The command bridge's own cost: an api_get round trip for a route that needs
// no session (/api/adapters), with the hand-off to the worker pool, the state
// lock, URL parsing, routing, the answer's JSON and the reply back to the
// caller included.
#include <benchmark/benchmark.h>

#include "app/backend_handlers.h"
#include "app/command_bridge.h"
#include "base/log.h"
#include "transport/fake_devices_for_tests.h"

namespace {

void BM_ApiGetNoSessionRoute(benchmark::State& state) {
    vq::log::LogCapture quiet;  // the GET log line would otherwise dominate
    vq::testing::FakeDeviceProvider devices;
    vq::WorkerPool pool(4);
    vq::NoWindowHost windows;
    auto catalog = vq::make_program_catalog(vq::real_clock());
    vq::CommandBridge bridge(vq::make_shared_state(),
                             vq::make_api_handlers(vq::real_clock(), devices, *catalog), pool,
                             windows, {});
    const vq::Json request{{"path", "/api/adapters"}};
    for (auto _ : state) {
        auto answer = bridge.call("api_get", request);
        if (!answer) state.SkipWithError(answer.error().text.c_str());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ApiGetNoSessionRoute)->UseRealTime();

void BM_ApiGetNotFound(benchmark::State& state) {
    vq::log::LogCapture quiet;
    vq::testing::FakeDeviceProvider devices;
    vq::WorkerPool pool(4);
    vq::NoWindowHost windows;
    auto catalog = vq::make_program_catalog(vq::real_clock());
    vq::CommandBridge bridge(vq::make_shared_state(),
                             vq::make_api_handlers(vq::real_clock(), devices, *catalog), pool,
                             windows, {});
    const vq::Json request{{"path", "/api/app-info"}};
    for (auto _ : state) benchmark::DoNotOptimize(bridge.call("api_get", request));
}
BENCHMARK(BM_ApiGetNotFound)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
