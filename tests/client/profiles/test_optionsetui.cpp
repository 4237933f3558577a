// The options dialog against the stand-in engine: the languages it offers from the language
// folder, what Apply changes (the record in memory, the loaded language, the signal) and what
// Save sends, the start-with-the-system store by system type, the boxes and the note at opening,
// Cancel after Apply, a record that was never read, its form, texts and custom banner, and the
// dialog in both shipped languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QStringList>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/grab.h"
#include "client/common/label_ink.h"
#include "client/common/language_fixture.h"
#include "client/common/layout_items.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/run_modal.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/profiles/option_rules.h"
#include "client/profiles/optionsetui.h"
#include "common/env_guard.h"
#include "common/fifo_rescue.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "host/host_command.h"
#include "host/host_run_key.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/packet_head.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSettingsWrite = 1;
constexpr uint32_t kSettingsRead = 2;

// The two languages of the tests' own application folder, as the shipped list names them.
const char kTwoLanguages[] = "1033=en-English\n2052=zh-简体中文\n";

// Every text of the language is its key after the LCID ("2052:/UI_MAIN/UI_MAIN_CN_DIR"): a window's
// text names both the key and the language it came from.
bool WriteTaggedLanguage(const QString &strAppDir, int iLcid) {
    QVector<QPair<QString, QString>> vecEntries;
    for (const QString &strKey : LanguageFileKeys(LanguageFilePath(ProgramDir(), 1033))) {
        vecEntries.append({strKey, QString::number(iLcid) + QStringLiteral(":/") + strKey});
    }
    return !vecEntries.isEmpty() && WriteLanguageFile(strAppDir, iLcid, vecEntries);
}

QString Tagged(int iLcid, const char *pscKey) {
    return QString::number(iLcid) + QLatin1Char(':') + QLatin1String(pscKey);
}

// The language folder below the application folder: its sub-folders, plain files, and unless
// pscIni is null "language.ini" holding exactly those bytes.
bool MakeLanguageFolder(const QString &strAppDir, const std::vector<std::string> &vFolders,
                        const std::vector<std::string> &vFiles, const char *pscIni) {
    const QString strDir = strAppDir + QStringLiteral("language/");
    bool bOk = QDir().mkpath(strDir);
    for (const std::string &strFolder : vFolders) {
        bOk = bOk && QDir().mkpath(strDir + QString::fromStdString(strFolder));
    }
    std::vector<std::pair<std::string, std::string>> vWrites;
    for (const std::string &strFile : vFiles) {
        vWrites.emplace_back(strFile, "");
    }
    if (pscIni != nullptr) {
        vWrites.emplace_back("language.ini", pscIni);
    }
    for (const auto &stWrite : vWrites) {
        QFile stFile(strDir + QString::fromStdString(stWrite.first));
        bOk = bOk && stFile.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
              stFile.write(stWrite.second.data(), static_cast<qint64>(stWrite.second.size())) ==
                  static_cast<qint64>(stWrite.second.size());
    }
    return bOk;
}

QStringList Texts(const std::vector<std::string> &vTexts) {
    QStringList lstTexts;
    for (const std::string &strText : vTexts) {
        lstTexts << QString::fromStdString(strText);
    }
    return lstTexts;
}

SystemConfig SampleRecord() {
    SystemConfig stConfig{};
    std::strcpy(stConfig.ProductName, "Norvane");
    std::strcpy(stConfig.Version, "1.60.5.20");
    std::strcpy(stConfig.LastAccessSession, "office.ini");
    stConfig.LanguageID = 1033;
    stConfig.ProxyType = 3;
    stConfig.ProxyPort = 8080;
    std::strcpy(stConfig.ProxyServer, "proxy.test");
    std::strcpy(stConfig.Sessions[0].ProfileName, "office.ini");
    stConfig.Sessions[0].ConnectionType = 1;
    stConfig.Sessions[0].RemPwd = 1;
    std::strcpy(stConfig.Sessions[0].UserName, "alice");
    return stConfig;
}

