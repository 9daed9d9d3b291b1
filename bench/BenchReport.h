#pragma once
// Shared by the Google Benchmark programs: every case runs five times, the repetitions
// of all cases interleaved (a busy machine then slows each case alike), and the median
// of each case is kept so that the program can print its figures beside their references.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

constexpr int kRepetitions = 5;

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    // Median real time of a case in its own unit; 0 when it did not run.
    double Median(const std::string& name) const
    {
        const auto it = medians.find(name);
        return it == medians.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> medians;
};

// Runs the registered cases with interleaved repetitions (unless the command line says
// otherwise) and reports through reporter.
inline void Run(int argc, char** argv, MedianReporter& reporter)
{
    std::vector<char*> args(argv, argv + argc);
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::strstr(argv[i], "random_interleaving") != nullptr;
    if (!given) args.push_back(interleave.data());
    int n = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

} // namespace bench
