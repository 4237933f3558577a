// The feedback form as the main window opens it: the note file's bytes and the path rule behind
// it, what opening writes into the log folder, OK with the archive dialog over the written note,
// the file list over the open form, Cancel, a log folder that cannot be found and a note that
// cannot be written, the texts by key and the form itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTest>
#include <QTextEdit>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/language_fixture.h"
#include "client/common/layout_items.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/run_modal.h"
#include "client/common/shown_messages.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/diagnostics/breakdownsubmit.h"
#include "client/diagnostics/errorreport.h"
#include "client/diagnostics/feedback_file.h"
#include "client/diagnostics/saveerroereportwidget.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_mode.h"
#include "common/file_text.h"
#include "common/temp_dir.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("feedback", 0));

const char kVersionKey[] = "/UI_BREAKDOWN/UI_BREAKDOWN_VERSION_INFO";
const char kNoFolderKey[] = "/UI_ERRORREPORT/UI_ERRORREPORT_ERRORREPORT_FILE_PATH_INVAILD";
const char kTooLong[] = "[Break down submit write error][get invalid file path length]";
const char kNoFolder[] = "[Break down submit write error][no log folder]";
const char kWritten[] = "[BreakDownSubmit write error detaile file success]";
const char *const kSystemInfoFiles[] = {"netcard_info.txt", "route_info.txt",
                                        "operate_system_info.txt", "proxy_info.txt"};

QString Q(const std::string &strText) {
    return QString::fromStdString(strText);
}

// ---------------------------------------------------------------------------------------------
// The note's bytes and the path rule, without the form.

TEST(FeedbackFileTest, TheNoteIsTheVersionLineAndTheTextInUtf8) {
    const struct {
        const char *pscLabel;
        const char *pscVersion;
        const char *pscNote;
        std::string strBytes;
    } kCases[] = {
        {"Client version: ", "2.0.1.7", "", "Client version: 2.0.1.7\r\n\n\n"},
        {"V", "2.0.1.7", "a\nb", "V2.0.1.7\r\n\na\nb\n"},
        // Whatever way a line break came in, the file has LF.
        {"V", "1", "a\r\nb\rc\n", "V1\r\n\na\nb\nc\n\n"},
        {"客户端版本：", "2.0", "断线 – é", "客户端版本：2.0\r\n\n断线 – é\n"},
        {"", "", "", "\r\n\n\n"},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscNote);
        const QByteArray baBytes = FeedbackFileBytes(QString::fromUtf8(stCase.pscLabel),
                                                     QString::fromUtf8(stCase.pscVersion),
                                                     QString::fromUtf8(stCase.pscNote));
        EXPECT_EQ(stCase.strBytes, baBytes.toStdString());
    }
}

TEST(FeedbackFileTest, APathFitsUpTo260BytesOfItsLocalEncoding) {
    // The tests' machines name files in UTF-8: "é" is two bytes there.
    ASSERT_EQ(2, QFile::encodeName(QStringLiteral("é")).size());
    const QString strTail = QStringLiteral("/error_detail.txt");
    const struct {
        QString strPath;
        bool bFits;
    } kCases[] = {
        {QStringLiteral("/") + QString(259 - strTail.size(), 'd') + strTail, true},
        {QStringLiteral("/") + QString(260 - strTail.size(), 'd') + strTail, false},
        // 251 characters, 261 bytes.
        {QStringLiteral("/") + QString(10, QChar(0xe9)) + QString(240 - strTail.size(), 'd') +
             strTail,
         false},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.strPath.size());
        EXPECT_EQ(stCase.bFits, FeedbackPathFits(stCase.strPath));
    }
    EXPECT_EQ(QStringLiteral("/var/log/error_detail.txt"),
              FeedbackFilePath(QStringLiteral("/var/log")));
}

// ---------------------------------------------------------------------------------------------
// The form.

