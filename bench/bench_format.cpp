// The runtime's formatted output and input against the C library's, on what the program uses
// most: the log writer's three formats and the number fields read with QEL_sscanf_s. Prints, for
// each, the ratio of our time to the C library's.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/core/qel_format.h"

namespace {

constexpr size_t kBufSize = 1024;

int32_t OursPrint(char *pscBuf, const char *pscFormat, ...) __attribute__((format(printf, 2, 3)));
int32_t OursPrint(char *pscBuf, const char *pscFormat, ...) {
    va_list args;
    va_start(args, pscFormat);
    const int32_t iRet = QEL_vsnprintf_s(pscBuf, kBufSize, kBufSize, pscFormat, args);
    va_end(args);
    return iRet;
}

int RefPrint(char *pscBuf, const char *pscFormat, ...) __attribute__((format(printf, 2, 3)));
int RefPrint(char *pscBuf, const char *pscFormat, ...) {
    va_list args;
    va_start(args, pscFormat);
    const int iRet = vsnprintf(pscBuf, kBufSize, pscFormat, args);
    va_end(args);
    return iRet;
}

const char *const kHeader = "[ CNEM   INFO   2024-06-11 10:20:30.000123 ]";
const char *const kMessage = "[Process ssl login][norvane ssl login start!] gateway 10.0.0.1";

// Runs one format with both printers; bOurs picks the engine.
template <bool bOurs>
void PrintHeader(benchmark::State &state) {
    char acBuf[kBufSize];
    for (auto _ : state) {
        int iRet =
            bOurs
                ? OursPrint(acBuf, "[ %-6s %-6s %s ]", "CNEM", "INFO", "2024-06-11 10:20:30.000123")
                : RefPrint(acBuf, "[ %-6s %-6s %s ]", "CNEM", "INFO", "2024-06-11 10:20:30.000123");
        benchmark::DoNotOptimize(iRet);
        benchmark::ClobberMemory();
    }
}

template <bool bOurs>
void PrintTime(benchmark::State &state) {
    char acBuf[kBufSize];
    unsigned uSecond = 0;
    for (auto _ : state) {
        uSecond = (uSecond + 1) % 60;
        int iRet = bOurs ? OursPrint(acBuf, "%04u-%02u-%02u %02u:%02u:%02u.%06ld", 2024u, 6u, 11u,
                                     10u, 20u, uSecond, 123L)
                         : RefPrint(acBuf, "%04u-%02u-%02u %02u:%02u:%02u.%06ld", 2024u, 6u, 11u,
                                    10u, 20u, uSecond, 123L);
        benchmark::DoNotOptimize(iRet);
        benchmark::ClobberMemory();
    }
}

template <bool bOurs>
void PrintLine(benchmark::State &state) {
    char acBuf[kBufSize];
    for (auto _ : state) {
        int iRet = bOurs ? OursPrint(acBuf, "%s[%s] %s\r\n", kHeader, "alice", kMessage)
                         : RefPrint(acBuf, "%s[%s] %s\r\n", kHeader, "alice", kMessage);
        benchmark::DoNotOptimize(iRet);
        benchmark::ClobberMemory();
    }
}

template <bool bOurs>
void ScanHex(benchmark::State &state) {
    unsigned uValue = 0;
    for (auto _ : state) {
        int iRet =
            bOurs ? QEL_sscanf_s("1A2B3C4D", "%x", &uValue) : sscanf("1A2B3C4D", "%x", &uValue);
        benchmark::DoNotOptimize(iRet);
        benchmark::DoNotOptimize(uValue);
    }
}

template <bool bOurs>
void ScanUnsigned(benchmark::State &state) {
    unsigned uValue = 0;
    for (auto _ : state) {
        int iRet =
            bOurs ? QEL_sscanf_s("4294967295", "%u", &uValue) : sscanf("4294967295", "%u", &uValue);
        benchmark::DoNotOptimize(iRet);
        benchmark::DoNotOptimize(uValue);
    }
}

template <bool bOurs>
void ScanU64(benchmark::State &state) {
    unsigned long long ullValue = 0;
    for (auto _ : state) {
        int iRet = bOurs ? QEL_sscanf_s("18446744073709551615", "%llu", &ullValue)
                         : sscanf("18446744073709551615", "%llu", &ullValue);
        benchmark::DoNotOptimize(iRet);
        benchmark::DoNotOptimize(ullValue);
    }
}

struct Pair {
    const char *label;  // what the ratio line names
    void (*ours)(benchmark::State &);
    void (*ref)(benchmark::State &);
};

const Pair kPairs[] = {
    {"vsnprintf \"[ %-6s %-6s %s ]\"", PrintHeader<true>, PrintHeader<false>},
    {"vsnprintf \"%04u-%02u-%02u %02u:%02u:%02u.%06ld\"", PrintTime<true>, PrintTime<false>},
    {"vsnprintf \"%s[%s] %s\\r\\n\"", PrintLine<true>, PrintLine<false>},
    {"sscanf \"%x\"", ScanHex<true>, ScanHex<false>},
    {"sscanf \"%u\"", ScanUnsigned<true>, ScanUnsigned<false>},
    {"sscanf \"%llu\"", ScanU64<true>, ScanU64<false>},
};

// Keeps each run's time per iteration while the console shows the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string &sName) const {
        const auto it = times_.find(sName);
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    for (const Pair &pair : kPairs) {
        benchmark::RegisterBenchmark((std::string("ours ") + pair.label).c_str(), pair.ours);
        benchmark::RegisterBenchmark((std::string("libc ") + pair.label).c_str(), pair.ref);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nRatio of our time to the C library's (target: 1.50 or less)\n");
    for (const Pair &pair : kPairs) {
        const double dOurs = reporter.Time(std::string("ours ") + pair.label);
        const double dRef = reporter.Time(std::string("libc ") + pair.label);
        if (dOurs > 0 && dRef > 0) {
            printf("ratio %s: %.2f\n", pair.label, dOurs / dRef);
        }
    }
    benchmark::Shutdown();
    return 0;
}
