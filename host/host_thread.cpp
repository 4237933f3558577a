#include "host/host_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "host/host_clock.h"
#include "host/host_crash.h"

namespace {

constexpr int kNiceMin = -20;
constexpr int kNiceMax = 19;
constexpr size_t kNameMax = 15;  // the kernel keeps 15 characters of a thread name

struct ThreadRecord {
    HostThreadHandle uvHandle;
    HostThreadEntry pfnEntry;
    void *pvArg;
    int32_t iLevel;  // guarded by the registry lock
    pid_t iSysId;    // 0 until the thread runs; guarded by the registry lock
    char acName[kNameMax + 1];
};

// Threads that run now, by handle. Allocated once and never destroyed, so that a detached thread
// still ending while the process exits never meets a destroyed registry.
struct Registry {
    std::mutex mutex;
    std::unordered_map<HostThreadHandle, ThreadRecord *> map;
    HostThreadHandle uvNext = 1;
};

Registry &Reg() {
    static Registry *pstReg = new Registry;
    return *pstReg;
}

std::atomic<uint64_t> g_ullNextSerial{1};
thread_local uint64_t t_ullSerial = 0;
thread_local HostThreadHandle t_uvSelf = HOST_THREAD_NONE;

bool LevelKnown(int32_t iLevel) {
    switch (iLevel) {
        case HOST_THREAD_LEVEL_IDLE:
        case HOST_THREAD_LEVEL_LOWEST:
        case HOST_THREAD_LEVEL_BELOW_NORMAL:
        case HOST_THREAD_LEVEL_NORMAL:
        case HOST_THREAD_LEVEL_ABOVE_NORMAL:
        case HOST_THREAD_LEVEL_HIGHEST:
        case HOST_THREAD_LEVEL_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

// The process's own niceness, read once: levels are relative to it.
int ProcessNice() {
    static const int iNice = [] {
        errno = 0;
        int iValue = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno == 0 ? iValue : 0;
    }();
    return iNice;
}

// Best effort: a process without privilege may not make a thread more favoured, and that refusal
// leaves the thread as it is.
void ApplyLevel(pid_t iSysId, int32_t iLevel) {
    int iNice = ProcessNice() + HostThreadLevelNiceOffset(iLevel);
    iNice = iNice < kNiceMin ? kNiceMin : (iNice > kNiceMax ? kNiceMax : iNice);
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(iSysId), iNice);
}

void *Trampoline(void *pvRecord) {
    auto *pstRec = static_cast<ThreadRecord *>(pvRecord);
    t_uvSelf = pstRec->uvHandle;
    if (pstRec->acName[0] != '\0') {
        pthread_setname_np(pthread_self(), pstRec->acName);
    }
    {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        pstRec->iSysId = static_cast<pid_t>(syscall(SYS_gettid));
        ApplyLevel(pstRec->iSysId, pstRec->iLevel);
    }
    // A fault on this thread, a stack overflow included, must still find a stack for the dump.
    (void)HostCrashAltStackEnsure();
    pstRec->pfnEntry(pstRec->pvArg);
    {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        Reg().map.erase(pstRec->uvHandle);
    }
    delete pstRec;
    t_uvSelf = HOST_THREAD_NONE;
    return nullptr;
}

size_t RoundedStack(size_t uvStackSize) {
    size_t uvSize = uvStackSize < HOST_THREAD_MIN_STACK ? HOST_THREAD_MIN_STACK : uvStackSize;
    long lPage = sysconf(_SC_PAGESIZE);
    size_t uvPage = lPage > 0 ? static_cast<size_t>(lPage) : 4096;
    if (uvSize > SIZE_MAX - uvPage) {
        return uvSize;  // the system refuses it when the thread is created
    }
    return (uvSize + uvPage - 1) / uvPage * uvPage;
}

// The signals a runtime thread is born blocking: all that are meant for the process (a child's
// end, the session's end, a timer's alarm), which go to a thread that does not block them. The
// program's own threads wait for such news in their loops; a task that took one in the middle of
// a wait would run its handler late, or, under a checker that defers a handler to the thread's
// next call it watches, not at all while the wait goes on. A fault is the faulting thread's own
// and stays open to the crash handler.
sigset_t TaskSignalMask() {
    sigset_t stSet;
    (void)sigfillset(&stSet);
    for (int iSignal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        (void)sigdelset(&stSet, iSignal);
    }
    return stSet;
}

ThreadRecord *Find(HostThreadHandle uvHandle) {
    auto it = Reg().map.find(uvHandle);
    return it == Reg().map.end() ? nullptr : it->second;
}

}  // namespace

int32_t HostThreadLevelNiceOffset(int32_t iLevel) {
    switch (iLevel) {
        case HOST_THREAD_LEVEL_IDLE:
            return 5;
        case HOST_THREAD_LEVEL_LOWEST:
            return 3;
        case HOST_THREAD_LEVEL_BELOW_NORMAL:
            return 1;
        case HOST_THREAD_LEVEL_ABOVE_NORMAL:
            return -1;
        case HOST_THREAD_LEVEL_HIGHEST:
            return -5;
        case HOST_THREAD_LEVEL_TIME_CRITICAL:
            return -10;
        default:
            return 0;
    }
}

int32_t HostThreadCreate(const char *pscName, HostThreadEntry pfnEntry, void *pvArg,
                         size_t uvStackSize, int32_t iLevel, HostThreadHandle *puvHandle) {
    if (pfnEntry == nullptr || puvHandle == nullptr || !LevelKnown(iLevel)) {
        return EINVAL;
    }
    auto *pstRec = new (std::nothrow) ThreadRecord{};
    if (pstRec == nullptr) {
        return ENOMEM;
    }
    pstRec->pfnEntry = pfnEntry;
    pstRec->pvArg = pvArg;
    pstRec->iLevel = iLevel;
    if (pscName != nullptr) {
        std::strncpy(pstRec->acName, pscName, kNameMax);
        pstRec->acName[kNameMax] = '\0';
    }

    pthread_attr_t stAttr;
    int iRc = pthread_attr_init(&stAttr);
    if (iRc != 0) {
        delete pstRec;
        return iRc;
    }
    pthread_attr_setdetachstate(&stAttr, PTHREAD_CREATE_DETACHED);
    iRc = pthread_attr_setstacksize(&stAttr, RoundedStack(uvStackSize));
    HostThreadHandle uvHandle = HOST_THREAD_NONE;
    if (iRc == 0) {
        {
            // Registered before it starts, so the new thread and its creator both find it at once.
            std::lock_guard<std::mutex> lock(Reg().mutex);
            uvHandle = Reg().uvNext++;
            pstRec->uvHandle = uvHandle;
            Reg().map.emplace(uvHandle, pstRec);
        }
        // The new thread takes its creator's mask: blocked from its first instruction on.
        const sigset_t stTaskMask = TaskSignalMask();
        sigset_t stCreatorMask;
        const bool bMasked = pthread_sigmask(SIG_BLOCK, &stTaskMask, &stCreatorMask) == 0;
        pthread_t stThread;
        iRc = pthread_create(&stThread, &stAttr, Trampoline, pstRec);
        if (bMasked) {
            (void)pthread_sigmask(SIG_SETMASK, &stCreatorMask, nullptr);
        }
        if (iRc != 0) {
            std::lock_guard<std::mutex> lock(Reg().mutex);
            Reg().map.erase(uvHandle);
        }
    }
    pthread_attr_destroy(&stAttr);
    if (iRc != 0) {
        delete pstRec;
        return iRc;
    }
    *puvHandle = uvHandle;
    return 0;
}

HostThreadHandle HostThreadSelf(void) {
    return t_uvSelf;
}

uint32_t HostThreadSysIdGet(void) {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

uint64_t HostThreadSerialGet(void) {
    if (t_ullSerial == 0) {
        t_ullSerial = g_ullNextSerial.fetch_add(1, std::memory_order_relaxed);
    }
    return t_ullSerial;
}

size_t HostThreadStackSizeGet(void) {
    pthread_attr_t stAttr;
    if (pthread_getattr_np(pthread_self(), &stAttr) != 0) {
        return 0;
    }
    size_t uvSize = 0;
    if (pthread_attr_getstacksize(&stAttr, &uvSize) != 0) {
        uvSize = 0;
    }
    pthread_attr_destroy(&stAttr);
    return uvSize;
}

int32_t HostThreadLevelSet(HostThreadHandle uvHandle, int32_t iLevel) {
    if (!LevelKnown(iLevel)) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(Reg().mutex);
    ThreadRecord *pstRec = Find(uvHandle);
    if (pstRec == nullptr) {
        return -1;
    }
    pstRec->iLevel = iLevel;
    if (pstRec->iSysId != 0) {
        ApplyLevel(pstRec->iSysId, iLevel);
    }
    return 0;
}

int32_t HostThreadLevelGet(HostThreadHandle uvHandle, int32_t *piLevel) {
    if (piLevel == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(Reg().mutex);
    ThreadRecord *pstRec = Find(uvHandle);
    if (pstRec == nullptr) {
        return -1;
    }
    *piLevel = pstRec->iLevel;
    return 0;
}

int32_t HostThreadSuspend(HostThreadHandle) {
    return -1;
}

int32_t HostThreadResume(HostThreadHandle) {
    return -1;
}

int32_t HostThreadTerminate(HostThreadHandle) {
    return -1;
}

void HostThreadSleepMs(uint32_t uiMilliSecs) {
    if (uiMilliSecs == 0) {
        sched_yield();
        return;
    }
    HostClockSleepUntilMonoNs(HostClockMonoNs() + uint64_t{uiMilliSecs} * 1000000u);
}
