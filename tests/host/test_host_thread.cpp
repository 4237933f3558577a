#include "host/host_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/wait_for.h"

namespace {

// Lets a thread run until the test releases it, and records what the thread saw of itself.
struct Probe {
    std::atomic<bool> bRelease{false};
    std::atomic<bool> bStarted{false};
    std::atomic<bool> bDone{false};
    HostThreadHandle uvSelf = HOST_THREAD_NONE;
    size_t uvStack = 0;
    int iNice = 0;
    uint64_t ullSerial = 0;
    sigset_t stMask = {};
};

void ProbeEntry(void *pvArg) {
    auto *pstProbe = static_cast<Probe *>(pvArg);
    pstProbe->uvSelf = HostThreadSelf();
    pstProbe->uvStack = HostThreadStackSizeGet();
    errno = 0;
    pstProbe->iNice = getpriority(PRIO_PROCESS, 0);  // the calling thread on this host
    pstProbe->ullSerial = HostThreadSerialGet();
    (void)pthread_sigmask(SIG_BLOCK, nullptr, &pstProbe->stMask);
    pstProbe->bStarted = true;
    while (!pstProbe->bRelease) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pstProbe->bDone = true;
}

void DeepStackEntry(void *pvArg) {
    // Most of the guaranteed minimum, touched so that a short stack would fault here.
    volatile char acBuf[192 * 1024];
    std::memset(const_cast<char *>(acBuf), 0x5A, sizeof(acBuf));
    static_cast<std::atomic<int> *>(pvArg)->fetch_add(acBuf[sizeof(acBuf) - 1] == 0x5A ? 1 : 0);
}

}  // namespace

TEST(HostThread, SmallAndZeroStacksGetAtLeastTheMinimum) {
    const size_t auvSizes[] = {0, 1, 16 * 1024, HOST_THREAD_MIN_STACK, 1024 * 1024 + 1};
    for (size_t uvSize : auvSizes) {
        Probe stProbe;
        HostThreadHandle uvHandle = HOST_THREAD_NONE;
        ASSERT_EQ(HostThreadCreate("probe", ProbeEntry, &stProbe, uvSize, HOST_THREAD_LEVEL_NORMAL,
                                   &uvHandle),
                  0)
            << uvSize;
        ASSERT_TRUE(WaitFor([&] { return stProbe.bStarted.load(); }));
        EXPECT_GE(stProbe.uvStack, HOST_THREAD_MIN_STACK) << uvSize;
        EXPECT_GE(stProbe.uvStack, uvSize) << uvSize;
        EXPECT_EQ(stProbe.uvSelf, uvHandle);
        stProbe.bRelease = true;
        ASSERT_TRUE(WaitFor([&] { return stProbe.bDone.load(); }));
    }

    std::atomic<int> iDeepRuns{0};
    HostThreadHandle uvHandle = HOST_THREAD_NONE;
    ASSERT_EQ(HostThreadCreate(nullptr, DeepStackEntry, &iDeepRuns, 0, HOST_THREAD_LEVEL_NORMAL,
                               &uvHandle),
              0);
    EXPECT_TRUE(WaitFor([&] { return iDeepRuns.load() == 1; }));
}

