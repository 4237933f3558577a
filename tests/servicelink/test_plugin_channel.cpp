// The browser plug-in's channel against the stand-in plug-in, with the link up against the
// stand-in service and engine.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/client_log.h"
#include "common/loopback.h"
#include "common/other_user.h"
#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/packet.h"
#include "servicelink/plugin_channel.h"
#include "servicelink/plugin_channel_internal.h"
#include "servicelink/recv_task.h"
#include "standin/standin_plugin.h"

namespace {

PluginLinkState ChannelState() {
    PluginLinkState stState;
    PluginLinkStateGet(&stState);
    return stState;
}

// The client slot whose socket is the far end of the plug-in's connection, or -1.
int SlotOf(const StandinPlugin &stPlugin, int iConn) {
    const PluginLinkState stState = ChannelState();
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        sockaddr_in stPeer = {};
        uint32_t uiLen = sizeof(stPeer);
        if (stState.astClient[i].iSock != 0 &&
            QEL_GetPeerName(stState.astClient[i].iSock, reinterpret_cast<sockaddr *>(&stPeer),
                            &uiLen) == 0 &&
            ntohs(stPeer.sin_port) == stPlugin.LocalPort(iConn)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

uint32_t UsedBytes() {
    size_t uvBytes = 0;
    size_t uvCount = 0;
    EXPECT_EQ(0u, QEL_MemPtUsedBlockGet(0, &uvBytes, &uvCount));
    return static_cast<uint32_t>(uvBytes);
}

std::vector<uint8_t> Text(const char *pscText) {
    return std::vector<uint8_t>(pscText, pscText + std::strlen(pscText));
}

// Puts the bytes at the offset of a payload.
void Put(std::vector<uint8_t> &vecAt, size_t uvOffset, const std::vector<uint8_t> &vecBytes) {
    std::memcpy(vecAt.data() + uvOffset, vecBytes.data(), vecBytes.size());
}

void PutWord(std::vector<uint8_t> &vecAt, size_t uvOffset, uint32_t uiWord) {
    StandinPut32(vecAt.data() + uvOffset, uiWord);
}

// Whole requests of the plug-in's kind back to back, one per code, as one write sends them.
std::vector<uint8_t> RequestsOf(const std::vector<uint32_t> &vecCodes) {
    std::vector<uint8_t> vecBytes;
    for (uint32_t uiCode : vecCodes) {
        const std::vector<uint8_t> vecRequest = PacketBytes(3, 2, 2, 1, uiCode);
        vecBytes.insert(vecBytes.end(), vecRequest.begin(), vecRequest.end());
    }
    return vecBytes;
}

// The plug-in's nine requests in turn, as many as asked.
std::vector<uint32_t> PluginCodes(uint32_t uiCount) {
    std::vector<uint32_t> vecCodes;
    for (uint32_t i = 0; i < uiCount; ++i) {
        vecCodes.push_back(1 + i % 9);
    }
    return vecCodes;
}

// The line of a request dropped because its connection has as many waiting as it may, up to the
// request's code.
std::string DroppedAtBound() {
    return "[Process receive plugin packet proc][" + std::to_string(PLUGIN_QUEUED_MAX) +
           " requests of the connection waiting already: request dropped, message code is 0x";
}

// The log written since the mark was taken.
class LogSince {
public:
    LogSince() : m_uvMark(ClientLogText(LinkAppData()).size()) {}
    bool Holds(const std::string &strText) const { return Count(strText) != 0; }
    size_t Count(const std::string &strText) const {
        const std::string strSince = ClientLogText(LinkAppData()).substr(m_uvMark);
        size_t uvCount = 0;
        for (size_t uvAt = strSince.find(strText); uvAt != std::string::npos;
             uvAt = strSince.find(strText, uvAt + strText.size())) {
            ++uvCount;
        }
        return uvCount;
    }

private:
    size_t m_uvMark;
};

std::atomic<uint32_t> g_uiFailedSelects{0};

// The largest block asked of the allocator while the hook is in place.
std::atomic<size_t> g_uvLargestAlloc{0};

void RecordAlloc(uint8_t, uint32_t, size_t uvSize, const char *, uint32_t) {
    size_t uvSeen = g_uvLargestAlloc.load();
    while (uvSize > uvSeen && !g_uvLargestAlloc.compare_exchange_weak(uvSeen, uvSize)) {
    }
}

int32_t FailingSelect(QEL_FD_SET *, const struct timeval *) {
    ++g_uiFailedSelects;
    return -1;
}

// Counts the selects "PLUR" goes into.
std::atomic<uint32_t> g_uiSelects{0};

int32_t CountingSelect(QEL_FD_SET *pstRead, const struct timeval *pstTimeout) {
    ++g_uiSelects;
    return QEL_Select(0, pstRead, nullptr, nullptr, pstTimeout);
}

class PluginChannelTest : public PluginLinkUpTest {
protected:
    // The channel closes a client that holds a slot without sending a whole packet for five
    // seconds. Tests that keep such clients on purpose must not lose them to a slow machine, so
    // they wait a minute; the tests of the closing itself go back to the real five seconds.
    static constexpr const char *kQuietVariable = "NORVANE_TEST_PLUGIN_QUIET_MS";
    void SetUp() override {
        setenv(kQuietVariable, "60000", 1);
        PluginLinkUpTest::SetUp();
    }
    void TearDown() override {
        PluginLinkUpTest::TearDown();
        PluginSelectHookSet(nullptr);
        unsetenv(kQuietVariable);
    }
    static void RealQuietTime() {
        unsetenv(kQuietVariable);
        LinkOverridesLoad();
    }
    // Starts the channel and waits until "PLUG" is done with it: the port it listens on.
    uint32_t StartChannel() {
        EXPECT_EQ(0u, ProcessCreatePluginThread());
        EXPECT_TRUE(WaitChannelSetUp());
        return ChannelState().uiListenPort;
    }
    // Waits for one request in "PLUF" and decodes it: its event type, and the connection it came
    // on in *puiConn.
    uint32_t NextRequest(uint8_t *pucPayload, uint32_t *puiConn = nullptr) {
        uint32_t uiType = 99;
        // The read below would wait for ever.
        if (!WaitFor([] { return LinkQueueCount(LINK_QUEUE_PLUF) != 0; })) {
            ADD_FAILURE() << "no request reached \"PLUF\"";
            return uiType;
        }
        EXPECT_EQ(0u, ProcessPluginEventProcess(&uiType, pucPayload, puiConn));
        return uiType;
    }
    // The connection of the next request, which must be of that type.
    uint32_t NextRequestConn(uint32_t uiType) {
        uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
        uint32_t uiConn = PLUGIN_CONN_NONE;
        EXPECT_EQ(uiType, NextRequest(aucPayload, &uiConn));
        EXPECT_NE(PLUGIN_CONN_NONE, uiConn);
        return uiConn;
    }
    void DrainPluf() {
        uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN];
        while (LinkQueueCount(LINK_QUEUE_PLUF) != 0) {
            (void)NextRequest(aucPayload);
        }
    }
};

TEST_F(PluginChannelTest, EveryRequestReachesPlufWholeAndIsDecoded) {
    ASSERT_EQ(m_usFirst, StartChannel());
    EXPECT_EQ(1u, ProcessCreatePluginThread());  // started once
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_EQ(m_usFirst, stPlugin.Port());

    std::vector<uint8_t> vecLogin(STANDIN_PLUGIN_LOGIN_LEN);
    Put(vecLogin, 0, Text("alice"));
    Put(vecLogin, 384, Text("s3cret"));
    Put(vecLogin, 512, Text("123456"));
    vecLogin.back() = 'z';  // the copy reaches the last byte
    std::vector<uint8_t> vecLong(1000, 'L');
    std::vector<uint8_t> vecLongWant(vecLong.begin(), vecLong.begin() + STANDIN_PLUGIN_LOGIN_LEN);
    std::vector<uint8_t> vecShortWant(STANDIN_PLUGIN_LOGIN_LEN, 0);
    Put(vecShortWant, 0, Text("bob"));
    const std::vector<uint8_t> vecUntouched(STANDIN_PLUGIN_LOGIN_LEN, 0xA5);

    struct Case {
        const char *pscWhat;
        StandinPacket stPacket;
        uint32_t uiType;
        std::vector<uint8_t> vecBuffer;  // the caller's buffer afterwards
    };
    std::vector<Case> vecCases;
    for (uint32_t uiCode = 1; uiCode <= 9; ++uiCode) {
        vecCases.push_back(
            {"a request without payload", StandinPacketOf(uiCode), uiCode, vecUntouched});
    }
    for (uint32_t uiCode : {0u, 10u, 12u, 0x10001u}) {
        vecCases.push_back({"another code", StandinPacketOf(uiCode), 0, vecUntouched});
    }
    StandinPacket stLogin = StandinPacketOf(1, vecLogin);
    stLogin.eSplit = StandinSplit::PAYLOAD_CHUNKS;
    stLogin.uiChunks = 4;
    vecCases.push_back({"a login in pieces", stLogin, 1, vecLogin});
    StandinPacket stShort = StandinPacketOf(1, Text("bob"));
    stShort.eSplit = StandinSplit::BYTE_BY_BYTE;
    vecCases.push_back({"a short login, byte by byte", stShort, 1, vecShortWant});
    vecCases.push_back(
        {"a login longer than its record", StandinPacketOf(1, vecLong), 1, vecLongWant});
    StandinPacket stModule = StandinPacketOf(3);
    stModule.oModule = 77;
    vecCases.push_back({"any module", stModule, 3, vecUntouched});

    for (const Case &stCase : vecCases) {
        SCOPED_TRACE(std::string(stCase.pscWhat) + " " +
                     std::to_string(stCase.stPacket.oCode.value_or(0)));
        ASSERT_TRUE(stPlugin.Send(0, stCase.stPacket));
        ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_PLUF) == 1; }));
        // The queued copy is the packet as it was sent, whole and terminated.
        QueueMsg stMsg = {};
        ASSERT_EQ(0u, QEL_V1QueuePeek(LinkQueueIdGet(LINK_QUEUE_PLUF), 0, &stMsg));
        const std::vector<uint8_t> &vecPayload = *stCase.stPacket.oPayload;
        const std::vector<uint8_t> vecWant = PacketBytes(
            3, 2, 2, stCase.stPacket.oModule.value_or(1), *stCase.stPacket.oCode, vecPayload);
        ASSERT_EQ(vecWant.size(), stMsg.uiLength);
        const uint8_t *pucCopy = static_cast<const uint8_t *>(stMsg.pvPacket);
        EXPECT_EQ(vecWant, std::vector<uint8_t>(pucCopy, pucCopy + stMsg.uiLength));
        EXPECT_EQ(0u, pucCopy[stMsg.uiLength]);

        std::vector<uint8_t> vecBuffer = vecUntouched;
        EXPECT_EQ(stCase.uiType, NextRequest(vecBuffer.data()));
        EXPECT_EQ(stCase.vecBuffer, vecBuffer);
    }
    // The first packet named the slot.
    const PluginLinkState stState = ChannelState();
    EXPECT_EQ(1u, stState.uiClientCount);
    EXPECT_EQ(3u, stState.astClient[0].uiSrcMark);
    EXPECT_EQ(2u, stState.astClient[0].uiDstMark);
    EXPECT_EQ(2u, stState.astClient[0].uiConnType);
    EXPECT_EQ(1u, PluginCountGet());
    EXPECT_TRUE(
        LinkLogHolds("[Process plugin event process][norvane receive plugin message,message code "
                     "is 0xc, ret message type is 0]"));
    uint32_t uiType = 0;
    EXPECT_EQ(1u, ProcessPluginEventProcess(&uiType, nullptr));
    EXPECT_TRUE(LinkLogHolds("[Process plugin event process][invalid parameter!]"));
}