// The class name of every dialog that showed while the object lived, in order. With bAnswer,
// every dialog but the form is rejected as soon as it shows, as a user who closes it would: a
// dialog that should not have opened then fails the test instead of holding it.
class ShownDialogs : public QObject {
public:
    explicit ShownDialogs(bool bAnswer) : m_bAnswer(bAnswer) { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override {
        auto *pstDialog = qobject_cast<QDialog *>(pstWatched);
        if (pstEvent->type() == QEvent::Show && pstDialog != nullptr) {
            lstNames << QString::fromLatin1(pstDialog->metaObject()->className());
            if (m_bAnswer && qobject_cast<BreakDownSubmit *>(pstDialog) == nullptr) {
                QMetaObject::invokeMethod(pstDialog, "reject", Qt::QueuedConnection);
            }
        }
        return false;
    }
    QStringList lstNames;

private:
    bool m_bAnswer;
};

const QStringList kFormAndArchive = {QStringLiteral("BreakDownSubmit"),
                                     QStringLiteral("SaveErroeReportWidget")};
const QStringList kFormAlone = {QStringLiteral("BreakDownSubmit")};

// The form made as the main window makes it: a child of its opener, initialised, with every text
// its key, a settings record of version 2.0.1.7 held, and the log folder of the test program's
// private application data (the test log's folder).
class BreakDownSubmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_stAppDir.Create("feedback-app"));
        const QString strAppDir = Q(m_stAppDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(strAppDir, 1033));
        LanguageSetting::instance()->load(1033, strAppDir);
        UIContext *pstContext = UIContext::instance();
        pstContext->setAppDir(strAppDir);
        pstContext->setSystemType(1);
        pstContext->setLogDir(QString());
        SystemConfig stConfig{};
        std::strcpy(stConfig.ProductName, "Norvane");
        std::strcpy(stConfig.Version, "2.0.1.7");
        SystemProfile::instance()->setConfig(&stConfig);
        m_strLogDir = ClientLogEnv::AppData() + "/Norvane/log";
        // The test log's folder is shared by the tests of this program when they run in one
        // process: what an earlier test left there goes.
        std::filesystem::remove_all(NotePath());
        for (const char *pscFile : kSystemInfoFiles) {
            std::filesystem::remove(m_strLogDir + "/" + pscFile);
        }
    }
    void TearDown() override {
        m_pstForm.reset();
        std::filesystem::remove_all(NotePath());
    }

    void Make() {
        m_pstForm = std::make_unique<BreakDownSubmit>(&m_stOpener);
        m_pstForm->initialize();
    }
    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstForm.get(), pscName);
    }
    void Click(const char *pscButton) const {
        QPushButton *pstButton = Child<QPushButton>(pscButton);
        if (pstButton != nullptr) {
            QTest::mouseClick(pstButton, Qt::LeftButton);
        }
    }
    // Runs the form as its opener does; fnWhileOpen acts once it shows and must end it.
    int Run(const std::function<void()> &fnWhileOpen) {
        return RunModal(m_pstForm.get(), fnWhileOpen);
    }
    std::string NotePath() const { return m_strLogDir + "/error_detail.txt"; }
    bool NoteExists() const {
        return std::filesystem::symlink_status(NotePath()).type() !=
               std::filesystem::file_type::not_found;
    }
    static std::string Note(const std::string &strText) {
        return std::string(kVersionKey) + "2.0.1.7\r\n\n" + strText + "\n";
    }

    QWidget m_stOpener;
    std::string m_strLogDir;
    TempDir m_stAppDir;
    ShownMessages m_stShown;
    std::unique_ptr<BreakDownSubmit> m_pstForm;
};

