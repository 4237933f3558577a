#include "host/host_exit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Once watched, each ending signal is a byte to read, in the order sent, not the process's end;
// the watch is set up once.
TEST(HostExitSignals, EachEndingSignalIsReadInsteadOfEndingTheProcess) {
    const int32_t iFd = HostExitSignalsWatch();
    ASSERT_GE(iFd, 0);
    EXPECT_EQ(iFd, HostExitSignalsWatch());
    EXPECT_EQ(0, HostExitSignalTake(iFd));
    for (int iSignal : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(0, raise(iSignal));
    }
    EXPECT_EQ(SIGTERM, HostExitSignalTake(iFd));
    EXPECT_EQ(SIGINT, HostExitSignalTake(iFd));
    EXPECT_EQ(SIGHUP, HostExitSignalTake(iFd));
    EXPECT_EQ(0, HostExitSignalTake(iFd));
}

// A signal sent from outside while the process is busy waits on the pipe; a child program
// starts with the default actions and without the pipe.
TEST(HostExitSignals, AChildProgramKeepsNeitherTheHandlersNorThePipe) {
    const int32_t iFd = HostExitSignalsWatch();
    ASSERT_GE(iFd, 0);
    const pid_t iChild = fork();
    ASSERT_GE(iChild, 0);
    if (iChild == 0) {
        // The shell ends by the signal's default action when it kept none of ours, and its
        // descriptor of the pipe's number is closed.
        execl("/bin/sh", "sh", "-c", "[ ! -e /proc/self/fd/$0 ] && kill -TERM $$; exit 3",
              std::to_string(iFd).c_str(), static_cast<char *>(nullptr));
        _exit(4);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    EXPECT_TRUE(WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGTERM) << iStatus;
    EXPECT_EQ(0, HostExitSignalTake(iFd));
}