TEST_F(PluginChannelTest, PacketsForOthersOrOfAnotherTypeAreDropped) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    StandinPacket stOther = StandinPacketOf(2);
    stOther.oDstMark = 4;
    StandinPacket stSync = StandinPacketOf(2);
    stSync.oConnType = 1;
    ASSERT_TRUE(stPlugin.Send(0, stOther));
    ASSERT_TRUE(stPlugin.Send(0, stSync));
    ASSERT_TRUE(stPlugin.SendRequest(0, 5));
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    EXPECT_EQ(5u, NextRequest(aucPayload));
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_PLUF));
    EXPECT_TRUE(LinkLogHolds("[Process receive plugin packet proc][the packet dest is not ui]"));
    // The connection stays, named by its first packet, whatever became of it.
    EXPECT_EQ(4u, ChannelState().astClient[0].uiDstMark);
}

TEST_F(PluginChannelTest, AnswersGoToTheFirstPluginConnectionInTheirLayout) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    // 0 says nothing; 1 names itself a stranger first; 2 is the plug-in on a synchronous
    // connection; 3 and 4 are plug-in connections of the asynchronous kind. Answers that answer no
    // request go to the first plug-in connection.
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(i, stPlugin.Connect());
    }
    ASSERT_TRUE(stPlugin.SendRequest(3, 3));
    ASSERT_TRUE(stPlugin.SendRequest(4, 3));
    ASSERT_TRUE(
        WaitFor([] { return PluginCountGet() == 2 && LinkQueueCount(LINK_QUEUE_PLUF) == 2; }));
    StandinPacket stStranger = StandinPacketOf(3);
    stStranger.oSrcMark = 7;
    ASSERT_TRUE(stPlugin.Send(1, stStranger));
    ASSERT_TRUE(stPlugin.SendRequest(1, 3));
    StandinPacket stSync = StandinPacketOf(3);
    stSync.oConnType = 1;
    ASSERT_TRUE(stPlugin.Send(2, stSync));
    ASSERT_TRUE(WaitFor([] { return PluginCountGet() == 3 && PluginWaitingCountGet() == 4; }));
    DrainPluf();
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(i, SlotOf(stPlugin, i));
    }

    PluginTipMessage stTip = {};
    stTip.flag = -1;
    std::strcpy(stTip.text, "Cenm succed");
    PluginLoginAnswer stAnswer = {};
    stAnswer.reply.value1 = 0x01020304u;
    stAnswer.reply.value2 = 0xA0B0C0D0u;
    std::strcpy(stAnswer.reply.text1, "first");
    std::strcpy(stAnswer.reply.text2, "second");
    stAnswer.result = 1;
    std::strcpy(stAnswer.message, "success");
    PluginInfoMessage stInfo = {};
    stInfo.value1 = 7;
    stInfo.value2 = -2;
    std::strcpy(stInfo.text1, "login text");
    std::strcpy(stInfo.userName, "alice");
    std::strcpy(stInfo.gatewayAddress, "gw.example:443");
    stInfo.online = 1;
    for (uint32_t i = 0; i < sizeof(stInfo.argsTail); ++i) {
        stInfo.argsTail[i] = static_cast<char>(i + 1);
    }
    stInfo.reserved1004 = 0x11223344;
    EXPECT_EQ(0u, ProcessSendTipToPlugin(5, &stTip, PLUGIN_CONN_NONE));
    EXPECT_EQ(0u, ProcessSendLoginRetToPlugin(&stAnswer, PLUGIN_CONN_NONE));
    EXPECT_EQ(0u, ProcessSendInfoToPlugin(&stInfo, PLUGIN_CONN_NONE));
    EXPECT_EQ(0u, ProcessSendLoginoutToPlugin());

    // The same records written out by hand, field by field.
    std::vector<uint8_t> vecTip(STANDIN_PLUGIN_TIP_LEN);
    PutWord(vecTip, 0, 0xFFFFFFFFu);
    Put(vecTip, 4, Text("Cenm succed"));
    std::vector<uint8_t> vecAnswer(STANDIN_PLUGIN_LOGIN_ANSWER_LEN);
    PutWord(vecAnswer, 0, 0x01020304u);
    PutWord(vecAnswer, 4, 0xA0B0C0D0u);
    Put(vecAnswer, 8, Text("first"));
    Put(vecAnswer, 72, Text("second"));
    PutWord(vecAnswer, 1096, 1);
    Put(vecAnswer, 1100, Text("success"));
    std::vector<uint8_t> vecInfo(STANDIN_PLUGIN_INFO_LEN);
    PutWord(vecInfo, 0, 7);
    PutWord(vecInfo, 4, 0xFFFFFFFEu);
    Put(vecInfo, 8, Text("login text"));
    Put(vecInfo, 72, Text("alice"));
    Put(vecInfo, 456, Text("gw.example:443"));
    vecInfo[968] = 1;
    for (uint32_t i = 0; i < 32; ++i) {
        vecInfo[972 + i] = static_cast<uint8_t>(i + 1);
    }
    PutWord(vecInfo, 1004, 0x11223344u);
    std::vector<uint8_t> vecWant = PacketBytes(2, 3, 2, 1, 5, vecTip);
    for (const std::vector<uint8_t> &vecPacket :
         {PacketBytes(2, 3, 2, 1, 1, vecAnswer), PacketBytes(2, 3, 2, 1, 9, vecInfo),
          PacketBytes(2, 3, 2, 1, 8)}) {
        vecWant.insert(vecWant.end(), vecPacket.begin(), vecPacket.end());
    }
    ASSERT_TRUE(stPlugin.WaitPackets(3, 4));
    std::vector<uint8_t> vecGot;
    for (const StandinRecvPacket &stPacket : stPlugin.Packets(3)) {
        const std::vector<uint8_t> vecPacket = StandinEncode(stPacket.stHead, stPacket.vPayload);
        vecGot.insert(vecGot.end(), vecPacket.begin(), vecPacket.end());
    }
    EXPECT_EQ(vecWant, vecGot);
    for (int i : {0, 1, 2, 4}) {
        EXPECT_TRUE(stPlugin.Packets(i).empty()) << i;
    }
    // The caller's records are left as they were filled.
    EXPECT_EQ(-1, stTip.flag);
    EXPECT_EQ(7, stInfo.value1);

    // With the first plug-in connection gone, the next one in slot order takes the answers.
    const QEL_SOCKET iGone = ChannelState().astClient[3].iSock;
    stPlugin.Close(3);
    ASSERT_TRUE(WaitFor([] { return PluginCountGet() == 2; }));
    EXPECT_TRUE(LinkLogHolds("[plugin connection is disconnected from ui][fd is " +
                             std::to_string(iGone) + "][2]"));
    EXPECT_EQ(0u, ProcessSendLoginoutToPlugin());
    ASSERT_TRUE(stPlugin.WaitPackets(4, 1));
    EXPECT_EQ(8u, stPlugin.Packets(4)[0].stHead.uiMsgCode);

    // Without one, every answer fails with the lookup's line.
    stPlugin.Close(4);
    ASSERT_TRUE(WaitFor([] { return PluginCountGet() == 1; }));
    const LogSince stLog;
    EXPECT_EQ(1u, ProcessSendTipToPlugin(5, &stTip, PLUGIN_CONN_NONE));
    EXPECT_EQ(1u, ProcessSendLoginRetToPlugin(&stAnswer, PLUGIN_CONN_NONE));
    EXPECT_EQ(1u, ProcessSendInfoToPlugin(&stInfo, PLUGIN_CONN_NONE));
    EXPECT_EQ(1u, ProcessSendLoginoutToPlugin());
    EXPECT_TRUE(stLog.Holds(
        "[Support get connect fd by source][get i socket connect [source mark is 3]:[connet type "
        "is 2]]"));
    EXPECT_FALSE(stLog.Holds("[ui send tip failed!]"));
    EXPECT_EQ(1u, ProcessSendTipToPlugin(5, nullptr, PLUGIN_CONN_NONE));
    EXPECT_EQ(1u, ProcessSendLoginRetToPlugin(nullptr, PLUGIN_CONN_NONE));
    EXPECT_EQ(1u, ProcessSendInfoToPlugin(nullptr, PLUGIN_CONN_NONE));
    EXPECT_TRUE(stLog.Holds("[Process send login ret to plugin][invalid parameter!]"));
    EXPECT_EQ(-1, SupportGetConnectFdBySource(3, 2));
    EXPECT_EQ(-1, SupportGetConnectFdBySource(7, 2));  // only the plug-in's mark counts
    EXPECT_EQ(ChannelState().astClient[2].iSock, SupportGetConnectFdBySource(3, 1));
}

