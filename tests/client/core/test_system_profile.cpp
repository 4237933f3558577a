// The settings record held by the client against the stand-in engine: read, save and session
// write with the bytes that cross, what a failed read leaves, the boxes of each failure, and the
// search by profile name in both encodings a name may be stored in.
#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <vector>

#include "client/common/language_fixture.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/user_message.h"
#include "common/temp_dir.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet_head.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSettingsWrite = 1;
constexpr uint32_t kSettingsRead = 2;
constexpr uint32_t kSessionWrite = 3;

// "总部.ini" as the engine stores it after the session write: GBK.
const Bytes kHeadOfficeGbk = {0xD7, 0xDC, 0xB2, 0xBF, '.', 'i', 'n', 'i'};

// Fills an entry's profile name through TextFieldSet, bounded by the field's size. The text is
// built from the UTF-8 literal, so a name like "总部.ini" goes in as text and not as raw bytes.
void Name(SessionEntry &stEntry, const char *pscName) {
    TextFieldSet(stEntry.ProfileName, sizeof(stEntry.ProfileName), QString::fromUtf8(pscName));
}

SystemConfig SampleConfig() {
    SystemConfig stConfig{};
    TextFieldSet(stConfig.ProductName, sizeof(stConfig.ProductName), QStringLiteral("Norvane"));
    TextFieldSet(stConfig.Version, sizeof(stConfig.Version), QStringLiteral("1.60.5.20"));
    stConfig.LanguageID = 2052;
    stConfig.AutoBoot = 1;
    stConfig.ProxyType = 3;
    stConfig.ProxyPort = 8080;
    TextFieldSet(stConfig.ProxyServer, sizeof(stConfig.ProxyServer), QStringLiteral("proxy.test"));
    TextFieldSet(stConfig.LastAccessSession, sizeof(stConfig.LastAccessSession),
                 QStringLiteral("office.ini"));
    // Entry 0 carries the user name and password that the read log must never show.
    Name(stConfig.Sessions[0], "office.ini");
    stConfig.Sessions[0].ConnectionType = 1;
    stConfig.Sessions[0].RemPwd = 1;
    TextFieldSet(stConfig.Sessions[0].UserName, sizeof(stConfig.Sessions[0].UserName),
                 QStringLiteral("alice"));
    TextFieldSet(stConfig.Sessions[0].Password, sizeof(stConfig.Sessions[0].Password),
                 QStringLiteral("s3cret"));
    Name(stConfig.Sessions[1], "branch.ini");
    stConfig.Sessions[1].ConnectionType = 2;
    // Entry 2 is free; entry 3 is used all the same.
    Name(stConfig.Sessions[3], "office.ini");
    TextFieldSet(stConfig.Sessions[3].LastLoginAddr, sizeof(stConfig.Sessions[3].LastLoginAddr),
                 QStringLiteral("hidden.example.test"));
    return stConfig;
}

class SystemProfileTest : public LinkUpTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_EQ(0u, DdmLogSetLevel(0));  // the record's listing is written at DEBUG
        ASSERT_TRUE(m_stDir.Create("sysprofile"));
        const QString strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(strAppDir, 1033));
        LanguageSetting::instance()->load(1033, strAppDir);
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void ReadSample() {
        m_stStandin.SetSettingsRecord(SettingsWire(SampleConfig()));
        ASSERT_TRUE(m_pstProfile->read());
    }

    // The profile is one instance per process, so whatever one read stores stays held for the rest
    // of that process.
    SystemProfile *m_pstProfile = SystemProfile::instance();
    TempDir m_stDir;
    // Records the text of each message box shown during the test, in order, in vecTexts.
    ShownMessages m_stShown;
};

