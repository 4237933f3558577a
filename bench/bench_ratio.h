// The console table of a benchmark program, and the ratio of our time to the reference's time
// printed after it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Keeps each run's time per iteration while the console shows the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &vRuns) override {
        for (const Run &stRun : vRuns) {
            if (stRun.run_type != Run::RT_Iteration || stRun.error_occurred) {
                continue;
            }
            // The best of the repetitions: a busy machine only ever adds time.
            const double dTime = stRun.GetAdjustedRealTime();
            auto it = m_mapTimes.find(stRun.benchmark_name());
            if (it == m_mapTimes.end() || dTime < it->second) {
                m_mapTimes[stRun.benchmark_name()] = dTime;
            }
        }
        ConsoleReporter::ReportRuns(vRuns);
    }

    // Runs the benchmarks the command line selects (registered before) with this reporter, then
    // prints the heading of the ratio lines that follow.
    void RunBenchmarks(int *piArgc, char **argv, const char *pscHeading) {
        benchmark::Initialize(piArgc, argv);
        benchmark::RunSpecifiedBenchmarks(this);
        std::printf("\n%s\n", pscHeading);
    }

    // The time of the run named strName, or of one whose name goes on after it with "/" (what
    // real time, repetitions and arguments add); 0 when there was none.
    double Time(const std::string &strName) const {
        auto it = m_mapTimes.find(strName);
        if (it != m_mapTimes.end()) {
            return it->second;
        }
        const std::string strPrefix = strName + "/";
        it = m_mapTimes.lower_bound(strPrefix);
        if (it != m_mapTimes.end() && it->first.compare(0, strPrefix.size(), strPrefix) == 0) {
            return it->second;
        }
        return 0.0;
    }

    // Prints "ratio <label>: <our time / the reference's time><suffix>", or that the pair was not
    // measured (skipped, failed or filtered out).
    void PrintRatio(const std::string &strLabel, const std::string &strOurs,
                    const std::string &strRef, const char *pscSuffix = "") const {
        const double dOurs = Time(strOurs);
        const double dRef = Time(strRef);
        if (dOurs <= 0 || dRef <= 0) {
            std::printf("ratio %s: not measured\n", strLabel.c_str());
            return;
        }
        std::printf("ratio %s: %.2f%s\n", strLabel.c_str(), dOurs / dRef, pscSuffix);
    }

private:
    std::map<std::string, double> m_mapTimes;
};
