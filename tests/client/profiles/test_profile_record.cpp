// The profile records handed to the stand-in engine through the editor's write: the bytes the
// engine receives, the record read back, what the user is shown for each outcome (in and out of
// plug-in mode), the check of a record read back, and texts too long for their fields.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "client/common/language_fixture.h"
#include "client/common/qt_print.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/profiles/profileinfoui.h"
#include "common/client_log.h"
#include "common/temp_dir.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/cfm_requests.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet_head.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSslWrite = 5;
constexpr uint32_t kSslRead = 6;
constexpr uint32_t kIpsecWrite = 7;

const char kName[] = "总部.ini";
// The name as it follows the record: GBK, without a terminator.
const Bytes kNameGbk = {0xD7, 0xDC, 0xB2, 0xBF, '.', 'i', 'n', 'i'};

const QString kOvertime = QStringLiteral("/GLOBAL/OVERTIMEERROR");
const QString kCheckFailed = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_FILE_CHECK_FAILD");

// Reads four bytes with the most significant byte first. For example, 00 00 01 BB gives 443. The
// cast back to int32_t turns FF FF FF FE into -2, which is how the signed words of kSampleWords
// are compared.
int32_t GetBig(const uint8_t *pucAt) {
    uint32_t uiValue = 0;
    for (int i = 0; i < 4; ++i) {
        uiValue = (uiValue << 8) | pucAt[i];
    }
    return static_cast<int32_t>(uiValue);
}

// Copies the object representation, padding included, so that two records compare equal only when
// every byte matches, not only the named fields.
template <typename Rec>
Bytes BytesOf(const Rec &stRecord) {
    Bytes vBytes(sizeof(stRecord));
    std::memcpy(vBytes.data(), &stRecord, sizeof(stRecord));
    return vBytes;
}

// The words of an SSL VPN record that travel big-endian, with the value each holds in Sample():
// every word a value of its own, so that a word turned at the wrong place or not at all shows.
struct Word {
    size_t uvAt;
    int32_t iValue;
};
// The three used gateway entries start at 560, 700 and 840, so entries lie 140 bytes apart. That
// is a 128-byte address, then port, delay and flag at +128, +132 and +136.
const Word kSampleWords[] = {
    {0, 1},           // profile type
    {4, 0x01020304},  // the engine's words, carried through
    {8, 1},           //
    {532, 443},       // server port
    {536, 17},        // server delay
    {540, -2},        //
    {544, 2},         // tunnel mode: adaptive
    {548, 1},         // best-gateway selection
    {552, 3},         // gateway count
    {556, 1},         // default gateway
    {2800, 0x0A0B0C0D},
    {2932, -123456},
    // port, delay and flag of the three used gateways
    {560 + 128, 443},
    {560 + 132, 12},
    {560 + 136, 0x7F000001},
    {700 + 128, 8443},
    {700 + 132, -1},
    {700 + 136, 0},
    {840 + 128, 10443},
    {840 + 132, 250},
    {840 + 136, 7},
};

// Value-initialised first, so the gateway entries beyond the three filled here and every unnamed
// byte start as zero. A write that changes them would show in the whole-record comparison.
SSLProfileRecord Sample() {
    SSLProfileRecord stRecord{};
    stRecord.profileType = PROFILE_TYPE_SSL;
    stRecord.reserved4 = 0x01020304;
    stRecord.reserved8 = 1;
    TextFieldSet(stRecord.description, QStringLiteral("总部 head office"));
    TextFieldSet(stRecord.serverAddress, QStringLiteral("vpn.example.test"));
    stRecord.serverPort = 443;
    stRecord.serverDelay = 17;
    stRecord.reserved540 = -2;
    stRecord.tunnelMode = 2;
    stRecord.autoBest = 1;
    stRecord.gatewayCount = 3;
    stRecord.defaultGateway = 1;
    // Port, delay and flag of each gateway match the rows of kSampleWords at 560, 700 and 840, so
    // the two tables must be changed together.
    const struct {
        const char *pscAddress;
        int32_t iPort;
        int32_t iDelay;
        int32_t iFlag;
    } kGateways[] = {{"gw1.example.test", 443, 12, 0x7F000001},
                     {"10.0.0.1", 8443, -1, 0},
                     {"gw3.example.test", 10443, 250, 7}};
    for (size_t i = 0; i < 3; ++i) {
        GatewayEntry &stEntry = stRecord.gateways[i];
        TextFieldSet(stEntry.address, QString::fromLatin1(kGateways[i].pscAddress));
        stEntry.port = kGateways[i].iPort;
        stEntry.delay = kGateways[i].iDelay;
        stEntry.flag = kGateways[i].iFlag;
    }
    stRecord.reserved2800 = 0x0A0B0C0D;
    stRecord.reserved2932 = -123456;
    return stRecord;
}

