// Serving the page's files from the embedded AssetTable: the largest entry and
// the start page through serve_asset (path rule, decompression, policy for HTML)
// against the bare brotli decompression of the same entry, the baseline.
//
// Prints Google Benchmark's table, then one line per entry: the median of
// serve_asset, the baseline's median and their ratio (CPU time).
#include "bench_support.h"
#include "context/app_context.h"
#include "shell/asset_server.h"

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Picks the entry with the greatest uncompressed size; on a tie, max_element keeps the first. The
// table must not be empty, because the result is dereferenced.
const context::AssetFile& largest() {
    const auto& files = context::embedded_assets().files;
    return *std::max_element(files.begin(), files.end(),
                             [](const auto& a, const auto& b) { return a.raw_size < b.raw_size; });
}

// Built once, on the first call, and shared afterwards. serve calls this before its timed loop, so
// building the context is never timed.
const context::AppContext& app_context() {
    static const auto ctx = context::build_app_context();
    return ctx;
}

// The output buffer is allocated once, at the entry's raw size. Each pass resets size to the
// buffer's length, because the decoder writes the decoded length back through that pointer. The
// decoder's result is not checked.
void decompress_only(benchmark::State& state, const context::AssetFile* file) {
    std::string out(file->raw_size, '\0');
    for (auto _ : state) {
        std::size_t size = out.size();
        BrotliDecoderDecompress(file->size, file->data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
        benchmark::DoNotOptimize(out.data());
    }
    // Both benchmarks count the uncompressed bytes, so their throughputs compare per byte served.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file->raw_size));
}

void serve(benchmark::State& state, const context::AssetFile* file) {
    const auto& ctx = app_context();
    // The target carries a query string, so serve_asset sees the same kind of target the page
    // requests.
    const std::string target = std::string(file->path) + "?v=1";
    for (auto _ : state) {
        auto response = shell::serve_asset(*ctx.assets, ctx.csp, target);
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file->raw_size));
}

}  // namespace

int main(int argc, char** argv) {
    const auto* big = &largest();
    const auto* start = context::embedded_assets().find("/index.html");
    // std::map orders its entries by name, so "largest …" is registered and printed before "start
    // page".
    std::map<std::string, const context::AssetFile*> entries = {{"largest " + std::string(big->path), big},
                                                                {"start page", start}};
    // Each entry gets a pair of benchmarks whose names differ only in their prefix; the lookups
    // after the run rebuild those names to pair them up.
    for (const auto& [name, file] : entries) {
        benchmark::RegisterBenchmark(("serve_asset/" + name).c_str(), serve, file)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("decompress_only/" + name).c_str(), decompress_only, file)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, file] : entries) {
        // operator[] yields 0 for a benchmark that did not run, for example one left out by a
        // filter. The check that follows then skips the line. No unit is set, so medians are in
        // nanoseconds: 250000 ns prints as 250.0 us.
        const double served = reporter.medians["serve_asset/" + name],
                     bare = reporter.medians["decompress_only/" + name];
        if (bare > 0)
            std::printf(
                "%s (%zu bytes, %zu compressed): serve_asset %.1f us, decompression alone %.1f us, ratio %.2f\n",
                name.c_str(), file->raw_size, file->size, served / 1000, bare / 1000, served / bare);
    }
    benchmark::Shutdown();
}