// Each note as it reaches the edit (typed, or pasted with CR LF), over an older note.
TEST_F(BreakDownSubmitTest, OkWritesTheNoteOverAnyOlderOne) {
    const struct {
        const char *pscName;
        std::function<void(QTextEdit *)> fnEnter;
        std::string strNote;
    } kCases[] = {
        {"empty", [](QTextEdit *) {}, Note("")},
        {"two lines typed",
         [](QTextEdit *pstEdit) {
             QTest::keyClicks(pstEdit, QStringLiteral("a"));
             QTest::keyClick(pstEdit, Qt::Key_Return);
             QTest::keyClicks(pstEdit, QStringLiteral("b"));
         },
         Note("a\nb")},
        // As an input method commits what was typed.
        {"not ASCII",
         [](QTextEdit *pstEdit) {
             QInputMethodEvent stTyped;
             stTyped.setCommitString(QStringLiteral("连接断开 – Ärger"));
             QApplication::sendEvent(pstEdit, &stTyped);
         },
         Note("连接断开 – Ärger")},
        {"CR LF pasted",
         [](QTextEdit *pstEdit) {
             pstEdit->insertPlainText(QStringLiteral("first\r\nsecond\r\n"));
         },
         Note("first\nsecond\n")},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        WriteAll(NotePath(), std::string(300, 'x'));
        Make();
        const ShownDialogs stShown(true);
        Run([&] {
            stCase.fnEnter(Child<QTextEdit>("te_write"));
            Click("pb_ok");
        });
        EXPECT_EQ(kFormAndArchive, stShown.lstNames);
        EXPECT_EQ(stCase.strNote, ReadAll(NotePath()));
        m_pstForm.reset();
    }
}