TEST(HostThread, LevelIsRecordedAndReadBackUntilTheThreadEnds) {
    Probe stProbe;
    HostThreadHandle uvHandle = HOST_THREAD_NONE;
    ASSERT_EQ(HostThreadCreate("levels", ProbeEntry, &stProbe, 0, HOST_THREAD_LEVEL_ABOVE_NORMAL,
                               &uvHandle),
              0);
    int32_t iLevel = 99;
    ASSERT_EQ(HostThreadLevelGet(uvHandle, &iLevel), 0);
    EXPECT_EQ(iLevel, HOST_THREAD_LEVEL_ABOVE_NORMAL);

    EXPECT_EQ(HostThreadLevelSet(uvHandle, HOST_THREAD_LEVEL_TIME_CRITICAL), 0);
    ASSERT_EQ(HostThreadLevelGet(uvHandle, &iLevel), 0);
    EXPECT_EQ(iLevel, HOST_THREAD_LEVEL_TIME_CRITICAL);

    EXPECT_EQ(HostThreadLevelSet(uvHandle, 3), -1);  // not a level
    EXPECT_EQ(HostThreadLevelGet(uvHandle, nullptr), -1);
    ASSERT_EQ(HostThreadLevelGet(uvHandle, &iLevel), 0);
    EXPECT_EQ(iLevel, HOST_THREAD_LEVEL_TIME_CRITICAL);

    stProbe.bRelease = true;
    // Once the thread has ended its handle refers to nothing, and is never given out again.
    EXPECT_TRUE(WaitFor([&] { return HostThreadLevelGet(uvHandle, &iLevel) == -1; }));
    EXPECT_EQ(HostThreadLevelSet(uvHandle, HOST_THREAD_LEVEL_NORMAL), -1);
    EXPECT_EQ(HostThreadLevelGet(HOST_THREAD_NONE, &iLevel), -1);
}

TEST(HostThread, LessFavouredLevelsReachTheHostAndNoneIsIdleClass) {
    errno = 0;
    const int iProcessNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    ASSERT_EQ(errno, 0);
    const int32_t aiLevels[] = {HOST_THREAD_LEVEL_IDLE, HOST_THREAD_LEVEL_LOWEST,
                                HOST_THREAD_LEVEL_BELOW_NORMAL, HOST_THREAD_LEVEL_NORMAL,
                                HOST_THREAD_LEVEL_TIME_CRITICAL};
    for (int32_t iLevel : aiLevels) {
        Probe stProbe;
        HostThreadHandle uvHandle = HOST_THREAD_NONE;
        ASSERT_EQ(HostThreadCreate("nice", ProbeEntry, &stProbe, 0, iLevel, &uvHandle), 0);
        ASSERT_TRUE(WaitFor([&] { return stProbe.bStarted.load(); }));
        int iWanted = iProcessNice + HostThreadLevelNiceOffset(iLevel);
        iWanted = iWanted > 19 ? 19 : (iWanted < -20 ? -20 : iWanted);
        if (iWanted >= iProcessNice) {
            // Allowed without privilege, so it must have been applied.
            EXPECT_EQ(stProbe.iNice, iWanted) << iLevel;
        } else {
            // Applied with privilege, refused without: never below what was asked.
            EXPECT_GE(stProbe.iNice, iWanted) << iLevel;
            EXPECT_LE(stProbe.iNice, iProcessNice) << iLevel;
        }
        EXPECT_LT(HostThreadLevelNiceOffset(iLevel), 20);
        stProbe.bRelease = true;
        ASSERT_TRUE(WaitFor([&] { return stProbe.bDone.load(); }));
    }
    EXPECT_LT(HostThreadLevelNiceOffset(HOST_THREAD_LEVEL_TIME_CRITICAL),
              HostThreadLevelNiceOffset(HOST_THREAD_LEVEL_IDLE));
}

TEST(HostThread, RefusesBadArgumentsAndForeignControl) {
    HostThreadHandle uvHandle = 77;
    EXPECT_EQ(HostThreadCreate("x", nullptr, nullptr, 0, HOST_THREAD_LEVEL_NORMAL, &uvHandle),
              EINVAL);
    EXPECT_EQ(HostThreadCreate("x", ProbeEntry, nullptr, 0, HOST_THREAD_LEVEL_NORMAL, nullptr),
              EINVAL);
    EXPECT_EQ(HostThreadCreate("x", ProbeEntry, nullptr, 0, 7, &uvHandle), EINVAL);
    EXPECT_EQ(uvHandle, 77u);

    Probe stProbe;
    ASSERT_EQ(HostThreadCreate("a-name-longer-than-fifteen", ProbeEntry, &stProbe, 0,
                               HOST_THREAD_LEVEL_NORMAL, &uvHandle),
              0);
    ASSERT_TRUE(WaitFor([&] { return stProbe.bStarted.load(); }));
    EXPECT_EQ(HostThreadSuspend(uvHandle), -1);
    EXPECT_EQ(HostThreadResume(uvHandle), -1);
    EXPECT_EQ(HostThreadTerminate(uvHandle), -1);
    // The thread is untouched by the refused calls and still ends by itself.
    stProbe.bRelease = true;
    EXPECT_TRUE(WaitFor([&] { return stProbe.bDone.load(); }));
}

