// The main window in plug-in mode against the stand-in engine and the stand-in plug-in: each
// request of the plug-in (log in, log out, start and stop the tunnel, host check, cache clear,
// urgent logout, information) with the engine requests it sends and the answers the plug-in
// gets, byte for byte; the service's events handed to a running browser agent; the plug-in's
// proxy taken into the settings record; and the portal opened in the plug-in's browser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/common/case_child.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/wait_qt.h"
#include "client/core/util.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/local_helpers.h"
#include "servicelink/local_helpers_internal.h"
#include "servicelink/msg_keys.h"
#include "servicelink/packet_head.h"
#include "servicelink/plugin_channel.h"
#include "standin/standin_plugin.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

using Sent = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kLoginOk = 0x20000;
constexpr uint32_t kPluginLogin = 5;
const std::pair<uint32_t, uint32_t> kSslLogout = {MSG_MODULE_AUTH, 8};
const char kPortal[] = "portal.example.com:8443";
const char kOvertime[] = "/GLOBAL/OVERTIMEERROR";

// A tip as the plug-in reads it.
struct Tip {
    uint32_t uiCode = 0;
    int32_t iFlag = 99;
    std::string strText;
    bool operator==(const Tip &stOther) const {
        return uiCode == stOther.uiCode && iFlag == stOther.iFlag && strText == stOther.strText;
    }
};

void PrintTo(const Tip &stTip, std::ostream *pstOut) {
    *pstOut << "{" << stTip.uiCode << ", " << stTip.iFlag << ", \"" << stTip.strText << "\"}";
}

Tip TipOf(const StandinRecvPacket &stPacket) {
    Tip stTip;
    if (stPacket.vPayload.size() != STANDIN_PLUGIN_TIP_LEN) {
        return stTip;
    }
    stTip.uiCode = stPacket.stHead.uiMsgCode;
    stTip.iFlag = static_cast<int32_t>(BigAt(stPacket.vPayload, 0));
    const char *pscText = reinterpret_cast<const char *>(stPacket.vPayload.data() + 4);
    stTip.strText.assign(pscText, strnlen(pscText, 1024));
    return stTip;
}

std::string KeyOf(MsgKeyBlock stBlock, uint32_t uiCode) {
    return MsgCodeKeyGet(stBlock, uiCode);
}

// The login request's payload: user name, password, verification code.
Bytes LoginPayload(const std::string &strUser, const std::string &strPassword) {
    Bytes vPayload(STANDIN_PLUGIN_LOGIN_LEN, 0);
    std::memcpy(vPayload.data(), strUser.data(), strUser.size());
    std::memcpy(vPayload.data() + 384, strPassword.data(), strPassword.size());
    return vPayload;
}

// The engine's plug-in login reply: two words big-endian and two texts.
Bytes LoginReply(uint32_t uiValue1, uint32_t uiValue2, const std::string &strText1,
                 const std::string &strText2) {
    Bytes vReply(1096, 0);
    PutBig(vReply.data(), static_cast<int32_t>(uiValue1));
    PutBig(vReply.data() + 4, static_cast<int32_t>(uiValue2));
    std::memcpy(vReply.data() + 8, strText1.data(), strText1.size());
    std::memcpy(vReply.data() + 72, strText2.data(), strText2.size());
    return vReply;
}

std::string TextAt(const Bytes &vBytes, size_t uvAt, size_t uvWidth) {
    const char *pscText = reinterpret_cast<const char *>(vBytes.data() + uvAt);
    return std::string(pscText, strnlen(pscText, uvWidth));
}