// The dialog as the main window opens it: a child of its opener, initialised, with a record the
// engine holds and the client has read. The application folder offers two languages whose every
// text names its key; the start-with-the-system store is a file of the test's own.
class OptionSetUITest : public LinkUpTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_TRUE(m_stDir.Create("options"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteTaggedLanguage(m_strAppDir, 1033));
        ASSERT_TRUE(WriteTaggedLanguage(m_strAppDir, 2052));
        ASSERT_TRUE(MakeLanguageFolder(m_strAppDir, {}, {}, kTwoLanguages));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext *pstContext = UIContext::instance();
        pstContext->setAppDir(m_strAppDir);
        pstContext->setSystemType(1);
        pstContext->setLatestVersion(true);
        // The autostart folder is the test's own.
        m_strConfig = m_stDir.Path("config");
        m_pstConfig = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", m_strConfig.c_str());
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void TearDown() override {
        m_pstDialog.reset();
        LinkUpTest::TearDown();
        m_pstConfig.reset();
    }

    void HoldRecord(const SystemConfig &stConfig) {
        m_stStandin.SetSettingsRecord(SettingsWire(stConfig));
        ASSERT_TRUE(SystemProfile::instance()->read());
    }
    // Made, initialised and shown; the signal counted.
    void Make() {
        m_pstDialog = std::make_unique<OptionSetUI>(&m_stOpener);
        m_pstDialog->initialize();
        m_pstSignals =
            std::make_unique<QSignalSpy>(m_pstDialog.get(), SIGNAL(signal_languageChange()));
        ASSERT_TRUE(m_pstSignals->isValid());
        m_pstDialog->show();
    }
    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstDialog.get(), pscName);
    }
    void Click(const char *pscButton) const {
        QPushButton *pstButton = Child<QPushButton>(pscButton);
        if (pstButton != nullptr) {
            QTest::mouseClick(pstButton, Qt::LeftButton);
        }
    }
    void Check(const char *pscBox, bool bChecked) const {
        QCheckBox *pstBox = Child<QCheckBox>(pscBox);
        if (pstBox != nullptr) {
            pstBox->setChecked(bChecked);
        }
    }
    void Choose(const QString &strLanguage) const {
        QComboBox *pstCombo = Child<QComboBox>("cb_language");
        ASSERT_NE(nullptr, pstCombo);
        const int iIndex = pstCombo->findText(strLanguage);
        ASSERT_GE(iIndex, 0) << strLanguage.toStdString();
        pstCombo->setCurrentIndex(iIndex);
    }
    QStringList ComboItems() const {
        QStringList lstItems;
        QComboBox *pstCombo = Child<QComboBox>("cb_language");
        for (int i = 0; pstCombo != nullptr && i < pstCombo->count(); ++i) {
            lstItems << pstCombo->itemText(i);
        }
        return lstItems;
    }
    // The program's start-with-the-system value: its command, or "<none>".
    static std::string RunValue() {
        char acCommand[4096];
        const int32_t iResult = HostRunValueGet(
            QCoreApplication::applicationName().toUtf8().constData(), acCommand, sizeof(acCommand));
        return iResult == HOST_RUN_KEY_OK ? acCommand : "<none>";
    }

    // First in, last out: no real box may open while the dialog goes.
    ShownMessages m_stShown;
    TempDir m_stDir;
    QString m_strAppDir;
    std::string m_strConfig;
    std::unique_ptr<EnvGuard> m_pstConfig;
    // The program's entry in the autostart folder.
    std::string Entry() const {
        return m_strConfig + "/autostart/" + QCoreApplication::applicationName().toStdString() +
               ".desktop";
    }
    QWidget m_stOpener;
    std::unique_ptr<OptionSetUI> m_pstDialog;
    std::unique_ptr<QSignalSpy> m_pstSignals;
};

// First in this file, so that a run of the whole program meets it before any record was read
// (ctest runs each test in a process of its own). The engine refused the read: Apply still works
// in memory, but Save must not send the empty record over the engine's settings.
TEST_F(OptionSetUITest, ARecordThatWasNeverReadIsNeverSent) {
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsRead,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0003)}});
    ASSERT_FALSE(SystemProfile::instance()->read());
    Make();
    Check("cb_LatestVersion", true);
    Choose(QStringLiteral("简体中文"));

    const int iResult = RunModal(m_pstDialog.get(), [this] { Click("pb_advancedSave"); });
    EXPECT_EQ(QDialog::Accepted, iResult);
    EXPECT_TRUE(CfmRequests(kSettingsWrite).empty());
    EXPECT_EQ(QStringList{Tagged(2052, "/GLOBAL/OVERTIMEERROR")}, m_stShown.vecTexts);
    EXPECT_EQ(1, m_pstSignals->count());
    EXPECT_EQ(2052, LanguageSetting::instance()->currentLanguage());
    EXPECT_EQ(1, SystemProfile::instance()->latestVersionCheck());
    EXPECT_EQ(2052, SystemProfile::instance()->languageId());
}

