// What the benchmarks share: a console reporter that keeps each benchmark's
// median, so a program can print its ratios after the table, and start-up with
// the repetitions of all benchmarks interleaved, so that drift of a shared
// machine falls on measurement and baseline alike.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_support {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    enum class Clock { real, cpu };
    explicit MedianReporter(Clock clock) : clock_(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.aggregate_name != "median") continue;
            const auto& name = run.run_name.function_name;
            medians[name] = clock_ == Clock::real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            units[name] = benchmark::GetTimeUnitString(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> medians;     // name -> median, in the benchmark's time unit
    std::map<std::string, std::string> units;  // name -> that unit

private:
    Clock clock_;
};

// benchmark::Initialize with interleaved repetitions; flags given on the command line win.
inline void initialize_interleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace bench_support