TEST_F(PluginChannelTest, PlusForwardsWhatIsQueuedToTheConnectionItNames) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));
    ASSERT_TRUE(WaitFor([] { return PluginCountGet() == 1; }));
    const LogSince stLog;
    const std::vector<uint8_t> vecNobody = PacketBytes(2, 9, 2, 1, 0x66);
    const std::vector<uint8_t> vecPacket = PacketBytes(2, 3, 2, 1, 0x77, Text("hi"));
    for (const std::vector<uint8_t> *pvecPacket : {&vecNobody, &vecPacket}) {
        ASSERT_EQ(0u, PubQueueWrite(LinkQueueIdGet(LINK_QUEUE_PLUS), pvecPacket->data(),
                                    static_cast<uint32_t>(pvecPacket->size())));
    }
    ASSERT_TRUE(stPlugin.WaitPackets(0, 1));
    EXPECT_EQ(0x77u, stPlugin.Packets(0)[0].stHead.uiMsgCode);
    EXPECT_EQ(Text("hi"), stPlugin.Packets(0)[0].vPayload);
    EXPECT_TRUE(stLog.Holds("[Plugin Send Thread][Plugin Send Connect is closed!]"));
    // Written once the bytes are out.
    EXPECT_TRUE(WaitFor([&] { return stLog.Holds("[Plugin Send packet][finish]"); }));
}

TEST_F(PluginChannelTest, ATakenFirstPortMovesTheChannelUp) {
    // SO_REUSEADDR, to listen beside the run's own hold on the port.
    const int iBlocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int iOn = 1;
    ASSERT_EQ(0, setsockopt(iBlocker, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn)));
    sockaddr_in stAddr = Loopback(m_usFirst);
    ASSERT_EQ(0, bind(iBlocker, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)));
    ASSERT_EQ(0, listen(iBlocker, 1));
    EXPECT_EQ(m_usFirst + 1u, StartChannel());
    EXPECT_TRUE(LinkLogHolds("[Process plugin][Fail to Bind port]"));
    EXPECT_TRUE(LinkLogHolds("[Plugin listen][port " + std::to_string(m_usFirst + 1) + "]"));
    close(iBlocker);
    // The plug-in looks from the first port up and finds the client on the next one.
    StandinPlugin stPlugin(m_usFirst);
    EXPECT_EQ(m_usFirst + 1u, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 4));
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    EXPECT_EQ(4u, NextRequest(aucPayload));
}

TEST_F(PluginChannelTest, ThePortSearchEndsAtTheLastPort) {
    // Whoever holds the last port already, it is taken.
    const int iBlocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in stAddr = Loopback(65535);
    if (bind(iBlocker, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) == 0) {
        ASSERT_EQ(0, listen(iBlocker, 1));
    }
    EXPECT_EQ(1u, PluginListen(65535));
    EXPECT_TRUE(LinkLogHolds("[Process plugin][no port from 65535 to 65535 can be bound]"));
    EXPECT_EQ(0u, ChannelState().uiListenPort);
    EXPECT_EQ(0, ChannelState().iListenSock);

    // A channel that never listens leaves "PLUR" waiting for its start; the shutdown ends it.
    setenv("NORVANE_TEST_PLUGIN_PORT", "65535", 1);
    LinkOverridesLoad();
    EXPECT_EQ(0u, StartChannel());
    EXPECT_TRUE(LinkLogHolds("[Process plugin][failed to create plugin's listen socket!]"));
    EXPECT_TRUE(WaitFor([] { return LinkTaskPhaseGet(LINK_TASK_PLUR) == LINK_TASK_RUNNING; }));
    ProcessShutdown();
    EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(LINK_TASK_PLUR));
    EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(LINK_TASK_PLUS));
    close(iBlocker);
}

TEST_F(PluginChannelTest, TenConnectionsAtMostAndFreedSlotsAreTakenInOrder) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(i, stPlugin.Connect());
    }
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 10; }));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(stPlugin.SendRequest(i, 2));
    }
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_PLUF) == 10; }));
    DrainPluf();

    // The eleventh is accepted, closed at once and logged (each of the ten has sent something);
    // the ten stay.
    ASSERT_EQ(10, stPlugin.Connect());
    EXPECT_TRUE(stPlugin.WaitClosedByClient(10));
    EXPECT_TRUE(LinkLogHolds("Plugin max connections arrive, exit"));
    EXPECT_EQ(10u, ChannelState().uiClientCount);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(i, SlotOf(stPlugin, i));
    }
    ASSERT_TRUE(stPlugin.SendRequest(9, 6));
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    EXPECT_EQ(6u, NextRequest(aucPayload));

    // A plug-in connection's close is logged with the plug-in count left.
    const QEL_SOCKET iFirst = ChannelState().astClient[0].iSock;
    stPlugin.Close(0);
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 9; }));
    EXPECT_EQ(0, ChannelState().astClient[0].iSock);
    EXPECT_TRUE(LinkLogHolds("[plugin connection is disconnected from ui][fd is " +
                             std::to_string(iFirst) + "][9]"));
    // The next connection takes slot 0; connection 1 keeps slot 1.
    ASSERT_EQ(11, stPlugin.Connect());
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 10; }));
    EXPECT_EQ(0, SlotOf(stPlugin, 11));
    EXPECT_EQ(1, SlotOf(stPlugin, 1));
    // Connection 11 never sent anything: its close frees slot 0 without a line of its own kind.
    const LogSince stLog;
    stPlugin.Close(11);
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 9; }));
    EXPECT_EQ(0, ChannelState().astClient[0].iSock);
    EXPECT_FALSE(stLog.Holds("[plugin connection is disconnected from ui]"));
    EXPECT_FALSE(stLog.Holds("[Unkown connection is closed]"));
    EXPECT_EQ(9u, PluginCountGet());
}

