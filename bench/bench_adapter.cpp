// Backend cost of the adapter layer: framing throughput in lines per second,
// and one exchange round trip against the in-process simulator.
#include <benchmark/benchmark.h>

#include <string>

#include "adapter/elm327_setup.h"
#include "adapter/exchange.h"
#include "adapter/framing.h"
#include "base/log.h"
#include "sim/sim.h"

namespace {

// The answers a session sees most: compact lines (spaces off), one and two
// ECUs, a multi-frame VIN on 11 and 29-bit CAN, adapter words.
const char* const ANSWER_LINES[] = {
    "7E8064100BE3FA81300",
    "7E906410098188013",
    "7E804410C1AF8",
    "7E8037F0112",
    "7E81014490201314731",
    "7E82133425032385238",
    "7E82233303235333130",
    "18DAF110064100BE3FA813",
    "18DAF1101014490201314731",
    "18DAF11021334250323852",
    "4100BE3FA813",
    "NO DATA",
    "7E8 06 41 00 BE 3F A8 13",
    "SEARCHING...",
    "7E8 10 14 49 02 01 31 47 31",
    "?",
};

std::string answer_of(int copies) {
    std::string answer;
    for (int i = 0; i < copies; ++i)
        for (const char* line : ANSWER_LINES) answer.append(line).append("\r");
    return answer.append("\r");
}

void BM_FramingLines(benchmark::State& state) {
    std::string answer = answer_of(int(state.range(0)));
    std::size_t lines = std::size(ANSWER_LINES) * std::size_t(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(vq::frame_response("0100", answer));
    state.SetItemsProcessed(std::int64_t(state.iterations() * lines));
}
BENCHMARK(BM_FramingLines)->Arg(1)->Arg(16);

// One exchange against the in-process simulated ELM327 on the real clock,
// with no link latency. Real time includes the simulated device's own
// timing (the ECU's answer delay); CPU time is what backend and simulator
// spend per exchange.
void exchange_round_trip(benchmark::State& state, bool bridge, const char* command) {
    vq::log::LogCapture quiet;
    vq::sim::SimConfig config;
    auto opened = bridge ? vq::sim::open_in_process_bridge(vq::real_clock(), config)
                         : vq::sim::open_in_process_elm327(vq::real_clock(), config);
    if (!opened) {
        state.SkipWithError(opened.error().text.c_str());
        return;
    }
    vq::AdapterLink link;
    link.kind = bridge ? vq::LinkKind::tcp : vq::LinkKind::serial;
    link.adapter = bridge ? vq::AdapterKind::pican2 : vq::AdapterKind::elm327;
    link.stream = std::move(opened->stream);
    if (auto up = vq::initialise_adapter(link, *vq::find_protocol("iso15765-11-500")); !up) {
        state.SkipWithError(up.error().text.c_str());
        return;
    }
    for (auto _ : state) {
        auto response = vq::exchange(link, command, vq::Millis{2200});
        if (!response) {
            state.SkipWithError(response.error().text.c_str());
            return;
        }
        benchmark::DoNotOptimize(response);
    }
}

void BM_Elm327ExchangeAtCommand(benchmark::State& state) {
    exchange_round_trip(state, false, "AT H1");
}
void BM_Elm327ExchangePid(benchmark::State& state) {
    exchange_round_trip(state, false, "010C");
}
void BM_BridgeExchangePid(benchmark::State& state) {
    exchange_round_trip(state, true, "010C");
}
BENCHMARK(BM_Elm327ExchangeAtCommand)->UseRealTime();
BENCHMARK(BM_Elm327ExchangePid)->UseRealTime();
BENCHMARK(BM_BridgeExchangePid)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
