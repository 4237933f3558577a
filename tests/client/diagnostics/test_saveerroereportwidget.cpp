// The fault report archive dialog offscreen: its form and texts, the path it proposes by system
// type, Browse, Commit with its result box and the archive it leaves, and Cancel's question.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/grab.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/shown_messages.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/diagnostics/saveerroereportwidget.h"
#include "common/child_process.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/files_as_user.h"
#include "common/run_tool.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("saveerrorreport"));

// Converts a std::string, read as UTF-8, to a QString, for the paths that Path() and the file
// helpers return.
QString Q(const std::string &strText) {
    return QString::fromStdString(strText);
}

// The stamp in the proposed name: fourteen digits from year down to second, then the two day
// digits again, sixteen in all. The capture in StampOf depends on this count, and the Browse test
// compares the current time in this format with a stamp.
const char kStampFormat[] = "yyyyMMddhhmmssdd";

// The stamp of a proposed path ("...NorvaneFaultReport<16 digits>.zip" after the folder), or an
// empty string when the path is not of that form.
QString StampOf(const QString &strPath, const QString &strFolder) {
    // The folder is escaped so that its characters match literally, and the pattern is anchored so
    // the whole path has to match. A proposal that sits in a subfolder, or that carries extra
    // text, then yields an empty stamp.
    const QRegularExpression stForm(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(strFolder) +
                                            QStringLiteral("NorvaneFaultReport(\\d{16})\\.zip")));
    const QRegularExpressionMatch stMatch = stForm.match(strPath);
    return stMatch.hasMatch() ? stMatch.captured(1) : QString();
}

// Whether the stamp names a moment from stFrom to stTo (whole seconds), with the day again last.
bool StampWithin(const QString &strStamp, const QDateTime &stFrom, const QDateTime &stTo) {
    // Only the first fourteen digits can be parsed as a moment. The last two are checked
    // separately against the parsed day, so a stamp with the wrong trailing day fails even when
    // its time fits.
    const QDateTime stAt =
        QDateTime::fromString(strStamp.left(14), QStringLiteral("yyyyMMddhhmmss"));
    // The stamp has no milliseconds, so stFrom is cut down to its whole second before the
    // comparison. For example, if stFrom is at ...:00.700 and the stamp reads ...:00, then the
    // parsed ...:00.000 would fall before stFrom without the cut, and a correct stamp would fail.
    return stAt.isValid() && strStamp.mid(14) == stAt.toString(QStringLiteral("dd")) &&
           stAt >= stFrom.addMSecs(-stFrom.time().msec()) && stAt <= stTo;
}

