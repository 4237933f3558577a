// How messages reach the user: boxes and bubbles in the client's own window, tips to the browser
// plug-in in plug-in mode, the question box's answers, and the start-up's service check against
// the stand-in service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/core/util.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/link_overrides.h"
#include "servicelink/plugin_channel.h"
#include "standin/standin_plugin.h"

namespace {

// Tests how Util routes messages to the user. MessagesFixture loads a language whose texts equal
// their keys and installs a UiMessage hook that records each box and answers with a chosen index,
// so titles and button texts can be compared as keys. MessageRoutingTest adds a connected
// StandinPlugin and decodes the tips it receives. QuestionTest checks askQuestion both through the
// hook and through a real QMessageBox. ServiceCheckTest scripts the service's reply and checks
// which text checkService shows. Each fixture's teardown removes the hook and resets plug-in mode
// and request type, because UIContext and the hook are shared by all tests.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The shown messages; the hook answers with m_iAnswer.
struct Shown {
    // Every message the hook received, in order; each case clears it before acting.
    std::vector<UiMessage> vecMessages;
    // Returned from the hook as the chosen button's index. In a question, 0 is the OK button.
    int iAnswer = 0;
};

// The language whose texts are their keys, from a private application folder, and a recorder
// of what would be shown.
class MessagesFixture {
protected:
    // The hook captures this, so the fixture must outlive every call through the hook;
    // TearDownMessages removes it.
    void SetUpMessages() {
        ASSERT_TRUE(m_stDir.Create("messages"));
        const QString strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(strAppDir, 1033));
        LanguageSetting::instance()->load(1033, strAppDir);
        UiMessageHookSet([this](const UiMessage &stMessage) {
            m_stShown.vecMessages.push_back(stMessage);
            return m_stShown.iAnswer;
        });
    }
    void TearDownMessages() {
        UiMessageHookSet(nullptr);
        // Plug-in mode and request type live in the UIContext singleton. Resetting them keeps one
        // test's mode from leaking into the next test.
        UIContext::instance()->setPluginMode(0);
        UIContext::instance()->setPluginRequestType(0);
    }

    TempDir m_stDir;
    Shown m_stShown;
};

