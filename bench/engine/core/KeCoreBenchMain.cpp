/*
 * Runs the registered benchmarks and then prints how each paired subject compares with its
 * baseline. Static KeBenchPair objects fill the pair list before main starts, the reporter notes a
 * time per benchmark name as results arrive, and PrintRatios joins the two by name once the run is
 * over.
 */
#include "bench/engine/core/KeBenchPair.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>>& Pairs()
{
    // Created on first use, so pairs can register from static constructors in other source files,
    // whatever order those run in.
    static std::vector<std::pair<std::string, std::string>> s_pairs;
    return s_pairs;
}

// Keeps every run's time per iteration while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs)
        {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                // The time is in the benchmark's own unit, so both halves of a pair must be
                // registered with the same one.
                m_timePerIteration[name] = run.GetAdjustedCPUTime();
                m_fromMedian[name] = true;
            }
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !m_fromMedian[name])
                m_timePerIteration[name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        std::printf("\nEngine code against its baseline, same run (CPU time per iteration; speed-up > 1: engine faster)\n");
        for (const auto& pair : Pairs())
        {
            for (const auto& entry : m_timePerIteration)
            {
                const std::string& name = entry.first;
                // A name counts when it is the subject alone or the subject followed by '/'. For
                // subject BM_A, BM_A/64 is taken and BM_AB/64 is passed over.
                if (name.compare(0, pair.first.size(), pair.first) != 0)
                    continue;
                const std::string suffix = name.substr(pair.first.size());
                if (!suffix.empty() && suffix[0] != '/')
                    continue;
                const auto baseline = m_timePerIteration.find(pair.second + suffix);
                if (baseline == m_timePerIteration.end() || entry.second <= 0.0)
                    continue;
                // A baseline of 30 against an engine time of 20 prints 1.50x.
                std::printf("  %-44s vs %-36s speed-up %.2fx\n", name.c_str(), (pair.second + suffix).c_str(),
                            baseline->second / entry.second);
            }
        }
    }

private:
    std::map<std::string, double> m_timePerIteration;
    std::map<std::string, bool> m_fromMedian;
};

}  // namespace

KeBenchPair::KeBenchPair(const char* subject, const char* baseline)
{
    Pairs().emplace_back(subject, baseline);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
