// QEL_Utf8ToGbk and QEL_GbkToUtf8 against the C library's iconv on 1 KB and 64 KB of mixed
// text (ASCII words, common Chinese characters, punctuation). Both sides take a fresh output
// buffer per call. Prints our time divided by iconv's for each case (target: at most 2).
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "platform/core/qel_codepage.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"

namespace {

// Mixed text of at least uiBytes bytes of GBK, and the same text in UTF-8.
struct Sample {
    std::string strGbk;
    std::string strUtf8;
};

Sample MakeSample(size_t uiBytes) {
    static const char *const kWords[] = {"VPN ", "gateway ", "login ", "10.0.0.1 ", "OK, ", "\n"};
    Sample stSample;
    uint32_t uiSeed = 12345;
    while (stSample.strGbk.size() < uiBytes) {
        uiSeed = uiSeed * 1103515245u + 12345u;
        if ((uiSeed >> 16) % 3 == 0) {
            const char *pscWord = kWords[(uiSeed >> 8) % 6];
            stSample.strGbk += pscWord;
            stSample.strUtf8 += pscWord;
            continue;
        }
        // A character of the common level of GB 2312 (0xB0A1 to 0xD7F9).
        uint32_t uiLead = 0xB0 + (uiSeed >> 10) % 0x28;
        uint32_t uiTrail = 0xA1 + (uiSeed >> 20) % 0x59;
        uint32_t uiCode = (uiLead << 8) | uiTrail;
        uint32_t uiPoint = QEL_GetUnicodeByGbk(uiCode);
        if (uiPoint == 0) {
            continue;
        }
        stSample.strGbk += static_cast<char>(uiLead);
        stSample.strGbk += static_cast<char>(uiTrail);
        stSample.strUtf8 += static_cast<char>(0xE0 | (uiPoint >> 12));
        stSample.strUtf8 += static_cast<char>(0x80 | ((uiPoint >> 6) & 0x3F));
        stSample.strUtf8 += static_cast<char>(0x80 | (uiPoint & 0x3F));
    }
    return stSample;
}

const Sample &SampleOf(size_t uiBytes) {
    static std::map<size_t, Sample> s_mapSamples;
    auto it = s_mapSamples.find(uiBytes);
    if (it == s_mapSamples.end()) {
        it = s_mapSamples.emplace(uiBytes, MakeSample(uiBytes)).first;
    }
    return it->second;
}

// One of our conversions of strIn per iteration, each into a fresh output buffer.
void OursRun(benchmark::State &stState,
             uint32_t (*pfnConv)(const char *, uint32_t, char **, uint32_t *),
             const std::string &strIn) {
    for (auto _ : stState) {
        char *pscOut = nullptr;
        uint32_t uiLen = 0;
        if (pfnConv(strIn.data(), static_cast<uint32_t>(strIn.size()), &pscOut, &uiLen) != 0) {
            stState.SkipWithError("conversion failed");
            break;
        }
        // Kept as a value: the writable form lets GCC give a damaged pointer to the release.
        benchmark::DoNotOptimize(static_cast<const char *>(pscOut));
        QEL_Free(pscOut);
    }
}

void OursUtf8ToGbk(benchmark::State &stState) {
    OursRun(stState, QEL_Utf8ToGbk, SampleOf(static_cast<size_t>(stState.range(0))).strUtf8);
}

void OursGbkToUtf8(benchmark::State &stState) {
    OursRun(stState, QEL_GbkToUtf8, SampleOf(static_cast<size_t>(stState.range(0))).strGbk);
}

void IconvRun(benchmark::State &stState, const char *pscTo, const char *pscFrom,
              const std::string &strIn, size_t uiOutSize) {
    iconv_t pstConv = iconv_open(pscTo, pscFrom);
    if (pstConv == reinterpret_cast<iconv_t>(-1)) {
        stState.SkipWithError("no converter");
        return;
    }
    for (auto _ : stState) {
        char *pscOut = static_cast<char *>(std::malloc(uiOutSize));
        char *pscIn = const_cast<char *>(strIn.data());
        size_t uiInLeft = strIn.size();
        char *pscDst = pscOut;
        size_t uiOutLeft = uiOutSize;
        iconv(pstConv, nullptr, nullptr, nullptr, nullptr);
        if (iconv(pstConv, &pscIn, &uiInLeft, &pscDst, &uiOutLeft) == static_cast<size_t>(-1)) {
            std::free(pscOut);
            stState.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(static_cast<const char *>(pscOut));
        std::free(pscOut);
    }
    iconv_close(pstConv);
}

void IconvUtf8ToGbk(benchmark::State &stState) {
    const Sample &stSample = SampleOf(static_cast<size_t>(stState.range(0)));
    IconvRun(stState, "GB18030", "UTF-8", stSample.strUtf8, stSample.strUtf8.size() + 1);
}

void IconvGbkToUtf8(benchmark::State &stState) {
    const Sample &stSample = SampleOf(static_cast<size_t>(stState.range(0)));
    IconvRun(stState, "UTF-8", "GB18030", stSample.strGbk, 2 * stSample.strGbk.size() + 1);
}

BENCHMARK(OursUtf8ToGbk)->Arg(1024)->Arg(65536);
BENCHMARK(IconvUtf8ToGbk)->Arg(1024)->Arg(65536);
BENCHMARK(OursGbkToUtf8)->Arg(1024)->Arg(65536);
BENCHMARK(IconvGbkToUtf8)->Arg(1024)->Arg(65536);

}  // namespace

int main(int argc, char **argv) {
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || YRX_MemHookInit() != 0) {
        std::fprintf(stderr, "memory partition start-up failed\n");
        return 1;
    }
    RatioReporter stReporter;
    stReporter.RunBenchmarks(&argc, argv, "Ratio of our time to iconv's (target: 2.00 or less)");
    for (const char *pscSize : {"1024", "65536"}) {
        for (const char *pscWay : {"Utf8ToGbk/", "GbkToUtf8/"}) {
            const std::string strCase = std::string(pscWay) + pscSize;
            stReporter.PrintRatio(strCase, "Ours" + strCase, "Iconv" + strCase);
        }
    }
    benchmark::Shutdown();
    return 0;
}