// The same table drives the rules and the dialog: the items the folder gives, the current one, and
// the LCID that Apply takes for the item the combo shows.
TEST_F(OptionSetUITest, TheLanguageListComesFromTheFolderAndItsNames) {
    struct Case {
        const char *pscName;
        bool bFolder;
        std::vector<std::string> vFolders;
        std::vector<std::string> vFiles;
        const char *pscIni;  // null: no language.ini
        int iLanguageId;
        std::vector<std::string> vItems;
        int iCurrent;
        int iApplied;
    };
    const Case kCases[] = {
        {"the shipped two",
         true,
         {"1033", "2052"},
         {},
         kTwoLanguages,
         2052,
         {"English", "简体中文"},
         1,
         2052},
        {"several dashes show the last part; no dash shows the whole",
         true,
         {"1033", "3076", "1041"},
         {},
         "1033=en-US-English\n3076=zh-HK-繁體-中文\n1041=日本語\n",
         1041,
         {"English", "日本語", "中文"},
         1,
         1041},
        {"no folder named by the language: the first shows",
         true,
         {"1033", "2052"},
         {},
         kTwoLanguages,
         1036,
         {"English", "简体中文"},
         -1,
         1033},
        {"entries without a name, or a name ending in \"-\", offer nothing",
         true,
         {"1033", "2052", "9999"},
         {},
         "1033=en-\n2052=zh-简体中文\n",
         2052,
         {"简体中文"},
         0,
         2052},
        {"two entries with one name: the later one is applied",
         true,
         {"1033", "2057"},
         {},
         "1033=en-English\n2057=en-GB-English\n",
         1033,
         {"English", "English"},
         0,
         2057},
        {"every entry counts, files too",
         true,
         {"Custom", "2052"},
         {"notes.txt"},
         "Custom=xx-Custom\nnotes.txt=Notes\n2052=zh-简体中文\n",
         2052,
         {"简体中文", "Custom", "Notes"},
         0,
         2052},
        // The names that are no number apply 0.
        {"by name without regard to case; hidden entries are not listed",
         true,
         {"b", "A", "C", ".hidden"},
         {},
         "b=b-Bee\nA=a-Ay\nC=c-Cee\n.hidden=h-Hidden\n",
         0,
         {"Ay", "Bee", "Cee"},
         -1,
         0},
        // The empty text of the empty combo equals the empty name of every entry: the last one
        // in the listing is applied.
        {"no language.ini", true, {"1033", "2052"}, {}, nullptr, 1033, {}, -1, 2052},
        {"no language.ini, a file last",
         true,
         {"1033", "2052"},
         {"readme.txt"},
         nullptr,
         1033,
         {},
         -1,
         0},
        {"a negative language offers nothing",
         true,
         {"1033", "2052"},
         {},
         kTwoLanguages,
         -1,
         {},
         -1,
         0},
        {"no language folder", false, {}, {}, nullptr, 1033, {}, -1, 0},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        TempDir stApp("optlist");
        const QString strAppDir = QString::fromStdString(stApp.Dir()) + QStringLiteral("/");
        if (stCase.bFolder) {
            ASSERT_TRUE(
                MakeLanguageFolder(strAppDir, stCase.vFolders, stCase.vFiles, stCase.pscIni));
        }
        const QStringList lstItems = Texts(stCase.vItems);
        const QString strShown =
            stCase.iCurrent >= 0 ? lstItems.value(stCase.iCurrent) : lstItems.value(0);

        const QVector<LanguageEntry> vecEntries = LanguageEntries(strAppDir);
        const OptionRules::LanguageList stList =
            OptionRules::LanguageListOf(vecEntries, stCase.iLanguageId);
        EXPECT_EQ(lstItems, stList.lstItems);
        EXPECT_EQ(stCase.iCurrent, stList.iCurrent);
        EXPECT_EQ(stCase.iApplied, OptionRules::LanguageIdOf(vecEntries, strShown));

        SystemConfig stRecord = SampleRecord();
        stRecord.LanguageID = stCase.iLanguageId;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stRecord));
        UIContext::instance()->setAppDir(strAppDir);
        Make();
        EXPECT_EQ(lstItems, ComboItems());
        EXPECT_EQ(strShown, Child<QComboBox>("cb_language")->currentText());
        Click("pb_advancedApply");
        EXPECT_EQ(stCase.iApplied, SystemProfile::instance()->languageId());
        EXPECT_EQ(stCase.iApplied, LanguageSetting::instance()->currentLanguage());
        m_pstDialog.reset();
    }
}

// At opening: any value other than 0 checks its box, but the start-up box of the system types 0
// and 1 follows the autostart entry (none here); the system type 1 cannot use the server check;
// the note shows when a newer client is known and the check is off.
TEST_F(OptionSetUITest, OpeningShowsTheRecordTheSystemTypeAndTheVersionNote) {
    struct Case {
        int iAutoBoot, iServerCheck, iLatestCheck;
        bool bLatestKnown;
        int iSystemType;
        bool bStartUp, bBlock, bLatest, bBlockEnabled, bNote;
    };
    const Case kCases[] = {
        {1, 1, 1, true, 0, false, true, true, true, false},
        {0, 0, 0, true, 0, false, false, false, true, false},
        {0, 0, 0, false, 0, false, false, false, true, true},
        {0, 0, 1, false, 0, false, false, true, true, false},
        {5, -1, 0, false, 1, false, true, false, false, true},
        {0, 1, 2, false, 1, false, true, true, false, false},
        {1, 0, 0, true, 2, true, false, false, true, false},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(::testing::Message()
                     << "auto boot " << stCase.iAutoBoot << ", server check " << stCase.iServerCheck
                     << ", update check " << stCase.iLatestCheck << ", latest "
                     << stCase.bLatestKnown << ", system " << stCase.iSystemType);
        SystemConfig stRecord = SampleRecord();
        stRecord.AutoBoot = stCase.iAutoBoot;
        stRecord.ServerCheck = stCase.iServerCheck;
        stRecord.LatestVersionCheck = stCase.iLatestCheck;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stRecord));
        UIContext::instance()->setLatestVersion(stCase.bLatestKnown);
        UIContext::instance()->setSystemType(stCase.iSystemType);
        Make();
        EXPECT_EQ(stCase.bStartUp, Child<QCheckBox>("cb_startUp")->isChecked());
        EXPECT_EQ(stCase.bBlock, Child<QCheckBox>("cb_blockConnection")->isChecked());
        EXPECT_EQ(stCase.bLatest, Child<QCheckBox>("cb_LatestVersion")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>("cb_startUp")->isEnabled());
        EXPECT_EQ(stCase.bBlockEnabled, Child<QCheckBox>("cb_blockConnection")->isEnabled());
        EXPECT_TRUE(Child<QCheckBox>("cb_LatestVersion")->isEnabled());
        EXPECT_EQ(stCase.bNote, Child<QLabel>("l_VersionTip")->isVisible());
        // The note is decided at opening only.
        Child<QCheckBox>("cb_LatestVersion")->toggle();
        EXPECT_EQ(stCase.bNote, Child<QLabel>("l_VersionTip")->isVisible());
        m_pstDialog.reset();
    }
    EXPECT_TRUE(LinkLogHolds("[Start option ui init]"));
    EXPECT_TRUE(LinkLogHolds("[Finish option ui init]"));
}

