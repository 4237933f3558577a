// The SSL VPN login form against the stand-in engine: a connection "office" with its profile and
// session entry held by the engine, the form made the way the main window makes it (a child of a
// main window, initialised once), every box recorded, and the requests the engine received.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/language_fixture.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/mainwindow/loginkeyui.h"
#include "client/mainwindow/mainui.h"
#include "common/temp_dir.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_up_test.h"
#include "servicelink/cfm_convert.h"
#include "servicelink/packet_head.h"

// Request codes of the login road, by module.
constexpr uint32_t kSiteListCode = 19;       // module 1
constexpr uint32_t kLinkSelectCode = 18;     // module 1
constexpr uint32_t kLoginCode = 5;           // module 3
constexpr uint32_t kLogoutCode = 8;          // module 3
constexpr uint32_t kCertListCode = 16;       // module 3
constexpr uint32_t kDynamicCodeCode = 17;    // module 3
constexpr uint32_t kHostCheckCode = 12;      // module 8
constexpr uint32_t kCacheClearCode = 13;     // module 8
constexpr uint32_t kTunnelStartCode = 10;    // module 5
constexpr uint32_t kSessionWriteCode = 3;    // module 9
constexpr uint32_t kSslProfileReadCode = 6;  // module 9

// The session entry the engine holds for "office.ini".
struct HeldSession {
    int iRemPwd = 0;
    int iAutoLogin = 0;
    const char *pscUser = "";
    const char *pscPassword = "";
};

// A login reply's 32 bytes as the engine sends them.
struct ReplyWords {
    int32_t iHostCheck = 0;
    int32_t iCacheClear = 0;
    int32_t iPwdChangeAllowed = 0;
    int16_t sExpiryAlarm = 0;
    int16_t sExpiryDays = 0;
};

// Builds a zero-filled buffer the size of SslLoginReply and writes each word big-endian at a fixed
// offset (16, 20 and 24 for the ints, 28 and 30 for the shorts), leaving bytes 0 to 15 zero; for
// example, sExpiryDays = 300 (0x012C) puts 0x01 at byte 30 and 0x2C at byte 31.
inline std::vector<uint8_t> LoginReplyPayload(const ReplyWords &stWords) {
    std::vector<uint8_t> vBytes(sizeof(SslLoginReply), 0);
    PutBig(vBytes.data() + 16, stWords.iHostCheck);
    PutBig(vBytes.data() + 20, stWords.iCacheClear);
    PutBig(vBytes.data() + 24, stWords.iPwdChangeAllowed);
    // The short goes through uint16_t before the shift so that a negative value shifts as
    // unsigned: -1 gives 0xFF at both bytes.
    vBytes[28] = static_cast<uint8_t>(static_cast<uint16_t>(stWords.sExpiryAlarm) >> 8);
    vBytes[29] = static_cast<uint8_t>(stWords.sExpiryAlarm);
    vBytes[30] = static_cast<uint8_t>(static_cast<uint16_t>(stWords.sExpiryDays) >> 8);
    vBytes[31] = static_cast<uint8_t>(stWords.sExpiryDays);
    return vBytes;
}

// Starts from a value-initialised entry, so every field not set here stays zero; delay and flag
// default to 0.
inline GatewayEntry Gateway(const char *pscAddress, int32_t iPort, int32_t iDelay = 0,
                            int32_t iFlag = 0) {
    GatewayEntry stEntry{};
    TextFieldSet(stEntry.address, QString::fromUtf8(pscAddress));
    stEntry.port = iPort;
    stEntry.delay = iDelay;
    stEntry.flag = iFlag;
    return stEntry;
}

// A profile with one server address and no gateway list.
inline SSLProfileRecord ServerProfile(const char *pscServer = "vpn.example.com", int iPort = 443) {
    // Value-initialised, so every field not set below, the gateway list among them, is zero.
    SSLProfileRecord stProfile{};
    stProfile.profileType = PROFILE_TYPE_SSL;
    TextFieldSet(stProfile.serverAddress, QString::fromUtf8(pscServer));
    stProfile.serverPort = iPort;
    stProfile.defaultGateway = -1;
    stProfile.tunnelMode = 2;
    return stProfile;
}

template <typename T>
T RecordOf(const std::vector<uint8_t> &vPayload) {
    // Copies at most sizeof(T) raw bytes with no byte-order conversion; a shorter payload records
    // a non-fatal failure and leaves the remaining bytes zero, and a longer one's extra bytes are
    // ignored.
    T stRecord{};
    EXPECT_GE(vPayload.size(), sizeof(T));
    std::memcpy(&stRecord, vPayload.data(), std::min(vPayload.size(), sizeof(T)));
    return stRecord;
}

// Sets up the language, the UI context and the link in SetUp, then lets each test hold engine
// records and scripted answers before Open makes the form, and reads back the requests the engine
// recorded.
class LoginKeyTest : public LinkUpTest {
protected:
    static constexpr const char *kConnection = "office";
    static constexpr const char *kProfileFile = "office.ini";

    // Order matters: the base fixture comes first, the key-echo language for 1033 is written
    // before it is loaded from the same folder, and the link is connected only after the UI
    // context holds the connection's settings.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_TRUE(m_stDir.Create("loginkey"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext *pstContext = UIContext::instance();
        pstContext->setAppDir(m_strAppDir);
        pstContext->setSystemType(1);
        pstContext->setPluginMode(0);
        pstContext->setConnectionName(QString::fromLatin1(kConnection));
        pstContext->setLinkType(LINK_TYPE_SSL);
        pstContext->setAuthType(0);
        const GatewayEntry stNone{};
        // A value-initialised gateway stands as the best gateway.
        pstContext->setBestGateway(&stNone);
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void TearDown() override {
        // The window goes first, taking its child form with it, while the base fixture's link
        // still stands.
        m_pstMain.reset();
        LinkUpTest::TearDown();
    }