// The archive dialog runs as the form's child over the complete note while the form is hidden,
// and is gone when the form's exec() returns.
TEST_F(BreakDownSubmitTest, OkClosesTheFormAndRunsTheArchiveDialogOverTheWrittenNote) {
    Make();
    const ClientLogSince stLog;
    const ShownDialogs stShown(false);
    QPointer<SaveErroeReportWidget> pstSeen;
    const auto pbRan =
        WhenModalOpens<SaveErroeReportWidget>([this, &pstSeen](SaveErroeReportWidget *pstArchive) {
            pstSeen = pstArchive;
            EXPECT_EQ(m_pstForm.get(), pstArchive->parentWidget());
            EXPECT_FALSE(m_pstForm->isVisible());
            EXPECT_EQ(Note("disk full"), ReadAll(NotePath()));
            pstArchive->close();
        });
    const int iResult = Run([this] {
        QTest::keyClicks(Child<QTextEdit>("te_write"), QStringLiteral("disk full"));
        Click("pb_ok");
    });
    EXPECT_TRUE(*pbRan);
    EXPECT_EQ(QDialog::Rejected, iResult);
    EXPECT_TRUE(pstSeen.isNull());
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG", kWritten));
    EXPECT_EQ(kFormAndArchive, stShown.lstNames);
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// The log folder is put where the note's path is 260 or 261 bytes long (the application data
// folder it lies below chosen to that length), and exists.
TEST_F(BreakDownSubmitTest, ANotePathOver260BytesOnlyLogsAndKeepsTheFormOpen) {
    TempDir stBase("feedback-long");
    const std::string strBelow = "/Norvane/log/error_detail.txt";
    const std::string strAccent = "é";  // two bytes
    const struct {
        size_t uvBytes;
        size_t uvAccents;
        bool bWritten;
    } kCases[] = {{260, 0, true}, {261, 0, false}, {261, 5, false}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(std::to_string(stCase.uvBytes) + " bytes, " +
                     std::to_string(stCase.uvAccents) + " accents");
        std::string strAppData = stBase.Dir() + "/";
        for (size_t i = 0; i < stCase.uvAccents; ++i) {
            strAppData += strAccent;
        }
        const size_t uvUsed = strAppData.size() + strBelow.size();
        ASSERT_LT(uvUsed, stCase.uvBytes) << "the temporary folder's path is too long";
        strAppData += std::string(stCase.uvBytes - uvUsed, 'd');
        const std::string strLogDir = strAppData + "/Norvane/log";
        ASSERT_TRUE(std::filesystem::create_directories(strLogDir));
        const std::string strNote = strLogDir + "/error_detail.txt";
        ASSERT_EQ(stCase.uvBytes, strNote.size());

        const EnvGuard stAppData("APPDATA", strAppData.c_str());
        Make();
        EXPECT_EQ(QFile::decodeName(strLogDir.c_str()), UIContext::instance()->logDir());
        const ClientLogSince stLog;
        const ShownDialogs stShown(true);
        const int iResult = Run([this, &stCase] {
            Click("pb_ok");
            EXPECT_NE(stCase.bWritten, m_pstForm->isVisible());
            if (m_pstForm->isVisible()) {
                Click("pb_cancel");
            }
        });
        EXPECT_EQ(QDialog::Rejected, iResult);
        EXPECT_EQ(stCase.bWritten, std::filesystem::exists(strNote));
        EXPECT_EQ(!stCase.bWritten, stLog.HasLine("UI", "WARN", kTooLong));
        EXPECT_EQ(stCase.bWritten ? kFormAndArchive : kFormAlone, stShown.lstNames);
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        m_pstForm.reset();
        std::filesystem::remove_all(strAppData);
    }
}

TEST_F(BreakDownSubmitTest, OpeningWritesTheSystemInformationAndCancelKeepsItWritingNoNote) {
    Make();
    EXPECT_EQ(Q(m_strLogDir), UIContext::instance()->logDir());
    for (const char *pscFile : kSystemInfoFiles) {
        EXPECT_TRUE(std::filesystem::exists(m_strLogDir + "/" + pscFile)) << pscFile;
    }
    // The interfaces' command ran: the loopback interface is listed.
    EXPECT_NE(std::string::npos, ReadAll(m_strLogDir + "/netcard_info.txt").find("lo:"));

    const ShownDialogs stShown(true);
    EXPECT_EQ(QDialog::Rejected, Run([this] {
                  QTest::keyClicks(Child<QTextEdit>("te_write"), QStringLiteral("never mind"));
                  Click("pb_cancel");
              }));
    EXPECT_FALSE(NoteExists());
    for (const char *pscFile : kSystemInfoFiles) {
        EXPECT_TRUE(std::filesystem::exists(m_strLogDir + "/" + pscFile)) << pscFile;
    }
    EXPECT_EQ(kFormAlone, stShown.lstNames);
}

// A report is the user's alone, as the log it carries is: every file it writes (the system
// information, the note and the archive), whatever the process's mask and whatever mode the
// files an earlier report left had.
TEST_F(BreakDownSubmitTest, EveryFileOfTheReportIsTheUsersAloneWhateverTheMask) {
    TempDir stSaved("feedback-saved");
    ASSERT_TRUE(stSaved.Made());
    std::vector<std::string> vRewritten = {NotePath()};
    for (const char *pscFile : kSystemInfoFiles) {
        vRewritten.push_back(m_strLogDir + "/" + pscFile);
    }
    for (const MaskCase &stCase : kMaskCases) {
        SCOPED_TRACE(stCase.Trace());
        ASSERT_TRUE(stCase.LeaveEarlier(vRewritten));
        const std::string strZip =
            stSaved.Path("report-" + std::to_string(&stCase - kMaskCases) + ".zip");
        {
            const UmaskGuard stMask(stCase.uiMask);
            Make();
            const auto pbSaved =
                WhenModalOpens<SaveErroeReportWidget>([&strZip](SaveErroeReportWidget *pstSave) {
                    ChildNamed<QLineEdit>(pstSave, "le_Path")->setText(Q(strZip));
                    QTest::mouseClick(ChildNamed<QPushButton>(pstSave, "pb_Commit"),
                                      Qt::LeftButton);
                });
            Run([this] {
                QTest::keyClicks(Child<QTextEdit>("te_write"), QStringLiteral("it dropped"));
                Click("pb_ok");
            });
            EXPECT_TRUE(*pbSaved);
            m_pstForm.reset();
        }
        for (const std::string &strFile : vRewritten) {
            EXPECT_EQ("600", FileMode(strFile)) << strFile;
            EXPECT_EQ(std::string::npos, ReadAll(strFile).find("earlier")) << strFile;
        }
        EXPECT_EQ("600", FileMode(strZip));
    }
}

TEST_F(BreakDownSubmitTest, TheLinkOpensTheFileListOverTheFormWhichKeepsTheTypedText) {
    Make();
    QPointer<ErrorReport> pstSeen;
    const auto pbRan = WhenModalOpens<ErrorReport>([this, &pstSeen](ErrorReport *pstList) {
        pstSeen = pstList;
        EXPECT_EQ(m_pstForm.get(), pstList->parentWidget());
        EXPECT_TRUE(m_pstForm->isVisible());
        pstList->reject();
    });
    Run([&] {
        QTextEdit *pstEdit = Child<QTextEdit>("te_write");
        QTest::keyClicks(pstEdit, QStringLiteral("it dropped"));
        Click("tb_errorMsg");
        EXPECT_TRUE(*pbRan);
        EXPECT_TRUE(pstSeen.isNull());
        EXPECT_TRUE(m_pstForm->isVisible());
        EXPECT_EQ(QStringLiteral("it dropped"), pstEdit->toPlainText());
        Click("pb_cancel");
    });
    EXPECT_FALSE(NoteExists());
}

// An application data folder whose log folder does not fit is one the client cannot find: the
// log folder is empty, and nothing may go to the file system's root.
TEST_F(BreakDownSubmitTest, WithoutALogFolderOkSaysSoWritesNothingAndKeepsTheFormOpen) {
    const QStringList lstAtRoot = {QStringLiteral("/error_detail.txt"),
                                   QStringLiteral("/netcard_info.txt")};
    for (const QString &strAtRoot : lstAtRoot) {
        ASSERT_FALSE(QFile::exists(strAtRoot)) << strAtRoot.toStdString() << " is left over";
    }
    // Whatever lands at the root goes again, so that it cannot fail the next run.
    const std::unique_ptr<const QStringList, void (*)(const QStringList *)> pstRemove(
        &lstAtRoot, [](const QStringList *plstFiles) {
            for (const QString &strFile : *plstFiles) {
                QFile::remove(strFile);
            }
        });
    const std::string strAppData = "/" + std::string(300, 'd');
    const EnvGuard stAppData("APPDATA", strAppData.c_str());
    const ClientLogSince stLog;
    Make();
    EXPECT_TRUE(UIContext::instance()->logDir().isEmpty());
    EXPECT_FALSE(stLog.Has("[Set system info failed]")) << stLog.Text();
    const ShownDialogs stShown(true);
    Run([this] {
        QTest::keyClicks(Child<QTextEdit>("te_write"), QStringLiteral("no logs"));
        Click("pb_ok");
        EXPECT_TRUE(m_pstForm->isVisible());
        EXPECT_EQ(QStringLiteral("no logs"), Child<QTextEdit>("te_write")->toPlainText());
        Click("pb_cancel");
    });
    EXPECT_EQ(QStringList{QString::fromLatin1(kNoFolderKey)}, m_stShown.vecTexts);
    for (const UiMessage &stMessage : m_stShown.vecMessages) {
        EXPECT_EQ(UiMessage::Kind::Warning, stMessage.eKind);
    }
    EXPECT_TRUE(stLog.HasLine("UI", "WARN", kNoFolder));
    for (const QString &strAtRoot : lstAtRoot) {
        EXPECT_FALSE(QFile::exists(strAtRoot)) << strAtRoot.toStdString();
    }
    EXPECT_FALSE(NoteExists());
    EXPECT_EQ(kFormAlone, stShown.lstNames);
}

// A note that cannot be opened (a folder is in its place) or not written whole (the disk is full)
// is logged with its path; the archive of the logs is still offered.
TEST_F(BreakDownSubmitTest, ANoteThatCannotBeWrittenIsLoggedAndTheArchiveStillOpens) {
    ASSERT_TRUE(QFile::exists(QStringLiteral("/dev/full")));
    const struct {
        const char *pscName;
        std::function<void(const std::string &)> fnBlock;
    } kCases[] = {
        {"a folder",
         [](const std::string &strPath) {
             ASSERT_TRUE(std::filesystem::create_directory(strPath));
         }},
        {"a full disk",
         [](const std::string &strPath) { std::filesystem::create_symlink("/dev/full", strPath); }},
    };
    const std::string strWarn =
        "[Break down submit write error][error detail file not written][path is " + NotePath() +
        "]";
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        std::filesystem::remove_all(NotePath());
        ASSERT_NO_FATAL_FAILURE(stCase.fnBlock(NotePath()));
        Make();
        const ClientLogSince stLog;
        const ShownDialogs stShown(true);
        EXPECT_EQ(QDialog::Rejected, Run([this] { Click("pb_ok"); }));
        EXPECT_EQ(kFormAndArchive, stShown.lstNames);
        EXPECT_TRUE(stLog.HasLine("UI", "WARN", strWarn)) << stLog.Text();
        EXPECT_FALSE(stLog.Has(kWritten));
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        m_pstForm.reset();
    }
}