// Apply: the language loaded before the signal, once per Apply (the file read again although the
// language stays), the record's four fields 1 or 0, and nothing sent to the engine.
TEST_F(OptionSetUITest, ApplyChangesTheRecordInMemoryAndTheLanguageAndSignalsEachTime) {
    // The system type whose start-up box shows the record (the others show the autostart entry).
    UIContext::instance()->setSystemType(2);
    SystemConfig stRecord = SampleRecord();
    stRecord.AutoBoot = 7;
    stRecord.ServerCheck = 0;
    stRecord.LatestVersionCheck = 1;
    ASSERT_NO_FATAL_FAILURE(HoldRecord(stRecord));
    Make();
    std::vector<std::pair<int, QString>> vAtSignal;
    QObject::connect(m_pstDialog.get(), &OptionSetUI::signal_languageChange, [&] {
        vAtSignal.emplace_back(LanguageSetting::instance()->currentLanguage(),
                               m_pstDialog->windowTitle());
    });
    const size_t uvSentBefore = CfmRequests(kSettingsWrite).size();

    // The language stays, but its file changed meanwhile: Apply reads it again.
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 1033,
                                  {{QStringLiteral("UI_OPTIONSET/UI_OPTIONSET_TITLE"),
                                    QStringLiteral("Options, read again")}}));
    Click("pb_advancedApply");
    EXPECT_EQ(1, m_pstSignals->count());
    EXPECT_EQ(1, SystemProfile::instance()->autoBoot());
    EXPECT_EQ(1033, SystemProfile::instance()->languageId());

    Check("cb_blockConnection", true);
    Check("cb_LatestVersion", false);
    Choose(QStringLiteral("简体中文"));
    Click("pb_advancedApply");
    EXPECT_EQ(2, m_pstSignals->count());
    EXPECT_EQ((std::vector<std::pair<int, QString>>{
                  {1033, QStringLiteral("Options, read again")},
                  {2052, Tagged(2052, "/UI_OPTIONSET/UI_OPTIONSET_TITLE")}}),
              vAtSignal);
    EXPECT_EQ(Tagged(2052, "/UI_OPTIONSET/UI_OPTIONSET_PUSHBUTTON_APPLY"),
              Child<QPushButton>("pb_advancedApply")->text());
    // The names come from language.ini and stay as they are.
    EXPECT_EQ((QStringList{QStringLiteral("English"), QStringLiteral("简体中文")}), ComboItems());

    SystemConfig stExpected = stRecord;
    stExpected.AutoBoot = 1;
    stExpected.ServerCheck = 1;
    stExpected.LatestVersionCheck = 0;
    stExpected.LanguageID = 2052;
    EXPECT_EQ(0, std::memcmp(&stExpected, SystemProfile::instance()->config(), sizeof(stExpected)));
    EXPECT_EQ(uvSentBefore, CfmRequests(kSettingsWrite).size());
    EXPECT_TRUE(m_pstDialog->isVisible());
    EXPECT_TRUE(LinkLogHolds("[Start option ui to apply]"));
    EXPECT_TRUE(LinkLogHolds("[Finish option ui to apply]"));
}

// Save sends the whole record with the applied values and closes, whatever the engine answers;
// the record in memory keeps them.
TEST_F(OptionSetUITest, SaveSendsTheAppliedRecordAndClosesWhateverTheEngineAnswers) {
    const struct {
        const char *pscName;
        bool bScript;
        StandinPlan stPlan;
        std::vector<const char *> vShown;
    } kCases[] = {
        {"accepted", false, {}, {}},
        {"refused",
         true,
         {StandinAction::REPLY, {StandinPacketOf(0xD0001)}},
         {"/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_WRITE_FAIL"}},
        {"no reply", true, {StandinAction::NO_REPLY, {}}, {"/GLOBAL/OVERTIMEERROR"}},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        const SystemConfig stRecord = SampleRecord();
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stRecord));
        if (stCase.bScript) {
            m_stStandin.Script(MSG_MODULE_CFM, kSettingsWrite, stCase.stPlan);
        }
        m_stShown.vecTexts.clear();
        const size_t uvSentBefore = CfmRequests(kSettingsWrite).size();
        Make();
        Check("cb_LatestVersion", true);
        Choose(QStringLiteral("简体中文"));

        const int iResult = RunModal(m_pstDialog.get(), [this] { Click("pb_advancedSave"); });
        EXPECT_EQ(QDialog::Accepted, iResult);
        EXPECT_EQ(1, m_pstSignals->count());
        SystemConfig stExpected = stRecord;
        stExpected.LatestVersionCheck = 1;
        stExpected.LanguageID = 2052;
        const std::vector<Bytes> vSent = CfmRequests(kSettingsWrite);
        ASSERT_EQ(uvSentBefore + 1, vSent.size());
        EXPECT_EQ(SettingsWire(stExpected), vSent.back());
        QStringList lstShown;
        for (const char *pscKey : stCase.vShown) {
            lstShown << Tagged(2052, pscKey);
        }
        EXPECT_EQ(lstShown, m_stShown.vecTexts);
        EXPECT_EQ(
            0, std::memcmp(&stExpected, SystemProfile::instance()->config(), sizeof(stExpected)));
        m_pstDialog.reset();
    }
}