TEST_F(PluginChannelTest, OversizedAndBrokenRequestsDropOnlyTheirConnection) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));  // a plug-in that keeps working throughout
    // Its slot is named before its request is queued: wait for the request itself.
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_PLUF) == 1; }));
    DrainPluf();
    const uint32_t uiLevel = UsedBytes();

    const std::vector<uint8_t> vecHalf =
        PacketBytes(3, 2, 2, 1, 1, std::vector<uint8_t>(100, 'x'), STANDIN_PLUGIN_LOGIN_LEN);
    const std::vector<uint8_t> vecHead = PacketBytes(3, 2, 2, 1, 1);
    struct Case {
        const char *pscWhat;
        std::vector<uint8_t> vecBytes;
        bool bCloseAfter;
    };
    const Case astCases[] = {
        // Only the header goes out and the connection stays open: a receive that believed the
        // length would wait for ever.
        {"just above the limit", PacketBytes(3, 2, 2, 1, 1, {}, PLUGIN_PAYLOAD_MAX + 1), false},
        {"a huge length", PacketBytes(3, 2, 2, 1, 1, {}, 0x7FFFFFFFu), false},
        {"a negative length", PacketBytes(3, 2, 2, 1, 1, {}, 0xFFFFFFFFu), false},
        {"closed in the middle of the payload", vecHalf, true},
        {"closed in the middle of the header",
         std::vector<uint8_t>(vecHead.begin(), vecHead.begin() + 10), true},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        const int iConn = stPlugin.Connect();
        ASSERT_GT(iConn, 0);
        // Accepted first, so that the count below falls only once this connection is gone.
        ASSERT_TRUE(WaitFor([&] { return SlotOf(stPlugin, iConn) >= 0; }));
        ASSERT_TRUE(stPlugin.SendRaw(iConn, stCase.vecBytes, stCase.bCloseAfter));
        if (!stCase.bCloseAfter) {
            EXPECT_TRUE(stPlugin.WaitClosedByClient(iConn));
        }
        EXPECT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 1; }));
        EXPECT_TRUE(WaitFor([&] { return UsedBytes() <= uiLevel; }));
    }
    EXPECT_TRUE(LinkLogHolds(
        "[Process receive plugin packet proc][payload length 4097 above 4096 refused"));
    EXPECT_TRUE(LinkLogHolds("[Process receive plugin packet proc][ui receive packet failed!] fd"));
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_PLUF));
    // The limit itself is taken; and the plug-in that stayed is still served.
    const int iConn = stPlugin.Connect();
    ASSERT_TRUE(stPlugin.Send(iConn, StandinPacketOf(7, std::vector<uint8_t>(PLUGIN_PAYLOAD_MAX))));
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_PLUF) == 1; }));
    QueueMsg stMsg = {};
    ASSERT_EQ(0u, QEL_V1QueuePeek(LinkQueueIdGet(LINK_QUEUE_PLUF), 0, &stMsg));
    EXPECT_EQ(PACKET_HEAD_LEN + PLUGIN_PAYLOAD_MAX, stMsg.uiLength);
    DrainPluf();
    EXPECT_EQ(0u, ProcessSendLoginoutToPlugin());
    EXPECT_TRUE(stPlugin.WaitPackets(0, 1));
}

// A client that stops in the middle of a packet holds up nobody: the others are served
// meanwhile, and it is closed once it has been quiet for five seconds; a slow client whose every
// pause is shorter gets its packet through.
TEST_F(PluginChannelTest, AStalledClientHoldsNoOneUpAndIsClosedOnceQuiet) {
    RealQuietTime();
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));  // the plug-in that works throughout
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_PLUF) == 1; }));
    DrainPluf();

    const std::vector<uint8_t> vecLogin =
        PacketBytes(3, 2, 2, 1, 1, std::vector<uint8_t>(STANDIN_PLUGIN_LOGIN_LEN, 'x'));
    const int iInHeader = stPlugin.Connect();
    const int iInPayload = stPlugin.Connect();
    const int iSlow = stPlugin.Connect();
    ASSERT_GT(iInHeader, 0);
    ASSERT_GT(iInPayload, 0);
    ASSERT_GT(iSlow, 0);
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 4; }));
    const auto tStalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        stPlugin.SendRaw(iInHeader, std::vector<uint8_t>(vecLogin.begin(), vecLogin.begin() + 10)));
    ASSERT_TRUE(stPlugin.SendRaw(
        iInPayload,
        std::vector<uint8_t>(vecLogin.begin(), vecLogin.begin() + PACKET_HEAD_LEN + 100)));
    const LogSince stLog;

    // The slow client sends its header in nine pieces, 0.7 s apart: more than five seconds in
    // all, but never quiet for that long. Meanwhile the working plug-in is served at once.
    const std::vector<uint8_t> vecSlow = PacketBytes(3, 2, 2, 1, 4);
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    constexpr size_t kPieces = 9;
    for (size_t i = 0; i < kPieces; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(stPlugin.SendRequest(0, 5));
        EXPECT_EQ(5u, NextRequest(aucPayload));
        if (std::chrono::steady_clock::now() - tStalled < std::chrono::seconds(4)) {
            // Not quiet for five seconds yet: the stalled clients are still there.
            EXPECT_GE(SlotOf(stPlugin, iInHeader), 0);
            EXPECT_GE(SlotOf(stPlugin, iInPayload), 0);
        }
        const size_t uvFrom = i * PACKET_HEAD_LEN / kPieces;
        const size_t uvTo = (i + 1) * PACKET_HEAD_LEN / kPieces;
        ASSERT_TRUE(stPlugin.SendRaw(
            iSlow, std::vector<uint8_t>(vecSlow.begin() + uvFrom, vecSlow.begin() + uvTo)));
        if (i + 1 < kPieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
    }
    EXPECT_EQ(4u, NextRequest(aucPayload));
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_PLUF));
    EXPECT_TRUE(stPlugin.WaitClosedByClient(iInHeader, StandinPlugin::Bound(30000)));
    EXPECT_TRUE(stPlugin.WaitClosedByClient(iInPayload, StandinPlugin::Bound(30000)));
    EXPECT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 2; }));
    EXPECT_GE(SlotOf(stPlugin, iSlow), 0);
    EXPECT_TRUE(
        stLog.Holds("[Process plugin recv thread][10 of a packet's bytes, then quiet for "
                    "5000 ms: connection closed]"));
    EXPECT_TRUE(
        stLog.Holds("[Process plugin recv thread][124 of a packet's bytes, then quiet for "
                    "5000 ms: connection closed]"));
    // Both still served: the slow one sends again, the answers go out.
    ASSERT_TRUE(stPlugin.SendRequest(iSlow, 6));
    EXPECT_EQ(6u, NextRequest(aucPayload));
    EXPECT_EQ(0u, ProcessSendLoginoutToPlugin());
    EXPECT_TRUE(stPlugin.WaitPackets(0, 1));
}

// Clients that send nothing keep no slot from the plug-in: when all ten are taken, a new client
// takes the place of the one that has been silent longest, and each is closed once it has sent
// nothing for five seconds since it was accepted. A client that has named itself with a packet
// stays however long it is idle afterwards.
TEST_F(PluginChannelTest, SilentClientsMakeWayForThePlugin) {
    RealQuietTime();
    ASSERT_EQ(m_usFirst, StartChannel());
    const auto tFirst = std::chrono::steady_clock::now();
    StandinPlugin stSilent(m_usFirst);
    ASSERT_NE(0, stSilent.Port());
    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(i, stSilent.Connect());
    }
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 10; }));

    // The plug-in comes and is served at once, in the slot of the first silent client.
    const LogSince stLog;
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_EQ(m_usFirst, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));
    ASSERT_TRUE(stSilent.WaitClosedByClient(0));
    const uint32_t uiPluginConn = NextRequestConn(9);
    EXPECT_EQ(0, SlotOf(stPlugin, 0));
    EXPECT_FALSE(stLog.Holds("Plugin max connections arrive, exit"));
    EXPECT_TRUE(stLog.Holds("[Process plugin][all 10 slots taken: fd "));
    PluginTipMessage stTip = {};
    std::strcpy(stTip.text, "info");
    EXPECT_EQ(0u, ProcessSendTipToPlugin(9, &stTip, uiPluginConn));
    ASSERT_TRUE(stPlugin.WaitPackets(0, 1));

    // One more silent client, accepted after the plug-in's request: it too takes the place of
    // the silent client that came first, and is closed after its five seconds, by which time the
    // plug-in has been idle for longer.
    const int iLate = stSilent.Connect();
    ASSERT_EQ(10, iLate);
    ASSERT_TRUE(stSilent.WaitClosedByClient(1));
    ASSERT_TRUE(WaitFor([&] { return SlotOf(stSilent, iLate) == 1; }));
    for (int i = 2; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(stSilent.WaitClosedByClient(i, StandinPlugin::Bound(30000)));
    }
    // Not before their time.
    EXPECT_GE(std::chrono::steady_clock::now() - tFirst, std::chrono::milliseconds(4900));
    EXPECT_TRUE(stLog.Holds(
        "[Process plugin recv thread][nothing sent in 5000 ms since accepted: connection closed]"));
    ASSERT_TRUE(stSilent.WaitClosedByClient(iLate, StandinPlugin::Bound(30000)));
    EXPECT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 1; }));
    EXPECT_EQ(0, SlotOf(stPlugin, 0));
    EXPECT_EQ(0u, ProcessSendTipToPlugin(9, &stTip, uiPluginConn));
    EXPECT_TRUE(stPlugin.WaitPackets(0, 2));
}