TEST_F(BreakDownSubmitTest, TextsComeFromTheirKeys) {
    Make();
    EXPECT_EQ(QStringLiteral("/UI_BREAKDOWN/UI_BREAKDOWN_TITLE"), m_pstForm->windowTitle());
    const struct {
        const char *pscWidget;
        const char *pscKey;
    } kTexts[] = {
        {"l_title", "/UI_BREAKDOWN/UI_BREAKDOWN_LABEL_TITLE"},
        {"l_please", "/UI_BREAKDOWN/UI_BREAKDOWN_LABEL_PLEASE"},
        {"tb_errorMsg", "/UI_BREAKDOWN/UI_BREAKDOWN_TOOLBUTTON_ERRORMSG"},
        {"pb_cancel", "/UI_BREAKDOWN/UI_BREAKDOWN_PUSHBUTTON_CANCEL"},
        {"pb_ok", "/UI_BREAKDOWN/UI_BREAKDOWN_PUSHBUTTON_OK"},
    };
    for (const auto &stText : kTexts) {
        QWidget *pstWidget = Child<QWidget>(stText.pscWidget);
        ASSERT_NE(nullptr, pstWidget);
        EXPECT_EQ(QString::fromLatin1(stText.pscKey), pstWidget->property("text").toString())
            << stText.pscWidget;
    }
    QTextEdit *pstEdit = Child<QTextEdit>("te_write");
    EXPECT_EQ(QStringLiteral("/UI_BREAKDOWN/UI_BREAKDOWN_TEXTEDIT_WRITE"),
              pstEdit->placeholderText());
    EXPECT_TRUE(pstEdit->toPlainText().isEmpty());
    EXPECT_TRUE(Child<QLabel>("lb_logo")->text().isEmpty());

    // Tab leaves the edit for Cancel instead of going into the note.
    m_pstForm->show();
    QApplication::setActiveWindow(m_pstForm.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pstForm.get()));
    pstEdit->setFocus();
    QTest::keyClick(pstEdit, Qt::Key_Tab);
    EXPECT_TRUE(pstEdit->toPlainText().isEmpty());
    EXPECT_EQ(Child<QWidget>("pb_cancel"), QApplication::focusWidget());
}