// Cancel closes without undoing: the language, the start-up value and the record in memory keep
// what Apply did, and nothing is saved.
TEST_F(OptionSetUITest, CancelAfterApplyKeepsWhatApplyDidAndSavesNothing) {
    UIContext::instance()->setSystemType(0);
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
    const size_t uvSentBefore = CfmRequests(kSettingsWrite).size();
    Make();
    const int iResult = RunModal(m_pstDialog.get(), [this] {
        Check("cb_startUp", true);
        Choose(QStringLiteral("简体中文"));
        Click("pb_advancedApply");
        Check("cb_startUp", false);
        Choose(QStringLiteral("English"));
        Click("pb_advancedCancel");
    });
    EXPECT_EQ(QDialog::Accepted, iResult);
    EXPECT_EQ(1, m_pstSignals->count());
    EXPECT_EQ(2052, LanguageSetting::instance()->currentLanguage());
    EXPECT_EQ(2052, SystemProfile::instance()->languageId());
    EXPECT_EQ(1, SystemProfile::instance()->autoBoot());
    EXPECT_NE("<none>", RunValue());
    EXPECT_EQ(uvSentBefore, CfmRequests(kSettingsWrite).size());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// On this system (type 1) and on type 0 the start-up box is the program's entry in the user's
// autostart folder: written (starting the program by its absolute path, valid for the desktop's
// own checker) when checked, deleted when unchecked, and read back at the next opening, whoever
// changed the folder meanwhile.
TEST_F(OptionSetUITest, TheStartUpBoxIsTheProgramsAutostartEntry) {
    const std::string strExpected = QCoreApplication::applicationFilePath().toStdString();
    ASSERT_EQ('/', strExpected[0]);
    for (const int iSystemType : {1, 0}) {
        SCOPED_TRACE(iSystemType);
        UIContext::instance()->setSystemType(iSystemType);
        ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
        Make();
        EXPECT_TRUE(Child<QCheckBox>("cb_startUp")->isEnabled());
        EXPECT_FALSE(Child<QCheckBox>("cb_startUp")->isChecked());

        // Unchecked while there is no entry: nothing to remove, nothing written.
        Click("pb_advancedApply");
        EXPECT_EQ("<none>", RunValue());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Entry())));

        Check("cb_startUp", true);
        Click("pb_advancedApply");
        EXPECT_EQ(strExpected, RunValue());
        EXPECT_EQ(1, SystemProfile::instance()->autoBoot());
        const std::string strEntry = Entry();
        const char *const apscValidate[] = {"desktop-file-validate", strEntry.c_str(), nullptr};
        const std::string strReport = m_stDir.Path("validate.txt");
        int32_t iStatus = -1;
        ASSERT_EQ(HOST_COMMAND_FINISHED, HostCommandRun(apscValidate, strReport.c_str(),
                                                        HOST_COMMAND_REPLACE, 30000, &iStatus))
            << "desktop-file-validate (package desktop-file-utils) did not run";
        EXPECT_EQ(0, iStatus);
        EXPECT_EQ("", ReadAll(strReport));

        // The next opening reads the entry, not the record.
        m_pstDialog.reset();
        SystemProfile::instance()->config()->AutoBoot = 0;
        Make();
        EXPECT_TRUE(Child<QCheckBox>("cb_startUp")->isChecked());

        Check("cb_startUp", false);
        Click("pb_advancedApply");
        EXPECT_EQ("<none>", RunValue());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Entry())));
        EXPECT_EQ(0, SystemProfile::instance()->autoBoot());
        Click("pb_advancedApply");
        EXPECT_EQ("<none>", RunValue());

        // An entry the user switched off in the desktop's settings is shown unchecked.
        Check("cb_startUp", true);
        Click("pb_advancedApply");
        ASSERT_EQ(strExpected, RunValue());
        m_pstDialog.reset();
        SystemProfile::instance()->config()->AutoBoot = 1;
        WriteAll(Entry(), ReadAll(Entry()) + "Hidden=true\n");
        Make();
        EXPECT_FALSE(Child<QCheckBox>("cb_startUp")->isChecked());
        m_pstDialog.reset();
        ASSERT_EQ(0, std::remove(Entry().c_str()));
    }
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// Whatever else lies where the entry would be is not read (a pipe kept the window's thread
// waiting for good): the box is unchecked and the log says why.
TEST_F(OptionSetUITest, AnEntryThatIsNoRegularFileIsNotSetAndLogged) {
    UIContext::instance()->setSystemType(1);
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
    SystemProfile::instance()->config()->AutoBoot = 1;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(Entry())).absolutePath()));
    struct Case {
        const char *pscWhat;
        std::function<bool()> fnMake;
    };
    const std::vector<Case> vCases = {
        {"a pipe", [this] { return FifoRescue::Make(Entry()); }},
        {"a folder", [this] { return QDir().mkdir(QString::fromStdString(Entry())); }},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_TRUE(stCase.fnMake());
        {
            const FifoRescue stRescue(Entry());
            Make();
        }
        EXPECT_FALSE(Child<QCheckBox>("cb_startUp")->isChecked());
        EXPECT_TRUE(
            LinkLogHolds("[Option ui init][start with the system entry cannot be read, "
                         "taken as not set][result 4]"));
        m_pstDialog.reset();
        ASSERT_EQ(0, std::remove(Entry().c_str()));
    }
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// A store that cannot be written reports nothing; the box and the record keep the choice.
TEST_F(OptionSetUITest, AStoreThatCannotBeWrittenReportsNothing) {
    UIContext::instance()->setSystemType(1);
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
    WriteAll(m_strConfig, "a plain file where the configuration folder would be");
    Make();
    Check("cb_startUp", true);
    Click("pb_advancedApply");
    EXPECT_TRUE(Child<QCheckBox>("cb_startUp")->isChecked());
    EXPECT_EQ(1, SystemProfile::instance()->autoBoot());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_EQ(1, m_pstSignals->count());
}