// First in this file: the process has never read the record (ctest runs each test alone).
TEST_F(SystemProfileTest, ARecordNeverReadIsNeverSaved) {
    // The settings read is answered with a refusal code, so the process never holds a record.
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsRead,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0003)}});
    EXPECT_FALSE(m_pstProfile->read());
    EXPECT_TRUE(LinkLogHolds("[Init ui SystemProfile][read systemProfile not success!]"));
    // A read that fails before any success leaves the defaults: language 0, an empty last session
    // and no session found (-1).
    EXPECT_EQ(0, m_pstProfile->languageId());
    EXPECT_EQ(QString(), m_pstProfile->lastAccessSession());
    EXPECT_EQ(-1, m_pstProfile->sessionIndex(QStringLiteral("office.ini")));

    // With nothing ever held, save sends no write request at all, yet it still shows the time-out
    // box.
    EXPECT_FALSE(m_pstProfile->save());
    EXPECT_TRUE(CfmRequests(kSettingsWrite).empty());
    EXPECT_EQ(QStringList{QStringLiteral("/GLOBAL/OVERTIMEERROR")}, m_stShown.vecTexts);
}

// After ReadSample every getter returns the sample's value. The log lines show the record is
// listed one field per line as "[Name :][value]".
TEST_F(SystemProfileTest, ReadTakesTheEngineRecordAndLogsItWithoutSecrets) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    EXPECT_EQ(2052, m_pstProfile->languageId());
    EXPECT_EQ(1, m_pstProfile->autoBoot());
    EXPECT_EQ(3, m_pstProfile->proxyType());
    EXPECT_EQ(8080, m_pstProfile->proxyPort());
    EXPECT_EQ(QStringLiteral("proxy.test"), m_pstProfile->proxyServer());
    EXPECT_EQ(QStringLiteral("Norvane"), m_pstProfile->productName());
    EXPECT_EQ(QStringLiteral("1.60.5.20"), m_pstProfile->version());
    EXPECT_EQ(QStringLiteral("office.ini"), m_pstProfile->lastAccessSession());

    EXPECT_TRUE(LinkLogHolds("[LanguageID :][2052]"));
    EXPECT_TRUE(LinkLogHolds("[ProfileName :][branch.ini]"));
    // The listing stops at the first free entry, and never shows a user name or password.
    EXPECT_FALSE(LinkLogHolds("hidden.example.test"));
    EXPECT_FALSE(LinkLogHolds("alice"));
    EXPECT_FALSE(LinkLogHolds("s3cret"));
}

// SettingsWire of the expected record is what one save must send. Only the four fields changed
// through the setters may differ from the sample, and the integers must go out in the same
// big-endian form SettingsWire produces.
TEST_F(SystemProfileTest, SaveSendsTheHeldRecordWithItsFourBigEndianWords) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    m_pstProfile->setLanguageId(1033);
    m_pstProfile->setProxyType(4);
    m_pstProfile->setProxyServer(QStringLiteral("socks.test"));
    m_pstProfile->setProxyPort(1080);

    EXPECT_TRUE(m_pstProfile->save());

    SystemConfig stExpected = SampleConfig();
    stExpected.LanguageID = 1033;
    stExpected.ProxyType = 4;
    stExpected.ProxyPort = 1080;
    TextFieldSet(stExpected.ProxyServer, sizeof(stExpected.ProxyServer),
                 QStringLiteral("socks.test"));
    // Exactly one write request crosses for one save.
    const std::vector<Bytes> vWrites = CfmRequests(kSettingsWrite);
    ASSERT_EQ(1u, vWrites.size());
    EXPECT_EQ(SettingsWire(stExpected), vWrites[0]);
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_TRUE(LinkLogHolds("[Save the ui system profile succed]"));
}

// Two failed reads follow a good one. Afterwards the held values are still the sample's, and the
// name search still finds entry 0.
TEST_F(SystemProfileTest, AFailedReadKeepsTheHeldRecordAndASaveSendsThatRecord) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    // Scripts for one code are used in order: the first read meets the refusal, the second gets no
    // reply.
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsRead,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0003)}});
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsRead, {StandinAction::NO_REPLY, {}});

    EXPECT_FALSE(m_pstProfile->read());  // refused
    EXPECT_FALSE(m_pstProfile->read());  // no answer
    EXPECT_TRUE(LinkLogHolds("[Init ui SystemProfile][read systemProfile failed!]"));
    EXPECT_EQ(2052, m_pstProfile->languageId());
    EXPECT_EQ(0, m_pstProfile->sessionIndex(QStringLiteral("office.ini")));

    // Because the failed reads changed nothing, save sends the record byte for byte as the sample.
    EXPECT_TRUE(m_pstProfile->save());
    const std::vector<Bytes> vWrites = CfmRequests(kSettingsWrite);
    ASSERT_EQ(1u, vWrites.size());
    EXPECT_EQ(SettingsWire(SampleConfig()), vWrites[0]);
}