class PluginRequestTest : public MainUiTestOn<PluginLinkUpTest> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTestOn::SetUp());
        m_strScope = "nv-plugin-req-" + std::to_string(getpid()) + "-";
        ASSERT_EQ(0u, ProcessMutexScopeSet(m_strScope.c_str()));
        UIContext *pstContext = UIContext::instance();
        pstContext->setPluginMode(1);
        PluginArgs *pstArgs = pstContext->pluginArgs();
        std::memset(pstArgs, 0, sizeof(*pstArgs));
        TextFieldCopy(pstArgs->loginAddress, QByteArray(kPortal));
        ASSERT_TRUE(Util::startPluginThread());
        ASSERT_TRUE(WaitChannelSetUp());
        m_pstPlugin = std::make_unique<StandinPlugin>(m_usFirst);
        ASSERT_EQ(m_usFirst, m_pstPlugin->Port());
        ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
        pstContext->setLinkType(LINK_TYPE_SSL);
    }
    void TearDown() override {
        m_pstWindow.reset();
        m_pstPlugin.reset();
        if (m_bAgentHeld) {
            ProcessBrowserDisableMutex();
        }
        ProcessMutexScopeSet(nullptr);
        UIContext *pstContext = UIContext::instance();
        pstContext->setPluginMode(0);
        pstContext->setPluginCnemStarted(false);
        pstContext->setPluginRequestType(0);
        pstContext->setPluginRequestConnection(PLUGIN_CONN_NONE);
        pstContext->setOnline(false);
        std::memset(pstContext->pluginArgs(), 0, sizeof(PluginArgs));
        MainUiTestOn::TearDown();
    }

    // A running browser agent: it holds its mutex.
    void HoldAgent() {
        ASSERT_EQ(0u, ProcessBrowserEnableMutex());
        m_bAgentHeld = true;
    }
    void Send(uint32_t uiCode, Bytes vPayload = {}) {
        ASSERT_TRUE(m_pstPlugin->SendRequest(0, uiCode, std::move(vPayload)));
    }
    // The client's next packet to the plug-in, its window serving the request meanwhile.
    StandinRecvPacket NextAnswer() {
        const size_t uvWanted = ++m_uvAnswers;
        EXPECT_TRUE(WaitQt([&] { return m_pstPlugin->Packets(0).size() >= uvWanted; }));
        const std::vector<StandinRecvPacket> vPackets = m_pstPlugin->Packets(0);
        return vPackets.size() >= uvWanted ? vPackets[uvWanted - 1] : StandinRecvPacket{};
    }
    Tip Ask(uint32_t uiCode) {
        Send(uiCode);
        return TipOf(NextAnswer());
    }
    // Sends the information request and returns its 2,032 bytes.
    Bytes Info() {
        Send(PLUGIN_EVENT_GET_INFO);
        const StandinRecvPacket stPacket = NextAnswer();
        EXPECT_EQ(PLUGIN_MSG_INFO, stPacket.stHead.uiMsgCode);
        EXPECT_EQ(STANDIN_PLUGIN_INFO_LEN, stPacket.vPayload.size());
        return stPacket.vPayload;
    }
    void Reply(uint32_t uiModule, uint32_t uiCode, uint32_t uiReplyCode, Bytes vPayload = {}) {
        m_stStandin.Script(uiModule, uiCode,
                           {StandinAction::REPLY, {StandinPacketOf(uiReplyCode, vPayload)}});
    }
    void NoReply(uint32_t uiModule, uint32_t uiCode) {
        m_stStandin.Script(uiModule, uiCode, {StandinAction::NO_REPLY, {}});
    }
    std::vector<Bytes> PluginLogins() const { return Requests(MSG_MODULE_AUTH, kPluginLogin); }

    EnvGuard m_stPace{"NORVANE_TEST_WORKER_PACE_MS", "0"};
    std::string m_strScope;
    std::unique_ptr<StandinPlugin> m_pstPlugin;
    size_t m_uvAnswers = 0;
    bool m_bAgentHeld = false;
};

