// A fault report of twenty 1 MiB log files and one 50 MiB file that deflate cannot shrink:
// SaveErroeReportWidget::compressDirectories (listing and archive) against "zip -1 -r -q" run as
// a child process over the same folder. Prints our time divided by zip's and our archive's size
// divided by zip's (target: at most 1.2 each).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "client/diagnostics/saveerroereportwidget.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"

// Handed to posix_spawnp so that zip runs with this program's environment, PATH included, which
// posix_spawnp searches for "zip".
extern char **environ;

namespace {

// Set by main before any benchmark runs: the private folder, then the report folder (set by
// MakeSource), and the two archive paths that the benchmarks overwrite and main measures
// afterwards.
std::string g_strDir;
std::string g_strSource;
std::string g_strOurs;
std::string g_strTheirs;

// The source comes to 20 × 1 MiB of text plus 50 MiB of noise, 70 MiB in all.
constexpr size_t kLogFileSize = 1024 * 1024;
constexpr int kLogFiles = 20;
constexpr size_t kBinarySize = 50 * 1024 * 1024;

// A xorshift64 generator, so every run builds the same files from the same seeds.
class Random {
public:
    // Setting the lowest bit keeps the state nonzero, because xorshift maps zero to zero forever;
    // a seed of 0 starts as 1.
    explicit Random(uint64_t ulSeed) : m_ulState(ulSeed | 1U) {}
    uint64_t Next() {
        m_ulState ^= m_ulState << 13;
        m_ulState ^= m_ulState >> 7;
        m_ulState ^= m_ulState << 17;
        return m_ulState;
    }
    // Gives 0 to uiLimit − 1 by taking the remainder; uiLimit must not be zero.
    uint32_t Below(uint32_t uiLimit) { return static_cast<uint32_t>(Next() % uiLimit); }

private:
    uint64_t m_ulState;
};

// True only when every byte was written and the close succeeded; the file is closed even after a
// short write.
bool WriteFile(const std::string &strPath, const std::string &strBytes) {
    FILE *pstFile = std::fopen(strPath.c_str(), "wb");
    if (pstFile == nullptr) {
        return false;
    }
    const bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pstFile) == strBytes.size();
    return std::fclose(pstFile) == 0 && bOk;
}