// Only the system types 0 and 1 keep the entry; the others leave the folder alone.
TEST_F(OptionSetUITest, OnlySystemTypesZeroAndOneWriteTheEntry) {
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
    Make();
    for (const int iSystemType : {2, 3, -1}) {
        SCOPED_TRACE(iSystemType);
        UIContext::instance()->setSystemType(iSystemType);
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), "StartUp", Q_ARG(bool, true)));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Entry())));
    }
    for (const int iSystemType : {0, 1}) {
        SCOPED_TRACE(iSystemType);
        UIContext::instance()->setSystemType(iSystemType);
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), "StartUp", Q_ARG(bool, true)));
        EXPECT_NE("<none>", RunValue());
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), "StartUp", Q_ARG(bool, false)));
        EXPECT_EQ("<none>", RunValue());
    }
}

TEST_F(OptionSetUITest, TheSignalAndSlotsAreTheClassOwnMethodsInOrder) {
    const QMetaObject &stMeta = OptionSetUI::staticMetaObject;
    QStringList lstMethods;
    for (int i = stMeta.methodOffset(); i < stMeta.methodCount(); ++i) {
        const QMetaMethod stMethod = stMeta.method(i);
        lstMethods << QString::fromLatin1(stMethod.methodSignature()) +
                          (stMethod.methodType() == QMetaMethod::Signal ? " signal" : " slot") +
                          (stMethod.access() == QMetaMethod::Private ? " private" : "");
    }
    EXPECT_EQ((QStringList{QStringLiteral("signal_languageChange() signal"),
                           QStringLiteral("on_pb_advancedCancel_clicked() slot private"),
                           QStringLiteral("on_pb_advancedSave_clicked() slot private"),
                           QStringLiteral("on_pb_advancedApply_clicked() slot private"),
                           QStringLiteral("on_pb_clear_Slot() slot private"),
                           QStringLiteral("on_cb_logSwitch_Slot() slot private"),
                           QStringLiteral("StartUp(bool) slot private")}),
              lstMethods);
}

// The unconnected slots change nothing: no signal, no close, no record change.
TEST_F(OptionSetUITest, TheUnconnectedSlotsDoNothing) {
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
    Make();
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), "on_pb_clear_Slot"));
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), "on_cb_logSwitch_Slot"));
    EXPECT_TRUE(m_pstDialog->isVisible());
    EXPECT_EQ(0, m_pstSignals->count());
    const SystemConfig stRecord = SampleRecord();
    EXPECT_EQ(0, std::memcmp(&stRecord, SystemProfile::instance()->config(), sizeof(stRecord)));
}

// In a customised installation the installation's own banner replaces the form's, when present.
TEST_F(OptionSetUITest, TheCustomBannerNeedsTrueAndItsPicture) {
    const QString strFormBanner =
        QStringLiteral("border-image: url(:/Global/Resources/Bitmap/background_mainwnd.png)");
    const QString strPicture =
        m_strAppDir + QStringLiteral("image/Customized/common/mcur_background.png");
    const struct {
        const char *pscCustomized;
        bool bPicture;
        QString strStyle;
    } kCases[] = {
        {"true", true, QStringLiteral("border-image: url(") + strPicture + QStringLiteral(");")},
        {"true", false, strFormBanner},
        {"True", true, strFormBanner},
    };
    UIContext::instance()->setImagePath(m_strAppDir);
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(std::string(stCase.pscCustomized) + (stCase.bPicture ? " +" : " -"));
        QFile::remove(strPicture);
        if (stCase.bPicture) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(strPicture).absolutePath()));
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(":/Global/Resources/Bitmap/back.png"), strPicture));
        }
        SystemConfig stRecord = SampleRecord();
        std::strcpy(stRecord.Customized, stCase.pscCustomized);
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stRecord));
        Make();
        EXPECT_EQ(stCase.strStyle, Child<QLabel>("sw_label")->styleSheet());
        m_pstDialog.reset();
    }
    UIContext::instance()->setImagePath(QString());
}

