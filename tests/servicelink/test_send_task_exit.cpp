// The two send tasks ("SEND", and the plug-in channel's "PLUS") at the link's end: the shutdown
// deletes their queues to wake them, which is their end and no failure, so the log of a clean exit
// holds no ERROR line; a queue that fails while the link runs is still logged as an error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/client_log.h"
#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/plugin_channel.h"

namespace {

// The log's ERROR lines from byte uvFrom of its text on.
std::vector<std::string> ErrorLinesFrom(const std::string &strLog, size_t uvFrom) {
    std::vector<std::string> vLines;
    std::istringstream stIn(strLog.substr(uvFrom < strLog.size() ? uvFrom : strLog.size()));
    std::string strLine;
    while (std::getline(stIn, strLine)) {
        // "[ <module padded to 6> <level padded to 6> <time> ]"
        if (strLine.find(" ERROR  ") != std::string::npos) {
            vLines.push_back(strLine);
        }
    }
    return vLines;
}

std::string Joined(const std::vector<std::string> &vLines) {
    std::string strOut;
    for (const std::string &strLine : vLines) {
        strOut += strLine + "\n";
    }
    return strOut;
}

class SendTaskExitTest : public PluginLinkUpTest {
protected:
    static std::string Log() { return ClientLogText(LinkAppData()); }
};

TEST_F(SendTaskExitTest, TheShutdownEndsBothSendTasksWithoutAnErrorLine) {
    for (const bool bPlugin : {false, true}) {
        SCOPED_TRACE(bPlugin ? "plug-in mode" : "normal mode");
        if (bPlugin) {
            // A new link, with the plug-in channel this time.
            ProcessLinkTestReset();
            ASSERT_EQ(0u, ProcessStartupSequence("NorvaneUI"));
            ASSERT_NO_FATAL_FAILURE(Connect());
            ASSERT_EQ(0u, ProcessCreatePluginThread());
            ASSERT_TRUE(WaitChannelSetUp());
            ASSERT_TRUE(WaitFor([] { return LinkQueueReaderWaits(LINK_QUEUE_PLUS); }));
        }
        ASSERT_TRUE(WaitFor([] { return LinkQueueReaderWaits(LINK_QUEUE_SEND); }));
        const size_t uvFrom = Log().size();

        ProcessShutdown();

        EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(LINK_TASK_SEND));
        const std::string strLog = Log();
        EXPECT_EQ("", Joined(ErrorLinesFrom(strLog, uvFrom)));
        EXPECT_NE(std::string::npos,
                  strLog.find("[Process send thread][queue closed at exit]", uvFrom));
        if (bPlugin) {
            EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(LINK_TASK_PLUS));
            EXPECT_NE(std::string::npos,
                      strLog.find("[Plugin Send Thread][queue closed at exit]", uvFrom));
        }
    }
}

TEST_F(SendTaskExitTest, AQueueThatFailsWhileTheLinkRunsIsStillAnError) {
    ASSERT_TRUE(WaitFor([] { return LinkQueueReaderWaits(LINK_QUEUE_SEND); }));
    const size_t uvFrom = Log().size();
    // Gone under the waiting task while nobody is exiting.
    ASSERT_EQ(0u, QEL_V1QueueDelete(LinkQueueIdGet(LINK_QUEUE_SEND)));
    ASSERT_TRUE(WaitFor([&] {
        const std::string strErrors = Joined(ErrorLinesFrom(Log(), uvFrom));
        return strErrors.find("[Process send thread][fail to read msg queue]") !=
                   std::string::npos &&
               strErrors.find("fail to Read msg from queue, errorcode = [") != std::string::npos;
    })) << Log().substr(uvFrom);
    EXPECT_EQ(LINK_TASK_RUNNING, LinkTaskPhaseGet(LINK_TASK_SEND));
    EXPECT_EQ(std::string::npos, Log().find("[Process send thread][queue closed at exit]", uvFrom));
}

}  // namespace