TEST_F(PluginRequestTest, TunnelRequestsSendTheirEngineRequestAndAnswerWithATip) {
    struct Case {
        const char *pscWhat;
        uint32_t uiRequest;
        uint32_t uiModule;
        uint32_t uiEngineCode;
        std::optional<uint32_t> oReply;  // unset: the engine's default success
        Tip stTip;
    };
    const Case astCases[] = {
        {"host check", 5, MSG_MODULE_EPS, 12, {}, {5, 0, "host check success"}},
        {"host check refused",
         5,
         MSG_MODULE_EPS,
         12,
         0x50001u,
         {5, 1, KeyOf(MSG_KEYS_EPS, 0x50001)}},
        {"cache clear after login", 6, MSG_MODULE_EPS, 13, {}, {6, 0, "cache clear success"}},
        {"cache clear at logout", 7, MSG_MODULE_EPS, 14, {}, {7, 0, "cache clear success"}},
        {"tunnel start refused",
         3,
         MSG_MODULE_CNEM,
         10,
         0x70001u,
         {3, 1, KeyOf(MSG_KEYS_CNEM, 0x70001)}},
        {"tunnel stop refused",
         4,
         MSG_MODULE_CNEM,
         20,
         0x70004u,
         {4, 1, KeyOf(MSG_KEYS_CNEM, 0x70004)}},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        if (stCase.oReply) {
            Reply(stCase.uiModule, stCase.uiEngineCode, *stCase.oReply);
        }
        const size_t uvBefore = SentCount();
        EXPECT_EQ(stCase.stTip, Ask(stCase.uiRequest));
        const Sent vSent = SentSince(uvBefore);
        ASSERT_FALSE(vSent.empty());
        EXPECT_EQ(std::make_pair(stCase.uiModule, stCase.uiEngineCode), vSent.front());
        // Only a refused start logs the plug-in's session out as well.
        EXPECT_EQ(stCase.uiRequest == 3 ? 2u : 1u, vSent.size());
        if (stCase.uiRequest == 3) {
            EXPECT_EQ(kSslLogout, vSent.back());
        }
    }
    EXPECT_FALSE(UIContext::instance()->isOnline());
}

TEST_F(PluginRequestTest, AStartedTunnelIsOnlineAndReportedUntilItIsStopped) {
    const size_t uvBefore = SentCount();
    EXPECT_EQ((Tip{3, 0, "Cenm succed"}), Ask(PLUGIN_EVENT_START_TUNNEL));
    const std::vector<StandinRecvPacket> vPackets = m_stStandin.Packets(StandinConn::ENGINE_SYNC);
    ASSERT_EQ(uvBefore + 1, vPackets.size());
    // The plug-in's tunnel always starts in mode 2.
    EXPECT_EQ((Bytes{0, 0, 0, 2}), vPackets.back().vPayload);
    EXPECT_TRUE(UIContext::instance()->isOnline());
    EXPECT_FALSE(UIContext::instance()->isDisconnected());
    EXPECT_FALSE(m_pstWindow->isVisible());
    EXPECT_EQ(1, Info()[968]);

    EXPECT_EQ((Tip{4, 0, "stop cnem success"}), Ask(PLUGIN_EVENT_STOP_TUNNEL));
    EXPECT_EQ(0, Info()[968]);
    // Stopping the tunnel leaves the session and the window's state alone.
    EXPECT_TRUE(UIContext::instance()->isOnline());
    EXPECT_FALSE(UIContext::instance()->isDisconnected());
}

TEST_F(PluginRequestTest, AnUnansweredRequestAnswersWithTheTimeOutTextAndAFailedCacheClearNot) {
    NoReply(MSG_MODULE_CNEM, 10);
    EXPECT_EQ((Tip{3, 1, kOvertime}), Ask(PLUGIN_EVENT_START_TUNNEL));
    Reply(MSG_MODULE_EPS, 13, 0x50003);
    Send(PLUGIN_EVENT_CACHE_CLEAR_1);
    // The information record is the next answer: the failed cache clear sent none.
    const Bytes vInfo = Info();
    EXPECT_EQ(0, vInfo[968]);
    EXPECT_TRUE(LinkLogHolds("cache clear error to send tip to plugin"));
}

TEST_F(PluginRequestTest, TheInformationRecordByteForByte) {
    PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
    pstArgs->replyWord1 = 0x01020304;
    pstArgs->replyWord2 = -2;
    TextFieldCopy(pstArgs->replyText, QByteArray("token"));
    TextFieldCopy(pstArgs->userName, QByteArray("alice"));
    UIContext::instance()->setPluginCnemStarted(true);
    Bytes vExpected(STANDIN_PLUGIN_INFO_LEN, 0);
    PutBig(vExpected.data(), 0x01020304);
    PutBig(vExpected.data() + 4, -2);
    std::memcpy(vExpected.data() + 8, "token", 5);
    std::memcpy(vExpected.data() + 72, "alice", 5);
    std::memcpy(vExpected.data() + 456, kPortal, std::strlen(kPortal));
    vExpected[968] = 1;
    EXPECT_EQ(vExpected, Info());
}

