// What a live poll pays per decoded value, against what one fresh search
// and parse of the shipped catalog costs.
#include <benchmark/benchmark.h>

#include "obd/pid_catalog.h"
#include "obd/pid_rows.h"

namespace {

void BM_DecodePid010C(benchmark::State& state) {
    const std::vector<std::uint8_t> data{0x1A, 0xF8};
    const std::string raw = "7E804410C1AF8\r\r>";
    const std::vector<std::string> lines{"7E804410C1AF8"};
    // A request takes its snapshot once and decodes every value against it.
    auto catalog = vq::make_program_catalog(vq::real_clock());
    const auto snapshot = catalog->snapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(vq::decode_pid(*snapshot, "010C", data, raw, lines));
}
BENCHMARK(BM_DecodePid010C);

// Every PID of the shipped catalog once per iteration, with a long answer
// whose first byte sets every "present" bit, so each rule decodes all its
// parts. The counter is the time per PID.
void BM_DecodePidEveryCatalogPid(benchmark::State& state) {
    const std::vector<std::uint8_t> data{0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                         0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const std::string raw = "7E810144101FF123456\r\r>";
    const std::vector<std::string> lines{raw};
    auto catalog = vq::make_program_catalog(vq::real_clock());
    const auto snapshot = catalog->snapshot();
    const auto& codes = snapshot->codes();
    for (auto _ : state)
        for (const auto& code : codes)
            benchmark::DoNotOptimize(vq::decode_pid(*snapshot, code, data, raw, lines));
    state.counters["per_pid"] =
        benchmark::Counter(double(codes.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodePidEveryCatalogPid);

// The check a request makes when it takes its snapshot: one stat per
// remembered candidate, nothing parsed.
void BM_TakeSnapshot(benchmark::State& state) {
    auto catalog = vq::make_program_catalog(vq::real_clock());
    catalog->snapshot();  // the first snapshot loads the catalog
    for (auto _ : state) benchmark::DoNotOptimize(catalog->snapshot());
}
BENCHMARK(BM_TakeSnapshot);

void BM_FreshCatalogLoadAndParse(benchmark::State& state) {
    for (auto _ : state) {
        vq::PidCatalog catalog(vq::default_catalog_candidates(), "");
        benchmark::DoNotOptimize(catalog.snapshot());
    }
}
BENCHMARK(BM_FreshCatalogLoadAndParse)->Unit(benchmark::kMicrosecond);

}  // namespace