// What the engine keeps of a record: the host bytes with the listed words big-endian.
Bytes Stored(const SSLProfileRecord &stRecord, const Word *pstWords, size_t uvWords) {
    // Works on a copy of the record's bytes, so only the offsets in pstWords change order. Texts
    // and every other byte stay in host order.
    Bytes vBytes = BytesOf(stRecord);
    for (size_t i = 0; i < uvWords; ++i) {
        int32_t iHost = 0;
        // The word is read with memcpy because an offset such as 401 + 131 need not be aligned for
        // an int32_t. PutBig then rewrites the same four bytes in place.
        std::memcpy(&iHost, vBytes.data() + pstWords[i].uvAt, 4);
        PutBig(vBytes.data() + pstWords[i].uvAt, iHost);
    }
    return vBytes;
}

class ProfileRecordTest : public LinkUpTest {
protected:
    void SetUp() override {
        // The base fixture's setup must finish before the log level, the folder and the language
        // are set on top of it.
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_EQ(0u, DdmLogSetLevel(0));  // the write's lines are DEBUG
        ASSERT_TRUE(m_stDir.Create("profiles"));
        const QString strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        // The language written for 1033 makes the texts the user is shown equal to their keys,
        // which is why the expected messages below are key paths such as kOvertime.
        ASSERT_TRUE(WriteKeyEchoLanguage(strAppDir, 1033));
        LanguageSetting::instance()->load(1033, strAppDir);
    }
    void TearDown() override {
        // UIContext is one instance for the whole test program, and several tests switch plug-in
        // mode on. Resetting it here keeps a later test from starting in plug-in mode.
        UIContext::instance()->setPluginMode(0);
        LinkUpTest::TearDown();
    }
    // The engine answers the next read of an SSL VPN profile with these record bytes.
    void NextReadHolds(Bytes vRecord) {
        // The reply packet carries the record bytes as its payload. It is scripted against the
        // read code, so only the next SSL VPN read gets it.
        m_stStandin.Script(MSG_MODULE_CFM, kSslRead,
                           {StandinAction::REPLY, {StandinPacketOf(0xD000B, std::move(vRecord))}});
    }
    // Marks the log's current end, so the HasLine and Has checks that follow see only lines
    // written after the mark.
    ClientLogSince LogMark() const { return ClientLogSince(LinkAppData()); }

    TempDir m_stDir;
    ShownMessages m_stShown;
};