TEST(HostThread, SerialsAndSelfIdentifyEachThread) {
    EXPECT_EQ(HostThreadSelf(), HOST_THREAD_NONE);  // this thread was not made here
    const uint64_t ullMine = HostThreadSerialGet();
    EXPECT_NE(ullMine, 0u);
    EXPECT_EQ(HostThreadSerialGet(), ullMine);
    EXPECT_EQ(HostThreadSysIdGet(), static_cast<uint32_t>(gettid()));

    Probe astProbe[2];
    HostThreadHandle auvHandle[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(HostThreadCreate("serial", ProbeEntry, &astProbe[i], 0, HOST_THREAD_LEVEL_NORMAL,
                                   &auvHandle[i]),
                  0);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WaitFor([&] { return astProbe[i].bStarted.load(); }));
        astProbe[i].bRelease = true;
    }
    EXPECT_NE(auvHandle[0], auvHandle[1]);
    EXPECT_NE(astProbe[0].ullSerial, astProbe[1].ullSerial);
    EXPECT_NE(astProbe[0].ullSerial, ullMine);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(WaitFor([&] { return astProbe[i].bDone.load(); }));
    }
}

// A signal meant for the process (a child's end, the session's end) goes to any thread that does
// not block it. A runtime task that took one while it waited in the system would run its handler
// late or, under a checker that defers handlers to the thread's next watched call, never: the
// program's own threads, whose loops wait for such news, must take them. Faults stay the
// faulting thread's own.
TEST(HostThread, ProcessSignalsAreLeftToTheProgramsOwnThreads) {
    sigset_t stCreatorMask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &stCreatorMask), 0);
    Probe stProbe;
    HostThreadHandle uvHandle = HOST_THREAD_NONE;
    ASSERT_EQ(
        HostThreadCreate("signals", ProbeEntry, &stProbe, 0, HOST_THREAD_LEVEL_NORMAL, &uvHandle),
        0);
    ASSERT_TRUE(WaitFor([&] { return stProbe.bStarted.load(); }));
    stProbe.bRelease = true;
    ASSERT_TRUE(WaitFor([&] { return stProbe.bDone.load(); }));

    const struct {
        int iSignal;
        bool bBlocked;
    } astCases[] = {
        {SIGCHLD, true}, {SIGTERM, true},  {SIGINT, true},   {SIGHUP, true},  {SIGUSR1, true},
        {SIGPIPE, true}, {SIGALRM, true},  {SIGSEGV, false}, {SIGBUS, false}, {SIGFPE, false},
        {SIGILL, false}, {SIGABRT, false}, {SIGTRAP, false}, {SIGSYS, false},
    };
    for (const auto &stCase : astCases) {
        EXPECT_EQ(sigismember(&stProbe.stMask, stCase.iSignal) == 1, stCase.bBlocked)
            << strsignal(stCase.iSignal);
    }
    // The creating thread keeps its own mask.
    sigset_t stAfter;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &stAfter), 0);
    for (int iSignal = 1; iSignal < SIGRTMIN; ++iSignal) {
        EXPECT_EQ(sigismember(&stAfter, iSignal), sigismember(&stCreatorMask, iSignal))
            << strsignal(iSignal);
    }
}
