// What a live poll pays per decoded value, against what one fresh search
// and parse of the shipped catalog costs.
#include <benchmark/benchmark.h>

#include "obd/pid_catalog.h"

namespace {

void BM_DecodePid010C(benchmark::State& state) {
    const std::vector<std::uint8_t> data{0x1A, 0xF8};
    const std::string raw = "7E804410C1AF8\r\r>";
    const std::vector<std::string> lines{"7E804410C1AF8"};
    vq::decode_pid("010C", data, raw, lines);  // the first lookup loads the catalog
    for (auto _ : state) benchmark::DoNotOptimize(vq::decode_pid("010C", data, raw, lines));
}
BENCHMARK(BM_DecodePid010C);

void BM_FreshCatalogLoadAndParse(benchmark::State& state) {
    for (auto _ : state) {
        vq::PidCatalog catalog(vq::default_catalog_candidates(), "");
        benchmark::DoNotOptimize(catalog.load_catalog());
    }
}
BENCHMARK(BM_FreshCatalogLoadAndParse)->Unit(benchmark::kMicrosecond);

}  // namespace