TEST_F(ProfileRecordTest, AnSslRecordReachesTheEngineWithItsWordsBigEndianAndTheNameBehind) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const SSLProfileRecord stRecord = Sample();
    const ClientLogSince stLog = LogMark();

    EXPECT_TRUE(ProfileInfoUI::writeProfile(kName, PROFILE_TYPE_SSL, &stRecord));

    const std::vector<Bytes> vWrites = CfmRequests(kSslWrite);
    ASSERT_EQ(1u, vWrites.size());
    const Bytes &vPayload = vWrites[0];
    // The payload is the record followed directly by the name: sizeof(SSLProfileRecord) plus the 8
    // name bytes, with no terminator between or after.
    ASSERT_EQ(sizeof(SSLProfileRecord) + kNameGbk.size(), vPayload.size());
    for (const Word &stWord : kSampleWords) {
        EXPECT_EQ(stWord.iValue, GetBig(vPayload.data() + stWord.uvAt)) << "at " << stWord.uvAt;
    }
    // Texts, reserved bytes and unused entries go as they are.
    EXPECT_EQ(0, std::memcmp(vPayload.data() + 12, stRecord.description, 256));
    // 17 bytes: the 16 characters of the address plus its terminating zero, which shows the text
    // went without being turned.
    EXPECT_EQ(0, std::memcmp(vPayload.data() + 401, "vpn.example.test", 17));
    // The second gateway's address at 700, 8 characters plus the zero, as the start of an entry
    // 140 bytes after the first.
    EXPECT_EQ(0, std::memcmp(vPayload.data() + 700, "10.0.0.1", 9));
    // Against Stored, the whole record must differ from host order in the listed words and nowhere
    // else, so a turned reserved byte or text would fail here.
    EXPECT_TRUE(Bytes(vPayload.begin(), vPayload.begin() + sizeof(SSLProfileRecord)) ==
                Stored(stRecord, kSampleWords, std::size(kSampleWords)));
    EXPECT_TRUE(Bytes(vPayload.begin() + sizeof(SSLProfileRecord), vPayload.end()) == kNameGbk);
    // The caller's record is left in its own order.
    EXPECT_TRUE(BytesOf(stRecord) == BytesOf(Sample()));

    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    // The expected line has two blanks before the name, as the write logs it.
    EXPECT_TRUE(
        stLog.HasLine("UI", "DEBUG", "[Profile ui write profile][profile name is  总部.ini]"))
        << stLog.Text();
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG", "[Profile ui write profile successed]"));
}

