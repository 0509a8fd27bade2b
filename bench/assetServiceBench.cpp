// Cost of one asset request: lookup plus decompression, as the web view
// pays it for the main script (the largest file the start page loads) and
// for the start page itself.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "assets/assetService.h"
#include "embeddedAssets.h"

namespace {

using quorin::AssetTable;

// The main script is the largest "/assets/index-*.js" of the web build.
std::string main_script_path(const AssetTable& table) {
    std::string best;
    std::uint64_t size = 0;
    for (const auto& record : table.entries()) {
        if (record.key.starts_with("/assets/index-") && record.key.ends_with(".js") && record.size > size) {
            best = std::string(record.key);
            size = record.size;
        }
    }
    return best;
}

void serve(benchmark::State& state, const std::string& path) {
    AssetTable table(quorin::generated::app_assets);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = quorin::serve_asset(table, path, "quorin://app");
        bytes = response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetLabel(path + " (" + std::to_string(bytes) + " bytes)");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ServeMainScript(benchmark::State& state) {
    serve(state, main_script_path(AssetTable(quorin::generated::app_assets)));
}
BENCHMARK(BM_ServeMainScript)->Unit(benchmark::kMillisecond);

// The largest entry, whichever it is, shows how the cost grows with size.
void BM_ServeLargestEntry(benchmark::State& state) {
    AssetTable table(quorin::generated::app_assets);
    const quorin::AssetRecord* largest = &table.entries().front();
    for (const auto& record : table.entries()) {
        if (record.size > largest->size) largest = &record;
    }
    serve(state, std::string(largest->key));
}
BENCHMARK(BM_ServeLargestEntry)->Unit(benchmark::kMillisecond);

void BM_ServeStartPageByRoute(benchmark::State& state) { serve(state, "/notes/6f1c2a/"); }
BENCHMARK(BM_ServeStartPageByRoute)->Unit(benchmark::kMicrosecond);

void BM_LookupOnly(benchmark::State& state) {
    AssetTable table(quorin::generated::app_assets);
    for (auto _ : state) benchmark::DoNotOptimize(table.find("/index.html"));
}
BENCHMARK(BM_LookupOnly);

// What the executable holds of the web build: compressed bytes against the
// files' own bytes.
std::string embedded_share() {
    std::uint64_t raw = 0;
    std::uint64_t compressed = 0;
    const auto entries = AssetTable(quorin::generated::app_assets).entries();
    for (const auto& record : entries) {
        raw += record.size;
        compressed += record.compressed_size;
    }
    char share[128];
    std::snprintf(share, sizeof share, "%zu files, %llu bytes in %llu compressed (%.1f %%)", entries.size(),
                  static_cast<unsigned long long>(raw), static_cast<unsigned long long>(compressed),
                  100.0 * static_cast<double>(compressed) / static_cast<double>(raw));
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("embedded web build", embedded_share());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