// The dialog as the feedback form opens it: the log folder and the "log" folder beside the
// program hold a few files; every text is its own key.
class SaveReportTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        // The trailing separator matters: later paths are built by appending "log" straight to
        // this string.
        m_strAppDir = Q(Path("app")) + QLatin1Char('/');
        m_strLogDir = Q(Path("appdata/Norvane/log"));
        // This writes language 1033 so that every text shows its own key. It must happen before
        // load(), and load() must happen before any dialog is built, because the expectations
        // below compare keys and not translations.
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext *pstContext = UIContext::instance();
        // Type 1 is the system type whose proposal goes to the documents folder or home, and type
        // 0 is the one that uses the log folder with backslashes, as the proposal test's cases
        // show.
        pstContext->setSystemType(1);
        pstContext->setAppDir(m_strAppDir);
        pstContext->setLogDir(m_strLogDir);
        // The log folder gets client.log and error_detail.txt, and the "log" folder beside the
        // program gets its own client.log. That is why a full archive holds client.log twice.
        ASSERT_TRUE(QDir().mkpath(m_strLogDir));
        ASSERT_TRUE(QDir().mkpath(m_strAppDir + QStringLiteral("log")));
        WriteAll(m_strLogDir.toStdString() + "/client.log", "[ UI     INFO   ] started\n");
        WriteAll(m_strLogDir.toStdString() + "/error_detail.txt", "Version: 1.60\r\n\n\n");
        WriteAll(m_strAppDir.toStdString() + "log/client.log", "[ CFM    INFO   ] up\n");
        // The proposed archive goes below the user's home: the test's own.
        ASSERT_TRUE(QDir().mkpath(Q(Path("home"))));
        // HOME and XDG_CONFIG_HOME stay redirected until TearDown. The proposal therefore lands
        // below the test's folder, and the empty config folder offers no user-dirs.dirs.
        m_pstHome = std::make_unique<EnvGuard>("HOME", Path("home").c_str());
        m_pstConfig = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", Path("config").c_str());
    }
    void TearDown() override {
        // The dialog is destroyed first, while the environment it was built under is still in
        // place.
        m_pstDialog.reset();
        m_pstConfig.reset();
        m_pstHome.reset();
    }

    void Make() {
        // Each call replaces the previous dialog, and the unique_ptr destroys the old one. The
        // proposed path and the texts are set by initialize(), so a test can only read them after
        // Make.
        m_pstDialog = std::make_unique<SaveErroeReportWidget>(&m_stOpener);
        m_pstDialog->initialize();
        m_pstDialog->show();
    }
    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstDialog.get(), pscName);
    }
    QLineEdit *PathEdit() const { return Child<QLineEdit>("le_Path"); }
    void Click(const char *pscButton) const {
        QPushButton *pstButton = Child<QPushButton>(pscButton);
        // If the button is missing, nothing is clicked, and the test then fails on its
        // expectations instead of crashing.
        if (pstButton != nullptr) {
            QTest::mouseClick(pstButton, Qt::LeftButton);
        }
    }
    // The archive's entry names as unzip lists them, sorted; unzip's own test must pass first.
    std::vector<std::string> ArchiveNames(const std::string &strZip) {
        const std::string strReport = Path("unzip.txt");
        // unzip -t checks every entry's integrity first. After that, -Z1 lists the bare entry
        // names one per line, and they are sorted because the tests do not assert the order in
        // which the code adds files.
        EXPECT_EQ(0, RunTool({"unzip", "-t", "-q", strZip}, strReport)) << ReadAll(strReport);
        EXPECT_EQ(0, RunTool({"unzip", "-Z1", strZip}, strReport)) << ReadAll(strReport);
        std::vector<std::string> vNames;
        for (const QString &strLine :
             Q(ReadAll(strReport)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            vNames.push_back(strLine.toStdString());
        }
        std::sort(vNames.begin(), vNames.end());
        return vNames;
    }
    // Every file named like an archive below the test's folder.
    QStringList Archives() const {
        QStringList lstFound;
        // Folders are matched as well, so a directory that happens to be named like an archive
        // also counts as something left behind.
        QDirIterator stIt(Q(m_strDir), {QStringLiteral("*.zip")}, QDir::Files | QDir::Dirs,
                          QDirIterator::Subdirectories);
        while (stIt.hasNext()) {
            lstFound << stIt.next();
        }
        return lstFound;
    }

    // First in, last out: no real box may open while the dialog goes.
    ShownMessages m_stShown;
    QString m_strAppDir;
    QString m_strLogDir;
    // This is declared before the dialog, so member destruction also removes the dialog before the
    // widget it was given.
    QWidget m_stOpener;
    std::unique_ptr<SaveErroeReportWidget> m_pstDialog;
    std::unique_ptr<EnvGuard> m_pstHome;
    std::unique_ptr<EnvGuard> m_pstConfig;
};

