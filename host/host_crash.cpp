/*
 * Installs one handler for five fatal signals that passes the signal and, for processor faults,
 * the fault address to a filter held in an atomic, then re-raises so the default action ends the
 * process. Install stores the filter, reads the UTC offset and loads the unwinder before any crash
 * can happen. The handler runs on the alternate stack only on threads that called
 * HostCrashAltStackEnsure. The dump writer and the time helper use only descriptors, clocks and
 * the stored offset, so a filter may call them from the handler.
 */
#include "host/host_crash.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/host_file.h"

namespace {

// Install and remove both walk this list, so a signal added here is covered by both.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Stored with release by install and remove, loaded with acquire in the handler; null means no
// filter is called.
std::atomic<HostCrashFilter> g_pfnFilter{nullptr};
// Seconds east of UTC, read outside any handler because localtime_r is not async-signal-safe; 0
// until the first install.
std::atomic<long> g_lUtcOffsetSec{0};

// Each thread's alternate stack, released when the thread ends.
struct QelAltStack {
    void *pvStack = nullptr;
    // Disables the alternate stack before freeing it, so no signal is later delivered onto freed
    // memory.
    ~QelAltStack() {
        if (pvStack == nullptr) {
            return;
        }
        stack_t stOff = {};
        stOff.ss_flags = SS_DISABLE;
        stack_t stOld = {};
        if (sigaltstack(&stOff, &stOld) == 0 || (stOld.ss_flags & SS_ONSTACK) == 0) {
            std::free(pvStack);
        }
    }
};
thread_local QelAltStack t_stAltStack;

const char *qelSignalName(int iSignal) {
    switch (iSignal) {
        case SIGSEGV:
            return "SIGSEGV (segmentation fault)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGFPE:
            return "SIGFPE (floating-point error)";
        case SIGABRT:
            return "SIGABRT (abort)";
        default:
            return "signal";
    }
}

// Async-signal-safe text output.
void qelPutText(int iFd, const char *pscText) {
    (void)HostFdWriteAll(iFd, pscText, std::strlen(pscText));
}

// Digits are written backwards from the end of the buffer: 255 in base 16 yields 'f', then 'f',
// then the value is 0 and "ff" is printed. uiBase must lie in 2..16, the length of the digit
// table.
void qelPutNumber(int iFd, uint64_t ullValue, uint32_t uiBase) {
    char acText[24];
    size_t uiPos = sizeof(acText) - 1;
    acText[uiPos] = '\0';
    do {
        acText[--uiPos] = "0123456789abcdef"[ullValue % uiBase];
        ullValue /= uiBase;
    } while (ullValue != 0 && uiPos > 0);
    qelPutText(iFd, acText + uiPos);
}

void qelCrashHandler(int iSignal, siginfo_t *pstInfo, void *) {
    int iSavedErrno = errno;
    const void *pvAddr = nullptr;
    // Only a fault raised by the processor names an address; a signal sent by kill, raise or
    // abort carries a sender instead.
    if (pstInfo != nullptr && pstInfo->si_code > 0) {
        pvAddr = pstInfo->si_addr;
    }
    HostCrashFilter pfnFilter = g_pfnFilter.load(std::memory_order_acquire);
    if (pfnFilter != nullptr) {
        pfnFilter(iSignal, pvAddr);
    }
    errno = iSavedErrno;
    // The handler was installed to reset itself, so the signal's default action now applies: the
    // raised signal stays pending until the handler returns, then ends the process.
    raise(iSignal);
}

// A failed conversion falls back to 0, so later times come out in UTC.
long qelUtcOffsetRead() {
    time_t llNow = time(nullptr);
    struct tm stLocal;
    if (localtime_r(&llNow, &stLocal) == nullptr) {
        return 0;
    }
    return stLocal.tm_gmtoff;
}

}  // namespace

int32_t HostCrashAltStackEnsure(void) {
    if (t_stAltStack.pvStack != nullptr) {
        return 0;
    }
    size_t uiSize = kAltStackSize + static_cast<size_t>(SIGSTKSZ);
    void *pvStack = std::malloc(uiSize);
    if (pvStack == nullptr) {
        return -1;
    }
    stack_t stStack = {};
    stStack.ss_sp = pvStack;
    stStack.ss_size = uiSize;
    if (sigaltstack(&stStack, nullptr) != 0) {
        std::free(pvStack);
        return -1;
    }
    // Recorded only after sigaltstack accepted it, so the destructor frees only a stack the kernel
    // knew.
    t_stAltStack.pvStack = pvStack;
    return 0;
}

