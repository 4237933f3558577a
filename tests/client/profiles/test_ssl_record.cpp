// The SSL VPN profile record's rules and the editor's file rules as tables: the record a page
// gives, the page a read record shows (invalid and repeated gateways, the default's index, ports
// and modes out of range), where the default goes when rows are deleted, the name check against
// the profile folder, the importable file names and the fit of a text in its field.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <ostream>
#include <string>

#include "client/common/qt_app.h"
#include "client/core/text_field.h"
#include "client/profiles/profile_files.h"
#include "client/profiles/ssl_record.h"
#include "common/temp_dir.h"

namespace SslRecord {
// Failure messages show a gateway row as its two texts.
void PrintTo(const GatewayRow &stRow, std::ostream *pstOut) {
    *pstOut << stRow.strAddress.toStdString() << ":" << stRow.strPort.toStdString();
}
}  // namespace SslRecord

namespace {

using namespace SslRecord;

// Registering the Qt application environment at namespace scope makes gtest set it up before any
// test runs, which matters because the tests below build QStrings and touch files; the pointer is
// kept only so that the call runs during static initialisation.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// Builds a fully zeroed entry so that its unused address bytes and padding match what the
// byte-for-byte test expects; copying at most size minus one bytes keeps the last byte zero, so a
// too-long address is cut short but still terminated.
GatewayEntry Entry(const char *pscAddress, int32_t iPort) {
    GatewayEntry stEntry = {};
    std::strncpy(stEntry.address, pscAddress, sizeof(stEntry.address) - 1);
    stEntry.port = iPort;
    return stEntry;
}

// Every page field is set, and the whole record is compared with memcmp against a zeroed record
// built by hand, so any byte the fill leaves unwritten or writes wrongly shows up.
TEST(SslRecordTest, ThePageGivesTheRecordByteForByte) {
    SslPage stPage;
    stPage.strDescription = QStringLiteral("Büro Nord");
    stPage.strServerAddress = QStringLiteral("vpn.example.org");
    stPage.strServerPort = QStringLiteral("8443");
    stPage.iTunnelMode = 1;
    stPage.bAutoBest = false;
    stPage.vecGateways = {{QStringLiteral("10.0.0.1"), QStringLiteral("443")},
                          {QStringLiteral("gw.example.org"), QStringLiteral("10443")}};
    stPage.iDefaultGateway = 1;

    SSLProfileRecord stRecord;
    // Filling with 0xA5 first makes each byte the fill skips differ from the zero in the wanted
    // record, so a member that is never written fails the memcmp.
    std::memset(&stRecord, 0xA5, sizeof(stRecord));
    FillSslRecord(stPage, &stRecord);

    SSLProfileRecord stWanted = {};
    // The page has no fields for these two members, yet the fill is expected to set both to 1.
    stWanted.profileType = 1;
    stWanted.reserved8 = 1;
    // The description is stored as UTF-8 bytes, so the one accented letter takes two bytes here.
    std::strcpy(stWanted.description, "B\xC3\xBCro Nord");
    std::strcpy(stWanted.serverAddress, "vpn.example.org");
    stWanted.serverPort = 8443;
    stWanted.tunnelMode = 1;
    stWanted.gatewayCount = 2;
    stWanted.defaultGateway = 1;
    stWanted.gateways[0] = Entry("10.0.0.1", 443);
    stWanted.gateways[1] = Entry("gw.example.org", 10443);
    EXPECT_EQ(0, std::memcmp(&stWanted, &stRecord, sizeof(stRecord)));
}

// A port text that is no number is stored as 0, and mode 5 becomes 2. With no rows, the count is 0
// and the default is -1. Auto-best is stored as 1, so it is on for a page that was never changed.
TEST(SslRecordTest, AnEmptyListAndFieldsThatAreNoNumbers) {
    SslPage stPage;
    stPage.strServerPort = QStringLiteral("x");
    stPage.iTunnelMode = 5;
    SSLProfileRecord stRecord = {};
    FillSslRecord(stPage, &stRecord);
    EXPECT_EQ(0, stRecord.serverPort);
    EXPECT_EQ(2, stRecord.tunnelMode);
    EXPECT_EQ(1, stRecord.autoBest);
    EXPECT_EQ(0, stRecord.gatewayCount);
    EXPECT_EQ(-1, stRecord.defaultGateway);
}

TEST(SslRecordTest, SixteenRowsAreStoredAndNoMore) {
    SslPage stPage;
    for (int i = 0; i < 17; ++i) {
        stPage.vecGateways.append({QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("443")});
    }
    SSLProfileRecord stRecord = {};
    FillSslRecord(stPage, &stRecord);
    EXPECT_EQ(16, stRecord.gatewayCount);
    EXPECT_STREQ("10.0.0.16", stRecord.gateways[15].address);
}

TEST(SslRecordTest, AReadRecordListsItsValidGatewaysOnceAndKeepsTheDefaultOnItsGateway) {
    struct Case {
        const char *pscName;
        int32_t iDefault;
        int iWantedDefault;
    };
    // Entry 2 repeats entry 0 and entries 3 and 4 are no address, so only two rows are listed.
    const Case kCases[] = {
        {"default on a listed entry", 1, 1},
        {"default on a repeated entry: the row of its address", 2, 0},
        {"default on an entry that is no address", 3, -1},
        {"default on an empty entry", 4, -1},
        {"no default", -1, -1},
        {"default beyond the count", 40, -1},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        SSLProfileRecord stRecord = {};
        // The count of five limits reading to entries 0 to 4; the rest of the zeroed array is not
        // looked at.
        stRecord.gatewayCount = 5;
        stRecord.defaultGateway = stCase.iDefault;
        stRecord.gateways[0] = Entry("10.0.0.1", 443);
        // Port 70000 is out of range, so the row shows 443 instead, as the wanted list below
        // expects.
        stRecord.gateways[1] = Entry("gw.example.org", 70000);
        // The same address as entry 0 but with another port; it is still a repeat, so entries are
        // matched on their address alone.
        stRecord.gateways[2] = Entry("10.0.0.1", 8443);
        stRecord.gateways[3] = Entry("-bad-", 443);
        stRecord.gateways[4] = Entry("", 443);
        const SslPage stPage = SslPageOf(stRecord);
        const QVector<GatewayRow> vecWanted = {
            {QStringLiteral("10.0.0.1"), QStringLiteral("443")},
            {QStringLiteral("gw.example.org"), QStringLiteral("443")}};
        EXPECT_EQ(vecWanted, stPage.vecGateways);
        EXPECT_EQ(stCase.iWantedDefault, stPage.iDefaultGateway);
    }
}

// What the editor does with a profile opened and saved unchanged: the saved record names the same
// default gateway as the read one, whichever entries before it were left out.
TEST(SslRecordTest, ReadThenSaveKeepsTheDefaultGateway) {
    const char *const kAddresses[] = {"",         "10.0.0.1", "bad_host!", "gw.example.org",
                                      "10.0.0.1", "",         "10.0.0.9"};
    const struct {
        int32_t iDefault;
        const char *pscWanted;  // the default's address after the save; null for none
    } kCases[] = {{1, "10.0.0.1"}, {3, "gw.example.org"}, {4, "10.0.0.1"},
                  {6, "10.0.0.9"}, {0, nullptr},          {2, nullptr},
                  {5, nullptr},    {-1, nullptr},         {7, nullptr}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iDefault);
        SSLProfileRecord stRead = {};
        stRead.gatewayCount = 7;
        for (int i = 0; i < 7; ++i) {
            stRead.gateways[i] = Entry(kAddresses[i], 443);
        }
        stRead.defaultGateway = stCase.iDefault;

        // Left uninitialised on purpose: the test relies on the fill writing both the count and
        // the default.
        SSLProfileRecord stSaved;
        FillSslRecord(SslPageOf(stRead), &stSaved);

        ASSERT_EQ(3, stSaved.gatewayCount);
        if (stCase.pscWanted == nullptr) {
            EXPECT_EQ(-1, stSaved.defaultGateway);
            continue;
        }
        ASSERT_GE(stSaved.defaultGateway, 0);
        ASSERT_LT(stSaved.defaultGateway, stSaved.gatewayCount);
        EXPECT_STREQ(stCase.pscWanted, stSaved.gateways[stSaved.defaultGateway].address);
        // Saved again, it stays.
        SSLProfileRecord stAgain;
        // A second read and save of the already cleaned record must give the same default, so the
        // mapping is stable once entries have been dropped.
        FillSslRecord(SslPageOf(stSaved), &stAgain);
        EXPECT_EQ(stSaved.defaultGateway, stAgain.defaultGateway);
    }
}