// Lines as the client's log writes them: time, module, level, user, and a handful of messages
// whose addresses, counters and codes vary.
std::string LogFile(uint64_t ulSeed) {
    static const char *const kModules[] = {"UI", "CFM", "SSL", "L2TP", "TUN", "DDM"};
    static const char *const kLevels[] = {"DEBUG", "INFO", "INFO", "INFO", "WARN", "ERROR"};
    static const char *const kUsers[] = {"alice", "bob", "carol", "svc-vpn"};
    Random stRandom(ulSeed);
    std::string strOut;
    // The extra 512 bytes leave room for the last line, which can pass the 1 MiB mark by at most
    // one buffer's length before the resize cuts it.
    strOut.reserve(kLogFileSize + 512);
    char acLine[512];
    // The time only moves forward: each line adds up to 0.4 s of microseconds, carries whole
    // seconds over, and sometimes adds one more second. For example, 900000 µs plus 300000 µs
    // gives 1200000, so the second goes up by 1 (or 2) and 200000 µs remain.
    uint32_t uiSecond = 0;
    uint32_t uiMicro = 0;
    while (strOut.size() < kLogFileSize) {
        uiMicro += stRandom.Below(400000);
        uiSecond += uiMicro / 1000000 + stRandom.Below(2);
        uiMicro %= 1000000;
        const int iHead = std::snprintf(
            acLine, sizeof(acLine), "[ %-6s %-6s 2024-03-%02u %02u:%02u:%02u.%06u ][%s] ",
            kModules[stRandom.Below(6)], kLevels[stRandom.Below(6)], 5 + uiSecond / 86400,
            uiSecond / 3600 % 24, uiSecond / 60 % 60, uiSecond % 60, uiMicro,
            kUsers[stRandom.Below(4)]);
        int iBody = 0;
        // The body is written straight after the header in the same buffer, so the line is the
        // header's length plus the body's.
        const size_t uvLeft = sizeof(acLine) - static_cast<size_t>(iHead);
        char *pscBody = acLine + iHead;
        switch (stRandom.Below(6)) {
            case 0:
                iBody = std::snprintf(pscBody, uvLeft,
                                      "[Process ssl login][norvane ssl login start!] gateway "
                                      "%u.%u.%u.%u:%u\r\n",
                                      10 + stRandom.Below(200), stRandom.Below(256),
                                      stRandom.Below(256), 1 + stRandom.Below(254),
                                      443 + stRandom.Below(3) * 1000);
                break;
            case 1:
                iBody = std::snprintf(
                    pscBody, uvLeft, "[Tunnel stats][rx %u bytes][tx %u bytes][lost %u]\r\n",
                    stRandom.Below(100000000), stRandom.Below(50000000), stRandom.Below(20));
                break;
            case 2:
                iBody = std::snprintf(
                    pscBody, uvLeft, "[Recv urgent event][code 0x%05x][queue %u][len %u]\r\n",
                    0xb0000 + stRandom.Below(5), stRandom.Below(8), stRandom.Below(4096));
                break;
            case 3:
                iBody = std::snprintf(pscBody, uvLeft,
                                      "[Route add][dest %u.%u.%u.0/%u][gw %u.%u.%u.%u][metric "
                                      "%u]\r\n",
                                      stRandom.Below(224), stRandom.Below(256), stRandom.Below(256),
                                      8 + stRandom.Below(25), 10, stRandom.Below(256),
                                      stRandom.Below(256), 1 + stRandom.Below(254),
                                      stRandom.Below(100));
                break;
            case 4:
                iBody = std::snprintf(
                    pscBody, uvLeft, "[Keepalive][session %08x][rtt %u ms][retry %u]\r\n",
                    static_cast<unsigned>(stRandom.Next()), stRandom.Below(900), stRandom.Below(4));
                break;
            default:
                iBody = std::snprintf(pscBody, uvLeft,
                                      "[Init ui SystemProfile][language %u][proxy type %u][check "
                                      "%u]\r\n",
                                      stRandom.Below(2) != 0 ? 1033U : 2052U, stRandom.Below(5),
                                      stRandom.Below(2));
                break;
        }
        strOut.append(acLine, static_cast<size_t>(iHead + iBody));
    }
    // Cuts the text to exactly 1 MiB, usually in the middle of the last line, so every log file
    // has the same size.
    strOut.resize(kLogFileSize);
    return strOut;
}

// Fills the string with generator words 8 bytes at a time; a tail shorter than 8 bytes would stay
// zero, but 50 MiB is a multiple of 8.
std::string Noise(size_t uvLen, uint64_t ulSeed) {
    Random stRandom(ulSeed);
    std::string strOut(uvLen, '\0');
    for (size_t i = 0; i + 8 <= uvLen; i += 8) {
        const uint64_t ulWord = stRandom.Next();
        std::memcpy(&strOut[i], &ulWord, 8);
    }
    return strOut;
}

// mkdir fails if the folder already exists, so this relies on the fresh folder from mkdtemp; the
// log files are named 00 to 19 and take seeds 1000 to 1019.
bool MakeSource() {
    g_strSource = g_strDir + "/report";
    if (mkdir(g_strSource.c_str(), 0700) != 0) {
        return false;
    }
    for (int i = 0; i < kLogFiles; ++i) {
        char acName[64];
        std::snprintf(acName, sizeof(acName), "/Norvane_NorvaneUI_%02d.log", i);
        if (!WriteFile(g_strSource + acName, LogFile(1000 + static_cast<uint64_t>(i)))) {
            return false;
        }
    }
    return WriteFile(g_strSource + "/pid_4242l_time_10_20_30.dmp", Noise(kBinarySize, 99));
}

// Gives -1 when the file is missing, for example after a benchmark stopped with an error before
// writing its archive.
long long FileSize(const std::string &strPath) {
    struct stat stInfo;
    return stat(strPath.c_str(), &stInfo) == 0 ? static_cast<long long>(stInfo.st_size) : -1;
}

