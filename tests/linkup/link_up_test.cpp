#include "linkup/link_up_test.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/link_wait.h"
#include "servicelink/packet.h"
#include "servicelink/recv_task.h"

void LinkUpTest::SetUp() {
    LinkRuntimeUp();
    ASSERT_TRUE(m_stStandin.Listening());
    setenv("NORVANE_TEST_SERVICE_PORT", std::to_string(m_stStandin.ServicePort()).c_str(), 1);
    setenv("NORVANE_TEST_REPLY_WAIT_MS", std::to_string(kWaitMs).c_str(), 1);
    ASSERT_EQ(0u, ProcessStartupSequence("NorvaneUI"));
}

void LinkUpTest::TearDown() {
    // Cleared before shutdown, so shutdown runs without a hook that a test installed.
    LinkWaitHookSet(nullptr, nullptr);
    ProcessShutdown();
    // Whatever the urgent queue holds once nothing more comes is freed, as its reader would.
    DrainFast();
    // Every task of the link, the plug-in channel's included, ended by itself.
    for (uint32_t i = 0; i < LINK_TASK_NUM; ++i) {
        // Puts the task index in any failure message from the check below.
        SCOPED_TRACE(i);
        const LinkTaskPhase ePhase = LinkTaskPhaseGet(static_cast<LinkTask>(i));
        EXPECT_TRUE(ePhase == LINK_TASK_NONE || ePhase == LINK_TASK_ENDED);
    }
    // Runs after the phase checks, so they read the phases that shutdown left.
    ProcessLinkTestReset();
    unsetenv("NORVANE_TEST_SERVICE_PORT");
    unsetenv("NORVANE_TEST_REPLY_WAIT_MS");
    // Unset even if the test never set it, so the next test starts with the link's own logout
    // wait.
    unsetenv("NORVANE_TEST_LOGOUT_WAIT_MS");
}

void LinkUpTest::Connect() {
    char acKey[256] = {};
    uint32_t uiState = 0;
    ASSERT_EQ(0u, ProcessMainSocketConnectRpc(acKey, &uiState));
    ASSERT_EQ(uint32_t{LINK_CHECK_CONNECTED}, uiState);
    ASSERT_TRUE(m_stStandin.WaitConnected(StandinConn::ENGINE_ASYNC));
}

uint32_t LinkUpTest::FastCount() const {
    return LinkQueueCount(LINK_QUEUE_FAST);
}

uint32_t LinkUpTest::NextUrgentType() const {
    // The wait is only EXPECTed, so decoding still runs when nothing arrived, and the caller sees
    // the preset 99.
    EXPECT_TRUE(WaitFor([this] { return FastCount() != 0; }));
    uint32_t uiType = 99;
    char acKey[256] = {};
    uint32_t uiShow = 0;
    EXPECT_EQ(0u, ProcessUrgentEventProcess(&uiType, acKey, &uiShow));
    return uiType;
}

void LinkUpTest::Reply(uint32_t uiModule, uint32_t uiCode, StandinPacket stPacket) {
    StandinPlan stPlan;
    stPlan.vPackets.push_back(std::move(stPacket));
    m_stStandin.Script(uiModule, uiCode, stPlan);
}

void LinkUpTest::NoReply(uint32_t uiModule, uint32_t uiCode) {
    StandinPlan stPlan;
    stPlan.eAction = StandinAction::NO_REPLY;
    m_stStandin.Script(uiModule, uiCode, stPlan);
}

void LinkUpTest::ReplyWait(uint32_t uiMs) {
    setenv("NORVANE_TEST_REPLY_WAIT_MS", std::to_string(uiMs).c_str(), 1);
    // The variable is read again here, so the running link uses the new wait.
    LinkOverridesLoad();
}

void LinkUpTest::LogoutWait(uint32_t uiMs) {
    setenv("NORVANE_TEST_LOGOUT_WAIT_MS", std::to_string(uiMs).c_str(), 1);
    LinkOverridesLoad();
}

void LinkUpTest::DrainFast() const {
    const uint32_t uiQueue = LinkQueueIdGet(LINK_QUEUE_FAST);
    // A queue id of 0 ends the loop before any read, and a failed read breaks out instead of
    // spinning.
    while (uiQueue != 0 && FastCount() != 0) {
        uint8_t *pucPacket = nullptr;
        if (PubQueueRead(uiQueue, &pucPacket) != 0) {
            break;
        }
        (void)QEL_Free(pucPacket);
    }
}

void ConnectedLinkTest::SetUp() {
    // ASSERT_NO_FATAL_FAILURE stops before Connect if the base SetUp failed.
    ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(Connect());
}

void PluginLinkUpTest::SetUp() {
    m_usFirst = m_stPorts.First();
    // No test runs against port 0.
    ASSERT_NE(0, m_usFirst);
    // Set before the base SetUp, because the startup sequence there starts the link.
    setenv("NORVANE_TEST_PLUGIN_PORT", std::to_string(m_usFirst).c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(Connect());
}

void PluginLinkUpTest::TearDown() {
    // The base teardown runs first, while the plug-in port variable is still set.
    LinkUpTest::TearDown();
    unsetenv("NORVANE_TEST_PLUGIN_PORT");
}

bool PluginLinkUpTest::WaitChannelSetUp() {
    // The PLUG task ends once the channel is set up or its start failed.
    return WaitFor([] { return LinkTaskPhaseGet(LINK_TASK_PLUG) == LINK_TASK_ENDED; });
}

std::vector<std::vector<uint8_t>> LinkUpTest::Requests(uint32_t uiModule, uint32_t uiCode) const {
    std::vector<std::vector<uint8_t>> vOut;
    for (const StandinRecvPacket &stPacket : m_stStandin.Packets(StandinConn::ENGINE_SYNC)) {
        if (stPacket.stHead.uiModule == uiModule && stPacket.stHead.uiMsgCode == uiCode) {
            vOut.push_back(stPacket.vPayload);
        }
    }
    return vOut;
}

std::vector<std::vector<uint8_t>> LinkUpTest::CfmRequests(uint32_t uiCode) const {
    return Requests(MSG_MODULE_CFM, uiCode);
}