    // The settings record with the connection's session entry (or none), held by the engine and
    // read into memory.
    void HoldSession(const HeldSession &stSession, int iServerCheck = 1, int iLanguageId = 1033,
                     bool bWithEntry = true) {
        SystemConfig stConfig{};
        TextFieldSet(stConfig.ProductName, QStringLiteral("Norvane"));
        stConfig.ServerCheck = iServerCheck;
        stConfig.LanguageID = iLanguageId;
        if (bWithEntry) {
            SessionEntry &stEntry = stConfig.Sessions[0];
            TextFieldSet(stEntry.ProfileName, QString::fromLatin1(kProfileFile));
            stEntry.ConnectionType = LINK_TYPE_SSL;
            stEntry.RemPwd = stSession.iRemPwd;
            stEntry.AutoLogin = stSession.iAutoLogin;
            TextFieldSet(stEntry.UserName, QString::fromUtf8(stSession.pscUser));
            TextFieldSet(stEntry.Password, QString::fromUtf8(stSession.pscPassword));
        }
        m_stStandin.SetSettingsRecord(SettingsWire(stConfig));
        ASSERT_TRUE(SystemProfile::instance()->read());
    }
    void HoldProfile(const SSLProfileRecord &stProfile) {
        // Converts a copy in place, so the caller's record keeps host order; a non-zero return
        // fails the test before anything is held.
        SSLProfileRecord stWire = stProfile;
        ASSERT_EQ(0u, CfmSslProfileHtonl(&stWire));
        const auto *pucBytes = reinterpret_cast<const uint8_t *>(&stWire);
        m_stStandin.SetProfile(kProfileFile, PROFILE_TYPE_SSL,
                               std::vector<uint8_t>(pucBytes, pucBytes + sizeof(stWire)));
    }
    // The engine's certificate list: (identifier, display name) pairs.
    void HoldCertificates(const std::vector<std::pair<std::string, std::string>> &vCerts) {
        // Held as an override for the certificate-list code of the auth module, each pair turned
        // into the payload by CertListPayload.
        m_stStandin.SetOverride(
            MSG_MODULE_AUTH, kCertListCode,
            {StandinAction::REPLY, {StandinPacketOf(0x20000u, CertListPayload(vCerts))}});
    }
    // The engine's answer to the next request of the code.
    void Answer(uint32_t uiModule, uint32_t uiCode, uint32_t uiReply,
                std::vector<uint8_t> vPayload = {}) {
        m_stStandin.Script(uiModule, uiCode,
                           {StandinAction::REPLY, {StandinPacketOf(uiReply, std::move(vPayload))}});
    }
    // With the default words every field of the reply payload is zero.
    void AnswerLogin(uint32_t uiReply, const ReplyWords &stWords = {}) {
        Answer(MSG_MODULE_AUTH, kLoginCode, uiReply, LoginReplyPayload(stWords));
    }
    void AnswerLinkSelect(const char *pscAddress, int32_t iPort) {
        // The address is copied from byte 4 without its terminator, which relies on the zero fill;
        // the port is written big-endian at byte 132.
        std::vector<uint8_t> vPayload(sizeof(LinkSelectInfo), 0);
        std::memcpy(vPayload.data() + 4, pscAddress, std::strlen(pscAddress));
        PutBig(vPayload.data() + 132, iPort);
        Answer(MSG_MODULE_PREF, kLinkSelectCode, 0x10004u, vPayload);
    }

    // Makes and initialises the form; the main window and the form stay hidden, as for an
    // automatic login, unless shown.
    void Open() {
        // The form is made as the window's child, so the window owns and deletes it; initialize is
        // called once, and nothing is shown.
        m_pstMain = std::make_unique<MainUI>();
        m_pstForm = new LoginKeyUI(m_pstMain.get());
        m_pstForm->initialize();
    }

    // The number of recorded payloads the engine received for that module and code.
    size_t Count(uint32_t uiModule, uint32_t uiCode) const {
        return Requests(uiModule, uiCode).size();
    }
    std::vector<SslLoginRequest> LoginRequests() const {
        std::vector<SslLoginRequest> vOut;
        // Each login payload is decoded raw through RecordOf, in the order Requests returns them.
        for (const auto &vPayload : Requests(MSG_MODULE_AUTH, kLoginCode)) {
            vOut.push_back(RecordOf<SslLoginRequest>(vPayload));
        }
        return vOut;
    }

    template <typename T>
    T *Child(const char *pscName) const {
        // Searches below the form; m_pstForm.data() is null before Open or after the window is
        // gone.
        return ChildNamed<T>(m_pstForm.data(), pscName);
    }
    QLineEdit *Edit(const char *pscName) const { return Child<QLineEdit>(pscName); }
    // The index of the form's page stack named "stackedWidget".
    int Page() const { return Child<QStackedWidget>("stackedWidget")->currentIndex(); }

    TempDir m_stDir;
    QString m_strAppDir;
    ShownMessages m_stShown;
    std::unique_ptr<MainUI> m_pstMain;
    // A QPointer, so it turns null once the window deletes the form.
    QPointer<LoginKeyUI> m_pstForm;
};