// A client may have PLUGIN_QUEUED_MAX requests waiting in "PLUF": the plug-in's quick burst is
// taken whole and answered; beyond the bound the excess is dropped as it comes, each with a log
// line, and the connection stays. A client that closes by itself keeps what it had sent.
TEST_F(PluginChannelTest, ABurstIsTakenAndPastTheBoundOnlyTheExcessIsDropped) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};

    // Twelve requests at once, as the plug-in was seen to send them: every one delivered, in
    // order, and answered on the connection, which stays.
    constexpr uint32_t kBurst = 12;
    ASSERT_TRUE(stPlugin.SendRaw(0, RequestsOf(PluginCodes(kBurst))));
    std::vector<uint32_t> vecConns;
    for (uint32_t i = 0; i < kBurst; ++i) {
        uint32_t uiConn = PLUGIN_CONN_NONE;
        EXPECT_EQ(1 + i % 9, NextRequest(aucPayload, &uiConn));
        vecConns.push_back(uiConn);
    }
    PluginTipMessage stTip = {};
    for (uint32_t uiConn : vecConns) {
        EXPECT_EQ(0u, ProcessSendTipToPlugin(3, &stTip, uiConn));
    }
    EXPECT_TRUE(stPlugin.WaitPackets(0, kBurst));
    EXPECT_FALSE(LinkLogHolds("request dropped"));

    // Far beyond the bound: what may wait is kept, the rest dropped as it comes; the connection
    // stays and its next request, once there is room, is taken.
    constexpr uint32_t kFlood = 100;
    const LogSince stLog;
    ASSERT_TRUE(stPlugin.SendRaw(0, RequestsOf(std::vector<uint32_t>(kFlood, 5))));
    const std::string strDropped = DroppedAtBound() + "5] fd : ";
    EXPECT_TRUE(WaitFor([&] { return stLog.Count(strDropped) == kFlood - PLUGIN_QUEUED_MAX; }));
    EXPECT_EQ(PLUGIN_QUEUED_MAX, PluginWaitingCountGet());
    EXPECT_EQ(0, SlotOf(stPlugin, 0));
    EXPECT_FALSE(stPlugin.WaitClosedByClient(0, StandinPlugin::Bound(0)));
    DrainPluf();
    ASSERT_TRUE(stPlugin.SendRequest(0, 6));
    const uint32_t uiConn = NextRequestConn(6);
    EXPECT_EQ(vecConns.front(), uiConn);
    EXPECT_EQ(0u, ProcessSendTipToPlugin(6, &stTip, uiConn));
    EXPECT_TRUE(stPlugin.WaitPackets(0, kBurst + 1));

    // As many as may wait, then the client's own close: every one is delivered, in order.
    const int iFull = stPlugin.Connect();
    ASSERT_GT(iFull, 0);
    ASSERT_TRUE(stPlugin.SendRaw(iFull, RequestsOf(PluginCodes(PLUGIN_QUEUED_MAX))));
    ASSERT_TRUE(WaitFor([] { return PluginWaitingCountGet() == PLUGIN_QUEUED_MAX; }));
    stPlugin.Close(iFull);
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 1; }));
    for (uint32_t i = 0; i < PLUGIN_QUEUED_MAX; ++i) {
        EXPECT_EQ(1 + i % 9, NextRequest(aucPayload));
    }
}

// Whatever one connection has waiting, the next request of another is taken within a few turns
// of the plug-in thread: the connections are taken in turn, each in the order it sent, and every
// answer goes back on the connection that asked. The flood is what a program of the user may send
// on its own connection: thousands of whole requests, most of them none of the plug-in's nine.
TEST_F(PluginChannelTest, AFloodOnOneConnectionHoldsTheOthersBackAFewTurnsAtMost) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    // The plug-in has asked before, as it does once it has started the client.
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));
    const uint32_t uiPluginConn = NextRequestConn(9);
    const int iFlood = stPlugin.Connect();
    ASSERT_GT(iFlood, 0);
    const uint32_t auiMix[] = {12, 0, 5, 0x10001, 10, 2, 0xFFFFFFFFu, 9};
    constexpr uint32_t kFlood = 5000;
    std::vector<uint32_t> vecFlood;
    for (uint32_t i = 0; i < kFlood; ++i) {
        vecFlood.push_back(auiMix[i % (sizeof(auiMix) / sizeof(auiMix[0]))]);
    }
    const LogSince stLog;
    ASSERT_TRUE(stPlugin.SendRaw(iFlood, RequestsOf(vecFlood)));
    // All of it read: the first ones wait, the rest were dropped as they came.
    ASSERT_TRUE(WaitFor([&] { return stLog.Count(DroppedAtBound()) == kFlood - PLUGIN_QUEUED_MAX; },
                        std::chrono::seconds(60)));
    ASSERT_EQ(PLUGIN_QUEUED_MAX, PluginWaitingCountGet());

    // The plug-in's quick burst comes behind it.
    constexpr uint32_t kBurst = 12;
    const std::vector<uint32_t> vecBurst = PluginCodes(kBurst);
    ASSERT_TRUE(stPlugin.SendRaw(0, RequestsOf(vecBurst)));
    ASSERT_TRUE(WaitFor([] { return PluginWaitingCountGet() == PLUGIN_QUEUED_MAX + kBurst; }));

    // Taken as the plug-in thread takes them, one a turn, each answered with a tip that carries
    // its type, on the connection the request names.
    std::vector<std::pair<uint32_t, uint32_t>> vecTaken;  // connection, type
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    for (uint32_t i = 0; i < PLUGIN_QUEUED_MAX + kBurst; ++i) {
        uint32_t uiConn = PLUGIN_CONN_NONE;
        const uint32_t uiType = NextRequest(aucPayload, &uiConn);
        vecTaken.emplace_back(uiConn, uiType);
        PluginTipMessage stTip = {};
        EXPECT_EQ(0u, ProcessSendTipToPlugin(uiType, &stTip, uiConn));
    }
    EXPECT_EQ(0u, PluginWaitingCountGet());
    std::vector<uint32_t> vecFloodWant;
    for (uint32_t i = 0; i < PLUGIN_QUEUED_MAX; ++i) {
        vecFloodWant.push_back(vecFlood[i] >= 1 && vecFlood[i] <= 9 ? vecFlood[i] : 0);
    }
    std::vector<uint32_t> vecFloodGot;
    std::vector<uint32_t> vecPluginGot;
    uint32_t uiTurnsSince = 0;  // since the plug-in's last request was taken, or the start
    for (const std::pair<uint32_t, uint32_t> &stTaken : vecTaken) {
        ++uiTurnsSince;
        if (stTaken.first != uiPluginConn) {
            vecFloodGot.push_back(stTaken.second);
            continue;
        }
        EXPECT_LE(uiTurnsSince, 2u) << "plug-in request " << vecPluginGot.size() + 1;
        uiTurnsSince = 0;
        vecPluginGot.push_back(stTaken.second);
    }
    EXPECT_EQ(vecBurst, vecPluginGot);
    EXPECT_EQ(vecFloodWant, vecFloodGot);

    // Each connection got the answers to its own requests, in the order it asked.
    auto tips = [&stPlugin](int iConn, size_t uvCount) {
        std::vector<uint32_t> vecCodes;
        EXPECT_TRUE(stPlugin.WaitPackets(iConn, uvCount));
        for (const StandinRecvPacket &stPacket : stPlugin.Packets(iConn)) {
            vecCodes.push_back(stPacket.stHead.uiMsgCode);
        }
        return vecCodes;
    };
    EXPECT_EQ(vecBurst, tips(0, kBurst));
    EXPECT_EQ(vecFloodWant, tips(iFlood, PLUGIN_QUEUED_MAX));
}

// Another account's programs, as the forked process of that account plays them with system calls
// alone: kStrangerFloods clients that each send PLUGIN_QUEUED_MAX requests and close, then
// kStrangerIdlers that each send an information request and stay. Filled before the fork.
constexpr uid_t kStranger = 4321;
constexpr int kStrangerFloods = 100;
constexpr int kStrangerIdlers = 10;
constexpr size_t kRequestLen = PACKET_HEAD_LEN;
uint16_t g_usStrangerPort = 0;
uint8_t g_aucStrangerFlood[PLUGIN_QUEUED_MAX * kRequestLen];
uint8_t g_aucStrangerInfo[kRequestLen];

