// The wake-up packet that releases a worker thread waiting in "FAST" or "PLUF", with the link up
// against the stand-in service and engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/packet.h"
#include "servicelink/plugin_channel.h"
#include "servicelink/recv_task.h"

namespace {

class LinkWakeTest : public PluginLinkUpTest {
protected:
    void StartChannel() {
        ASSERT_EQ(0u, ProcessCreatePluginThread());
        ASSERT_TRUE(WaitChannelSetUp());
        ASSERT_NE(0u, LinkQueueIdGet(LINK_QUEUE_PLUF));
    }
};

TEST_F(LinkWakeTest, AWaitingReaderOfEitherQueueWakesWithNothingDecoded) {
    ASSERT_NO_FATAL_FAILURE(StartChannel());
    struct Case {
        LinkQueue eQueue;
        const char *pscLogged;
    };
    const Case astCases[] = {
        {LINK_QUEUE_FAST,
         "[Process urgent event process][norvane receive urgent message,message code is "
         "0xbffff, ret message type is 0, show type is 0]"},
        {LINK_QUEUE_PLUF,
         "[Process plugin event process][norvane receive plugin message,message code is "
         "0xbffff, ret message type is 0]"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.eQueue);
        uint32_t uiType = 99;
        uint32_t uiResult = 99;
        char acBuffer[PLUGIN_PAYLOAD_MAX];
        std::memset(acBuffer, 'u', sizeof(acBuffer));
        uint32_t uiShow = 0;
        std::thread stReader([&] {
            uiResult = stCase.eQueue == LINK_QUEUE_FAST
                           ? ProcessUrgentEventProcess(&uiType, acBuffer, &uiShow)
                           : ProcessPluginEventProcess(&uiType, acBuffer);
        });
        const bool bWaits = WaitFor([&] { return LinkQueueReaderWaits(stCase.eQueue); });
        EXPECT_TRUE(bWaits);
        EXPECT_TRUE(LinkWakeUpPost(stCase.eQueue));
        stReader.join();
        EXPECT_EQ(0u, uiResult);
        EXPECT_EQ(0u, uiType);
        // Neither the key and show flag of an L2TP/IPSec status nor a login's payload.
        EXPECT_EQ(0u, uiShow);
        EXPECT_EQ(std::string(sizeof(acBuffer), 'u'), std::string(acBuffer, sizeof(acBuffer)));
        EXPECT_TRUE(LinkLogHolds(stCase.pscLogged));
        EXPECT_EQ(0u, LinkQueueCount(stCase.eQueue));
    }
}

TEST_F(LinkWakeTest, NoQueueNoOtherQueueAndAFullQueueFailAtOnce) {
    // "PLUF" exists only once the plug-in channel has started; "SEND" has no worker thread.
    EXPECT_EQ(0u, LinkQueueIdGet(LINK_QUEUE_PLUF));
    EXPECT_FALSE(LinkWakeUpPost(LINK_QUEUE_PLUF));
    EXPECT_FALSE(LinkWakeUpPost(LINK_QUEUE_SEND));
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_SEND));

    const uint32_t uiFast = LinkQueueIdGet(LINK_QUEUE_FAST);
    uint32_t uiMax = 0;
    ASSERT_EQ(0u, QEL_V1QueueMaxNumGet(uiFast, &uiMax));
    ASSERT_EQ(LINK_QUEUE_LENGTH, uiMax);
    uint8_t aucEvent[PACKET_HEAD_LEN];
    ASSERT_EQ(0u, PubBuildHead(aucEvent, CONNECT_MARK_VUZA, CONNECT_MARK_UI, CONNECT_TYPE_ASYNC,
                               MSG_MODULE_PREF, 0xB0002, PACKET_HEAD_LEN));
    for (uint32_t i = 0; i < uiMax; ++i) {
        ASSERT_EQ(0u, PubQueueWrite(uiFast, aucEvent, PACKET_HEAD_LEN));
    }
    // A full queue refuses the packet instead of holding the caller (a reader would not wait
    // there anyway).
    EXPECT_FALSE(LinkWakeUpPost(LINK_QUEUE_FAST));
    EXPECT_EQ(uiMax, LinkQueueCount(LINK_QUEUE_FAST));
    // The events queued before are all still there, in order, and the queue takes the packet
    // again once there is room.
    for (uint32_t i = 0; i < uiMax; ++i) {
        uint8_t *pucPacket = nullptr;
        ASSERT_EQ(0u, PubQueueRead(uiFast, &pucPacket));
        ASSERT_NE(nullptr, pucPacket);
        EXPECT_EQ(0xB0002u, PubHeadGet(pucPacket).uiMsgCode);
        (void)QEL_Free(pucPacket);
    }
    EXPECT_TRUE(LinkWakeUpPost(LINK_QUEUE_FAST));
    EXPECT_EQ(uint32_t{URGENT_EVENT_NONE}, NextUrgentType());
}

}  // namespace
