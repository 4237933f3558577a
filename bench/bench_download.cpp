// A 200 MB package served over loopback by the stand-in HTTP server (its own thread), fetched by
// the real download dialog (offscreen: question, progress window, file) and by a plain
// read-and-write loop (a QNetworkAccessManager reply written to a QFile, no window, no bound on
// what the reply holds) in the same run, both directly and both through the stand-in SOCKS5 proxy
// (its own thread, relaying as fast as it can). Prints, for each way, the dialog's time divided
// by the loop's (goal: at most 1.5) and each side's peak growth of the resident memory over the
// transfer (goal for the dialog without a proxy: at most 16 MB).
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include "client/diagnostics/dialog.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"
#include "standin/standin_http.h"
#include "standin/standin_socks.h"

namespace {

constexpr int kPackageBytes = 200 * 1024 * 1024;
constexpr long long kMiB = 1024 * 1024;
const QByteArray kPath = "/app/norvane-linux.run";
const QByteArray kWarmUpPath = "/app/warm-up.run";

// The ways a download goes: directly, and through the SOCKS5 proxy.
enum Way { kDirect, kSocks5, kWays };

StandinHttpServer *g_pstServer = nullptr;
StandinSocksProxy *g_pstSocks = nullptr;
QString g_strPlainFile;
long long g_allDialogPeak[kWays] = {-1, -1};
long long g_allPlainPeak[kWays] = {-1, -1};

QNetworkProxy ProxyOf(Way eWay) {
    return eWay == kSocks5 ? g_pstSocks->Proxy() : QNetworkProxy(QNetworkProxy::NoProxy);
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"), in bytes; -1 when it cannot be read.
long long StatusBytes(const char *pscField) {
    std::ifstream stStatus("/proc/self/status");
    std::string strLine;
    const std::string strHead = std::string(pscField) + ":";
    while (std::getline(stStatus, strLine)) {
        if (strLine.compare(0, strHead.size(), strHead) == 0) {
            return std::atoll(strLine.c_str() + strHead.size()) * 1024;
        }
    }
    return -1;
}

// The resident memory's peak, counted afresh from now on.
class PeakGrowth {
public:
    PeakGrowth() {
        std::ofstream stClear("/proc/self/clear_refs");
        stClear << "5";
        stClear.close();
        m_bReset = static_cast<bool>(stClear);
        m_llStart = StatusBytes("VmRSS");
    }
    // The growth of the peak over the resident memory at the start; -1 when the peak could not
    // be reset.
    long long Growth() const {
        const long long llPeak = StatusBytes("VmHWM");
        return m_bReset && llPeak >= 0 && m_llStart >= 0 ? llPeak - m_llStart : -1;
    }

private:
    bool m_bReset = false;
    long long m_llStart = -1;
};

QByteArray Package() {
    QByteArray baBody(kPackageBytes, '\0');
    uint64_t ulState = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i + 8 <= baBody.size(); i += 8) {
        ulState ^= ulState << 13;
        ulState ^= ulState >> 7;
        ulState ^= ulState << 17;
        std::memcpy(baBody.data() + i, &ulState, 8);
    }
    return baBody;
}

// Runs the dialog as the update check does, the user agreeing to the download; the file it
// downloaded, or an empty text.
QString RunDialog(const QByteArray &baPath, Way eWay) {
    Dialog stDialog;
    stDialog.setUrl(g_pstServer->Url(QString::fromLatin1(baPath)).toString());
    stDialog.setProxy(ProxyOf(eWay));
    QTimer::singleShot(0, &stDialog, [&stDialog] {
        stDialog.findChild<QPushButton *>(QStringLiteral("downloadButton"))->click();
    });
    const bool bAccepted = stDialog.exec() == QDialog::Accepted;
    // The dialog leaves its proxy as the application's; the next run chooses its own.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    return bAccepted ? stDialog.downloadedFile() : QString();
}

void DialogDownload(benchmark::State &stState, Way eWay) {
    for (auto _ : stState) {
        const PeakGrowth stPeak;
        const QString strFile = RunDialog(kPath, eWay);
        g_allDialogPeak[eWay] = std::max(g_allDialogPeak[eWay], stPeak.Growth());
        if (strFile.isEmpty() || QFileInfo(strFile).size() != kPackageBytes) {
            stState.SkipWithError("the dialog did not download the package");
            break;
        }
        stState.PauseTiming();
        QFile::remove(strFile);
        stState.ResumeTiming();
    }
}

void PlainLoop(benchmark::State &stState, Way eWay) {
    const QUrl stUrl = g_pstServer->Url(QString::fromLatin1(kPath));
    for (auto _ : stState) {
        const PeakGrowth stPeak;
        QNetworkAccessManager stManager;
        stManager.setProxy(ProxyOf(eWay));
        QFile stFile(g_strPlainFile);
        if (!stFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            stState.SkipWithError("the loop's file cannot be written");
            break;
        }
        QNetworkReply *pstReply = stManager.get(QNetworkRequest(stUrl));
        QEventLoop stLoop;
        QObject::connect(pstReply, &QNetworkReply::readyRead,
                         [&] { stFile.write(pstReply->readAll()); });
        QObject::connect(pstReply, &QNetworkReply::finished, &stLoop, &QEventLoop::quit);
        stLoop.exec();
        stFile.write(pstReply->readAll());
        stFile.close();
        const bool bOk = pstReply->error() == QNetworkReply::NoError;
        delete pstReply;
        g_allPlainPeak[eWay] = std::max(g_allPlainPeak[eWay], stPeak.Growth());
        if (!bOk || QFileInfo(g_strPlainFile).size() != kPackageBytes) {
            stState.SkipWithError("the loop did not download the package");
            break;
        }
        stState.PauseTiming();
        QFile::remove(g_strPlainFile);
        stState.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(DialogDownload, direct, kDirect)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(PlainLoop, direct, kDirect)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(DialogDownload, socks5, kSocks5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(PlainLoop, socks5, kSocks5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

void PrintPeak(const char *pscSide, long long llBytes, const char *pscGoal) {
    if (llBytes < 0) {
        std::printf("peak memory growth, %s: not measured\n", pscSide);
        return;
    }
    std::printf("peak memory growth, %s: %.1f MB%s\n", pscSide,
                static_cast<double>(llBytes) / static_cast<double>(kMiB), pscGoal);
}

}  // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    char acTemplate[] = "/tmp/nv_bench_download_XXXXXX";
    if (mkdtemp(acTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string strDir = acTemplate;
    // The client's log and its download folder below a private folder.
    setenv("APPDATA", acTemplate, 1);
    setenv("TMPDIR", acTemplate, 1);
    if (qelHandleInit() != 0 || qelMemPtInit() != 0 || YRX_MemHookInit() != 0 ||
        DdmLogSetProcessName("NorvaneUI") != 0 || DdmLogInit() != 0) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    g_strPlainFile = QString::fromStdString(strDir + "/plain.run");
    {
        QApplication stApp(argc, argv);
        StandinHttpServer stServer;
        StandinSocksProxy stSocks;
        if (!stServer.Listening() || !stSocks.Listening()) {
            std::fprintf(stderr, "the stand-in server or proxy does not listen\n");
            return 1;
        }
        g_pstSocks = &stSocks;
        // Large steps: the server is not what is measured.
        StandinHttpRoute stRoute = StandinHttpRoute::Known(Package());
        stRoute.uiStepBytes = 256 * 1024;
        stServer.SetRoute(kPath, stRoute);
        g_pstServer = &stServer;
        // The first windows load fonts and styles, and the first request the network stack:
        // neither side pays for that.
        stServer.SetRoute(kWarmUpPath, StandinHttpRoute::Known(QByteArray(1024 * 1024, 'w')));
        const QString strWarmUp = RunDialog(kWarmUpPath, kDirect);
        if (strWarmUp.isEmpty()) {
            std::fprintf(stderr, "the dialog did not download the warm-up package\n");
            return 1;
        }
        QFile::remove(strWarmUp);

        RatioReporter stReporter;
        stReporter.RunBenchmarks(&argc, argv,
                                 "Ratio of the download dialog's time to a plain read-and-write "
                                 "loop's, 200 MB over loopback (goal: 1.50 or less)");
        stReporter.PrintRatio("DialogDownload / PlainLoop, no proxy", "DialogDownload/direct",
                              "PlainLoop/direct");
        stReporter.PrintRatio("DialogDownload / PlainLoop, through SOCKS5", "DialogDownload/socks5",
                              "PlainLoop/socks5");
        PrintPeak("the dialog, no proxy", g_allDialogPeak[kDirect], " (goal: 16 MB or less)");
        PrintPeak("the plain loop, no proxy", g_allPlainPeak[kDirect], "");
        PrintPeak("the dialog, through SOCKS5", g_allDialogPeak[kSocks5], "");
        PrintPeak("the plain loop, through SOCKS5", g_allPlainPeak[kSocks5], "");
        g_pstServer = nullptr;
        g_pstSocks = nullptr;
    }
    benchmark::Shutdown();
    CrashFilterRemove();
    std::error_code stErr;
    std::filesystem::remove_all(strDir, stErr);
    return 0;
}