int StrangerConnect() {
    const int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const struct timeval stBound = {10, 0};
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(g_usStrangerPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (iFd >= 0 && (setsockopt(iFd, SOL_SOCKET, SO_SNDTIMEO, &stBound, sizeof(stBound)) != 0 ||
                     connect(iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0)) {
        close(iFd);
        return -1;
    }
    return iFd;
}

// Waits a little for the client to close the connection (it only paces the flood: nothing
// depends on the close coming in time).
void StrangerAwaitClose(int iFd) {
    pollfd stPoll = {iFd, POLLIN, 0};
    (void)poll(&stPoll, 1, 3000);
}

// Reports how many connections were made; once told to finish, how many bytes the idle ones got
// and how many of them the client had closed. Of the flood, every tenth waits for the client's
// close before it closes (the others close at once, most before the client has judged them), so
// that no more wait to be accepted than the listener's queue holds.
void PlayStrangers(int iReport, int iHold) {
    int64_t llConnected = 0;
    for (int i = 0; i < kStrangerFloods; ++i) {
        const int iFd = StrangerConnect();
        if (iFd >= 0) {
            ++llConnected;
            (void)!send(iFd, g_aucStrangerFlood, sizeof(g_aucStrangerFlood), MSG_NOSIGNAL);
            if (i % PLUGIN_LISTEN_BACKLOG == PLUGIN_LISTEN_BACKLOG - 1) {
                StrangerAwaitClose(iFd);
            }
            close(iFd);
        }
    }
    int aiIdle[kStrangerIdlers];
    for (int &iFd : aiIdle) {
        iFd = StrangerConnect();
        if (iFd >= 0) {
            ++llConnected;
            (void)!send(iFd, g_aucStrangerInfo, sizeof(g_aucStrangerInfo), MSG_NOSIGNAL);
        }
    }
    (void)!write(iReport, &llConnected, sizeof(llConnected));
    char cByte = 0;
    while (read(iHold, &cByte, 1) > 0) {
    }
    int64_t llBytes = 0;
    int64_t llClosed = 0;
    for (int iFd : aiIdle) {
        uint8_t aucBuf[256];
        ssize_t iGot = 0;
        while (iFd >= 0 && (iGot = recv(iFd, aucBuf, sizeof(aucBuf), MSG_DONTWAIT)) > 0) {
            llBytes += iGot;
        }
        llClosed += iFd >= 0 && iGot == 0;
    }
    (void)!write(iReport, &llBytes, sizeof(llBytes));
    (void)!write(iReport, &llClosed, sizeof(llClosed));
}

// Any local account can connect to the plug-in's port: another account's clients, however many
// and whatever they send (a flood of requests and a close, one request and then nothing, a
// question for the last login's reply), are closed as they are accepted, unread, with a log line
// naming their user; they take no slot and queue nothing, and the plug-in is served at once.
TEST_F(PluginChannelTest, ClientsOfAnotherAccountAreClosedUnreadAndTheUsersServed) {
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    ASSERT_EQ(m_usFirst, StartChannel());
    g_usStrangerPort = m_usFirst;
    for (uint32_t i = 0; i < PLUGIN_QUEUED_MAX; ++i) {
        const std::vector<uint8_t> vecRequest = PacketBytes(3, 2, 2, 1, 1 + i % 9);
        std::memcpy(g_aucStrangerFlood + i * kRequestLen, vecRequest.data(), kRequestLen);
    }
    std::memcpy(g_aucStrangerInfo, PacketBytes(3, 2, 2, 1, 9).data(), kRequestLen);
    const LogSince stLog;
    OtherUserProcess stStrangers(kStranger, kStranger, PlayStrangers);
    constexpr int64_t kClients = kStrangerFloods + kStrangerIdlers;
    ASSERT_EQ(kClients, stStrangers.Next());
    EXPECT_TRUE(WaitFor([&] { return stLog.Count("closed unread] fd : ") == kClients; },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(stLog.Holds("[Process plugin][the connection from 127.0.0.1:"));
    EXPECT_TRUE(stLog.Holds(" is of user " + std::to_string(kStranger) +
                            ", neither root nor this user: closed unread] fd : "));
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_PLUF));
    EXPECT_EQ(0u, ChannelState().uiClientCount);
    EXPECT_FALSE(stLog.Holds("Plugin max connections arrive, exit"));

    // The plug-in's login is the first request, and it is answered.
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_EQ(m_usFirst, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 1));
    const uint32_t uiConn = NextRequestConn(1);
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_PLUF));
    PluginLoginAnswer stAnswer = {};
    EXPECT_EQ(0u, ProcessSendLoginRetToPlugin(&stAnswer, uiConn));
    EXPECT_TRUE(stPlugin.WaitPackets(0, 1));

    // The strangers that waited got nothing but the close.
    stStrangers.Release();
    EXPECT_EQ(0, stStrangers.Next());
    EXPECT_EQ(kStrangerIdlers, stStrangers.Next());
}

// Whatever the user's own programs send, "PLUR" never waits for room in "PLUF": a request that
// finds it full is dropped with a log line, and the channel goes on accepting, closing a client
// stalled in the middle of a packet, and taking the plug-in's requests once there is room.
TEST_F(PluginChannelTest, AFullQueueNeverStopsTheChannel) {
    setenv(kQuietVariable, "1000", 1);
    LinkOverridesLoad();
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));
    const uint32_t uiConn = NextRequestConn(9);
    const uint32_t uiQueue = LinkQueueIdGet(LINK_QUEUE_PLUF);
    const std::vector<uint8_t> vecOther = PacketBytes(3, 2, 2, 1, 5);
    uint32_t uiFilled = 0;
    while (PubQueueTryWrite(uiQueue, vecOther.data(), static_cast<uint32_t>(vecOther.size())) ==
           0) {
        ++uiFilled;
    }
    ASSERT_EQ(LINK_QUEUE_LENGTH, uiFilled);

    const LogSince stLog;
    auto dropped = [&stLog](const char *pscCode) {
        return WaitFor([&] {
            return stLog.Holds(
                std::string("[Process receive plugin packet proc][no room in the request queue: "
                            "request dropped, message code is ") +
                pscCode + "] fd : ");
        });
    };
    ASSERT_TRUE(stPlugin.SendRequest(0, 4));
    EXPECT_TRUE(dropped("0x4"));
    const int iStalled = stPlugin.Connect();
    ASSERT_GT(iStalled, 0);
    ASSERT_TRUE(
        stPlugin.SendRaw(iStalled, std::vector<uint8_t>(vecOther.begin(), vecOther.begin() + 10)));
    EXPECT_TRUE(stPlugin.WaitClosedByClient(iStalled, StandinPlugin::Bound(30000)));
    const int iNew = stPlugin.Connect();
    ASSERT_GT(iNew, 0);
    ASSERT_TRUE(stPlugin.SendRequest(iNew, 3));
    EXPECT_TRUE(dropped("0x3"));
    const int iSlot = SlotOf(stPlugin, iNew);
    ASSERT_GE(iSlot, 0);
    EXPECT_EQ(CONNECT_MARK_PLUGIN, ChannelState().astClient[iSlot].uiSrcMark);
    EXPECT_EQ(LINK_QUEUE_LENGTH, LinkQueueCount(LINK_QUEUE_PLUF));

    // Room for one: the plug-in's next request goes in behind what the queue held.
    for (uint32_t i = 0; i < LINK_QUEUE_LENGTH; ++i) {
        if (i == 1) {
            ASSERT_TRUE(stPlugin.SendRequest(0, 8));
            ASSERT_TRUE(
                WaitFor([] { return LinkQueueCount(LINK_QUEUE_PLUF) == LINK_QUEUE_LENGTH; }));
        }
        uint8_t *pucPacket = nullptr;
        ASSERT_EQ(0u, PubQueueRead(uiQueue, &pucPacket));
        (void)QEL_Free(pucPacket);
    }
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    uint32_t uiGot = PLUGIN_CONN_NONE;
    EXPECT_EQ(8u, NextRequest(aucPayload, &uiGot));
    EXPECT_EQ(uiConn, uiGot);
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_PLUF));
}

// What the channel keeps back counts against the room of the queue: with LINK_QUEUE_LENGTH
// requests waiting (here those of clients that each sent as many as may wait and closed, each with
// one of them in "PLUF"), the next request finds no room and is dropped with its line; once one
// has been read there is room for one again.
TEST_F(PluginChannelTest, RequestsKeptBackCountAgainstTheRoomOfTheQueue) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));
    (void)NextRequestConn(9);
    constexpr uint32_t kClients = LINK_QUEUE_LENGTH / PLUGIN_QUEUED_MAX;
    const std::vector<uint8_t> vecMost = RequestsOf(PluginCodes(PLUGIN_QUEUED_MAX));
    for (uint32_t i = 1; i <= kClients; ++i) {
        SCOPED_TRACE(i);
        const int iConn = stPlugin.Connect();
        ASSERT_GT(iConn, 0);
        // Accepted before it closes: a client gone before that is closed unread.
        ASSERT_TRUE(WaitFor([&] { return SlotOf(stPlugin, iConn) >= 0; }));
        ASSERT_TRUE(stPlugin.SendRaw(iConn, vecMost, true));
        // Read to its close, so that its slot is free for the next.
        ASSERT_TRUE(WaitFor([i] {
            return PluginWaitingCountGet() == i * PLUGIN_QUEUED_MAX &&
                   ChannelState().uiClientCount == 1;
        }));
    }
    EXPECT_EQ(kClients, LinkQueueCount(LINK_QUEUE_PLUF));
    const LogSince stLog;
    const std::string strNoRoom =
        "[Process receive plugin packet proc][no room in the request queue: request dropped, "
        "message code is 0x8] fd : ";
    ASSERT_TRUE(stPlugin.SendRequest(0, 8));
    EXPECT_TRUE(WaitFor([&] { return stLog.Holds(strNoRoom); }));
    EXPECT_EQ(LINK_QUEUE_LENGTH, PluginWaitingCountGet());
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    EXPECT_EQ(1u, NextRequest(aucPayload));
    ASSERT_TRUE(stPlugin.SendRequest(0, 8));
    EXPECT_TRUE(WaitFor([] { return PluginWaitingCountGet() == LINK_QUEUE_LENGTH; }));
    EXPECT_EQ(1u, stLog.Count(strNoRoom));
}

