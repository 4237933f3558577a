// What the window thread costs while one of its requests waits 3 s for the engine's answer with a
// box open inside the wait (the box's own loop runs inside the wait's turn of the event loop), next
// to the same box open for the same 3 s outside any wait. Both are the window thread's processor
// time (CLOCK_THREAD_CPUTIME_ID) as a share of one core over the box's time; the ratio is ours to
// the reference's, and the wait's share has a goal of under 5 % of a core.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_engine.h"
#include "client/core/request_wait.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/packet.h"
#include "standin/standin.h"

namespace {

constexpr uint32_t kModule = 1;
constexpr uint32_t kCode = 0x7100;
constexpr uint32_t kAnswerMs = 3000;
// The box closes a little before the answer comes, so that the wait's whole time has it open.
constexpr int kBoxMs = 2900;

double ThreadCpuSec() {
    timespec stNow{};
    (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stNow);
    return static_cast<double>(stNow.tv_sec) + static_cast<double>(stNow.tv_nsec) / 1e9;
}

struct Share {
    double dCpuSec;
    double dWallSec;
    double Percent() const { return dWallSec > 0 ? 100.0 * dCpuSec / dWallSec : 0; }
};

// Opens a box that closes itself after iMs and returns once it has.
void RunBox(int iMs = kBoxMs) {
    QMessageBox stBox(QMessageBox::Information, QStringLiteral("Norvane"),
                      QStringLiteral("A box open for the user."));
    QTimer::singleShot(iMs, &stBox, &QMessageBox::accept);
    (void)stBox.exec();
}

template <typename Fn>
Share Measure(Fn fnWork) {
    const double dCpu = ThreadCpuSec();
    const auto tStart = std::chrono::steady_clock::now();
    fnWork();
    const std::chrono::duration<double> dWall = std::chrono::steady_clock::now() - tStart;
    return Share{ThreadCpuSec() - dCpu, dWall.count()};
}

}  // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    BenchRuntime stRuntime;
    if (!stRuntime.Start("wait")) {
        return 1;
    }
    Standin stStandin;
    StandinPlan stPlan;
    StandinPacket stAnswer = StandinPacketOf(0x10000);
    stAnswer.uiDelayMs = kAnswerMs;
    stPlan.vPackets.push_back(stAnswer);
    stStandin.SetOverride(kModule, kCode, stPlan);
    QEL_SOCKET iEngine = 0;
    if (!BenchRuntime::ConnectEngine(stStandin, &iEngine)) {
        return 1;
    }

    QApplication stApp(argc, argv);
    RequestWait stWait;

    // The first box loads fonts and styles: neither side pays for that.
    RunBox(200);
    const Share stReference = Measure([] { RunBox(); });

    bool bAnswered = false;
    const Share stInWait = Measure([&] {
        // The box opens at the wait's first turn of the event loop.
        QTimer::singleShot(0, &stApp, [] { RunBox(); });
        uint8_t aucRequest[PACKET_HEAD_LEN];
        (void)PubBuildHead(aucRequest, 2, 4, 1, kModule, kCode, PACKET_HEAD_LEN);
        uint8_t *pucReply = nullptr;
        uint32_t uiReplyLen = 0;
        bAnswered = PubSyncSendRecv(iEngine, aucRequest, PACKET_HEAD_LEN, &pucReply, &uiReplyLen,
                                    40000) == 0;
        (void)QEL_Free(pucReply);
    });
    // The wait's end check runs on the loop's next turn.
    QCoreApplication::processEvents();

    std::printf(
        "window thread during a %u ms wait with a box open: %.3f s of %.3f s, %.2f %% of "
        "a core (goal: under 5 %%)%s\n",
        kAnswerMs, stInWait.dCpuSec, stInWait.dWallSec, stInWait.Percent(),
        bAnswered ? "" : " [the request failed]");
    std::printf(
        "window thread with the same box open outside any wait: %.3f s of %.3f s, %.2f %% "
        "of a core\n",
        stReference.dCpuSec, stReference.dWallSec, stReference.Percent());
    std::printf("ratio (wait / reference): %.2f\n",
                stReference.dCpuSec > 0 ? stInWait.dCpuSec / stReference.dCpuSec : 0.0);
    (void)QEL_CloseSocket(iEngine);
    stRuntime.End();
    std::fflush(stdout);
    _exit(bAnswered ? 0 : 1);  // the runtime's threads never end
}