TEST_F(PluginRequestTest, LoginsWaitForTheFormAndEachCarriesItsOwnCredentials) {
    // Before the connect flow made the form, both wait.
    Send(PLUGIN_EVENT_LOGIN, LoginPayload("alice", "pw-a"));
    Send(PLUGIN_EVENT_LOGIN, LoginPayload("bob", "pw-b"));
    ASSERT_TRUE(WaitQt([this] { return m_pstWindow->pendingPluginLogins() == 2; }));
    EXPECT_TRUE(PluginLogins().empty());
    Reply(MSG_MODULE_AUTH, kPluginLogin, kLoginOk, LoginReply(1, 2, "token-a", "detail-a"));
    Reply(MSG_MODULE_AUTH, kPluginLogin, kLoginOk, LoginReply(3, 4, "token-b", "detail-b"));
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), "MainUI_LoginKey_Show"));
    EXPECT_EQ(0, m_pstWindow->pendingPluginLogins());

    const std::vector<Bytes> vLogins = PluginLogins();
    ASSERT_EQ(2u, vLogins.size());
    const char *apscUsers[] = {"alice", "bob"};
    const char *apscPasswords[] = {"pw-a", "pw-b"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Bytes &vLogin = vLogins[i];
        ASSERT_EQ(1980u, vLogin.size());
        EXPECT_EQ((Bytes(20, 0)), Bytes(vLogin.begin(), vLogin.begin() + 20))
            << "device-CA check, page, save password, login type 0; language 0 here";
        EXPECT_EQ(kPortal, TextAt(vLogin, 1044, 256));
        EXPECT_EQ(apscUsers[i], TextAt(vLogin, 1300, 384));
        EXPECT_EQ(apscPasswords[i], TextAt(vLogin, 1684, 128));
    }
    const std::pair<int32_t, const char *> astReplies[] = {{1, "a"}, {3, "b"}};
    for (const auto &stReply : astReplies) {
        SCOPED_TRACE(stReply.second);
        Bytes vExpected(STANDIN_PLUGIN_LOGIN_ANSWER_LEN, 0);
        PutBig(vExpected.data(), stReply.first);
        PutBig(vExpected.data() + 4, stReply.first + 1);
        const std::string strToken = std::string("token-") + stReply.second;
        const std::string strDetail = std::string("detail-") + stReply.second;
        std::memcpy(vExpected.data() + 8, strToken.data(), strToken.size());
        std::memcpy(vExpected.data() + 72, strDetail.data(), strDetail.size());
        std::memcpy(vExpected.data() + 1100, "success", 7);
        const StandinRecvPacket stAnswer = NextAnswer();
        EXPECT_EQ(PLUGIN_MSG_LOGIN_ANSWER, stAnswer.stHead.uiMsgCode);
        EXPECT_EQ(vExpected, stAnswer.vPayload);
    }
    // The last success is what the information request reports.
    const Bytes vInfo = Info();
    EXPECT_EQ(3u, BigAt(vInfo, 0));
    EXPECT_EQ(4u, BigAt(vInfo, 4));
    EXPECT_EQ("token-b", TextAt(vInfo, 8, 64));
    EXPECT_EQ("bob", TextAt(vInfo, 72, 384));
}

