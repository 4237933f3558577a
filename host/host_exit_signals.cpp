#include "host/host_exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_aiPipe[2] = {-1, -1};

// Async-signal-safe: one write to a non-blocking pipe. A full pipe already holds an ending.
void OnExitSignal(int iSignal) {
    const int iSavedErrno = errno;
    const unsigned char ucSignal = static_cast<unsigned char>(iSignal);
    (void)!write(g_aiPipe[1], &ucSignal, 1);
    errno = iSavedErrno;
}

int32_t SetUp() {
    if (pipe2(g_aiPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_aiPipe[0] = g_aiPipe[1] = -1;
        return -1;
    }
    struct sigaction stAction = {};
    stAction.sa_handler = OnExitSignal;
    sigemptyset(&stAction.sa_mask);
    // A system call the signal interrupts goes on: the program ends in its own time.
    stAction.sa_flags = SA_RESTART;
    for (int iSignal : kSignals) {
        (void)sigaction(iSignal, &stAction, nullptr);
    }
    return g_aiPipe[0];
}

}  // namespace

int32_t HostExitSignalsWatch(void) {
    static std::once_flag s_stOnce;
    static int32_t s_iFd = -1;
    std::call_once(s_stOnce, [] { s_iFd = SetUp(); });
    return s_iFd;
}

int32_t HostExitSignalTake(int32_t iFd) {
    unsigned char ucSignal = 0;
    ssize_t iGot;
    do {
        iGot = read(iFd, &ucSignal, 1);
    } while (iGot < 0 && errno == EINTR);
    return iGot == 1 ? static_cast<int32_t>(ucSignal) : 0;
}