TEST_F(SystemProfileTest, ARefusedSaveShowsTheEnginesKeyAndKeepsTheChanges) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    // The settings write is refused this time, while the read in ReadSample went through.
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsWrite,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0001)}});
    m_pstProfile->setAutoBoot(0);

    // The refused save shows the engine's key for a failed settings write. The held autoBoot stays
    // at the new 0, so the user's change is kept for another try.
    EXPECT_FALSE(m_pstProfile->save());
    EXPECT_EQ(QStringList{QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_WRITE_FAIL")},
              m_stShown.vecTexts);
    EXPECT_EQ(0, m_pstProfile->autoBoot());
}

// An unanswered write shows the same time-out key as saving a record that was never read.
TEST_F(SystemProfileTest, ASaveWithoutAnswerShowsTheTimeOutText) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsWrite, {StandinAction::NO_REPLY, {}});
    EXPECT_FALSE(m_pstProfile->save());
    EXPECT_EQ(QStringList{QStringLiteral("/GLOBAL/OVERTIMEERROR")}, m_stShown.vecTexts);
}

// writeSession is static and sends one session write, converting the name to GBK on the way out.
TEST_F(SystemProfileTest, SessionWriteSendsGbkNameAndBigEndianWordsAndIsFoundByItsName) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    SessionEntry stEntry{};
    stEntry.ConnectionType = 1;
    stEntry.RemPwd = 1;
    stEntry.AutoLogin = 1;
    Name(stEntry, "总部.ini");
    TextFieldSet(stEntry.UserName, sizeof(stEntry.UserName), QStringLiteral("bob"));

    EXPECT_TRUE(SystemProfile::writeSession(&stEntry, 1));

    const std::vector<Bytes> vWrites = CfmRequests(kSessionWrite);
    ASSERT_EQ(1u, vWrites.size());
    // The expected body is a zeroed SessionEntry-sized buffer. The three words set to 1 are
    // big-endian at offsets 0, 4 and 8, the GBK name sits at 156 and "bob" at 289. Every other
    // byte, including the terminators, stays 0.
    Bytes vExpected(sizeof(SessionEntry));
    PutBig(vExpected.data(), 1);
    PutBig(vExpected.data() + 4, 1);
    PutBig(vExpected.data() + 8, 1);
    std::copy(kHeadOfficeGbk.begin(), kHeadOfficeGbk.end(), vExpected.begin() + 156);
    std::memcpy(vExpected.data() + 289, "bob", 3);
    EXPECT_EQ(vExpected, vWrites[0]);
    EXPECT_TRUE(LinkLogHolds("[Write profile session succed]"));

    // The held copy shows it only after the next read, as the login forms do.
    EXPECT_EQ(nullptr, m_pstProfile->findSession(QStringLiteral("总部.ini")));
    ASSERT_TRUE(m_pstProfile->read());
    const SessionEntry *pstFound = m_pstProfile->findSession(QStringLiteral("总部.ini"));
    ASSERT_NE(nullptr, pstFound);
    EXPECT_EQ(1, pstFound->AutoLogin);
    EXPECT_EQ(2, m_pstProfile->sessionIndex(QStringLiteral("总部.ini")));  // the first free entry
}

// The match is exact and case-sensitive, and the first hit wins. Entry 0 beats entry 3,
// "Office.ini" matches nothing, and an empty name does not match the free entry 2.
TEST_F(SystemProfileTest, SearchByNameIsExactAndTakesTheFirstOfTwo) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    EXPECT_EQ(0, m_pstProfile->sessionIndex(QStringLiteral("office.ini")));  // entry 3 has it too
    EXPECT_EQ(1, m_pstProfile->sessionIndex(QStringLiteral("branch.ini")));
    EXPECT_EQ(-1, m_pstProfile->sessionIndex(QStringLiteral("Office.ini")));
    EXPECT_EQ(-1, m_pstProfile->sessionIndex(QString()));  // free entries are no sessions
    EXPECT_EQ(nullptr, m_pstProfile->findSession(QStringLiteral("none.ini")));
    // The search logs the index it found, here from the branch.ini lookup.
    EXPECT_TRUE(LinkLogHolds("[Get profile session index][index is 1]"));
}