TEST_F(PluginRequestTest, ALoginIsAnsweredByItsOutcome) {
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), "MainUI_LoginKey_Show"));
    ASSERT_TRUE(m_pstWindow->loginFormExists());
    const std::string strKey = KeyOf(MSG_KEYS_AUTH, 0x30002);
    ASSERT_FALSE(strKey.empty());
    // The refusal's key has a text of its own: the answer carries the text, not the key.
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 1033,
                                  {{QString::fromStdString(strKey.substr(1)),
                                    QStringLiteral("Wrong user name or password.")}}));
    LanguageSetting::instance()->load(1033, m_strAppDir);
    struct Case {
        const char *pscWhat;
        std::optional<StandinPlan> oPlan;
        uint32_t uiFlag;
        std::string strMessage;
        std::string strText1;
    };
    const Case astCases[] = {
        {"refused",
         StandinPlan{StandinAction::REPLY,
                     {StandinPacketOf(0x30002, LoginReply(5, 6, "why", "more"))}},
         1, "Wrong user name or password.", "why"},
        {"unanswered", StandinPlan{StandinAction::NO_REPLY, {}}, 1, kOvertime, ""},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        m_stStandin.Script(MSG_MODULE_AUTH, kPluginLogin, *stCase.oPlan);
        Send(PLUGIN_EVENT_LOGIN, LoginPayload("carol", "pw-c"));
        const StandinRecvPacket stAnswer = NextAnswer();
        ASSERT_EQ(STANDIN_PLUGIN_LOGIN_ANSWER_LEN, stAnswer.vPayload.size());
        EXPECT_EQ(stCase.uiFlag, BigAt(stAnswer.vPayload, 1096));
        EXPECT_EQ(stCase.strMessage, TextAt(stAnswer.vPayload, 1100, 1024));
        EXPECT_EQ(stCase.strText1, TextAt(stAnswer.vPayload, 8, 64));
    }
    EXPECT_TRUE(
        LinkLogHolds("[Loginkey ui plugin][login error ret cMsgCodeStr is " + strKey + "]"));
    // A success without its result texts is not answered: the next answer is the information.
    Reply(MSG_MODULE_AUTH, kPluginLogin, kLoginOk, LoginReply(7, 8, "", "detail"));
    Send(PLUGIN_EVENT_LOGIN, LoginPayload("dave", "pw-d"));
    ASSERT_TRUE(WaitQt([this] { return PluginLogins().size() == 3; }));
    const Bytes vInfo = Info();
    // Nor does it change what the information request reports.
    EXPECT_EQ(0u, BigAt(vInfo, 0));
    EXPECT_EQ("", TextAt(vInfo, 8, 64));
}

// The engine's result texts as its reply brings them, through the real reader to the plug-in: a
// success whose text fills its whole field (no end inside it) is neither answered nor kept for
// the information request, as one without a text is not, and a refusal's answer leaves such a
// text out; a text that ends in its field's last byte passes whole.
TEST_F(PluginRequestTest, AResultTextThatFillsItsFieldIsNeverPassedOnCut) {
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), "MainUI_LoginKey_Show"));
    // An earlier success, which the information request reports until the next one.
    Reply(MSG_MODULE_AUTH, kPluginLogin, kLoginOk, LoginReply(1, 2, "token-first", "detail-first"));
    Send(PLUGIN_EVENT_LOGIN, LoginPayload("alice", "pw-a"));
    ASSERT_EQ(PLUGIN_MSG_LOGIN_ANSWER, NextAnswer().stHead.uiMsgCode);
    enum class Answer { NONE, SUCCESS, REFUSAL };
    struct Case {
        const char *pscWhat;
        uint32_t uiReplyCode;
        std::string strText1;
        std::string strText2;
        Answer eAnswer;
    };
    const std::string strFull1(64, 't');
    const std::string strFull2(1024, 'd');
    const Case astCases[] = {
        {"text 1 fills its 64 bytes", kLoginOk, strFull1, "detail", Answer::NONE},
        {"text 2 fills its 1,024 bytes", kLoginOk, "token", strFull2, Answer::NONE},
        {"a refusal with both texts filling their fields", 0x30002, strFull1, strFull2,
         Answer::REFUSAL},
        {"text 1 of 63 bytes", kLoginOk, std::string(63, 'u'), "detail", Answer::SUCCESS},
        {"text 2 of 1,023 bytes", kLoginOk, "token-whole", std::string(1023, 'e'), Answer::SUCCESS},
    };
    const PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
    uint32_t uiValue = 1;
    uint32_t uiKept = 1;
    std::string strKeptText1 = "token-first";
    std::string strKeptText2 = "detail-first";
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        uiValue += 10;
        const ClientLogSince stLog(LinkAppData());
        const size_t uvLogins = PluginLogins().size();
        Reply(MSG_MODULE_AUTH, kPluginLogin, stCase.uiReplyCode,
              LoginReply(uiValue, uiValue + 1, stCase.strText1, stCase.strText2));
        Send(PLUGIN_EVENT_LOGIN, LoginPayload("bob", "pw-b"));
        ASSERT_TRUE(WaitQt([&] { return PluginLogins().size() == uvLogins + 1; }));
        if (stCase.eAnswer != Answer::NONE) {
            const bool bSuccess = stCase.eAnswer == Answer::SUCCESS;
            // Up to the message: the values, the texts (a refusal's only when they end inside
            // their fields, and these do not) and the failure flag.
            Bytes vExpected(1100, 0);
            PutBig(vExpected.data(), static_cast<int32_t>(uiValue));
            PutBig(vExpected.data() + 4, static_cast<int32_t>(uiValue + 1));
            if (bSuccess) {
                std::memcpy(vExpected.data() + 8, stCase.strText1.data(), stCase.strText1.size());
                std::memcpy(vExpected.data() + 72, stCase.strText2.data(), stCase.strText2.size());
            }
            PutBig(vExpected.data() + 1096, bSuccess ? 0 : 1);
            const StandinRecvPacket stAnswer = NextAnswer();
            EXPECT_EQ(PLUGIN_MSG_LOGIN_ANSWER, stAnswer.stHead.uiMsgCode);
            ASSERT_EQ(STANDIN_PLUGIN_LOGIN_ANSWER_LEN, stAnswer.vPayload.size());
            EXPECT_EQ(vExpected,
                      Bytes(stAnswer.vPayload.begin(), stAnswer.vPayload.begin() + 1100));
            const std::string strMessage = TextAt(stAnswer.vPayload, 1100, 1024);
            if (bSuccess) {
                EXPECT_EQ("success", strMessage);
                uiKept = uiValue;
                strKeptText1 = stCase.strText1;
                strKeptText2 = stCase.strText2;
            } else {
                EXPECT_FALSE(strMessage.empty());
            }
        }
        // The information record is the plug-in's next answer: a login left unanswered sent
        // nothing before it, and only a success changes what it reports.
        const Bytes vInfo = Info();
        EXPECT_EQ(uiKept, BigAt(vInfo, 0));
        EXPECT_EQ(uiKept + 1, BigAt(vInfo, 4));
        EXPECT_EQ(strKeptText1, TextAt(vInfo, 8, 64));
        EXPECT_EQ(strKeptText2, TextFieldBytes(pstArgs->replyDetail).toStdString());
        EXPECT_EQ(stCase.eAnswer == Answer::SUCCESS, stLog.Has("[Loginkey ui plugin][success]"));
        EXPECT_EQ(stCase.eAnswer == Answer::NONE,
                  stLog.Has("[Loginkey ui plugin][success without both result texts inside "
                            "their fields, no answer]"));
    }
}