class MessageRoutingTest : public PluginLinkUpTest, public MessagesFixture {
protected:
    void SetUp() override {
        // Order matters here: the base brings the link up first, then the plug-in thread starts
        // and its channel is awaited, and only then does the plug-in connect.
        ASSERT_NO_FATAL_FAILURE(PluginLinkUpTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(SetUpMessages());
        ASSERT_TRUE(Util::startPluginThread());
        ASSERT_TRUE(WaitChannelSetUp());
        m_pstPlugin = std::make_unique<StandinPlugin>(m_usFirst);
        ASSERT_NE(0, m_pstPlugin->Port());
        // Its first request makes the connection the plug-in's answer connection.
        ASSERT_TRUE(m_pstPlugin->SendRequest(0, 9));
        // Waiting for the count to reach 1 makes sure the plug-in is registered before any test
        // sends a tip.
        ASSERT_TRUE(WaitFor([] { return PluginCountGet() == 1; }));
    }
    void TearDown() override {
        TearDownMessages();
        m_pstPlugin.reset();
        PluginLinkUpTest::TearDown();
    }
    // The tips the plug-in received: (code, flag, text).
    struct Tip {
        uint32_t uiCode;
        int32_t iFlag;
        std::string strText;
    };
    // Each tip payload must be 1028 bytes: a 4-byte flag read with StandinGet32, then a 1024-byte
    // text field read up to its first zero byte with strnlen, so a field without a zero gives 1024
    // characters. A payload of any other size is reported and skipped.
    std::vector<Tip> Tips() {
        std::vector<Tip> vecTips;
        for (const StandinRecvPacket &stPacket : m_pstPlugin->Packets(0)) {
            const std::vector<uint8_t> &v = stPacket.vPayload;
            if (v.size() != 1028) {
                ADD_FAILURE() << "a tip of " << v.size() << " bytes";
                continue;
            }
            const char *pscText = reinterpret_cast<const char *>(v.data() + 4);
            vecTips.push_back({stPacket.stHead.uiMsgCode,
                               static_cast<int32_t>(StandinGet32(v.data())),
                               std::string(pscText, strnlen(pscText, 1024))});
        }
        return vecTips;
    }

    std::unique_ptr<StandinPlugin> m_pstPlugin;
};

// Only plug-in mode 1 together with a non-empty category becomes a tip. Every other case shows one
// box with the key-named title and a single OK button.
TEST_F(MessageRoutingTest, PlugInModeSendsCategorisedMessagesAsTipsAndShowsTheRest) {
    using Show = void (*)(const QString &, const QString &, int);
    const struct {
        const char *pscWhat;
        Show pfnShow;
        UiMessage::Kind eKind;
        const char *pscTitle;
        int iPluginMode;
        const char *pscCategory;
        bool bTip;
    } kCases[] = {
        {"message, plain, no category", Util::showMessage, UiMessage::Kind::Warning,
         "/GLOBAL/WARNING", 0, "", false},
        {"message, plain, category", Util::showMessage, UiMessage::Kind::Warning, "/GLOBAL/WARNING",
         0, "MainUI", false},
        {"message, plug-in, no category", Util::showMessage, UiMessage::Kind::Warning,
         "/GLOBAL/WARNING", 1, "", false},
        {"message, plug-in, category", Util::showMessage, UiMessage::Kind::Warning,
         "/GLOBAL/WARNING", 1, "MainUI", true},
        {"error, plain, category", Util::showError, UiMessage::Kind::Critical, "/GLOBAL/ERROR", 0,
         "LoginKeyUI", false},
        {"error, plug-in, no category", Util::showError, UiMessage::Kind::Critical, "/GLOBAL/ERROR",
         1, "", false},
        {"error, plug-in, category", Util::showError, UiMessage::Kind::Critical, "/GLOBAL/ERROR", 1,
         "LoginKeyUI", true},
    };
    // Every tip in this test must carry this request type, 5, as its code.
    UIContext::instance()->setPluginRequestType(5);
    // A running total, because the plug-in's packet list keeps growing across the cases.
    size_t uvTips = 0;
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        m_stShown.vecMessages.clear();
        UIContext::instance()->setPluginMode(stCase.iPluginMode);
        stCase.pfnShow(QStringLiteral("Tunnel started"), QString::fromLatin1(stCase.pscCategory),
                       1);
        if (stCase.bTip) {
            ++uvTips;
            // Waits until the plug-in holds uvTips packets, so the newest packet is the tip just
            // sent.
            ASSERT_TRUE(m_pstPlugin->WaitPackets(0, uvTips));
            const Tip stTip = Tips().back();
            EXPECT_EQ(5u, stTip.uiCode);
            EXPECT_EQ(1, stTip.iFlag);
            EXPECT_EQ("Tunnel started", stTip.strText);
            EXPECT_TRUE(m_stShown.vecMessages.empty());
            continue;
        }
        ASSERT_EQ(1u, m_stShown.vecMessages.size());
        const UiMessage &stBox = m_stShown.vecMessages[0];
        EXPECT_EQ(stCase.eKind, stBox.eKind);
        EXPECT_EQ(QString::fromLatin1(stCase.pscTitle), stBox.strTitle);
        EXPECT_EQ(QStringLiteral("Tunnel started"), stBox.strText);
        ASSERT_EQ(1, stBox.vecButtons.size());
        EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons[0].strText);
        EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
    }
    // The total matches the tip cases, so no box case also sent a tip.
    EXPECT_EQ(uvTips, Tips().size());
}

TEST_F(MessageRoutingTest, TipsCarryTheLastRequestCodeAndAtMost1023Bytes) {
    // Before any request was read the code is 0.
    Util::sendTipToPlugin(QString(1023, 'a'), 0);
    UIContext::instance()->setPluginRequestType(3);
    Util::sendTipToPlugin(QString(1024, 'b'), -1);
    ASSERT_TRUE(m_pstPlugin->WaitPackets(0, 2));
    const std::vector<Tip> vecTips = Tips();
    EXPECT_EQ(0u, vecTips[0].uiCode);
    EXPECT_EQ(std::string(1023, 'a'), vecTips[0].strText);
    EXPECT_EQ(3u, vecTips[1].uiCode);
    EXPECT_EQ(-1, vecTips[1].iFlag);
    EXPECT_EQ("", vecTips[1].strText);  // too long: empty, never cut
    // Both sends are logged, and a negative flag gets a log line of its own.
    EXPECT_TRUE(LinkLogHolds("[util show waring][UI send tip to plugin succed]"));
    EXPECT_TRUE(LinkLogHolds("[util show waring][flag is -1]"));
}

TEST_F(MessageRoutingTest, ATipWithoutPlugInIsOnlyLogged) {
    m_pstPlugin->Close(0);
    // Once the count drops to 0 there is no plug-in left to take a tip.
    ASSERT_TRUE(WaitFor([] { return PluginCountGet() == 0; }));
    UIContext::instance()->setPluginMode(1);
    Util::showMessage(QStringLiteral("lost"), QStringLiteral("MainUI"), 1);
    // A categorised message in plug-in mode still does not fall back to a box when the tip cannot
    // be sent; only the log records the failure.
    EXPECT_TRUE(m_stShown.vecMessages.empty());
    EXPECT_TRUE(LinkLogHolds("[util show waring][UI send tip to plugin faild]"));
}