TEST_F(ProfileRecordTest, AWrittenRecordReadsBackAsWrittenAndPassesItsCheck) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const SSLProfileRecord stRecord = Sample();
    ASSERT_TRUE(ProfileInfoUI::writeProfile(kName, PROFILE_TYPE_SSL, &stRecord));

    SSLProfileRecord stRead;
    // Filled with 0x5A rather than zero, so that any byte the read leaves untouched would differ
    // from the written record.
    std::memset(&stRead, 0x5A, sizeof(stRead));
    char acKey[256] = {};
    int32_t iStatus = 0;
    ASSERT_EQ(0u, CfmProfileRead(kName, PROFILE_TYPE_SSL, &stRead, acKey, &iStatus));
    EXPECT_EQ(1, iStatus);
    EXPECT_TRUE(BytesOf(stRead) == BytesOf(stRecord));
    EXPECT_EQ(QStringLiteral("总部 head office"), TextFieldText(stRead.description));
    // The sample's three gateways are within the check's limit of sixteen, so the check passes and
    // shows no box.
    EXPECT_TRUE(ProfileInfoUI::checkSslProfileRecord(&stRead));
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(ProfileRecordTest, AnIpsecRecordGoesAsItsOwnTypeWithTheNameBehind) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Only the type, the LNS server and one route are set; the rest stays zero, so just those
    // fields need checking on the wire.
    IPSecProfileRecord stRecord{};
    stRecord.profileType = PROFILE_TYPE_IPSEC;
    TextFieldSet(stRecord.lnsServer, QStringLiteral("lns.example.test"));
    stRecord.routeCount = 1;
    stRecord.routes[0] = {0x0A000000u, 0xFF000000u};

    EXPECT_TRUE(ProfileInfoUI::writeProfile(kName, PROFILE_TYPE_IPSEC, &stRecord));

    // The record type decides the request code: an IPSec record must not go under the SSL VPN
    // write code.
    EXPECT_TRUE(CfmRequests(kSslWrite).empty());
    const std::vector<Bytes> vWrites = CfmRequests(kIpsecWrite);
    ASSERT_EQ(1u, vWrites.size());
    ASSERT_EQ(sizeof(IPSecProfileRecord) + kNameGbk.size(), vWrites[0].size());
    EXPECT_EQ(PROFILE_TYPE_IPSEC, GetBig(vWrites[0].data()));
    // Offset 924 holds the route count, sent big-endian like the type at offset 0.
    EXPECT_EQ(1, GetBig(vWrites[0].data() + 924));
    // The LNS server text at 264, 16 characters plus its zero, in host order.
    EXPECT_EQ(0, std::memcmp(vWrites[0].data() + 264, "lns.example.test", 17));
    EXPECT_TRUE(Bytes(vWrites[0].end() - kNameGbk.size(), vWrites[0].end()) == kNameGbk);
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// A refusal names the engine's reason, but not in plug-in mode, where the plug-in reports it.
TEST_F(ProfileRecordTest, ARefusalShowsTheReturnedKeysTextOutsidePluginModeOnly) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const SSLProfileRecord stSsl = Sample();
    IPSecProfileRecord stIpsec{};
    stIpsec.profileType = PROFILE_TYPE_IPSEC;
    const char *const kSslFail = "/RETURN_CFM_MSGCODE/CFM_MSGCODE_PROFILE_WRITE_SSL_FAIL";
    const char *const kIpsecFail = "/RETURN_CFM_MSGCODE/CFM_MSGCODE_PROFILE_WRITE_IPSEC_FAIL";
    // Another success of the group is no store; an index beyond the configuration keys gets the
    // default key.
    const char *const kOtherOk = "/RETURN_CFM_MSGCODE/CFM_MSGCODE_PROFILE_OUTPUT_SUCCESS";
    const char *const kDefault = "/RETURN_ERROR_MSGCODE/MSGCODE_ERROR_RETURN_FAIL";
    const struct {
        int iPluginMode;
        int iType;
        uint32_t uiReply;
        const char *pscShown;  // null: nothing
    } kCases[] = {
        {0, PROFILE_TYPE_SSL, 0xD000A, kSslFail}, {0, PROFILE_TYPE_IPSEC, 0xD000E, kIpsecFail},
        {0, PROFILE_TYPE_SSL, 0xD0014, kOtherOk}, {0, PROFILE_TYPE_SSL, 0xD001F, kDefault},
        {1, PROFILE_TYPE_SSL, 0xD000A, nullptr},  {1, PROFILE_TYPE_IPSEC, 0xD000E, nullptr},
    };
    const ClientLogSince stLog = LogMark();
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(testing::Message() << "plug-in " << stCase.iPluginMode << " reply 0x"
                                        << std::hex << stCase.uiReply);
        const bool bSsl = stCase.iType == PROFILE_TYPE_SSL;
        UIContext::instance()->setPluginMode(stCase.iPluginMode);
        // Shown texts and scripts are per iteration: each case clears the texts and scripts one
        // answer for the write it is about to make.
        m_stShown.vecTexts.clear();
        m_stStandin.Script(MSG_MODULE_CFM, bSsl ? kSslWrite : kIpsecWrite,
                           {StandinAction::REPLY, {StandinPacketOf(stCase.uiReply)}});
        // writeProfile takes the record as an untyped pointer, and iType tells it which layout the
        // bytes have.
        const void *pvRecord =
            bSsl ? static_cast<const void *>(&stSsl) : static_cast<const void *>(&stIpsec);
        EXPECT_FALSE(ProfileInfoUI::writeProfile(kName, stCase.iType, pvRecord));
        const QStringList vecExpected = stCase.pscShown == nullptr
                                            ? QStringList()
                                            : QStringList{QString::fromLatin1(stCase.pscShown)};
        EXPECT_EQ(vecExpected, m_stShown.vecTexts);
    }
    // None of the six refused writes may log the success line, whatever was or was not shown.
    EXPECT_FALSE(stLog.Has("[Profile ui write profile successed]"));
}