// Port 65535 is kept, while 65536 and -1 both show as 443. Mode 7 shows as index 2. Only an
// auto-best of exactly 1 counts as on, so 2 reads as off. A count of 0 or -3 lists no rows, even
// though entry 0 holds a valid gateway.
TEST(SslRecordTest, AReadRecordsFieldsOutOfRange) {
    struct Case {
        int32_t iPort;
        int32_t iMode;
        int32_t iAutoBest;
        int32_t iCount;
        const char *pscPort;
        int iModeIndex;
        bool bAutoBest;
    };
    const Case kCases[] = {
        {65535, 0, 1, 0, "65535", 0, true},
        {65536, 1, 0, -3, "443", 1, false},
        {-1, 7, 2, 0, "443", 2, false},
        {8443, 2, 1, 0, "8443", 2, true},
    };
    for (const Case &stCase : kCases) {
        SSLProfileRecord stRecord = {};
        stRecord.serverPort = stCase.iPort;
        stRecord.tunnelMode = stCase.iMode;
        stRecord.autoBest = stCase.iAutoBest;
        stRecord.gatewayCount = stCase.iCount;
        stRecord.gateways[0] = Entry("10.0.0.1", 443);
        const SslPage stPage = SslPageOf(stRecord);
        EXPECT_EQ(QString::fromLatin1(stCase.pscPort), stPage.strServerPort) << stCase.iPort;
        EXPECT_EQ(stCase.iModeIndex, stPage.iTunnelMode) << stCase.iMode;
        EXPECT_EQ(stCase.bAutoBest, stPage.bAutoBest) << stCase.iAutoBest;
        EXPECT_TRUE(stPage.vecGateways.isEmpty()) << stCase.iCount;
    }
}