TEST_F(OptionSetUITest, TextsComeFromTheirKeys) {
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
    Make();
    EXPECT_EQ(Tagged(1033, "/UI_OPTIONSET/UI_OPTIONSET_TITLE"), m_pstDialog->windowTitle());
    const struct {
        const char *pscWidget;
        const char *pscKey;
    } kTexts[] = {
        {"l_VersionTip", "/UI_OPTIONSET/UI_OPTIONSET_LABEL_LATESTVERSION"},
        {"cb_startUp", "/UI_OPTIONSET/UI_OPTIONSET_CHECKBOX_STARTUP"},
        {"cb_LatestVersion", "/UI_OPTIONSET/UI_OPTIONSET_CHECKBOX_LATESTVERSION"},
        {"cb_blockConnection", "/UI_OPTIONSET/UI_OPTIONSET_CHECKBOX_BLOCKCONNECTION"},
        {"l_uiLanguage", "/UI_OPTIONSET/UI_OPTIONSET_LABEL_UILANGUAGE"},
        {"pb_advancedSave", "/UI_OPTIONSET/UI_OPTIONSET_PUSHBUTTON_SAVE"},
        {"pb_advancedCancel", "/UI_OPTIONSET/UI_OPTIONSET_PUSHBUTTON_CANCEL"},
        {"pb_advancedApply", "/UI_OPTIONSET/UI_OPTIONSET_PUSHBUTTON_APPLY"},
    };
    for (const auto &stText : kTexts) {
        QWidget *pstWidget = Child<QWidget>(stText.pscWidget);
        ASSERT_NE(nullptr, pstWidget);
        EXPECT_EQ(Tagged(1033, stText.pscKey), pstWidget->property("text").toString())
            << stText.pscWidget;
    }
    EXPECT_TRUE(Child<QLabel>("sw_label")->text().isEmpty());
}

// The form: fixed at its size, the banner over the group of rows over the button row, the spacers
// and margins of the layouts, and the tab order.
TEST_F(OptionSetUITest, TheFormIsFixedAndLaidOutAsDesigned) {
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SampleRecord()));
    Make();
    EXPECT_EQ(QSize(405, 365), m_pstDialog->size());
    EXPECT_EQ(QSize(405, 365), m_pstDialog->minimumSize());
    EXPECT_EQ(QSize(405, 365), m_pstDialog->maximumSize());
    EXPECT_FALSE(m_pstDialog->windowIcon().isNull());
    EXPECT_EQ(&m_stOpener, m_pstDialog->parentWidget());
    const Qt::WindowFlags eFlags = m_pstDialog->windowFlags();
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(eFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    QLabel *pstBanner = Child<QLabel>("sw_label");
    ASSERT_NE(nullptr, pstBanner);
    EXPECT_EQ(QSize(100, 90), pstBanner->minimumSize());
    EXPECT_EQ(QStringLiteral("微软雅黑"), pstBanner->font().family());
    EXPECT_EQ(9, pstBanner->font().pointSize());
    EXPECT_EQ(QStringLiteral("border-image: url(:/Global/Resources/Bitmap/background_mainwnd.png)"),
              pstBanner->styleSheet());
    EXPECT_TRUE(Child<QGroupBox>("groupBox")->title().isEmpty());
    // Before its initialisation the form's combo box holds nothing.
    {
        OptionSetUI stBare(&m_stOpener);
        auto *pstCombo = ChildNamed<QComboBox>(&stBare, "cb_language");
        ASSERT_NE(nullptr, pstCombo);
        EXPECT_EQ(0, pstCombo->count());
        EXPECT_EQ(-1, pstCombo->currentIndex());
    }

    // Each layout: its items in order (a widget's or layout's name, or a spacer's size).
    const auto stItems = [this](const char *pscLayout) {
        auto *pstLayout = m_pstDialog->findChild<QLayout *>(QString::fromLatin1(pscLayout));
        EXPECT_NE(nullptr, pstLayout) << pscLayout;
        return LayoutItems(pstLayout);
    };
    const struct {
        const char *pscLayout;
        QStringList lstItems;
    } kLayouts[] = {
        {"verticalLayout_3",
         {QStringLiteral("sw_label"), QStringLiteral("groupBox"),
          QStringLiteral("horizontalLayout_2")}},
        {"horizontalLayout_4", {QStringLiteral("20x20"), QStringLiteral("verticalLayout")}},
        {"verticalLayout",
         {QStringLiteral("cb_startUp"), QStringLiteral("20x13"),
          QStringLiteral("cb_blockConnection"), QStringLiteral("20x13"),
          QStringLiteral("horizontalLayout_3"), QStringLiteral("20x13"),
          QStringLiteral("horizontalLayout")}},
        // The trailing spacer keeps the row to the left while the note is hidden.
        {"horizontalLayout_3",
         {QStringLiteral("cb_LatestVersion"), QStringLiteral("l_VersionTip"),
          QStringLiteral("0x20")}},
        {"horizontalLayout",
         {QStringLiteral("l_uiLanguage"), QStringLiteral("cb_language"), QStringLiteral("40x20")}},
        {"horizontalLayout_2",
         {QStringLiteral("40x20"), QStringLiteral("pb_advancedSave"),
          QStringLiteral("pb_advancedCancel"), QStringLiteral("pb_advancedApply")}},
    };
    for (const auto &stLayout : kLayouts) {
        EXPECT_EQ(stLayout.lstItems, stItems(stLayout.pscLayout)) << stLayout.pscLayout;
    }
    EXPECT_EQ(QMargins(0, 0, 0, 6), m_pstDialog->layout()->contentsMargins());
    // The banner spans the window; the buttons keep off its edges.
    EXPECT_EQ(
        QMargins(11, 0, 11, 0),
        m_pstDialog->findChild<QLayout *>(QStringLiteral("horizontalLayout_2"))->contentsMargins());

    // Tab moves to the next widget of the focus chain that takes the focus by tab.
    const auto stNextByTab = [](QWidget *pstFrom) {
        QWidget *pstNext = pstFrom->nextInFocusChain();
        while (pstNext != pstFrom && !(pstNext->focusPolicy() & Qt::TabFocus)) {
            pstNext = pstNext->nextInFocusChain();
        }
        return pstNext->objectName();
    };
    const char *const kTabOrder[] = {"pb_advancedApply", "cb_startUp",      "cb_blockConnection",
                                     "cb_language",      "pb_advancedSave", "pb_advancedCancel"};
    for (size_t i = 0; i + 1 < sizeof(kTabOrder) / sizeof(kTabOrder[0]); ++i) {
        QWidget *pstFrom = Child<QWidget>(kTabOrder[i]);
        ASSERT_NE(nullptr, pstFrom);
        EXPECT_EQ(QString::fromLatin1(kTabOrder[i + 1]), stNextByTab(pstFrom)) << kTabOrder[i];
    }
}