// A socket of the test's own whose receive buffer is as small as the system allows, so that a
// client that reads nothing is full after a few answers; -1 when it cannot connect.
int ConnectSmallReceiver(uint16_t usPort) {
    const int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int iSmall = 1;  // raised to the system's least
    sockaddr_in stAddr = Loopback(usPort);
    if (iFd < 0 || setsockopt(iFd, SOL_SOCKET, SO_RCVBUF, &iSmall, sizeof(iSmall)) != 0 ||
        connect(iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0) {
        if (iFd >= 0) {
            close(iFd);
        }
        return -1;
    }
    return iFd;
}

// Answers go out without waiting: a plug-in connection that reads nothing is closed once an
// answer no longer fits in whole, the sender has its failure at once, and the plug-in that reads
// is answered.
TEST_F(PluginChannelTest, AClientThatReadsNothingIsClosedWithoutHoldingTheSender) {
    ASSERT_EQ(m_usFirst, StartChannel());
    const int iDeaf = ConnectSmallReceiver(m_usFirst);
    ASSERT_GE(iDeaf, 0);
    ASSERT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 1; }));
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_EQ(m_usFirst, stPlugin.Port());
    ASSERT_TRUE(stPlugin.SendRequest(0, 5));
    const uint32_t uiPluginConn = NextRequestConn(5);
    // The deaf client asks for the information: the answers go to it.
    const std::vector<uint8_t> vecRequest = PacketBytes(3, 2, 2, 1, 9);
    ASSERT_EQ(static_cast<ssize_t>(vecRequest.size()),
              send(iDeaf, vecRequest.data(), vecRequest.size(), MSG_NOSIGNAL));
    const uint32_t uiDeafConn = NextRequestConn(9);
    EXPECT_EQ(1, SlotOf(stPlugin, 0));

    // Should the sender wait on the full connection, the watchdog frees it by closing the deaf
    // end (the test has failed then).
    std::mutex stMutex;
    std::condition_variable stDone;
    bool bDone = false;
    bool bFired = false;
    std::thread stWatchdog([&] {
        std::unique_lock<std::mutex> stLock(stMutex);
        if (!stDone.wait_for(stLock, std::chrono::seconds(10), [&] { return bDone; })) {
            bFired = true;
            close(iDeaf);
        }
    });
    const LogSince stLog;
    PluginInfoMessage stInfo = {};
    std::strcpy(stInfo.userName, "alice");
    constexpr uint32_t kMost = 100000;  // far more than any socket buffer holds
    uint32_t uiSent = 0;
    while (uiSent < kMost && ProcessSendInfoToPlugin(&stInfo, uiDeafConn) == 0) {
        ++uiSent;
    }
    {
        std::lock_guard<std::mutex> stLock(stMutex);
        bDone = true;
    }
    stDone.notify_all();
    stWatchdog.join();
    EXPECT_FALSE(bFired) << "the sender waited for a client that reads nothing";
    if (!bFired) {
        close(iDeaf);
    }
    EXPECT_GT(uiSent, 0u);
    EXPECT_LT(uiSent, kMost);
    EXPECT_TRUE(
        stLog.Holds("[Process send info to plugin][the answer cannot be written whole at "
                    "once: connection closed][fd is "));
    EXPECT_TRUE(stLog.Holds("[Process send info to plugin][ui send tip failed!]"));
    EXPECT_TRUE(WaitFor([] { return ChannelState().uiClientCount == 1 && PluginCountGet() == 1; }));

    // The plug-in that reads gets its answer.
    EXPECT_EQ(0u, ProcessSendInfoToPlugin(&stInfo, uiPluginConn));
    ASSERT_TRUE(stPlugin.WaitPackets(0, 1));
    EXPECT_EQ(PLUGIN_MSG_INFO, stPlugin.Packets(0)[0].stHead.uiMsgCode);
}

// Each answer goes to the connection its request came on, whichever request was read since, and
// to no other: not when that connection is gone (a newcomer in its slot included), nor when it is
// not the plug-in's. The logout notice, which answers no request, goes to the first plug-in
// connection.
TEST_F(PluginChannelTest, EachAnswerGoesToTheConnectionItsRequestCameOn) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    ASSERT_EQ(1, stPlugin.Connect());
    ASSERT_EQ(2, stPlugin.Connect());
    // 0 and 1 are plug-in connections; 2 names itself a stranger.
    ASSERT_TRUE(stPlugin.SendRequest(0, 9));
    const uint32_t uiConn0 = NextRequestConn(9);
    ASSERT_TRUE(stPlugin.SendRequest(1, 4));
    const uint32_t uiConn1 = NextRequestConn(4);
    StandinPacket stStranger = StandinPacketOf(5);
    stStranger.oSrcMark = 7;
    ASSERT_TRUE(stPlugin.Send(2, stStranger));
    const uint32_t uiConn2 = NextRequestConn(5);
    EXPECT_NE(uiConn0, uiConn1);

    PluginTipMessage stTip = {};
    PluginLoginAnswer stAnswer = {};
    PluginInfoMessage stInfo = {};
    std::vector<size_t> vecHave(4, 0);
    // Sends the three answers to the connection and checks who got what: iTo takes them (-1:
    // nobody, and the senders fail), and the others nothing.
    auto answer = [&](uint32_t uiConn, int iTo) {
        const uint32_t uiWant = iTo < 0 ? 1u : 0u;
        EXPECT_EQ(uiWant, ProcessSendTipToPlugin(4, &stTip, uiConn));
        EXPECT_EQ(uiWant, ProcessSendLoginRetToPlugin(&stAnswer, uiConn));
        EXPECT_EQ(uiWant, ProcessSendInfoToPlugin(&stInfo, uiConn));
        if (iTo >= 0) {
            ASSERT_TRUE(stPlugin.WaitPackets(iTo, vecHave[iTo] + 3));
        }
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const std::vector<StandinRecvPacket> vecPackets = stPlugin.Packets(i);
            std::vector<uint32_t> vecGot;
            for (size_t j = vecHave[i]; j < vecPackets.size(); ++j) {
                vecGot.push_back(vecPackets[j].stHead.uiMsgCode);
            }
            EXPECT_EQ(i == iTo
                          ? (std::vector<uint32_t>{4, PLUGIN_MSG_LOGIN_ANSWER, PLUGIN_MSG_INFO})
                          : std::vector<uint32_t>{},
                      vecGot);
            vecHave[i] = vecPackets.size();
        }
    };
    {
        SCOPED_TRACE("the first connection, whose request was not read last");
        answer(uiConn0, 0);
    }
    {
        SCOPED_TRACE("the second connection");
        answer(uiConn1, 1);
    }
    {
        SCOPED_TRACE("a stranger's");
        answer(uiConn2, -1);
    }
    {
        SCOPED_TRACE("none: the first plug-in connection");
        answer(PLUGIN_CONN_NONE, 0);
    }
    EXPECT_EQ(0u, ProcessSendLoginoutToPlugin());
    ASSERT_TRUE(stPlugin.WaitPackets(0, ++vecHave[0]));
    EXPECT_EQ(PLUGIN_MSG_LOGOUT, stPlugin.Packets(0).back().stHead.uiMsgCode);

    // The second connection goes and a newcomer takes its slot: an answer to the second's request
    // reaches nobody.
    const int iSlot = SlotOf(stPlugin, 1);
    stPlugin.Close(1);
    ASSERT_TRUE(WaitFor([] { return PluginCountGet() == 1; }));
    ASSERT_EQ(3, stPlugin.Connect());
    ASSERT_TRUE(stPlugin.SendRequest(3, 3));
    const uint32_t uiConn3 = NextRequestConn(3);
    EXPECT_EQ(iSlot, SlotOf(stPlugin, 3));
    {
        SCOPED_TRACE("gone, its slot taken");
        const LogSince stLog;
        answer(uiConn1, -1);
        EXPECT_TRUE(stLog.Holds("[Process send tip to plugin][connection " +
                                std::to_string(uiConn1) +
                                " that asked is gone or not the plug-in's: not sent]"));
    }
    {
        SCOPED_TRACE("the newcomer");
        answer(uiConn3, 3);
    }
}