// Two of the user's own connections: one logs in, and while the engine takes its time over the
// login the other asks for the information. Each gets the answer to its own request, whichever
// request was read last.
TEST_F(PluginRequestTest, EachConnectionGetsTheAnswerToItsOwnRequest) {
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), "MainUI_LoginKey_Show"));
    // Long enough that the hold, not the wait, ends the login on a loaded machine.
    ReplyWait(30000);
    m_stStandin.Script(
        MSG_MODULE_AUTH, kPluginLogin,
        {StandinAction::HOLD, {StandinPacketOf(kLoginOk, LoginReply(1, 2, "token", "detail"))}});
    ASSERT_EQ(1, m_pstPlugin->Connect());
    // The engine answers the login once the plug-in thread has read the second connection's
    // request, which the window serves after the login.
    std::thread thEngine([this] {
        EXPECT_TRUE(
            WaitFor([this] { return PluginLogins().size() == 1; }, std::chrono::seconds(20)));
        EXPECT_TRUE(WaitFor([] { return LinkLogHolds("[Plugin thread run][message type is 9]"); },
                            std::chrono::seconds(20)));
        EXPECT_TRUE(m_stStandin.Release(MSG_MODULE_AUTH, kPluginLogin));
    });
    Send(PLUGIN_EVENT_LOGIN, LoginPayload("alice", "pw-a"));
    ASSERT_TRUE(m_pstPlugin->SendRequest(1, PLUGIN_EVENT_GET_INFO));
    EXPECT_TRUE(WaitQt(
        [this] { return m_pstPlugin->Packets(0).size() + m_pstPlugin->Packets(1).size() >= 2; }));
    thEngine.join();
    ReplyWait(kWaitMs);
    const std::vector<StandinRecvPacket> vFirst = m_pstPlugin->Packets(0);
    ASSERT_EQ(1u, vFirst.size());
    EXPECT_EQ(PLUGIN_MSG_LOGIN_ANSWER, vFirst[0].stHead.uiMsgCode);
    EXPECT_EQ("token", TextAt(vFirst[0].vPayload, 8, 64));
    const std::vector<StandinRecvPacket> vSecond = m_pstPlugin->Packets(1);
    ASSERT_EQ(1u, vSecond.size());
    EXPECT_EQ(PLUGIN_MSG_INFO, vSecond[0].stHead.uiMsgCode);
    EXPECT_EQ(STANDIN_PLUGIN_INFO_LEN, vSecond[0].vPayload.size());
}