// No answer is no answer in plug-in mode too: the user always learns that nothing was stored.
TEST_F(ProfileRecordTest, ARequestWithoutAnswerShowsTheTimeOutBoxEvenInPluginMode) {
    const SSLProfileRecord stRecord = Sample();
    for (const int iPluginMode : {0, 1}) {
        UIContext::instance()->setPluginMode(iPluginMode);
        m_stShown.vecTexts.clear();
        EXPECT_FALSE(ProfileInfoUI::writeProfile(kName, PROFILE_TYPE_SSL, &stRecord));
        EXPECT_EQ(QStringList{kOvertime}, m_stShown.vecTexts)
            << "no engine, plug-in " << iPluginMode;
    }
    EXPECT_TRUE(LinkLogHolds("[Cfm profile write][ui get connect fd failed!]"));

    ASSERT_NO_FATAL_FAILURE(Connect());
    const struct {
        const char *pscWhat;
        bool bNoReply;
        const char *pscName;
    } kCases[] = {
        {"no reply", true, kName},
        {"a name without a GBK form", false, "\xF0\x9F\x98\x80.ini"},
    };
    for (const auto &stCase : kCases) {
        for (const int iPluginMode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << stCase.pscWhat << ", plug-in " << iPluginMode);
            UIContext::instance()->setPluginMode(iPluginMode);
            m_stShown.vecTexts.clear();
            if (stCase.bNoReply) {
                m_stStandin.Script(MSG_MODULE_CFM, kSslWrite, {StandinAction::NO_REPLY, {}});
            }
            // The second case's name is escaped bytes with no GBK form. The write fails before
            // anything is sent but shows the same box as a time-out.
            EXPECT_FALSE(ProfileInfoUI::writeProfile(stCase.pscName, PROFILE_TYPE_SSL, &stRecord));
            EXPECT_EQ(QStringList{kOvertime}, m_stShown.vecTexts);
        }
    }
    EXPECT_EQ(2u, CfmRequests(kSslWrite).size());  // the unconvertible name was never sent
}

TEST_F(ProfileRecordTest, TheCheckRefusesMoreThanSixteenGatewaysWithItsBox) {
    const struct {
        int32_t iCount;
        bool bPasses;
    } kCases[] = {
        {0, true},   {1, true},          {16, true}, {17, false},
        {64, false}, {INT32_MAX, false}, {-1, true}, {INT32_MIN, true},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iCount);
        SSLProfileRecord stRecord = Sample();
        stRecord.gatewayCount = stCase.iCount;
        m_stShown.vecTexts.clear();
        EXPECT_EQ(stCase.bPasses, ProfileInfoUI::checkSslProfileRecord(&stRecord));
        EXPECT_EQ(stCase.bPasses ? QStringList() : QStringList{kCheckFailed}, m_stShown.vecTexts);
    }
    m_stShown.vecTexts.clear();
    // A null record is refused without a box.
    EXPECT_FALSE(ProfileInfoUI::checkSslProfileRecord(nullptr));
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// What the engine holds with a count the record cannot carry comes back for the check to refuse;
// sixteen are read and shown.
TEST_F(ProfileRecordTest, ARecordReadWithSeventeenGatewaysFailsItsCheck) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Only the nonzero words of stHeld need turning; offset 4 is left out because reserved4 stays
    // zero and reads the same in either order.
    const Word kFront[] = {{0, 1}, {8, 1}, {532, 443}, {548, 1}, {552, 0}, {556, 0}};
    for (const int32_t iCount : {16, 17}) {
        SCOPED_TRACE(iCount);
        SSLProfileRecord stHeld{};
        stHeld.profileType = PROFILE_TYPE_SSL;
        stHeld.reserved8 = 1;
        stHeld.serverPort = 443;
        stHeld.autoBest = 1;
        stHeld.gatewayCount = iCount;
        // The entries stay zero, so that their byte order does not matter here.
        NextReadHolds(Stored(stHeld, kFront, std::size(kFront)));
        m_stShown.vecTexts.clear();

        SSLProfileRecord stRead{};
        char acKey[256] = {};
        int32_t iStatus = 0;
        // The read returns 0 even for a count of 17: the count arrives as held, and only the check
        // that follows refuses it.
        ASSERT_EQ(0u, CfmProfileRead(kName, PROFILE_TYPE_SSL, &stRead, acKey, &iStatus));
        EXPECT_EQ(iCount, stRead.gatewayCount);
        EXPECT_EQ(443, stRead.serverPort);
        EXPECT_EQ(iCount <= 16, ProfileInfoUI::checkSslProfileRecord(&stRead));
        EXPECT_EQ(iCount <= 16 ? QStringList() : QStringList{kCheckFailed}, m_stShown.vecTexts);
    }
}