// The form: fixed at 402 x 402, the parts' looks, the layouts, the tab order and the slots.
TEST_F(BreakDownSubmitTest, TheFormIsFixedAndLaidOutAsDesigned) {
    Make();
    EXPECT_EQ(QSize(402, 402), m_pstForm->size());
    EXPECT_EQ(QSize(402, 402), m_pstForm->minimumSize());
    EXPECT_EQ(QSize(402, 402), m_pstForm->maximumSize());
    EXPECT_EQ(QStringLiteral("basewidget"), m_pstForm->objectName());
    EXPECT_EQ(&m_stOpener, m_pstForm->parentWidget());
    EXPECT_FALSE(m_pstForm->windowIcon().isNull());
    EXPECT_EQ(QStringLiteral("QToolButton{\nborder:0px;\n}  "), m_pstForm->styleSheet());
    const Qt::WindowFlags eFlags = m_pstForm->windowFlags();
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);

    QLabel *pstLogo = Child<QLabel>("lb_logo");
    ASSERT_NE(nullptr, pstLogo);
    EXPECT_EQ(QSize(51, 51), pstLogo->minimumSize());
    EXPECT_EQ(QSize(51, 51), pstLogo->maximumSize());
    EXPECT_EQ(QStringLiteral("border-image: url(:/Global/Resources/Icon/alert.png)"),
              pstLogo->styleSheet());
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Global/Resources/Icon/alert.png")));
    EXPECT_TRUE(Child<QLabel>("l_title")->wordWrap());
    EXPECT_FALSE(Child<QLabel>("l_title")->autoFillBackground());
    EXPECT_TRUE(Child<QLabel>("l_please")->wordWrap());
    EXPECT_EQ(QFont::Normal, Child<QLabel>("l_please")->font().weight());

    QPushButton *pstLink = Child<QPushButton>("tb_errorMsg");
    ASSERT_NE(nullptr, pstLink);
    EXPECT_EQ(11, pstLink->font().pointSize());
    EXPECT_TRUE(pstLink->font().underline());
    EXPECT_EQ(Qt::NoFocus, pstLink->focusPolicy());
    EXPECT_EQ(Qt::RightToLeft, pstLink->layoutDirection());
    EXPECT_EQ(QStringLiteral("color:rgb(0, 85, 255);\ntext-decoration: underline;\nborder:none;\n"
                             "text-align : right;"),
              pstLink->styleSheet());

    const struct {
        const char *pscWidget;
        QSizePolicy::Policy eHorizontal;
        QSizePolicy::Policy eVertical;
        const char *pscAccessible;
    } kParts[] = {
        {"lb_logo", QSizePolicy::Fixed, QSizePolicy::Fixed, "！"},
        {"l_title", QSizePolicy::Preferred, QSizePolicy::Preferred, "label"},
        {"l_please", QSizePolicy::Expanding, QSizePolicy::Expanding, "labe2"},
        {"te_write", QSizePolicy::Expanding, QSizePolicy::Expanding, "富文本框"},
        {"tb_errorMsg", QSizePolicy::Expanding, QSizePolicy::Fixed, "错误信息"},
        {"pb_cancel", QSizePolicy::Fixed, QSizePolicy::Fixed, ""},
        {"pb_ok", QSizePolicy::Fixed, QSizePolicy::Fixed, "确定"},
    };
    for (const auto &stPart : kParts) {
        QWidget *pstWidget = Child<QWidget>(stPart.pscWidget);
        ASSERT_NE(nullptr, pstWidget);
        EXPECT_EQ(stPart.eHorizontal, pstWidget->sizePolicy().horizontalPolicy())
            << stPart.pscWidget;
        EXPECT_EQ(stPart.eVertical, pstWidget->sizePolicy().verticalPolicy()) << stPart.pscWidget;
        EXPECT_EQ(QString::fromUtf8(stPart.pscAccessible), pstWidget->accessibleName())
            << stPart.pscWidget;
    }
    for (const char *pscLine : {"line", "line_2"}) {
        QFrame *pstLine = Child<QFrame>(pscLine);
        ASSERT_NE(nullptr, pstLine);
        EXPECT_EQ(QFrame::HLine, pstLine->frameShape()) << pscLine;
        EXPECT_EQ(QFrame::Sunken, pstLine->frameShadow()) << pscLine;
    }

    // Each layout: its items in order (a widget's or layout's name, or a stretch's size).
    const auto stItems = [this](const char *pscLayout) {
        auto *pstLayout = m_pstForm->findChild<QLayout *>(QString::fromLatin1(pscLayout));
        EXPECT_NE(nullptr, pstLayout) << pscLayout;
        return LayoutItems(pstLayout);
    };
    const struct {
        const char *pscLayout;
        QStringList lstItems;
    } kLayouts[] = {
        {"verticalLayout_2",
         {QStringLiteral("horizontalLayout"), QStringLiteral("line"),
          QStringLiteral("verticalLayout"), QStringLiteral("line_2"),
          QStringLiteral("horizontalLayout_3")}},
        {"horizontalLayout", {QStringLiteral("lb_logo"), QStringLiteral("l_title")}},
        {"verticalLayout",
         {QStringLiteral("l_please"), QStringLiteral("te_write"),
          QStringLiteral("horizontalLayout_2")}},
        {"horizontalLayout_2", {QStringLiteral("40x20"), QStringLiteral("tb_errorMsg")}},
        {"horizontalLayout_3",
         {QStringLiteral("40x20"), QStringLiteral("pb_cancel"), QStringLiteral("pb_ok")}},
    };
    for (const auto &stLayout : kLayouts) {
        EXPECT_EQ(stLayout.lstItems, stItems(stLayout.pscLayout)) << stLayout.pscLayout;
    }
    EXPECT_EQ(m_pstForm->findChild<QLayout *>(QStringLiteral("verticalLayout_2")),
              m_pstForm->layout());
    EXPECT_EQ(
        QLayout::SetMinimumSize,
        m_pstForm->findChild<QLayout *>(QStringLiteral("horizontalLayout"))->sizeConstraint());

    // Tab moves to the next widget of the focus chain that takes the focus by tab.
    const auto stNextByTab = [](QWidget *pstFrom) {
        QWidget *pstNext = pstFrom->nextInFocusChain();
        while (pstNext != pstFrom && !(pstNext->focusPolicy() & Qt::TabFocus)) {
            pstNext = pstNext->nextInFocusChain();
        }
        return pstNext->objectName();
    };
    const char *const kTabOrder[] = {"te_write", "pb_cancel", "pb_ok", "te_write"};
    for (size_t i = 0; i + 1 < sizeof(kTabOrder) / sizeof(kTabOrder[0]); ++i) {
        QWidget *pstFrom = Child<QWidget>(kTabOrder[i]);
        ASSERT_NE(nullptr, pstFrom);
        EXPECT_EQ(QString::fromLatin1(kTabOrder[i + 1]), stNextByTab(pstFrom)) << kTabOrder[i];
    }

    // The class's own slots, in order, and no signals.
    QStringList lstMethods;
    const QMetaObject *pstMeta = m_pstForm->metaObject();
    for (int i = pstMeta->methodOffset(); i < pstMeta->methodCount(); ++i) {
        const QMetaMethod stMethod = pstMeta->method(i);
        lstMethods << QString::fromLatin1(stMethod.methodSignature()) +
                          (stMethod.methodType() == QMetaMethod::Slot ? QString() : "?");
    }
    EXPECT_EQ((QStringList{QStringLiteral("on_tb_errorMsg_clicked()"),
                           QStringLiteral("on_pb_ok_clicked()"),
                           QStringLiteral("on_pb_cancel_clicked()")}),
              lstMethods);
}

}  // namespace