TEST_F(PluginRequestTest, LogoutAndUrgentLogoutEndTheProgramWithStatusZero) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (uint32_t uiCode : {PLUGIN_EVENT_LOGOUT, PLUGIN_EVENT_URGENT_LOGOUT}) {
        SCOPED_TRACE(uiCode);
        EXPECT_EXIT(
            {
                Send(uiCode);
                WaitQt([] { return false; }, kCaseChildLimit);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(PluginRequestTest, ServiceEventsGoToARunningBrowserAgentWhichKeepsTheClient) {
    ASSERT_NO_FATAL_FAILURE(HoldAgent());
    UIContext::instance()->setOnline(true);
    // The plug-in's first request names its connection, the one the client answers on.
    Info();
    // A forced logout, then the lost service: each only tells the plug-in.
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0000));
    EXPECT_EQ(PLUGIN_MSG_LOGOUT, NextAnswer().stHead.uiMsgCode);
    ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::ENGINE_ASYNC));
    EXPECT_EQ(PLUGIN_MSG_LOGOUT, NextAnswer().stHead.uiMsgCode);
    EXPECT_TRUE(LinkLogHolds("++==++into MainUI_UrgentLogout_Message()"));
    EXPECT_TRUE(LinkLogHolds("[Plugin exit main][mutex existed]"));
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_TRUE(UIContext::instance()->isOnline());
    EXPECT_NE(nullptr, m_pstWindow->trayIcon());
}