TEST_F(MessageRoutingTest, StatusTextsShowByTheirShowType) {
    UIContext::instance()->setPluginMode(1);  // a status box is a box even for the plug-in
    const struct {
        int iShowType;
        bool bShown;
        UiMessage::Kind eKind;
    } kCases[] = {{1, true, UiMessage::Kind::Critical},
                  {2, true, UiMessage::Kind::Bubble},
                  {0, false, UiMessage::Kind::Warning},
                  {3, false, UiMessage::Kind::Warning}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iShowType);
        m_stShown.vecMessages.clear();
        Util::uiShowStyle(
            stCase.iShowType,
            QStringLiteral("/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP1_ERR"));
        EXPECT_TRUE(
            LinkLogHolds("[Util ui show style][str is "
                         "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP1_ERR]"));
        ASSERT_EQ(stCase.bShown ? 1u : 0u, m_stShown.vecMessages.size());
        if (stCase.bShown) {
            EXPECT_EQ(stCase.eKind, m_stShown.vecMessages[0].eKind);
            EXPECT_EQ(QStringLiteral("/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP1_ERR"),
                      m_stShown.vecMessages[0].strText);
        }
    }
    // No status text went to the plug-in, even in plug-in mode.
    EXPECT_TRUE(Tips().empty());
}

// ---- The question box ------------------------------------------------------------------------

class QuestionTest : public ::testing::Test, public MessagesFixture {
protected:
    void SetUp() override {
        LinkRuntimeUp();
        ASSERT_NO_FATAL_FAILURE(SetUpMessages());
    }
    void TearDown() override { TearDownMessages(); }
};

TEST_F(QuestionTest, OnlyOkAnswersYesAndTheQuestionIsNeverATip) {
    // Plug-in mode is on to show that a question still goes to a box and never to a tip.
    UIContext::instance()->setPluginMode(1);
    const struct {
        int iChosen;
        bool bYes;
    } kCases[] = {{0, true}, {1, false}, {-1, false}};
    for (const auto &stCase : kCases) {
        m_stShown.iAnswer = stCase.iChosen;
        m_stShown.vecMessages.clear();
        EXPECT_EQ(stCase.bYes, Util::askQuestion(QStringLiteral("Disconnect?"))) << stCase.iChosen;
        ASSERT_EQ(1u, m_stShown.vecMessages.size());
        const UiMessage &stBox = m_stShown.vecMessages[0];
        EXPECT_EQ(UiMessage::Kind::Question, stBox.eKind);
        EXPECT_EQ(QStringLiteral("/GLOBAL/WARNING"), stBox.strTitle);
        ASSERT_EQ(2, stBox.vecButtons.size());
        EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons[0].strText);
        EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
        EXPECT_EQ(QStringLiteral("/GLOBAL/CANCEL"), stBox.vecButtons[1].strText);
        EXPECT_EQ(QMessageBox::RejectRole, stBox.vecButtons[1].eRole);
    }
}

// The real box: what the user's key or click gives back.
TEST_F(QuestionTest, TheRealBoxAnswersByTheButtonAndEscapeOrClosingIsCancel) {
    // Without the hook, askQuestion opens a real modal QMessageBox, and the timer below acts on it
    // from inside the box's event loop.
    UiMessageHookSet(nullptr);
    enum class Act { ClickOk, ClickCancel, Escape, Close };
    const struct {
        Act eAct;
        bool bYes;
    } kCases[] = {
        {Act::ClickOk, true}, {Act::ClickCancel, false}, {Act::Escape, false}, {Act::Close, false}};
    for (const auto &stCase : kCases) {
        // Keeps the timer from acting twice, since it fires every 10 ms for as long as askQuestion
        // runs. It also shows afterwards that the box really opened.
        bool bActed = false;
        QTimer stTimer;
        stTimer.setInterval(10);
        QObject::connect(&stTimer, &QTimer::timeout, [&] {
            // activeModalWidget is null until the box is open, so the early ticks do nothing.
            auto *pstBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (pstBox == nullptr || bActed) {
                return;
            }
            bActed = true;
            const QList<QAbstractButton *> lstButtons = pstBox->buttons();
            switch (stCase.eAct) {
                case Act::ClickOk:
                case Act::ClickCancel: {
                    const QString strWanted = stCase.eAct == Act::ClickOk
                                                  ? QStringLiteral("/GLOBAL/OK")
                                                  : QStringLiteral("/GLOBAL/CANCEL");
                    // Buttons are matched by their text, which in the key-echo language is the key
                    // itself.
                    for (QAbstractButton *pstButton : lstButtons) {
                        if (pstButton->text() == strWanted) {
                            pstButton->click();
                        }
                    }
                    break;
                }
                case Act::Escape: {
                    QKeyEvent stEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(pstBox, &stEscape);
                    break;
                }
                case Act::Close:
                    pstBox->close();
                    break;
            }
        });
        stTimer.start();
        EXPECT_EQ(stCase.bYes, Util::askQuestion(QStringLiteral("Disconnect?")))
            << static_cast<int>(stCase.eAct);
        // Fails if askQuestion returned without a box ever being answered by the timer.
        EXPECT_TRUE(bActed);
    }
}