// A text is stored whole or not at all: a cut address or description would stand for another.
TEST_F(ProfileRecordTest, ATextLongerThanItsFieldLeavesTheFieldEmptyOnTheWire) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // 85 characters of three UTF-8 bytes are 255 bytes, one short of the 256-byte description,
    // which leaves room for the terminator.
    const QString str255 = QString(85, QChar(0x603B));  // 85 three-byte characters
    // 254 single-byte letters plus one two-byte letter are 256 bytes, which fills the field with
    // no room for a terminator.
    const QString str256 = QString(254, QLatin1Char('d')) + QChar(0x00E9);
    ASSERT_EQ(255, str255.toUtf8().size());
    ASSERT_EQ(256, str256.toUtf8().size());
    // 123 + 4 = 127 bytes fits a 128-byte address field with its zero, and the 128-byte text on
    // the next line does not.
    const QString str127 = QString(123, QLatin1Char('a')) + QStringLiteral(".com");
    const QString str128 = QString(124, QLatin1Char('a')) + QStringLiteral(".com");
    const struct {
        const char *pscField;
        size_t uvAt;
        size_t uvWidth;
        char *(*pfnField)(SSLProfileRecord &);
        QString strText;
        bool bStored;
    } kCases[] = {
        {"description", 12, 256, [](SSLProfileRecord &r) { return r.description; }, str255, true},
        {"description", 12, 256, [](SSLProfileRecord &r) { return r.description; }, str256, false},
        {"server", 401, 128, [](SSLProfileRecord &r) { return r.serverAddress; }, str127, true},
        {"server", 401, 128, [](SSLProfileRecord &r) { return r.serverAddress; }, str128, false},
        {"gateway", 560, 128, [](SSLProfileRecord &r) { return r.gateways[0].address; }, str127,
         true},
        {"gateway", 560, 128, [](SSLProfileRecord &r) { return r.gateways[0].address; }, str128,
         false},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(testing::Message()
                     << stCase.pscField << " of " << stCase.strText.toUtf8().size() << " bytes");
        SSLProfileRecord stRecord = Sample();
        char *pscField = stCase.pfnField(stRecord);
        // "before" goes in first, so an all-zero field on the wire shows that a text too long
        // clears the field rather than leaving the old text in place.
        TextFieldSet(pscField, stCase.uvWidth, QStringLiteral("before"));
        TextFieldSet(pscField, stCase.uvWidth, stCase.strText);
        ASSERT_TRUE(ProfileInfoUI::writeProfile(kName, PROFILE_TYPE_SSL, &stRecord));

        // Each iteration makes one write, so the last recorded payload is this case's.
        const Bytes vPayload = CfmRequests(kSslWrite).back();
        const Bytes vField(vPayload.begin() + stCase.uvAt,
                           vPayload.begin() + stCase.uvAt + stCase.uvWidth);
        // The expected field is all zeros when the text is refused. Otherwise it is the UTF-8
        // bytes followed by zeros up to the field's width.
        Bytes vExpected(stCase.uvWidth, 0);
        if (stCase.bStored) {
            const QByteArray baText = stCase.strText.toUtf8();
            std::copy(baText.begin(), baText.end(), vExpected.begin());
        }
        EXPECT_TRUE(vExpected == vField);
    }
}

}  // namespace
