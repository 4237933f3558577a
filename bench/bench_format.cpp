// The runtime's formatted output and input against the C library's, on what the program uses
// most: the log writer's three formats and the number fields read with QEL_sscanf_s. Prints, for
// each, the ratio of our time to the C library's.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "bench/bench_ratio.h"
#include "platform/core/qel_format.h"

namespace {

constexpr size_t kBufSize = 1024;

// Formats into pscBuf with our engine or the C library's.
template <bool bOurs>
int Print(char *pscBuf, const char *pscFormat, ...) __attribute__((format(printf, 2, 3)));
template <bool bOurs>
int Print(char *pscBuf, const char *pscFormat, ...) {
    va_list args;
    va_start(args, pscFormat);
    int iRet = 0;
    if constexpr (bOurs) {
        iRet = QEL_vsnprintf_s(pscBuf, kBufSize, kBufSize, pscFormat, args);
    } else {
        iRet = vsnprintf(pscBuf, kBufSize, pscFormat, args);
    }
    va_end(args);
    return iRet;
}

const char *const kHeader = "[ CNEM   INFO   2024-06-11 10:20:30.000123 ]";
const char *const kMessage = "[Process ssl login][norvane ssl login start!] gateway 10.0.0.1";

// One formatting per iteration: fnPrint(buffer) returns what the printer returned.
template <typename F>
void PrintLoop(benchmark::State &state, F fnPrint) {
    char acBuf[kBufSize];
    for (auto _ : state) {
        int iRet = fnPrint(acBuf);
        benchmark::DoNotOptimize(iRet);
        benchmark::ClobberMemory();
    }
}

// Each format of the log writer; bOurs picks the engine.
template <bool bOurs>
void PrintHeader(benchmark::State &state) {
    PrintLoop(state, [](char *pscBuf) {
        return Print<bOurs>(pscBuf, "[ %-6s %-6s %s ]", "CNEM", "INFO",
                            "2024-06-11 10:20:30.000123");
    });
}

template <bool bOurs>
void PrintTime(benchmark::State &state) {
    unsigned uSecond = 0;
    PrintLoop(state, [&uSecond](char *pscBuf) {
        uSecond = (uSecond + 1) % 60;
        return Print<bOurs>(pscBuf, "%04u-%02u-%02u %02u:%02u:%02u.%06ld", 2024u, 6u, 11u, 10u, 20u,
                            uSecond, 123L);
    });
}

template <bool bOurs>
void PrintLine(benchmark::State &state) {
    PrintLoop(state, [](char *pscBuf) {
        return Print<bOurs>(pscBuf, "%s[%s] %s\r\n", kHeader, "alice", kMessage);
    });
}

// One number read per iteration: fnScan(destination) returns what the reader returned.
template <typename T, typename F>
void ScanLoop(benchmark::State &state, F fnScan) {
    T value{};
    for (auto _ : state) {
        int iRet = fnScan(&value);
        benchmark::DoNotOptimize(iRet);
        benchmark::DoNotOptimize(value);
    }
}

// The number fields the program reads; bOurs picks the engine.
template <bool bOurs>
void ScanHex(benchmark::State &state) {
    ScanLoop<unsigned>(state, [](unsigned *puValue) {
        return bOurs ? QEL_sscanf_s("1A2B3C4D", "%x", puValue) : sscanf("1A2B3C4D", "%x", puValue);
    });
}

template <bool bOurs>
void ScanUnsigned(benchmark::State &state) {
    ScanLoop<unsigned>(state, [](unsigned *puValue) {
        return bOurs ? QEL_sscanf_s("4294967295", "%u", puValue)
                     : sscanf("4294967295", "%u", puValue);
    });
}

template <bool bOurs>
void ScanU64(benchmark::State &state) {
    ScanLoop<unsigned long long>(state, [](unsigned long long *pullValue) {
        return bOurs ? QEL_sscanf_s("18446744073709551615", "%llu", pullValue)
                     : sscanf("18446744073709551615", "%llu", pullValue);
    });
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

}  // namespace

int main(int argc, char **argv) {
    for (const Pair &pair : kPairs) {
        benchmark::RegisterBenchmark((std::string("ours ") + pair.label).c_str(), pair.ours);
        benchmark::RegisterBenchmark((std::string("libc ") + pair.label).c_str(), pair.ref);
    }
    RatioReporter reporter;
    reporter.RunBenchmarks(&argc, argv,
                           "Ratio of our time to the C library's (target: 1.50 or less)");
    for (const Pair &pair : kPairs) {
        reporter.PrintRatio(pair.label, std::string("ours ") + pair.label,
                            std::string("libc ") + pair.label);
    }
    benchmark::Shutdown();
    return 0;
}