// The default index moves down by the number of removed rows before it, and becomes -1 if its own
// row is removed. For example, default 2 with rows 0, 1 and 3 removed gives 2 - 2 = 0.
TEST(SslRecordTest, TheDefaultFollowsItsGatewayWhenRowsAreDeleted) {
    struct Case {
        int iDefault;
        QVector<int> vecRemoved;
        int iWanted;
    };
    const Case kCases[] = {
        {2, {0}, 1},     {2, {3, 4}, 2}, {2, {0, 1, 3}, 0},  {2, {2}, -1},
        {2, {1, 2}, -1}, {-1, {0}, -1},  {0, {0, 1, 2}, -1},
    };
    for (const Case &stCase : kCases) {
        EXPECT_EQ(stCase.iWanted, DefaultAfterRemoval(stCase.iDefault, stCase.vecRemoved))
            << stCase.iDefault;
    }
}

// The folder holds three empty files. A name is taken only by a file with the .ini suffix in any
// case, so "notes" is free, and a prefix like "offic" does not match.
TEST(ProfileFilesTest, ANameIsTakenByAProfileFileOfAnyCase) {
    TempDir stDir("profilefiles");
    const QString strFolder = QString::fromStdString(stDir.Dir());
    for (const char *pscFile : {"office.ini", "Lab.INI", "notes.txt"}) {
        QFile stFile(strFolder + QLatin1Char('/') + QLatin1String(pscFile));
        ASSERT_TRUE(stFile.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char *pscName;
        bool bTaken;
    };
    const Case kCases[] = {{"Office", true}, {"office", true}, {"lab", true},
                           {"notes", false}, {"offic", false}, {"", false}};
    for (const Case &stCase : kCases) {
        EXPECT_EQ(stCase.bTaken,
                  ProfileFiles::IsNameTaken(strFolder, QString::fromUtf8(stCase.pscName)))
            << stCase.pscName;
    }
    // A folder that does not exist, or a null folder path, takes no name.
    EXPECT_FALSE(ProfileFiles::IsNameTaken(strFolder + QStringLiteral("/missing"),
                                           QStringLiteral("office")));
    EXPECT_FALSE(ProfileFiles::IsNameTaken(QString(), QStringLiteral("office")));
}

// The connection name is the file name with its last suffix dropped, so "x.y.ini" gives "x.y", and
// a file with no suffix keeps its whole name. A bare ".ini" is importable under an empty name.
// Spaces and hyphens make a file unimportable, while non-Latin letters do not.
TEST(ProfileFilesTest, WhichFilesMayBeImportedAndUnderWhichName) {
    struct Case {
        QString strPath;
        bool bImportable;
        const char *pscName;
    };
    const Case kCases[] = {
        {QStringLiteral("/tmp/x.y.ini"), true, "x.y"},
        {QStringLiteral("/tmp/office"), true, "office"},
        {QStringLiteral("/tmp/.ini"), true, ""},
        {QStringLiteral("/tmp/办公室.ini"), true, "办公室"},
        {QStringLiteral("/tmp/my office.ini"), false, "my office"},
        {QStringLiteral("/tmp/branch-lab.ini"), false, "branch-lab"},
        {QString(127, QLatin1Char('a')) + QStringLiteral(".ini"), true, nullptr},
        {QString(128, QLatin1Char('a')) + QStringLiteral(".ini"), false, nullptr},
        // Only the base name is looked at: what follows the first "." may hold anything.
        {QStringLiteral("/tmp/ok.x y.ini"), true, "ok.x y"},
    };
    for (const Case &stCase : kCases) {
        EXPECT_EQ(stCase.bImportable, ProfileFiles::IsImportableFile(stCase.strPath))
            << stCase.strPath.toStdString();
        if (stCase.pscName != nullptr) {
            EXPECT_EQ(QString::fromUtf8(stCase.pscName),
                      ProfileFiles::ImportedConnectionName(stCase.strPath));
        }
    }
}

TEST(ProfileFilesTest, ATextFitsItsFieldWithItsTerminator) {
    char acField[16];
    // The field holds 16 bytes, so 15 characters plus the terminator fit, and 16 do not.
    EXPECT_TRUE(ProfileFiles::FitsField(QString(15, QLatin1Char('a')), acField));
    EXPECT_FALSE(ProfileFiles::FitsField(QString(16, QLatin1Char('a')), acField));
    // Counted in UTF-8 bytes: five ideographs are fifteen bytes, six are eighteen.
    EXPECT_TRUE(ProfileFiles::FitsField(QStringLiteral("办公室办公"), acField));
    EXPECT_FALSE(ProfileFiles::FitsField(QStringLiteral("办公室办公室"), acField));
    // An empty text fits a one-byte field, because only its terminator needs room.
    EXPECT_TRUE(ProfileFiles::FitsField(QString(), 1));
}

}  // namespace