// The real box: its icon by the message's kind, and the index of the button clicked.
TEST(RealBoxTest, TheIconFollowsTheKind) {
    UiMessageHookSet(nullptr);
    const struct {
        UiMessage::Kind eKind;
        QMessageBox::Icon eIcon;
    } kCases[] = {{UiMessage::Kind::Warning, QMessageBox::Warning},
                  {UiMessage::Kind::Critical, QMessageBox::Critical},
                  {UiMessage::Kind::Question, QMessageBox::Question},
                  {UiMessage::Kind::Information, QMessageBox::Information}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(static_cast<int>(stCase.eKind));
        QMessageBox::Icon eSeen = QMessageBox::NoIcon;
        // The lambda runs on the box once it is modal. Clicking the first button ends the box, so
        // UiMessageShow returns that button's index, 0. The returned flag is read afterwards to
        // confirm that the lambda ran.
        const auto pbRan = WhenModalOpens<QMessageBox>([&eSeen](QMessageBox *pstBox) {
            eSeen = pstBox->icon();
            pstBox->buttons().at(0)->click();
        });
        UiMessage stMessage;
        stMessage.eKind = stCase.eKind;
        stMessage.strText = QStringLiteral("text");
        stMessage.vecButtons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
        EXPECT_EQ(0, UiMessageShow(stMessage));
        EXPECT_TRUE(*pbRan);
        EXPECT_EQ(stCase.eIcon, eSeen);
    }
}

// ---- The service check -----------------------------------------------------------------------

class ServiceCheckTest : public LinkUpTest, public MessagesFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(SetUpMessages());
    }
    void TearDown() override {
        TearDownMessages();
        LinkUpTest::TearDown();
    }
    QStringList Texts() const {
        QStringList stTexts;
        for (const UiMessage &stMessage : m_stShown.vecMessages) {
            stTexts << stMessage.strText;
        }
        return stTexts;
    }
    // A REPLY plan carries one packet with uiCode; any other action carries no packet.
    static StandinPlan Plan(StandinAction eAction, uint32_t uiCode = 0) {
        StandinPlan stPlan;
        stPlan.eAction = eAction;
        if (eAction == StandinAction::REPLY) {
            stPlan.vPackets.push_back(StandinPacketOf(uiCode));
        }
        return stPlan;
    }
};

// The request code that each script below answers.
constexpr uint32_t kPortRequest = 0x10006;

TEST_F(ServiceCheckTest, ARunningServiceAndEnginePassWithoutABox) {
    // With no script, the service answers normally, so the check passes and shows nothing.
    EXPECT_TRUE(Util::checkService());
    EXPECT_TRUE(m_stShown.vecMessages.empty());
}

TEST_F(ServiceCheckTest, ARefusalShowsTheTextOfItsKey) {
    // Answering with another code makes the check fail and show the text of that code's reply key.
    m_stStandin.Script(1, kPortRequest, Plan(StandinAction::REPLY, 0x10007));
    EXPECT_FALSE(Util::checkService());
    EXPECT_EQ(QStringList{QStringLiteral("/RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_UI_EXIST")},
              Texts());
}

TEST_F(ServiceCheckTest, AServiceThatNeverAnswersShowsTheTimeOutText) {
    // NO_REPLY leaves the request unanswered, so the check ends on its own time-out and shows the
    // time-out key.
    m_stStandin.Script(1, kPortRequest, Plan(StandinAction::NO_REPLY));
    EXPECT_FALSE(Util::checkService());
    EXPECT_EQ(QStringList{QStringLiteral("/GLOBAL/OVERTIMEERROR")}, Texts());
}

TEST_F(ServiceCheckTest, NoServiceShowsThatTheServiceIsClosed) {
    // Pointing NORVANE_TEST_SERVICE_PORT at a port where nothing listens and reloading the
    // overrides makes the check's connection fail.
    LoopbackPortRun stFree(1);  // free ports: nothing listens there
    ASSERT_NE(0, stFree.First());
    setenv("NORVANE_TEST_SERVICE_PORT", std::to_string(stFree.First()).c_str(), 1);
    LinkOverridesLoad();
    EXPECT_FALSE(Util::checkService());
    EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_PROMOTESSEVICE_CLOSED")}, Texts());
}

}  // namespace
