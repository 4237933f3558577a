/*
 * Tests the crash handler by forking a child that installs it with WriteDump as its callback and
 * then crashes in a chosen way. The parent checks that the child still died by the original
 * signal, and that the dump file named in g_acDumpPath holds the signal, the fault address, a
 * backtrace and the memory map. Other tests check the handler's local-time helper, and that a dump
 * to a missing folder or a null path fails.
 */
#include "host/host_crash.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "common/file_text.h"
#include "common/temp_dir.h"

namespace {

// Filled by the fixture's SetUp before each fork, so the child's callback reads a ready path from
// a plain buffer.
char g_acDumpPath[512];

void WriteDump(int32_t iSignal, const void *pvAddr) {
    HostCrashDumpWrite(g_acDumpPath, iSignal, pvAddr);
}

// Held in volatile globals so the compiler can neither see the fault nor end the recursion.
volatile uintptr_t g_uvBadAddress = 8;
volatile int g_iDepthLimit = 1 << 30;

// The write to address 8 faults, and the dump must report fault address 0x8.
__attribute__((noinline)) void FaultAtAddressEight() {
    *reinterpret_cast<volatile int *>(g_uvBadAddress) = 1;
}

// Each frame holds a 4096-byte volatile array and adds to the result after the inner call returns,
// so the calls are not folded into a loop. The stack overflows long before the 2^30 limit is
// reached.
__attribute__((noinline)) int Recurse(int iDepth) {
    volatile char acPad[4096];
    acPad[0] = static_cast<char>(iDepth);
    if (iDepth >= g_iDepthLimit) {
        return acPad[0];
    }
    return Recurse(iDepth + 1) + acPad[0];
}

// Runs pfnCrash in a child process that has the crash handler installed; returns the child's
// wait status.
int RunCrashingChild(void (*pfnCrash)()) {
    // The child exits 3 when installing fails and 4 when the crash function returns, so neither
    // case looks like a death by signal.
    pid_t iChild = fork();
    if (iChild == 0) {
        if (HostCrashHandlerInstall(WriteDump) != 0) {
            _exit(3);
        }
        pfnCrash();
        _exit(4);
    }
    int iStatus = 0;
    waitpid(iChild, &iStatus, 0);
    return iStatus;
}

class HostCrashTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        // Each test's dump goes into that test's own temporary folder.
        std::snprintf(g_acDumpPath, sizeof(g_acDumpPath), "%s", Path("crash.dmp").c_str());
    }
};

TEST_F(HostCrashTest, SegmentationFaultWritesDumpAndEndsWithTheSignal) {
    int iStatus = RunCrashingChild(FaultAtAddressEight);
    ASSERT_TRUE(WIFSIGNALED(iStatus)) << iStatus;
    EXPECT_EQ(SIGSEGV, WTERMSIG(iStatus));
    std::string strDump = ReadAll(g_acDumpPath);
    EXPECT_NE(std::string::npos, strDump.find("signal 11 SIGSEGV")) << strDump.substr(0, 200);
    EXPECT_NE(std::string::npos, strDump.find("fault address 0x8\n"));
    EXPECT_NE(std::string::npos, strDump.find("backtrace:\n"));
    EXPECT_NE(std::string::npos, strDump.find("memory map:\n"));
    EXPECT_NE(std::string::npos, strDump.find("[stack]"));
    struct stat stInfo;
    ASSERT_EQ(0, stat(g_acDumpPath, &stInfo));
    // The dump must be readable by its owner only.
    EXPECT_EQ(0600u, stInfo.st_mode & 0777u);
}

TEST_F(HostCrashTest, AbortWritesDumpWithoutFaultAddress) {
    int iStatus = RunCrashingChild([] { abort(); });
    ASSERT_TRUE(WIFSIGNALED(iStatus));
    EXPECT_EQ(SIGABRT, WTERMSIG(iStatus));
    std::string strDump = ReadAll(g_acDumpPath);
    EXPECT_NE(std::string::npos, strDump.find("signal 6 SIGABRT"));
    // abort has no faulting address, so 0x0 is printed.
    EXPECT_NE(std::string::npos, strDump.find("fault address 0x0\n"));
}

TEST_F(HostCrashTest, RaisedSignalStillEndsTheProcess) {
    int iStatus = RunCrashingChild([] { raise(SIGFPE); });
    ASSERT_TRUE(WIFSIGNALED(iStatus));
    EXPECT_EQ(SIGFPE, WTERMSIG(iStatus));
    EXPECT_NE(std::string::npos, ReadAll(g_acDumpPath).find("signal 8 SIGFPE"));
}

TEST_F(HostCrashTest, StackOverflowIsDumpedFromTheAlternateStack) {
    // The handler can only run on a stack of its own here, since the thread's stack is used up.
    int iStatus = RunCrashingChild([] { Recurse(0); });
    ASSERT_TRUE(WIFSIGNALED(iStatus));
    EXPECT_EQ(SIGSEGV, WTERMSIG(iStatus));
    EXPECT_NE(std::string::npos, ReadAll(g_acDumpPath).find("signal 11 SIGSEGV"));
}

TEST(HostCrash, LocalTimeMatchesTheCalendar) {
    // Installed with no callback and removed at once, so the time helper is read with no handler
    // in place.
    HostCrashHandlerInstall(nullptr);
    HostCrashHandlerRemove();
    time_t llNow = time(nullptr);
    struct tm stLocal;
    localtime_r(&llNow, &stLocal);
    uint32_t uiHour = 99, uiMinute = 99, uiSecond = 99;
    HostCrashLocalTimeGet(&uiHour, &uiMinute, &uiSecond);
    uint32_t uiWant = stLocal.tm_hour * 3600 + stLocal.tm_min * 60 + stLocal.tm_sec;
    uint32_t uiGot = uiHour * 3600 + uiMinute * 60 + uiSecond;
    // Adding 86400 before the modulo keeps the unsigned difference from wrapping when midnight
    // falls between the readings: want 86399 and got 1 gives (1 + 86400 - 86399) % 86400 = 2.
    EXPECT_LE((uiGot + 86400 - uiWant) % 86400, 2u);
}

TEST(HostCrash, DumpToAMissingFolderFails) {
    EXPECT_EQ(-1, HostCrashDumpWrite("/nonexistent-folder-nv/x.dmp", SIGSEGV, nullptr));
    EXPECT_EQ(-1, HostCrashDumpWrite(nullptr, SIGSEGV, nullptr));
}

}  // namespace