int32_t HostCrashHandlerInstall(HostCrashFilter pfnFilter) {
    g_lUtcOffsetSec.store(qelUtcOffsetRead(), std::memory_order_relaxed);
    // The first backtrace loads the unwinder; do it now rather than inside a signal handler.
    void *apvFrames[2];
    (void)backtrace(apvFrames, 2);
    g_pfnFilter.store(pfnFilter, std::memory_order_release);
    // A failed alternate stack makes the result -1, but the handlers are still installed.
    int32_t iResult = HostCrashAltStackEnsure();
    struct sigaction stAction = {};
    stAction.sa_sigaction = qelCrashHandler;
    // SA_RESETHAND makes each handler one-shot, which the re-raise relies on; SA_ONSTACK switches
    // stacks only on threads that registered one.
    stAction.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&stAction.sa_mask);
    for (int iSignal : kFatalSignals) {
        if (sigaction(iSignal, &stAction, nullptr) != 0) {
            iResult = -1;
        }
    }
    return iResult;
}

int32_t HostCrashHandlerRemove(void) {
    for (int iSignal : kFatalSignals) {
        (void)signal(iSignal, SIG_DFL);
    }
    // A handler already running may have loaded the filter before this store.
    g_pfnFilter.store(nullptr, std::memory_order_release);
    return 0;
}

void HostCrashLocalTimeGet(uint32_t *puiHour, uint32_t *puiMinute, uint32_t *puiSecond) {
    struct timespec stNow = {};
    clock_gettime(CLOCK_REALTIME, &stNow);
    constexpr int64_t kDay = 24 * 3600;
    int64_t llSec =
        static_cast<int64_t>(stNow.tv_sec) + g_lUtcOffsetSec.load(std::memory_order_relaxed);
    // The double modulo keeps the result in 0..86399 when llSec is negative: -1 gives 86399, that
    // is 23:59:59; 3661 gives 1:01:01.
    int64_t llOfDay = ((llSec % kDay) + kDay) % kDay;
    *puiHour = static_cast<uint32_t>(llOfDay / 3600);
    *puiMinute = static_cast<uint32_t>(llOfDay / 60 % 60);
    *puiSecond = static_cast<uint32_t>(llOfDay % 60);
}

int32_t HostCrashDumpWrite(const char *pscPath, int32_t iSignal, const void *pvFaultAddr) {
    if (pscPath == nullptr) {
        return -1;
    }
    // O_TRUNC replaces any earlier dump at the same path.
    int iFd = open(pscPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (iFd < 0) {
        return -1;
    }
    qelPutText(iFd, "signal ");
    qelPutNumber(iFd, static_cast<uint64_t>(iSignal), 10);
    qelPutText(iFd, " ");
    qelPutText(iFd, qelSignalName(iSignal));
    qelPutText(iFd, "\nfault address 0x");
    qelPutNumber(iFd, reinterpret_cast<uintptr_t>(pvFaultAddr), 16);
    qelPutText(iFd, "\nprocess ");
    qelPutNumber(iFd, static_cast<uint64_t>(getpid()), 10);
    qelPutText(iFd, "\n\nbacktrace:\n");
    void *apvFrames[kMaxFrames];
    int iFrames = backtrace(apvFrames, kMaxFrames);
    // Writes the symbols straight to the descriptor, without the allocation backtrace_symbols
    // needs.
    backtrace_symbols_fd(apvFrames, iFrames, iFd);
    qelPutText(iFd, "\nmemory map:\n");
    // Copied in 4096-byte chunks; when the file cannot be opened the section stays empty and the
    // dump still returns 0.
    int iMaps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (iMaps >= 0) {
        char acBuf[4096];
        for (;;) {
            ssize_t iRead = read(iMaps, acBuf, sizeof(acBuf));
            if (iRead < 0 && errno == EINTR) {
                continue;
            }
            if (iRead <= 0) {
                break;
            }
            (void)HostFdWriteAll(iFd, acBuf, static_cast<size_t>(iRead));
        }
        close(iMaps);
    }
    close(iFd);
    return 0;
}