TEST_F(PluginRequestTest, AServiceEventWithoutABrowserAgentEndsTheProgramWithStatusZero) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0002);
            WaitQt([] { return false; }, kCaseChildLimit);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginRequestTest, ShowingTheWindowOpensThePortalInThePluginsBrowser) {
    // The plug-in's browser: a script that writes down its arguments.
    const QString strArgs = m_strAppDir + QStringLiteral("browser-args");
    const QString strBrowser = m_strAppDir + QStringLiteral("browser");
    {
        QFile stScript(strBrowser);
        ASSERT_TRUE(stScript.open(QIODevice::WriteOnly));
        stScript.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                .arg(strArgs)
                .toUtf8());
        stScript.close();
        ASSERT_TRUE(
            stScript.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    TextFieldCopy(UIContext::instance()->pluginArgs()->browserDir, strBrowser.toLocal8Bit());
    m_pstWindow->trayAction(MainUI::TRAY_SHOW_MAIN)->trigger();
    ASSERT_TRUE(WaitQt([&] { return QFile::exists(strArgs); }));
    QFile stArgs(strArgs);
    ASSERT_TRUE(stArgs.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("https://portal.example.com/index.html\n"), stArgs.readAll());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    // The agent's mutex was only tried: an agent may still take it.
    ASSERT_NO_FATAL_FAILURE(HoldAgent());

    m_pstWindow->trayAction(MainUI::TRAY_SHOW_MAIN)->trigger();
    EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_BROWSER_EXIST")}, m_stShown.vecTexts);
    EXPECT_TRUE(LinkLogHolds("[Main ui plugin show main][ui broswer enable mutex is error]"));
}

// The portal's browser is a program of its own: found in the search path, given the address as
// its one argument, and still running and writing after the client has ended, none of its writes
// failing (its output goes to nothing of the client's, so no pipe can break under it).
TEST_F(PluginRequestTest, ThePortalsBrowserOutlivesTheClientAndNeverLosesAWrite) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The client's process runs this test again from its start: it takes this process's folder.
    constexpr char kDirVar[] = "NORVANE_TEST_PORTAL_DIR";
    std::unique_ptr<EnvGuard> pstDir;
    if (std::getenv(kDirVar) == nullptr) {
        pstDir = std::make_unique<EnvGuard>(kDirVar, m_strAppDir.toLocal8Bit().constData());
    }
    const QString strDir = QString::fromLocal8Bit(std::getenv(kDirVar));
    const QString strBin = strDir + QStringLiteral("bin");
    ASSERT_TRUE(QDir().mkpath(strBin));
    const QString strRecord = strDir + QStringLiteral("browser-record");
    {
        // It waits a little, so that the client has surely ended, then writes 40 lines and counts
        // those written; a SIGPIPE would end it before it could say so.
        QFile stScript(strBin + QStringLiteral("/norvane-test-browser"));
        ASSERT_TRUE(stScript.open(QIODevice::WriteOnly));
        stScript.write(QStringLiteral("#!/bin/sh\n"
                                      "printf '%s\\n' \"$#\" \"$@\" > '%1.args'\n"
                                      "sleep 1\n"
                                      "i=0; ok=0\n"
                                      "while [ $i -lt 40 ]; do\n"
                                      "  if echo \"line $i\"; then ok=$((ok+1)); fi\n"
                                      "  sleep 0.02; i=$((i+1))\n"
                                      "done\n"
                                      "echo \"$ok of 40 written\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                           .arg(strRecord)
                           .toUtf8());
        stScript.close();
        ASSERT_TRUE(
            stScript.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const std::string strPath = strBin.toStdString() + ":" + std::getenv("PATH");
    EnvGuard stPath("PATH", strPath.c_str());
    TextFieldCopy(UIContext::instance()->pluginArgs()->browserDir,
                  QByteArray("norvane-test-browser"));
    TextFieldCopy(UIContext::instance()->pluginArgs()->loginAddress,
                  QByteArray("my portal.example.com:443"));
    // The client opens the portal and ends at once.
    EXPECT_EXIT(
        {
            m_pstWindow->trayAction(MainUI::TRAY_SHOW_MAIN)->trigger();
            TempDirsLeft::RemoveNow();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(strRecord); }, std::chrono::seconds(30)));
    QFile stRecord(strRecord);
    ASSERT_TRUE(stRecord.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("40 of 40 written\n"), stRecord.readAll());
    QFile stArgs(strRecord + QStringLiteral(".args"));
    ASSERT_TRUE(stArgs.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("1\nhttps://my portal.example.com/index.html\n"), stArgs.readAll());
}

TEST_F(PluginRequestTest, ThePluginsProxyIsTakenIntoTheSettingsRecord) {
    struct Case {
        const char *pscProxy;
        int32_t iPort;
        int iTypeBefore;
        int iType;
        const char *pscServer;
        bool bCredentialsKept;
    };
    const Case astCases[] = {
        {"NoProxy", 0, 3, 0, "", false},
        {"Socks5:socks.lan", 1080, 0, 2, "socks.lan", true},
        {"Https:web.lan", 3128, 0, 3, "web.lan", true},
        {"Ftp:ftp.lan", 21, 4, 4, "ftp.lan", true},
    };
    SystemProfile *pstProfile = SystemProfile::instance();
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscProxy);
        pstProfile->setProxyType(stCase.iTypeBefore);
        pstProfile->setProxyUser(QStringLiteral("puser"));
        pstProfile->setProxyPassword(QStringLiteral("ppass"));
        PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
        TextFieldCopy(pstArgs->proxyAddress, QByteArray(stCase.pscProxy));
        pstArgs->iProxyPort = stCase.iPort;
        const size_t uvWrites = CfmRequests(1).size();
        m_pstWindow->pluginInit();
        EXPECT_EQ(stCase.iType, pstProfile->proxyType());
        EXPECT_EQ(QString::fromLatin1(stCase.pscServer), pstProfile->proxyServer());
        EXPECT_EQ(stCase.iPort, pstProfile->proxyPort());
        EXPECT_EQ(stCase.bCredentialsKept, pstProfile->proxyUser() == QStringLiteral("puser"));
        EXPECT_EQ(stCase.bCredentialsKept, pstProfile->proxyPassword() == QStringLiteral("ppass"));
        // The record went to the engine.
        EXPECT_EQ(uvWrites + 1, CfmRequests(1).size());
    }
}

}  // namespace