TEST_F(PluginChannelTest, AFloodLeavesMemoryBoundedAndTheLinkServing) {
    ASSERT_EQ(m_usFirst, StartChannel());
    StandinPlugin stPlugin(m_usFirst);
    ASSERT_NE(0, stPlugin.Port());
    // Six plug-in connections stay for the whole flood.
    constexpr uint32_t kStaying = 6;
    for (int i = 1; i < static_cast<int>(kStaying); ++i) {
        ASSERT_EQ(i, stPlugin.Connect());
    }
    for (int i = 0; i < static_cast<int>(kStaying); ++i) {
        ASSERT_TRUE(stPlugin.SendRequest(i, 9));
    }
    ASSERT_TRUE(WaitFor([] {
        return PluginCountGet() == kStaying && LinkQueueCount(LINK_QUEUE_PLUF) == kStaying;
    }));
    DrainPluf();
    const uint32_t uiLevel = UsedBytes();
    uint32_t uiPeak = uiLevel;
    g_uvLargestAlloc = 0;
    ASSERT_EQ(0u, QEL_MemAllocCheckHookReg(RecordAlloc));

    // A hundred bursts of eleven connections, each doing something wrong or nothing at all; with
    // the six that stay, the last two of each burst find the table full. Each connection is
    // accepted (or refused) before the next comes, and what it sent is seen, so that every burst
    // ends in the same state.
    auto settled = [&stPlugin](int iConn) {
        return SlotOf(stPlugin, iConn) >= 0 ||
               stPlugin.WaitClosedByClient(iConn, StandinPlugin::Bound(0));
    };
    auto named = [&stPlugin](int iConn, uint32_t uiDstMark, uint32_t uiConnType) {
        return WaitFor([&] {
            const int iSlot = SlotOf(stPlugin, iConn);
            return iSlot >= 0 && ChannelState().astClient[iSlot].uiDstMark == uiDstMark &&
                   ChannelState().astClient[iSlot].uiConnType == uiConnType;
        });
    };
    auto staying = [] { return ChannelState().uiClientCount == kStaying; };
    constexpr int kBursts = 100;
    constexpr int kBurst = 11;
    for (int iBurst = 0; iBurst < kBursts; ++iBurst) {
        std::vector<int> vecOpen;
        int iSilent = -1;
        for (int j = 0; j < kBurst; ++j) {
            const int iConn = stPlugin.Connect();
            ASSERT_GE(iConn, 0);
            ASSERT_TRUE(WaitFor([&] { return settled(iConn); }));
            StandinPacket stPacket = StandinPacketOf(1, std::vector<uint8_t>(300, 'f'));
            switch (j) {
                case 0:
                case 1:
                case 2:
                    stPacket.oLenWord = j == 0 ? 0x7FFFFFFFu : PLUGIN_PAYLOAD_MAX + 1 + iBurst;
                    stPacket.uiPayloadSent = 0;
                    ASSERT_TRUE(stPlugin.Send(iConn, stPacket));
                    EXPECT_TRUE(stPlugin.WaitClosedByClient(iConn));
                    break;
                case 3:
                    stPacket.uiPayloadSent = 100;
                    ASSERT_TRUE(stPlugin.Send(iConn, stPacket, true));
                    ASSERT_TRUE(WaitFor(staying));
                    break;
                case 4:
                    stPlugin.Close(iConn);
                    ASSERT_TRUE(WaitFor(staying));
                    break;
                case 5:
                    ASSERT_TRUE(stPlugin.Send(iConn, stPacket));
                    ASSERT_TRUE(named(iConn, 2, 2));
                    vecOpen.push_back(iConn);
                    break;
                case 6:
                    iSilent = iConn;
                    vecOpen.push_back(iConn);
                    break;
                case 7:
                case 8:
                    // For someone else, or of the synchronous kind: dropped, the client stays.
                    stPacket.oDstMark = j == 7 ? 4 : 2;
                    stPacket.oConnType = j == 7 ? 2 : 1;
                    ASSERT_TRUE(stPlugin.Send(iConn, stPacket));
                    ASSERT_TRUE(named(iConn, *stPacket.oDstMark, *stPacket.oConnType));
                    vecOpen.push_back(iConn);
                    break;
                case 9:
                    // The table is full: the one that has sent nothing makes way.
                    EXPECT_TRUE(stPlugin.WaitClosedByClient(iSilent));
                    ASSERT_TRUE(stPlugin.SendRequest(iConn, 4));
                    ASSERT_TRUE(named(iConn, 2, 2));
                    vecOpen.push_back(iConn);
                    break;
                default:
                    // Full, and every client has sent something: refused.
                    EXPECT_TRUE(stPlugin.WaitClosedByClient(iConn));
                    break;
            }
        }
        for (int iConn : vecOpen) {
            stPlugin.Close(iConn);
        }
        ASSERT_TRUE(WaitFor(staying));
        DrainPluf();
        uiPeak = std::max(uiPeak, UsedBytes());
        if (iBurst % 10 == 9) {
            // The link's own tasks go on: an event still reaches "FAST".
            ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0002));
            EXPECT_EQ(uint32_t{URGENT_EVENT_RECONNECT_FAILED}, NextUrgentType());
        }
    }
    EXPECT_EQ(0u, QEL_MemAllocCheckHookReg(nullptr));
    EXPECT_TRUE(LinkLogHolds("Plugin max connections arrive, exit"));
    EXPECT_EQ(0u, LinkQueueCount(LINK_QUEUE_PLUF));
    // Nothing was allocated for what the oversized requests announced, what the flood held
    // between bursts was a few packets, and all of it is given back.
    EXPECT_LE(g_uvLargestAlloc.load(), size_t{PACKET_HEAD_LEN + PLUGIN_PAYLOAD_MAX + 1});
    EXPECT_LT(uiPeak - uiLevel, 16u * 1024u);
    EXPECT_TRUE(WaitFor([&] { return UsedBytes() <= uiLevel; }));
    // The plug-in connections that stayed are served.
    for (int i = 0; i < static_cast<int>(kStaying); ++i) {
        EXPECT_EQ(i, SlotOf(stPlugin, i));
    }
    ASSERT_TRUE(stPlugin.SendRequest(kStaying - 1, 8));
    uint8_t aucPayload[STANDIN_PLUGIN_LOGIN_LEN] = {};
    EXPECT_EQ(8u, NextRequest(aucPayload));
    EXPECT_EQ(0u, ProcessSendLoginoutToPlugin());
    EXPECT_TRUE(stPlugin.WaitPackets(0, 1));
    EXPECT_EQ(LINK_TASK_RUNNING, LinkTaskPhaseGet(LINK_TASK_PLUR));
}

TEST_F(PluginChannelTest, AFailedSelectPostsTheLostEventOnce) {
    PluginSelectHookSet(FailingSelect);
    g_uiFailedSelects = 0;
    ASSERT_EQ(m_usFirst, StartChannel());
    ASSERT_TRUE(WaitFor([] { return LinkTaskPhaseGet(LINK_TASK_PLUR) == LINK_TASK_ENDED; }));
    EXPECT_EQ(1u, g_uiFailedSelects.load());
    EXPECT_TRUE(LinkLogHolds("[Process plugin recv thread][recv thread select failed!]"));
    ASSERT_EQ(1u, FastCount());
    EXPECT_EQ(uint32_t{URGENT_EVENT_EXIT}, NextUrgentType());
    // The link breaking afterwards posts no second one.
    ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::ENGINE_ASYNC));
    ASSERT_TRUE(WaitFor([] { return LinkTaskPhaseGet(LINK_TASK_RECV) == LINK_TASK_ENDED; }));
    EXPECT_EQ(0u, FastCount());
}

TEST_F(PluginChannelTest, ShutdownEndsTheChannelAndClosesItsConnections) {
    // An idle channel (its task waits on the listener alone), then one with connections; the
    // link and the channel are started again for the second.
    for (int iClients : {0, 2}) {
        SCOPED_TRACE(iClients);
        if (iClients != 0) {
            ProcessLinkTestReset();
            ASSERT_EQ(0u, ProcessStartupSequence("NorvaneUI"));
            ASSERT_NO_FATAL_FAILURE(Connect());
        }
        const uint32_t uiPort = StartChannel();
        ASSERT_EQ(m_usFirst, uiPort);
        StandinPlugin stPlugin(m_usFirst);
        ASSERT_NE(0, stPlugin.Port());
        if (iClients == 0) {
            // Closed, and "PLUR" back in its select with the listener alone.
            PluginSelectHookSet(CountingSelect);
            const uint32_t uiSelects = g_uiSelects.load();
            stPlugin.Close(0);
            ASSERT_TRUE(WaitFor([&] {
                return ChannelState().uiClientCount == 0 && g_uiSelects.load() > uiSelects;
            }));
        } else {
            ASSERT_EQ(1, stPlugin.Connect());
            ASSERT_TRUE(stPlugin.SendRequest(0, 3));
        }
        ASSERT_TRUE(WaitFor(
            [&] { return ChannelState().uiClientCount == static_cast<uint32_t>(iClients); }));
        ProcessShutdown();
        for (LinkTask eTask : {LINK_TASK_PLUG, LINK_TASK_PLUR, LINK_TASK_PLUS}) {
            EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(eTask)) << eTask;
        }
        for (int i = 0; i < iClients; ++i) {
            EXPECT_TRUE(stPlugin.WaitClosedByClient(i));
        }
        EXPECT_EQ(0u, ChannelState().uiClientCount);
        EXPECT_EQ(0u, FastCount());
        // The listener takes nobody any more.
        EXPECT_EQ(0, StandinPlugin(static_cast<uint16_t>(uiPort), 1).Port());
    }
}

}  // namespace