// This test does no read first; writeSession is static and works without a held record. Its return
// reports only whether the request was answered: a refusal returns true and shows nothing, while
// no reply returns false with the time-out box.
TEST_F(SystemProfileTest, SessionWriteFailuresShowOnlyWhenTheRequestFailed) {
    SessionEntry stEntry{};
    Name(stEntry, "office.ini");
    m_stStandin.Script(MSG_MODULE_CFM, kSessionWrite,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0005)}});
    EXPECT_TRUE(SystemProfile::writeSession(&stEntry, 0));  // refused: nothing shown
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());

    m_stStandin.Script(MSG_MODULE_CFM, kSessionWrite, {StandinAction::NO_REPLY, {}});
    EXPECT_FALSE(SystemProfile::writeSession(&stEntry, 0));
    EXPECT_EQ(QStringList{QStringLiteral("/GLOBAL/OVERTIMEERROR")}, m_stShown.vecTexts);
}

TEST_F(SystemProfileTest, UpdateSessionCopiesNumbersAndTextsIntoTheNamedEntryOnly) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    SessionEntry stNew{};
    stNew.ConnectionType = 2;
    stNew.RemPwd = 0;
    stNew.AutoLogin = 0;
    Name(stNew, "branch.ini");
    TextFieldSet(stNew.LastLoginAddr, sizeof(stNew.LastLoginAddr),
                 QStringLiteral("gw.example.test:443"));
    std::memset(stNew.UserName, 'u', sizeof(stNew.UserName));  // no terminator: left empty

    m_pstProfile->updateSession(&stNew, QStringLiteral("branch.ini"));
    m_pstProfile->updateSession(&stNew, QStringLiteral("none.ini"));

    // config() exposes the raw held record, so these checks see the stored bytes rather than
    // getter conversions.
    const SessionEntry &stHeld = m_pstProfile->config()->Sessions[1];
    EXPECT_EQ(2, stHeld.ConnectionType);
    EXPECT_STREQ("gw.example.test:443", stHeld.LastLoginAddr);
    EXPECT_STREQ("", stHeld.UserName);
    EXPECT_STREQ("office.ini", m_pstProfile->config()->Sessions[0].ProfileName);
    EXPECT_STREQ("", m_pstProfile->config()->Sessions[2].ProfileName);
}

// Entry 2's name is placed as raw GBK bytes; memset first clears the field so no stray byte
// follows them. The login's entry names it in UTF-8. updateSession must still match the two names,
// carry the user name over and keep the held name's GBK bytes.
TEST_F(SystemProfileTest, AnUpdateFromALoginsEntryKeepsTheNameAsTheEngineStoredIt) {
    SystemConfig stConfig = SampleConfig();
    std::memset(stConfig.Sessions[2].ProfileName, 0, sizeof(stConfig.Sessions[2].ProfileName));
    std::copy(kHeadOfficeGbk.begin(), kHeadOfficeGbk.end(), stConfig.Sessions[2].ProfileName);
    m_stStandin.SetSettingsRecord(SettingsWire(stConfig));
    ASSERT_TRUE(m_pstProfile->read());
    // A login fills its entry in UTF-8; the session write converts it only on the way out.
    SessionEntry stLogin{};
    Name(stLogin, "总部.ini");
    TextFieldSet(stLogin.UserName, sizeof(stLogin.UserName), QStringLiteral("carol"));

    m_pstProfile->updateSession(&stLogin, QStringLiteral("总部.ini"));

    const SessionEntry *pstHeld = m_pstProfile->findSession(QStringLiteral("总部.ini"));
    // Comparing pointers proves findSession returns the address inside the held record, here entry
    // 2.
    ASSERT_EQ(&m_pstProfile->config()->Sessions[2], pstHeld);
    EXPECT_STREQ("carol", pstHeld->UserName);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(kHeadOfficeGbk.data()),
                         static_cast<int>(kHeadOfficeGbk.size())),
              TextFieldBytes(pstHeld->ProfileName));
}