// The shipped language files and list: the names read as the file writes them, each language's
// texts fit the fixed window, and Apply switches the open dialog from one to the other. Kept to
// look at.
TEST_F(OptionSetUITest, ShippedLanguagesAreOfferedAndTheirTextsFitTheWindow) {
    // The client's own font, which its start-up sets.
    const ClientFontScope stFont;
    UIContext::instance()->setAppDir(ProgramDir());
    UIContext::instance()->setLatestVersion(false);
    SystemConfig stRecord = SampleRecord();
    stRecord.LatestVersionCheck = 0;
    ASSERT_NO_FATAL_FAILURE(HoldRecord(stRecord));
    LanguageSetting::instance()->load(1033, ProgramDir());
    Make();
    EXPECT_EQ((QStringList{QStringLiteral("English"), QStringLiteral("简体中文")}), ComboItems());
    EXPECT_EQ(QStringLiteral("English"), Child<QComboBox>("cb_language")->currentText());

    const struct {
        const char *pscLanguage;
        int iLcid;
        const char *pscTitle;
        const char *pscFile;
    } kLanguages[] = {{"English", 1033, "Options", "optionsetui_en.png"},
                      {"简体中文", 2052, "选项", "optionsetui_zh.png"}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        Choose(QString::fromUtf8(stLanguage.pscLanguage));
        Click("pb_advancedApply");
        // The layout takes the new texts' sizes as the event loop would.
        QCoreApplication::processEvents();
        EXPECT_EQ(stLanguage.iLcid, LanguageSetting::instance()->currentLanguage());
        EXPECT_EQ(QString::fromUtf8(stLanguage.pscTitle), m_pstDialog->windowTitle());
        EXPECT_EQ(QSize(405, 365), m_pstDialog->size());
        for (const char *pscBox : {"cb_startUp", "cb_blockConnection", "cb_LatestVersion"}) {
            auto *pstBox = Child<QCheckBox>(pscBox);
            ASSERT_FALSE(pstBox->text().isEmpty()) << pscBox;
            EXPECT_LE(pstBox->sizeHint().width(), pstBox->width()) << pscBox;
        }
        for (const char *pscLabel : {"l_VersionTip", "l_uiLanguage"}) {
            auto *pstLabel = Child<QLabel>(pscLabel);
            ASSERT_FALSE(pstLabel->text().isEmpty()) << pscLabel;
            EXPECT_TRUE(pstLabel->isVisible()) << pscLabel;
            EXPECT_LE(pstLabel->sizeHint().width(), pstLabel->width()) << pscLabel;
            EXPECT_FALSE(InkOnBottomRow(pstLabel)) << pscLabel;
        }
        auto *pstCombo = Child<QComboBox>("cb_language");
        EXPECT_LE(pstCombo->sizeHint().width(), pstCombo->width());
        for (const char *pscButton : {"pb_advancedSave", "pb_advancedCancel", "pb_advancedApply"}) {
            auto *pstButton = Child<QPushButton>(pscButton);
            ASSERT_FALSE(pstButton->text().isEmpty()) << pscButton;
            EXPECT_LT(pstButton->fontMetrics().horizontalAdvance(pstButton->text()),
                      pstButton->width() - 8)
                << pscButton;
            // Inside the window's margins, as far from its edges as the rows above.
            const QRect stButton(pstButton->mapTo(m_pstDialog.get(), QPoint(0, 0)),
                                 pstButton->size());
            EXPECT_GE(stButton.left(), 11) << pscButton;
            EXPECT_LE(stButton.right(), m_pstDialog->width() - 1 - 11) << pscButton;
        }
        SaveGrab(m_pstDialog.get(), QString::fromLatin1(stLanguage.pscFile));
    }
    EXPECT_EQ(2052, SystemProfile::instance()->languageId());
}

}  // namespace