TEST_F(SaveReportTest, TheFormIsBuiltAsDesigned) {
    Make();
    EXPECT_EQ(QStringLiteral("basewidget"), m_pstDialog->objectName());
    // Minimum and maximum equal the size, so the form cannot be resized. The window flags then
    // allow a close button but neither minimise nor maximise.
    EXPECT_EQ(QSize(431, 99), m_pstDialog->size());
    EXPECT_EQ(QSize(431, 99), m_pstDialog->minimumSize());
    EXPECT_EQ(QSize(431, 99), m_pstDialog->maximumSize());
    EXPECT_EQ(Qt::Dialog, m_pstDialog->windowType());
    EXPECT_TRUE(m_pstDialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(m_pstDialog->windowFlags() & Qt::WindowMinMaxButtonsHint);

    auto *pstMain = qobject_cast<QVBoxLayout *>(m_pstDialog->layout());
    ASSERT_NE(nullptr, pstMain);
    EXPECT_EQ(6, pstMain->spacing());
    EXPECT_EQ(QMargins(11, 11, 11, 11), pstMain->contentsMargins());
    // The form is expected to be three rows: the tip label, the path row (edit, then Browse), and
    // the button row.
    ASSERT_EQ(3, pstMain->count());
    EXPECT_EQ(Child<QLabel>("l_tip"), pstMain->itemAt(0)->widget());
    auto *pstPathRow = qobject_cast<QHBoxLayout *>(pstMain->itemAt(1)->layout());
    ASSERT_NE(nullptr, pstPathRow);
    EXPECT_EQ(6, pstPathRow->spacing());
    ASSERT_EQ(2, pstPathRow->count());
    EXPECT_EQ(PathEdit(), pstPathRow->itemAt(0)->widget());
    EXPECT_EQ(Child<QPushButton>("pb_Browse"), pstPathRow->itemAt(1)->widget());
    auto *pstButtons = qobject_cast<QHBoxLayout *>(pstMain->itemAt(2)->layout());
    ASSERT_NE(nullptr, pstButtons);
    EXPECT_EQ(6, pstButtons->spacing());
    ASSERT_EQ(3, pstButtons->count());
    // The expanding spacer of 40 by 20 comes first in the row and pushes Commit and Cancel to the
    // right edge.
    ASSERT_NE(nullptr, pstButtons->itemAt(0)->spacerItem());
    EXPECT_EQ(QSize(40, 20), pstButtons->itemAt(0)->spacerItem()->sizeHint());
    EXPECT_TRUE(pstButtons->itemAt(0)->expandingDirections() & Qt::Horizontal);
    EXPECT_EQ(Child<QPushButton>("pb_Commit"), pstButtons->itemAt(1)->widget());
    EXPECT_EQ(Child<QPushButton>("pb_Cancle"), pstButtons->itemAt(2)->widget());

    EXPECT_EQ(QSizePolicy::Preferred, Child<QLabel>("l_tip")->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Expanding, Child<QLabel>("l_tip")->sizePolicy().verticalPolicy());
    EXPECT_EQ(QSizePolicy::Expanding, PathEdit()->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Expanding, PathEdit()->sizePolicy().verticalPolicy());
    EXPECT_FALSE(PathEdit()->isReadOnly());
    const struct Part {
        const char *pscName;
        const char *pscAccessible;
        const char *pscText;  // the language key, which the key-echo language shows
    } kParts[] = {
        {"le_Path", "压缩路径", ""},
        {"pb_Browse", "", "/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_BROWSE"},
        {"pb_Commit", "确定", "/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_COMMIT"},
        {"pb_Cancle", "取消", "/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_CANCLE"},
    };
    // Each part is checked for the shared minimum height of 23 and for its accessible name. Button
    // texts are compared with their keys, and for le_Path only the accessible name applies.
    for (const Part &stPart : kParts) {
        SCOPED_TRACE(stPart.pscName);
        QWidget *pstWidget = Child<QWidget>(stPart.pscName);
        ASSERT_NE(nullptr, pstWidget);
        EXPECT_EQ(23, pstWidget->minimumHeight());
        EXPECT_EQ(QString::fromUtf8(stPart.pscAccessible), pstWidget->accessibleName());
        if (auto *pstButton = qobject_cast<QPushButton *>(pstWidget)) {
            EXPECT_EQ(QString::fromLatin1(stPart.pscText), pstButton->text());
        }
    }
    EXPECT_EQ(QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_LABEL"),
              Child<QLabel>("l_tip")->text());
    EXPECT_EQ(QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_TITLE"),
              m_pstDialog->windowTitle());

    // The three slots, in the order of the meta-object, and no signal.
    const QMetaObject *pstMeta = m_pstDialog->metaObject();
    const char *const kSlots[] = {"on_pb_Browse_clicked()", "on_pb_Commit_clicked()",
                                  "on_pb_Cancle_clicked()"};
    // methodOffset() skips the methods inherited from the base classes. Exactly three methods
    // declared by this class therefore means these slots and no signal.
    ASSERT_EQ(3, pstMeta->methodCount() - pstMeta->methodOffset());
    for (int i = 0; i < 3; ++i) {
        const QMetaMethod stMethod = pstMeta->method(pstMeta->methodOffset() + i);
        EXPECT_EQ(QByteArray(kSlots[i]), stMethod.methodSignature());
        EXPECT_EQ(QMetaMethod::Slot, stMethod.methodType());
        EXPECT_EQ(QMetaMethod::Private, stMethod.access());
    }
}

TEST_F(SaveReportTest, TheProposedPathFollowsTheSystemType) {
    const std::string strHome = Path("home");
    ASSERT_TRUE(QDir().mkpath(Q(strHome)));
    const EnvGuard stHome("HOME", strHome.c_str());
    // No user-dirs.dirs there: the documents folder is "Documents" below home.
    const EnvGuard stConfig("XDG_CONFIG_HOME", Path("config").c_str());
    // The Windows proposal uses the log folder with a closing separator, and every slash is turned
    // into a backslash.
    const std::string strDocuments = strHome + "/Documents";
    QString strWindowsLog = m_strLogDir + QLatin1Char('/');
    strWindowsLog.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const struct Case {
        const char *pscWhat;
        int iSystemType;
        QString strAppDir;
        QString strLogDir;
        QString strFolder;  // the path's folder with its separator; empty: no path at all
    } kCases[] = {
        {"linux: the documents folder, not the application folder", 1, m_strAppDir, m_strLogDir,
         Q(strDocuments) + QLatin1Char('/')},
        {"linux without a documents folder: home", 1, m_strAppDir, m_strLogDir,
         Q(strHome) + QLatin1Char('/')},
        {"windows: the log folder, with backslashes", 0, m_strAppDir, m_strLogDir, strWindowsLog},
        {"windows without a log folder: nothing", 0, m_strAppDir, QString(), QString()},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // The documents folder exists only for the first case. Every other case removes it, so the
        // second Linux case has to fall back to home.
        if (stCase.strFolder.startsWith(Q(strDocuments))) {
            ASSERT_TRUE(QDir().mkpath(Q(strDocuments)));
        } else {
            QDir(Q(strDocuments)).removeRecursively();
        }
        UIContext::instance()->setSystemType(stCase.iSystemType);
        UIContext::instance()->setAppDir(stCase.strAppDir);
        // The last case clears the log folder, and a Windows system then proposes no path at all.
        UIContext::instance()->setLogDir(stCase.strLogDir);
        // The two times bracket Make, so the stamp has to name a moment inside the construction.
        const QDateTime stBefore = QDateTime::currentDateTime();
        Make();
        const QDateTime stAfter = QDateTime::currentDateTime();
        const QString strPath = PathEdit()->text();
        // Cases with an empty folder expect an empty edit and skip the stamp check.
        if (stCase.strFolder.isEmpty()) {
            EXPECT_TRUE(strPath.isEmpty()) << strPath.toStdString();
            continue;
        }
        const QString strStamp = StampOf(strPath, stCase.strFolder);
        EXPECT_TRUE(StampWithin(strStamp, stBefore, stAfter)) << strPath.toStdString();
    }
}

// A folder chosen gets a stamp of its own moment; a cancelled choice leaves the path alone.
TEST_F(SaveReportTest, BrowseProposesTheChosenFolderWithANewStamp) {
    Make();
    const QString strFirst = PathEdit()->text();
    // The first proposal is below the fixture's home, because no documents folder exists in this
    // test.
    const QString strFirstStamp = StampOf(strFirst, Q(Path("home/")));
    ASSERT_FALSE(strFirstStamp.isEmpty()) << strFirst.toStdString();
    // The next second, so that a stamp kept from the opening would show.
    ASSERT_TRUE(WaitFor(
        [&] {
            // This waits, for at most three seconds, until the current second's stamp differs from
            // the first one. Browse then has to write a fresh stamp instead of keeping the opening
            // one.
            return QDateTime::currentDateTime().toString(QLatin1String(kStampFormat)) !=
                   strFirstStamp;
        },
        std::chrono::seconds(3)));
    const QString strChosen = Q(Path("chosen"));
    ASSERT_TRUE(QDir().mkpath(strChosen));
    // The cancelled choice runs first, while the edit still holds the opening proposal that it
    // must leave unchanged.
    for (const bool bChosen : {false, true}) {
        SCOPED_TRACE(bChosen);
        QString strCaption;
        QWidget *pstParent = nullptr;
        bool bFoldersOnly = false;
        bool bStayedOpen = false;
        // The handler runs on the chooser once it opens modally during the click. *pbRan, checked
        // after the click, proves that the chooser opened at all.
        const std::shared_ptr<bool> pbRan =
            WhenModalOpens<QFileDialog>([&](QFileDialog *pstDialog) {
                strCaption = pstDialog->windowTitle();
                pstParent = pstDialog->parentWidget();
                // Qt's own folder chooser reports its mode as the deprecated folders-only mode.
                const QFileDialog::FileMode eMode = pstDialog->fileMode();
                // Both folder modes pass, the current one and the deprecated one. Any file mode
                // fails, and so does a missing ShowDirsOnly option.
                bFoldersOnly = eMode != QFileDialog::AnyFile &&
                               eMode != QFileDialog::ExistingFile &&
                               eMode != QFileDialog::ExistingFiles &&
                               pstDialog->testOption(QFileDialog::ShowDirsOnly);
                if (bChosen) {
                    // A folder chooser answers with the folder it shows.
                    pstDialog->setDirectory(strChosen);
                    static_cast<QDialog *>(pstDialog)->accept();
                } else {
                    pstDialog->reject();
                }
                // A chooser that refused the answer must not hang the test.
                bStayedOpen = pstDialog->isVisible();
                if (bStayedOpen) {
                    pstDialog->reject();
                }
            });
        const QDateTime stBefore = QDateTime::currentDateTime();
        Click("pb_Browse");
        const QDateTime stAfter = QDateTime::currentDateTime();
        ASSERT_TRUE(*pbRan);
        EXPECT_EQ(QStringLiteral("/GLOBAL/SAVEAS"), strCaption);
        // The chooser must belong to the dialog, which is checked through its parent widget.
        EXPECT_EQ(m_pstDialog.get(), pstParent);
        EXPECT_TRUE(bFoldersOnly);
        EXPECT_FALSE(bStayedOpen);
        if (!bChosen) {
            EXPECT_EQ(strFirst, PathEdit()->text());
            continue;
        }
        // A chosen folder has no trailing separator, so the expected folder adds one before the
        // stamp is matched.
        const QString strStamp = StampOf(PathEdit()->text(), strChosen + QLatin1Char('/'));
        EXPECT_TRUE(StampWithin(strStamp, stBefore, stAfter)) << PathEdit()->text().toStdString();
        // Because of the wait above, a stamp taken at the click differs from the opening stamp. An
        // equal stamp would mean the old one was reused.
        EXPECT_NE(strFirstStamp, strStamp);
    }
}

TEST_F(SaveReportTest, CommitWritesTheArchiveSaysSoAndCloses) {
    Make();
    const QString strZip = PathEdit()->text();
    // Only the log lines written after this point are looked at, so the start line has to come
    // from this commit.
    const ClientLogSince stLog;
    Click("pb_Commit");

    // After a successful commit the dialog is hidden, and exactly one information box, parented to
    // it, reports the success with a single OK button.
    EXPECT_FALSE(m_pstDialog->isVisible());
    ASSERT_EQ(1, m_stShown.vecMessages.size());
    const UiMessage &stBox = m_stShown.vecMessages[0];
    EXPECT_EQ(UiMessage::Kind::Information, stBox.eKind);
    EXPECT_TRUE(stBox.strTitle.isEmpty());
    EXPECT_EQ(QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_ZIP_SUCCESS"), stBox.strText);
    ASSERT_EQ(1, stBox.vecButtons.size());
    EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons[0].strText);
    EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
    EXPECT_EQ(m_pstDialog.get(), stBox.pstParent);
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[To compress errorreport][start windows zip]"));
    // Entries carry bare file names, so the client.log from each of the two folders appears as its
    // own entry with the same name.
    EXPECT_EQ((std::vector<std::string>{"client.log", "client.log", "error_detail.txt"}),
              ArchiveNames(strZip.toStdString()));
}

// Files that cannot be read are left out of a report that is still saved, and the box says how
// many with a warning.
TEST_F(SaveReportTest, ACommitWithFilesThatCannotBeReadSavesTheRestAndSaysHowManyWereLeftOut) {
    // Two logs of another account, which the user cannot read; every folder open to the user.
    const std::string strLogDir = m_strLogDir.toStdString();
    // Mode 0 leaves these two files readable by no account other than one that bypasses
    // permissions.
    for (const char *pscName : {"/updater.log", "/service.log"}) {
        WriteAll(strLogDir + pscName, "not ours");
        ASSERT_EQ(0, chmod((strLogDir + pscName).c_str(), 0));
    }
    // The folders are opened fully, so the other account can pass through them and write the
    // archive into home; only the two files stay closed.
    for (const std::string &strFolder : {Path(""), Path("app"), Path("app/log"), Path("appdata"),
                                         Path("appdata/Norvane"), strLogDir, Path("home")}) {
        ASSERT_EQ(0, chmod(strFolder.c_str(), 0777)) << strFolder;
    }
    Make();
    const QString strZip = PathEdit()->text();
    {
        // The click happens while stUser is alive, so the commit meets the two files it cannot
        // read. The scope ends before the archive is checked.
        const FilesAsUser stUser;
        Click("pb_Commit");
    }

    EXPECT_FALSE(m_pstDialog->isVisible());
    ASSERT_EQ(1, m_stShown.vecMessages.size());
    const UiMessage &stBox = m_stShown.vecMessages[0];
    // The box becomes a warning with the partial text. The archive keeps the three readable files
    // and adds skipped_files.txt as the note.
    EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
    EXPECT_EQ(QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_ZIP_PARTIAL"), stBox.strText);
    EXPECT_EQ((std::vector<std::string>{"client.log", "client.log", "error_detail.txt",
                                        "skipped_files.txt"}),
              ArchiveNames(strZip.toStdString()));
}

// Every file below the report's folders is in the archive (hidden ones, and names that are not
// UTF-8, as their bytes) or named in the note, each on one line, however its name reads: a
// report that leaves out a file in silence looks complete.
TEST_F(SaveReportTest, EveryFileBelowTheFoldersIsArchivedOrNamedInTheNote) {
    using namespace std::string_literals;
    const std::string strLogDir = m_strLogDir.toStdString();
    const struct Kept {
        std::string strName;  // below the log folder
        std::string strBytes;
    } kKept[] = {
        {"client.log", "[ UI     INFO   ] started\n"},
        {"error_detail.txt", "Version: 1.60\r\n\n\n"},
        {".hidden.log", "hidden"},
        {"ab\xE4\xFF.log", "not UTF-8"},
        {"line\nbreak.log", "two lines"},
        {"sub/.cache/deep.log", "deep"},
    };
    for (const Kept &stKept : kKept) {
        // Each file's folder is created first, because the deep entry needs sub/.cache below the
        // log folder.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Q(strLogDir + "/" + stKept.strName)).absolutePath()));
        WriteAll(strLogDir + "/" + stKept.strName, stKept.strBytes);
    }
    // Pipes are no files to read: named in the note, their names escaped.
    for (const std::string &strPipe : {"odd\npipe"s, "\xE4pipe"s}) {
        // mkfifo makes named pipes, which are not regular files. The code has to name them in the
        // note instead of reading them, and reading them would block.
        ASSERT_EQ(0, mkfifo((strLogDir + "/" + strPipe).c_str(), 0600));
    }
    const std::string strZip = Path("report.zip");
    int iLeftOut = -1;
    // This calls the static archiver directly on the log folder alone, so the program's log folder
    // is left out here. The out-parameter receives the number of entries that were left out.
    ASSERT_TRUE(SaveErroeReportWidget::compressDirectories({m_strLogDir}, Q(strZip), &iLeftOut));
    // Two are expected, one for each pipe. Hidden files, names that are not UTF-8, and names with
    // line breaks all count as kept.
    EXPECT_EQ(2, iLeftOut);

    // Each entry as its name's bytes and its contents, in hex.
    const std::string strReport = Path("entries.txt");
    // Python turns each stored name back into its bytes: general-purpose flag bit 0x800 marks a
    // UTF-8 name, and without it the name is read as cp437. It then prints the hex of the name and
    // of the contents for each entry.
    ASSERT_EQ(0, RunTool({"python3", "-c", R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        name = i.filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
        print(name.hex(), z.read(i).hex())
)PY",
                          strZip},
                         strReport))
        << ReadAll(strReport);
    const auto Hex = [](const std::string &strBytes) {
        return QByteArray::fromStdString(strBytes).toHex().toStdString();
    };
    std::vector<std::string> vExpected;
    for (const Kept &stKept : kKept) {
        // An entry keeps only the part after the last slash. rfind returns npos for a name without
        // a slash, and npos + 1 wraps to 0, so the whole name is kept, for example
        // "line\nbreak.log".
        const std::string strEntry = stKept.strName.substr(stKept.strName.rfind('/') + 1);
        vExpected.push_back(Hex(strEntry) + " " + Hex(stKept.strBytes));
    }
    // In the note, each left-out path sits on one line with its reason. The newline is written as
    // the two characters \n and the byte E4 as \xe4, so every entry stays on a single readable
    // line.
    const std::string strNote = "Files left out of this fault report:\n" + strLogDir +
                                "/odd\\npipe: not a regular file\n" + strLogDir +
                                "/\\xe4pipe: not a regular file\n";
    vExpected.push_back(Hex("skipped_files.txt") + " " + Hex(strNote));
    // Both lists are sorted, so the comparison ignores the order of entries in the archive.
    std::sort(vExpected.begin(), vExpected.end());
    std::vector<std::string> vGot;
    for (const QString &strLine :
         Q(ReadAll(strReport)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        vGot.push_back(strLine.toStdString());
    }
    std::sort(vGot.begin(), vGot.end());
    EXPECT_EQ(vExpected, vGot);
}

// The shipped text names the count and the note.
TEST_F(SaveReportTest, TheLeftOutCountIsInTheShippedTexts) {
    for (const int iLanguage : {1033, 2052}) {
        SCOPED_TRACE(iLanguage);
        // The real shipped language files are loaded here instead of the key-echo language, for
        // both 1033 and 2052.
        LanguageSetting::instance()->load(iLanguage, ProgramDir());
        const QString strText = LanguageSetting::instance()->text(
            QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_ZIP_PARTIAL"));
        // The partial text needs the %1 and %2 placeholders, or the count and the note could not
        // appear in the box.
        EXPECT_TRUE(strText.contains(QStringLiteral("%1"))) << strText.toStdString();
        EXPECT_TRUE(strText.contains(QStringLiteral("%2"))) << strText.toStdString();
    }
}

// Each failure ends in the FAILED box, the dialog closed and no new archive anywhere; without a
// source folder the warning comes first, and a file that was already at the path is no report.
TEST_F(SaveReportTest, ACommitThatWritesNoArchiveSaysFailed) {
    const std::string strEarlier = Path("earlier.zip");
    // This file sits in the test's folder before any case runs. After every case it must be the
    // only archive there and keep its bytes, even when a case targets its path.
    WriteAll(strEarlier, "an earlier file");
    const QString kFailed = QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_FAILED");
    const struct Case {
        const char *pscWhat;
        bool bNoSources;
        QString strZip;  // typed over the proposal
        QStringList lstTexts;
    } kCases[] = {
        {"the folder is missing", false, Q(Path("missing/report.zip")), {kFailed}},
        {"no source folder",
         true,
         Q(Path("report.zip")),
         {QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_FILE_PATH_INVAILD"), kFailed}},
        {"an empty path", false, QString(), {kFailed}},
        {"no source folder, a file already at the path",
         true,
         Q(strEarlier),
         {QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_FILE_PATH_INVAILD"), kFailed}},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Folders that do not exist leave the dialog without a source. A trailing separator is
        // kept on the program folder because "log" is appended to it.
        UIContext::instance()->setLogDir(stCase.bNoSources ? Q(Path("no-log")) : m_strLogDir);
        UIContext::instance()->setAppDir(stCase.bNoSources ? Q(Path("no-app/")) : m_strAppDir);
        Make();
        // The path typed over the proposal is set here. In the empty case it clears the proposal
        // completely.
        PathEdit()->setText(stCase.strZip);
        // The record is cleared after Make, so that only the boxes from this commit are compared.
        m_stShown.vecMessages.clear();
        m_stShown.vecTexts.clear();
        Click("pb_Commit");
        EXPECT_FALSE(m_pstDialog->isVisible());
        EXPECT_EQ(stCase.lstTexts, m_stShown.vecTexts);
        // In the no-source cases that show both boxes, the first box is the warning, and the
        // FAILED box follows it.
        if (stCase.bNoSources && m_stShown.vecMessages.size() == 2) {
            EXPECT_EQ(UiMessage::Kind::Warning, m_stShown.vecMessages[0].eKind);
        }
        // A failure is no information.
        ASSERT_FALSE(m_stShown.vecMessages.isEmpty());
        EXPECT_EQ(UiMessage::Kind::Warning, m_stShown.vecMessages.back().eKind);
        // No case may leave a new archive or a partial one anywhere below the test's folder.
        EXPECT_EQ(QStringList{Q(strEarlier)}, Archives());
        EXPECT_EQ("an earlier file", ReadAll(strEarlier));
    }
}

TEST_F(SaveReportTest, CancelClosesOnlyAfterYesAndWritesNothing) {
    Make();
    // The answer 1 comes first and must keep the dialog open. The second click, answered with 0,
    // then closes it, which is why this order is needed.
    for (const int iAnswer : {1, 0}) {
        SCOPED_TRACE(iAnswer);
        m_stShown.iAnswer = iAnswer;
        m_stShown.vecMessages.clear();
        Click("pb_Cancle");
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        EXPECT_EQ(UiMessage::Kind::Question, m_stShown.vecMessages[0].eKind);
        EXPECT_EQ(QStringLiteral("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_MEAAAGE_TEXT"),
                  m_stShown.vecMessages[0].strText);
        EXPECT_EQ(iAnswer != 0, m_pstDialog->isVisible());
        // Cancelling, with either answer, must not write an archive.
        EXPECT_EQ(QStringList(), Archives());
    }
}

// The dialog in English with the shipped language files, kept to look at.
TEST_F(SaveReportTest, TheShippedEnglishTextsFitTheWindow) {
    const ClientFontScope stFont;
    LanguageSetting::instance()->load(1033, ProgramDir());
    Make();
    // A long path is set in the edit so the saved image shows the form as it is filled in use.
    PathEdit()->setText(QStringLiteral("/opt/norvane/NorvaneFaultReport2024030514070905.zip"));
    for (const char *pscButton : {"pb_Browse", "pb_Commit", "pb_Cancle"}) {
        QPushButton *pstButton = Child<QPushButton>(pscButton);
        ASSERT_NE(nullptr, pstButton);
        // A text that still starts with '/' is an untranslated key. The size hint, compared with
        // the width, shows whether the English text fits the button.
        EXPECT_FALSE(pstButton->text().startsWith(QLatin1Char('/'))) << pscButton;
        EXPECT_LE(pstButton->sizeHint().width(), pstButton->width()) << pscButton;
    }
    EXPECT_EQ(QStringLiteral("Save the fault report as:"), Child<QLabel>("l_tip")->text());
    // The image is saved for people to look at. No expectation depends on its contents.
    SaveGrab(m_pstDialog.get(), QStringLiteral("saveerroereportwidget_1033.png"));
}

}  // namespace