// The last used connection leads back to its session whatever its name's bytes: a name read as
// GBK is remembered in UTF-8 as before, any other by its own bytes (the only form that leads back
// to bytes that cannot be decoded); what an earlier client wrote is still found.
TEST_F(SystemProfileTest, TheLastUsedConnectionLeadsBackToItsSession) {
    // TextFieldCopy stores each name's bytes as they stand. Each case below pairs an entry with
    // the LastAccessSession bytes that setLastSession must write for it.
    const QByteArray abaStored[] = {QByteArray("\xD6\xD0.ini"), QByteArray("ab\xE4.ini"),
                                    QByteArray("\xE0\xB8\x81.ini"), QByteArray("office.ini")};
    SystemConfig stConfig{};
    for (int i = 0; i < 4; ++i) {
        TextFieldCopy(stConfig.Sessions[i].ProfileName, abaStored[i]);
        stConfig.Sessions[i].ConnectionType = 1;
    }
    m_pstProfile->setConfig(&stConfig);
    const struct Case {
        int iSession;
        QByteArray baLast;  // LastAccessSession as written
    } astCases[] = {
        {0, QByteArray("\xE4\xB8\xAD.ini")},
        {1, QByteArray("ab\xE4.ini")},
        {2, QByteArray("\xE0\xB8\x81.ini")},
        {3, QByteArray("office.ini")},
    };
    // Only entry 0's name is rewritten on its way into LastAccessSession; the other three keep
    // their bytes. Each time, lastSessionIndex must lead back to the entry the name came from.
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.iSession);
        m_pstProfile->setLastSession(abaStored[stCase.iSession]);
        EXPECT_EQ(stCase.baLast, TextFieldBytes(m_pstProfile->config()->LastAccessSession));
        EXPECT_EQ(stCase.iSession, m_pstProfile->lastSessionIndex());
    }
    // As an earlier client wrote it: the UTF-8 of the name it showed.
    m_pstProfile->setLastAccessSession(QStringLiteral("ab") + QChar(QChar::ReplacementCharacter) +
                                       QStringLiteral(".ini"));
    // The replacement-character form still leads to entry 1.
    EXPECT_EQ(1, m_pstProfile->lastSessionIndex());
    m_pstProfile->setLastAccessSession(QStringLiteral("gone.ini"));
    // A name no entry holds gives -1.
    EXPECT_EQ(-1, m_pstProfile->lastSessionIndex());
}

// A setter stores the text only if its UTF-8 bytes plus a terminator fit the field; otherwise the
// field is emptied. The cases place the proxy server's limit at 127 bytes: 127 'a' fit and 128 do
// not. 64 copies of é fail as 128 bytes, while "代理.test" is 11 bytes and fits.
TEST_F(SystemProfileTest, TextsThatDoNotFitTheirFieldLeaveItEmpty) {
    ASSERT_NO_FATAL_FAILURE(ReadSample());
    const struct {
        QString strText;
        QString strStored;
    } kCases[] = {
        {QString(127, 'a'), QString(127, 'a')},
        {QString(128, 'a'), QString()},
        {QString(64, QChar(0x00E9)), QString()},  // 64 two-byte letters: 128 bytes
        {QStringLiteral("代理.test"), QStringLiteral("代理.test")},
    };
    for (const auto &stCase : kCases) {
        // Setting "before" first means an empty result proves a text that does not fit clears the
        // field, rather than leaving the previous value.
        m_pstProfile->setProxyServer(QStringLiteral("before"));
        m_pstProfile->setProxyServer(stCase.strText);
        EXPECT_EQ(stCase.strStored, m_pstProfile->proxyServer()) << stCase.strText.size();
    }
    // An empty text goes in and comes back as an empty QString.
    m_pstProfile->setProxyPassword(QString());
    EXPECT_EQ(QString(), m_pstProfile->proxyPassword());
    // A non-ASCII name goes through setLastAccessSession and lastAccessSession unchanged.
    m_pstProfile->setLastAccessSession(QStringLiteral("总部.ini"));
    EXPECT_EQ(QStringLiteral("总部.ini"), m_pstProfile->lastAccessSession());
}

}  // namespace