// The old archive is deleted with the timing paused, so each iteration writes a new file and the
// deletion is not counted; the last iteration's archive stays for main's size comparison.
void OursCompress(benchmark::State &stState) {
    const QStringList stFolders{QString::fromStdString(g_strSource)};
    const QString strZip = QString::fromStdString(g_strOurs);
    for (auto _ : stState) {
        stState.PauseTiming();
        unlink(g_strOurs.c_str());
        stState.ResumeTiming();
        if (!SaveErroeReportWidget::compressDirectories(stFolders, strZip)) {
            stState.SkipWithError("the archive was not written");
            break;
        }
    }
}

void ZipLevelOne(benchmark::State &stState) {
    // posix_spawnp takes non-const char pointers, so the arguments are kept in writable arrays and
    // in copies of the global paths.
    char acZip[] = "zip";
    char acLevel[] = "-1";
    char acRecurse[] = "-r";
    char acQuiet[] = "-q";
    std::string strOut = g_strTheirs;
    std::string strIn = g_strSource;
    char *apscArgv[] = {acZip, acLevel, acRecurse, acQuiet, &strOut[0], &strIn[0], nullptr};
    for (auto _ : stState) {
        stState.PauseTiming();
        unlink(g_strTheirs.c_str());
        stState.ResumeTiming();
        pid_t iPid = 0;
        int iStatus = 0;
        // An iteration counts only if zip was started, reaped, exited normally and returned 0;
        // anything else stops the benchmark with an error.
        if (posix_spawnp(&iPid, "zip", nullptr, nullptr, apscArgv, environ) != 0 ||
            waitpid(iPid, &iStatus, 0) != iPid || !WIFEXITED(iStatus) ||
            WEXITSTATUS(iStatus) != 0) {
            stState.SkipWithError("zip failed");
            break;
        }
    }
}

// Real time is measured because zip's work happens in a child process, whose processor time this
// process's own timer would not count; each side runs 3 iterations in each of 3 repetitions.
BENCHMARK(OursCompress)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(ZipLevelOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char **argv) {
    char acTemplate[] = "/tmp/nv_bench_archive_XXXXXX";
    if (mkdtemp(acTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_strDir = acTemplate;
    g_strOurs = g_strDir + "/ours.zip";
    g_strTheirs = g_strDir + "/theirs.zip";
    // The client's log (the archive's start line goes there) under a private folder.
    setenv("APPDATA", acTemplate, 1);
    // The handle, memory and log runtimes are started first because compressDirectories writes its
    // start line to the client's log.
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || YRX_MemHookInit() != 0 ||
        DdmLogSetProcessName("NorvaneUI") != 0 || DdmLogInit() != 0) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    if (!MakeSource()) {
        std::fprintf(stderr, "cannot write the source folder below %s\n", acTemplate);
        return 1;
    }
    RatioReporter stReporter;
    stReporter.RunBenchmarks(&argc, argv,
                             "Ratio of our time and size to zip -1 -r (target: 1.20 or less)");
    stReporter.PrintRatio("OursCompress / ZipLevelOne", "OursCompress", "ZipLevelOne");
    const long long llOurs = FileSize(g_strOurs);
    const long long llTheirs = FileSize(g_strTheirs);
    // The size ratio is printed only when both archives exist and are non-empty, which guards the
    // division; otherwise the size is reported as not measured.
    if (llOurs > 0 && llTheirs > 0) {
        std::printf("ratio size: %.2f\n",
                    static_cast<double>(llOurs) / static_cast<double>(llTheirs));
        std::printf("archive bytes: ours %lld, zip %lld\n", llOurs, llTheirs);
    } else {
        std::printf("ratio size: not measured\n");
    }
    benchmark::Shutdown();
    CrashFilterRemove();
    // Removes the whole private folder through the shell, taking the report files and both
    // archives with it.
    std::system(("rm -rf '" + g_strDir + "'").c_str());
    return 0;
}
