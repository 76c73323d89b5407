#pragma once

// The console reporter, plus the median of every benchmark run with repetitions: its real
// time and its counters, by benchmark name (without arguments), for the closing ratios that
// a program prints; and the slowest repetition where a benchmark computes a "max" statistic. Colour only on a terminal, so redirected output stays plain text.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace vell::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Median {
        double seconds = 0;  // real time of one iteration
        std::map<std::string, double> counters;
    };

    MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate) continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find('/'));
            if (run.aggregate_name == "max") {
                max_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                continue;
            }
            if (run.aggregate_name != "median") continue;
            Median& m = medians_[name];
            m.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [key, counter] : run.counters) m.counters[key] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool Has(const std::string& name) const { return medians_.count(name) != 0; }
    // The slowest repetition, for benchmarks that compute a "max" statistic (else 0).
    double Max(const std::string& name) const { return max_.count(name) ? max_.at(name) : 0; }
    double Seconds(const std::string& name) const { return Has(name) ? medians_.at(name).seconds : 0; }
    double Counter(const std::string& name, const std::string& key) const {
        if (!Has(name)) return 0;
        auto it = medians_.at(name).counters.find(key);
        return it == medians_.at(name).counters.end() ? 0 : it->second;
    }

private:
    std::map<std::string, Median> medians_;
    std::map<std::string, double> max_;
};

// Google Benchmark's start with the repetitions of every benchmark and its baseline run in turn,
// so that a burst of load on the shared machine falls on both; a flag on the command line still
// decides.
inline void InitializeInterleaved(int argc, char** argv) {
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace vell::bench
