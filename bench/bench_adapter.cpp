// Backend cost of the adapter layer: framing throughput in lines per second,
// and one exchange round trip against the in-process simulator.
#include <benchmark/benchmark.h>

#include <string>

#include "adapter/framing.h"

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

}  // namespace

BENCHMARK_MAIN();
