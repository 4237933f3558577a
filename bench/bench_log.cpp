// One log line through DdmLogPrint against the same finished line written with open, append and
// close per line. Prints our time divided by the reference's (target: at most 1.3).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"

namespace {

std::string g_strDir;

const char kLine[] =
    "[ UI     INFO   2024-03-09 19:49:21.000417 ][user] [Process ssl login][norvane ssl login "
    "start!] gateway 10.0.0.1:443\r\n";

void OursLogLine(benchmark::State &stState) {
    for (auto _ : stState) {
        DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process ssl login][%s] gateway %s:%d",
                    "norvane ssl login start!", "10.0.0.1", 443);
    }
}

void OpenAppendClose(benchmark::State &stState) {
    // Beside the log files, so both sides walk the same folders.
    const std::string strFile = g_strDir + "/Norvane/log/reference.log";
    const size_t uiLen = std::strlen(kLine);
    for (auto _ : stState) {
        int iFd = open(strFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (iFd < 0 || write(iFd, kLine, uiLen) != static_cast<ssize_t>(uiLen)) {
            stState.SkipWithError("write failed");
        }
        close(iFd);
    }
}

BENCHMARK(OursLogLine);
BENCHMARK(OpenAppendClose);

}  // namespace

int main(int argc, char **argv) {
    char acTemplate[] = "/tmp/nv_bench_log_XXXXXX";
    if (mkdtemp(acTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_strDir = acTemplate;
    // The client's log folder under a private application-data folder.
    setenv("APPDATA", acTemplate, 1);
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || YRX_MemHookInit() != 0 ||
        DdmLogSetProcessName("NorvaneUI") != 0 || DdmLogInit() != 0) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    DdmLogSetUser("user");
    RatioReporter stReporter;
    stReporter.RunBenchmarks(
        &argc, argv,
        "Ratio of our time to opening, appending and closing the file (target: 1.30 or less)");
    stReporter.PrintRatio("OursLogLine / OpenAppendClose", "OursLogLine", "OpenAppendClose");
    benchmark::Shutdown();
    CrashFilterRemove();
    std::system(("rm -rf '" + g_strDir + "'").c_str());
    return 0;
}
