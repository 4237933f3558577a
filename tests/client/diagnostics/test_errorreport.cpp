// The fault report's file list: the rows it makes of the log folders (names, types, sizes, the
// feedback note left out), the box when no folder exists, what a click shows (path, detail and
// the text as the locale's codec or a byte-order mark decodes it), crash dumps refused by their
// name, long paths and vanished files, a large file read without freezing the window and
// replaced by the next click, the tooltips of the two labels, the form, and a picture of it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTest>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/grab.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/shown_messages.h"
#include "client/common/wait_qt.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/diagnostics/errorreport.h"
#include "common/client_log.h"
#include "common/fifo_rescue.h"
#include "common/file_text.h"
#include "common/temp_dir.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);
// Level 0: the list's DEBUG lines are written too.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("errreport", 0));

QString Q(const std::string &strText) {
    return QString::fromStdString(strText);
}

// Makes the file (and its folders) hold exactly the bytes.
bool WriteBytes(const QString &strPath, const QByteArray &baBytes) {
    if (!QDir().mkpath(QFileInfo(strPath).absolutePath())) {
        return false;
    }
    QFile stFile(strPath);
    return stFile.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           stFile.write(baBytes) == baBytes.size();
}

// The locale's codec for the life of the object.
class LocaleCodecScope {
public:
    explicit LocaleCodecScope(const char *pscName) : m_pstBefore(QTextCodec::codecForLocale()) {
        QTextCodec *pstCodec = QTextCodec::codecForName(pscName);
        EXPECT_NE(nullptr, pstCodec) << pscName;
        if (pstCodec != nullptr) {
            QTextCodec::setCodecForLocale(pstCodec);
        }
    }
    ~LocaleCodecScope() { QTextCodec::setCodecForLocale(m_pstBefore); }
    LocaleCodecScope(const LocaleCodecScope &) = delete;
    LocaleCodecScope &operator=(const LocaleCodecScope &) = delete;

private:
    QTextCodec *m_pstBefore;
};

// Counts the turns of the event loop from its start: a state to wait for that says the loop has
// run so many times, whatever else it did meanwhile.
class LoopTurns {
public:
    LoopTurns() {
        m_stTimer.setInterval(0);
        QObject::connect(&m_stTimer, &QTimer::timeout, [this] { ++m_iTurns; });
        m_stTimer.start();
    }
    bool WaitFor(int iTurns) {
        const int iUntil = m_iTurns + iTurns;
        return WaitQt([&] { return m_iTurns >= iUntil; });
    }
    int Turns() const { return m_iTurns; }

private:
    QTimer m_stTimer;
    int m_iTurns = 0;
};

// The window as the feedback form opens it: a child of its opener, initialised, shown. The log
// folder and the application folder are the test's own; every text is its key.
class ErrorReportTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_strAppDir = Q(Path("app")) + QStringLiteral("/");
        m_strLogDir = Q(Path("logs"));
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext *pstContext = UIContext::instance();
        pstContext->setAppDir(m_strAppDir);
        pstContext->setLogDir(m_strLogDir);
        pstContext->setSystemType(1);
    }
    void TearDown() override { m_pstWindow.reset(); }

    // Under the log folder, or the application's "log" folder.
    QString InLogs(const QString &strName) const {
        return m_strLogDir + QLatin1Char('/') + strName;
    }
    QString InAppLog(const QString &strName) const {
        return m_strAppDir + QStringLiteral("log/") + strName;
    }

    // The step runs between construction and initialisation.
    void Make(const std::function<void(ErrorReport *)> &fnBeforeInit = nullptr) {
        m_pstWindow = std::make_unique<ErrorReport>(&m_stOpener);
        if (fnBeforeInit) {
            fnBeforeInit(m_pstWindow.get());
        }
        m_pstWindow->initialize();
        m_pstWindow->show();
    }
    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstWindow.get(), pscName);
    }
    QTableWidget *Table() const { return Child<QTableWidget>("tw_error"); }
    QPlainTextEdit *Viewer() const { return Child<QPlainTextEdit>("plainTextEdit"); }
    QString PathLabel() const { return Child<QLabel>("l_Path")->text(); }
    QString DetailLabel() const { return Child<QLabel>("l_Detail")->text(); }
    QString Shown() const { return Viewer()->toPlainText(); }

    // The row whose name cell carries the path; -1 when none does.
    int RowOf(const QString &strPath) const {
        QTableWidget *pstTable = Table();
        for (int iRow = 0; iRow < pstTable->rowCount(); ++iRow) {
            const QTableWidgetItem *pstName = pstTable->item(iRow, 0);
            if (pstName != nullptr && pstName->data(Qt::UserRole).toString() == strPath) {
                return iRow;
            }
        }
        return -1;
    }
    // A mouse click on the row's cell, as the user makes it.
    void ClickRow(int iRow, int iColumn = 0) const {
        QTableWidget *pstTable = Table();
        QTableWidgetItem *pstItem = pstTable->item(iRow, iColumn);
        ASSERT_NE(nullptr, pstItem) << iRow;
        pstTable->scrollToItem(pstItem);
        QTest::mouseClick(pstTable->viewport(), Qt::LeftButton, Qt::NoModifier,
                          pstTable->visualItemRect(pstItem).center());
    }
    void Click(const QString &strPath) const {
        const int iRow = RowOf(strPath);
        ASSERT_GE(iRow, 0) << strPath.toStdString();
        ClickRow(iRow);
    }
    // Waits until the viewer holds as many characters as the text, then compares them.
    void ExpectShownEventually(const QString &strText) const {
        QTextDocument *pstDoc = Viewer()->document();
        // The document counts one paragraph end more than its plain text holds.
        EXPECT_TRUE(WaitQt([&] { return pstDoc->characterCount() >= strText.size() + 1; },
                           std::chrono::seconds(120)));
        EXPECT_TRUE(Shown() == strText)
            << Shown().size() << " characters instead of " << strText.size();
    }

    // First in, last out: no real box may open while the window goes.
    ShownMessages m_stShown;
    QString m_strAppDir;
    QString m_strLogDir;
    QWidget m_stOpener;
    std::unique_ptr<ErrorReport> m_pstWindow;
};

// Every file below both folders, sub-folders too, by bare name, with the type of its complete
// suffix (case-sensitive) and its size; the feedback note is left out wherever it lies, another
// case of its name is not.
TEST_F(ErrorReportTest, TheRowsAreTheFilesOfBothFoldersButTheFeedbackNote) {
    struct Row {
        QString strPath;
        int iSize;
        const char *pscType;  // the key of the type text; null: empty
    };
    const std::vector<Row> kRows = {
        {InLogs("client.log"), 1024, "/UI_ERRORREPORT/UI_ERRORREPORT_LOG_TYPE"},
        {InLogs("client.1.log"), 3, nullptr},
        {InLogs("client.LOG"), 3, nullptr},
        {InLogs("x.txt"), 0, "/UI_ERRORREPORT/UI_ERRORREPORT_TXT_TYPE"},
        {InLogs("x.xml"), 5, "/UI_ERRORREPORT/UI_ERRORREPORT_XML_TYPE"},
        {InLogs("pid_1l_time_10_20_30.dmp"), 7, "/UI_ERRORREPORT/UI_ERRORREPORT_DMP_TYPE"},
        {InLogs("x.core"), 2, "/UI_ERRORREPORT/UI_ERRORREPORT_DMP_TYPE"},
        {InLogs("README"), 1, nullptr},
        {InLogs("sub/inner.log"), 10, "/UI_ERRORREPORT/UI_ERRORREPORT_LOG_TYPE"},
        {InLogs("sub/Error_Detail.txt"), 4, "/UI_ERRORREPORT/UI_ERRORREPORT_TXT_TYPE"},
        {InAppLog("client.log"), 6, "/UI_ERRORREPORT/UI_ERRORREPORT_LOG_TYPE"},
        {InAppLog("service.txt"), 8, "/UI_ERRORREPORT/UI_ERRORREPORT_TXT_TYPE"},
    };
    for (const Row &stRow : kRows) {
        ASSERT_TRUE(WriteBytes(stRow.strPath, QByteArray(stRow.iSize, 'a')));
    }
    for (const QString &strNote : {InLogs("error_detail.txt"), InLogs("sub/error_detail.txt"),
                                   InAppLog("error_detail.txt")}) {
        ASSERT_TRUE(WriteBytes(strNote, "note\n"));
    }
    const ClientLogSince stLog;
    Make();

    QTableWidget *pstTable = Table();
    ASSERT_EQ(static_cast<int>(kRows.size()), pstTable->rowCount());
    int iLastOfLogs = -1;
    int iFirstOfAppLog = pstTable->rowCount();
    for (const Row &stRow : kRows) {
        SCOPED_TRACE(stRow.strPath.toStdString());
        const int iRow = RowOf(stRow.strPath);
        ASSERT_GE(iRow, 0);
        const QStringList lstCells = {
            QFileInfo(stRow.strPath).fileName(), QString(),
            stRow.pscType != nullptr ? QString::fromLatin1(stRow.pscType) : QString(),
            QString::number(stRow.iSize) + QStringLiteral("B")};
        const int kAlignments[] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight};
        for (int iColumn = 0; iColumn < 4; ++iColumn) {
            const QTableWidgetItem *pstCell = pstTable->item(iRow, iColumn);
            ASSERT_NE(nullptr, pstCell) << iColumn;
            EXPECT_EQ(lstCells[iColumn], pstCell->text()) << iColumn;
            EXPECT_EQ(kAlignments[iColumn], pstCell->textAlignment()) << iColumn;
        }
        EXPECT_TRUE(stLog.HasLine(
            "UI", "DEBUG",
            ("[Initialize  error report][file name item set data is " + stRow.strPath + "]")
                .toStdString()));
        if (stRow.strPath.startsWith(m_strLogDir + QLatin1Char('/'))) {
            iLastOfLogs = std::max(iLastOfLogs, iRow);
        } else {
            iFirstOfAppLog = std::min(iFirstOfAppLog, iRow);
        }
    }
    EXPECT_LT(iLastOfLogs, iFirstOfAppLog) << "the log folder's files come first";

    const char *const kHeaders[] = {
        "/UI_ERRORREPORT/UI_ERRORREPORT_FILENAME", "/UI_ERRORREPORT/UI_ERRORREPORT_FILEDETAILE",
        "/UI_ERRORREPORT/UI_ERRORREPORT_FILETYPEE", "/UI_ERRORREPORT/UI_ERRORREPORT_FILESIZEE"};
    const int kHeaderAlignments[] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight};
    for (int iColumn = 0; iColumn < 4; ++iColumn) {
        const QTableWidgetItem *pstHeader = pstTable->horizontalHeaderItem(iColumn);
        ASSERT_NE(nullptr, pstHeader) << iColumn;
        EXPECT_EQ(QString::fromLatin1(kHeaders[iColumn]), pstHeader->text());
        EXPECT_EQ(kHeaderAlignments[iColumn], pstHeader->textAlignment()) << iColumn;
    }
    EXPECT_TRUE(stLog.HasLine(
        "UI", "DEBUG",
        ("[Initialize  error report][ dir list 0:" + m_strLogDir + "]").toStdString()));
    EXPECT_TRUE(stLog.HasLine(
        "UI", "DEBUG",
        ("[Initialize  error report][ dir list 1:" + m_strAppDir + "log]").toStdString()));
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
}

// One folder is enough; the missing log folder of the context, or none stored at all, only
// leaves its files out.
TEST_F(ErrorReportTest, OnlyTheApplicationsLogFolderIsListedWithoutABox) {
    for (const QString &strLogDir : {Q(Path("missing")), QString()}) {
        SCOPED_TRACE(strLogDir.toStdString());
        UIContext::instance()->setLogDir(strLogDir);
        ASSERT_TRUE(WriteBytes(InAppLog("service.log"), "started\n"));
        Make();
        ASSERT_EQ(1, Table()->rowCount());
        EXPECT_EQ(0, RowOf(InAppLog("service.log")));
        Click(InAppLog("service.log"));
        ExpectShownEventually(QStringLiteral("started\n"));
        EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
        m_pstWindow.reset();
    }
}

// Neither folder: the warning box over the window, then an empty table whose clicks do nothing
// (a row put into it by hand shows nothing either).
TEST_F(ErrorReportTest, NoFolderShowsTheBoxAndAWindowThatDoesNothing) {
    UIContext::instance()->setLogDir(Q(Path("missing")));
    Make();
    ASSERT_EQ(1, m_stShown.vecMessages.size());
    const UiMessage &stBox = m_stShown.vecMessages[0];
    EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
    EXPECT_EQ(QStringLiteral("/GLOBAL/WARNING"), stBox.strTitle);
    EXPECT_EQ(QStringLiteral("/UI_ERRORREPORT/UI_ERRORREPORT_ERRORREPORT_FILE_PATH_INVAILD"),
              stBox.strText);
    ASSERT_EQ(1, stBox.vecButtons.size());
    EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons[0].strText);
    EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
    EXPECT_EQ(m_pstWindow.get(), stBox.pstParent);
    EXPECT_EQ(0, Table()->rowCount());
    EXPECT_EQ(QStringLiteral("/UI_ERRORREPORT/UI_ERRORREPORT_TITLE"), m_pstWindow->windowTitle());

    const QString strFile = Q(Path("elsewhere.txt"));
    ASSERT_TRUE(WriteBytes(strFile, "text\n"));
    QTableWidget *pstTable = Table();
    pstTable->setRowCount(1);
    auto *pstName = new QTableWidgetItem(QStringLiteral("elsewhere.txt"));
    pstName->setData(Qt::UserRole, strFile);
    pstTable->setItem(0, 0, pstName);
    pstTable->setItem(0, 1, new QTableWidgetItem());
    pstTable->setItem(0, 2, new QTableWidgetItem());
    ClickRow(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(PathLabel().isEmpty());
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_EQ(1, m_stShown.vecMessages.size());
}

// The text as a stream decodes it: the locale's codec unless a byte-order mark names a Unicode
// one; every line without its end (CR LF too), then "\n", also after a last line that had none.
// One click after another, each replacing what the last one showed.
TEST_F(ErrorReportTest, AClickShowsThePathAndTheWholeText) {
    struct Case {
        const char *pscName;
        const char *pscLocale;
        QByteArray baBytes;
        QString strShown;
    };
    const std::vector<Case> kCases = {
        {"lines.log", "UTF-8", "first line\nzweite Zeile \xc3\xa4\n\xe4\xb8\x89\n",
         QStringLiteral("first line\nzweite Zeile ä\n三\n")},
        {"crlf.txt", "UTF-8", "a\r\nb\r\n\r\nc\n", QStringLiteral("a\nb\n\nc\n")},
        // Text mode drops every CR, not only those before a line end.
        {"lone_cr.txt", "UTF-8", "old\rnew\n", QStringLiteral("oldnew\n")},
        {"open_end.txt", "UTF-8", "a\nlast", QStringLiteral("a\nlast\n")},
        {"utf16.txt", "UTF-8",
         QByteArray("\xff\xfe"
                    "a\0\r\0\n\0\xb1\x03\n\0z\0",
                    14),
         QStringLiteral("a\nα\nz\n")},
        {"utf8bom.xml", "UTF-8", "\xef\xbb\xbf<a/>\n", QStringLiteral("<a/>\n")},
        {"gbk.txt", "GBK", "\xc4\xe3\xba\xc3\n", QStringLiteral("你好\n")},
        {"blank.txt", "UTF-8", "\n\n", QStringLiteral("\n\n")},
        {"empty.log", "UTF-8", "", QString()},
        {"no_suffix", "UTF-8", "plain\n", QStringLiteral("plain\n")},
    };
    for (const Case &stCase : kCases) {
        ASSERT_TRUE(WriteBytes(InLogs(QString::fromLatin1(stCase.pscName)), stCase.baBytes));
    }
    Make();
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        const LocaleCodecScope stCodec(stCase.pscLocale);
        const QString strPath = InLogs(QString::fromLatin1(stCase.pscName));
        Click(strPath);
        EXPECT_EQ(strPath, PathLabel());
        EXPECT_TRUE(DetailLabel().isEmpty());
        ExpectShownEventually(stCase.strShown);
        // Nothing more comes in afterwards.
        LoopTurns stTurns;
        ASSERT_TRUE(stTurns.WaitFor(5));
        EXPECT_EQ(stCase.strShown, Shown());
    }
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
    EXPECT_EQ(QStringLiteral("0B"), Table()->item(RowOf(InLogs("empty.log")), 3)->text());
}

// A crash dump is known by the last part of its name, as the dump writer names it, whatever the
// type column says: the box, and nothing in the viewer (also not what it showed before). A name
// that only contains such a part is shown.
TEST_F(ErrorReportTest, CrashDumpsAreRefusedByTheirSuffix) {
    struct Case {
        const char *pscName;
        bool bRefused;
    };
    const Case kCases[] = {
        {"pid_1l_time_10_20_30.dmp", true},
        {"x.core", true},
        {"old.tar.dmp", true},
        {"x.dmp.txt", false},
        {"x.DMP", false},
        {"core", false},
    };
    ASSERT_TRUE(WriteBytes(InLogs("before.txt"), "shown before\n"));
    for (const Case &stCase : kCases) {
        ASSERT_TRUE(WriteBytes(InLogs(QString::fromLatin1(stCase.pscName)), "MDMP text\n"));
    }
    Make();
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        Click(InLogs("before.txt"));
        ExpectShownEventually(QStringLiteral("shown before\n"));
        const int iBoxes = m_stShown.vecMessages.size();
        const QString strPath = InLogs(QString::fromLatin1(stCase.pscName));
        Click(strPath);
        EXPECT_EQ(strPath, PathLabel());
        if (stCase.bRefused) {
            ASSERT_EQ(iBoxes + 1, m_stShown.vecMessages.size());
            const UiMessage &stBox = m_stShown.vecMessages.last();
            EXPECT_EQ(QStringLiteral("/UI_ERRORREPORT/UI_ERRORREPORT_DUMP_FORBID"), stBox.strText);
            EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
            EXPECT_EQ(QStringLiteral("/GLOBAL/WARNING"), stBox.strTitle);
            LoopTurns stTurns;
            ASSERT_TRUE(stTurns.WaitFor(5));
            EXPECT_TRUE(Shown().isEmpty());
        } else {
            ExpectShownEventually(QStringLiteral("MDMP text\n"));
            EXPECT_EQ(iBoxes, m_stShown.vecMessages.size());
        }
    }
}

// A language file without the dump type's text leaves that type empty, like every unrecognised
// suffix; those files are still shown, and dumps still refused.
TEST_F(ErrorReportTest, WithoutADumpTypeTextUnknownSuffixesAreStillShown) {
    QVector<QPair<QString, QString>> vecEntries;
    for (const QString &strKey : LanguageFileKeys(LanguageFilePath(ProgramDir(), 1033))) {
        if (strKey != QLatin1String("UI_ERRORREPORT/UI_ERRORREPORT_DMP_TYPE")) {
            vecEntries.append({strKey, QStringLiteral("/") + strKey});
        }
    }
    const QString strOtherApp = Q(Path("other")) + QStringLiteral("/");
    ASSERT_TRUE(WriteLanguageFile(strOtherApp, 1033, vecEntries));
    LanguageSetting::instance()->load(1033, strOtherApp);
    ASSERT_TRUE(
        LanguageSetting::instance()->text("/UI_ERRORREPORT/UI_ERRORREPORT_DMP_TYPE").isEmpty());

    for (const char *pscName : {"README", "client.1.log", "client.LOG"}) {
        SCOPED_TRACE(pscName);
        ASSERT_TRUE(WriteBytes(InLogs(QString::fromLatin1(pscName)), "readable\n"));
    }
    ASSERT_TRUE(WriteBytes(InLogs("pid_2l_time_01_02_03.dmp"), "MDMP\n"));
    Make();
    for (const char *pscName : {"README", "client.1.log", "client.LOG"}) {
        SCOPED_TRACE(pscName);
        const QString strPath = InLogs(QString::fromLatin1(pscName));
        EXPECT_TRUE(Table()->item(RowOf(strPath), 2)->text().isEmpty());
        Click(strPath);
        ExpectShownEventually(QStringLiteral("readable\n"));
    }
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
    const QString strDump = InLogs("pid_2l_time_01_02_03.dmp");
    EXPECT_TRUE(Table()->item(RowOf(strDump), 2)->text().isEmpty());
    Click(strDump);
    ASSERT_EQ(1, m_stShown.vecMessages.size());
    EXPECT_EQ(QStringLiteral("/UI_ERRORREPORT/UI_ERRORREPORT_DUMP_FORBID"),
              m_stShown.vecMessages[0].strText);
    EXPECT_TRUE(Shown().isEmpty());
}

// A file gone since the list was made: the labels name it, the viewer stays empty, no box.
TEST_F(ErrorReportTest, AVanishedFileShowsItsPathAndNoText) {
    ASSERT_TRUE(WriteBytes(InLogs("kept.log"), "kept\n"));
    ASSERT_TRUE(WriteBytes(InLogs("gone.log"), "gone\n"));
    Make();
    Click(InLogs("kept.log"));
    ExpectShownEventually(QStringLiteral("kept\n"));
    ASSERT_TRUE(QFile::remove(InLogs("gone.log")));
    Click(InLogs("gone.log"));
    EXPECT_EQ(InLogs("gone.log"), PathLabel());
    EXPECT_TRUE(DetailLabel().isEmpty());
    LoopTurns stTurns;
    ASSERT_TRUE(stTurns.WaitFor(5));
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
}

// The list holds what the archive takes: hidden files, names that are not UTF-8 (shown escaped,
// read by their bytes) and pipes, whose click shows nothing and never waits for a writer.
TEST_F(ErrorReportTest, TheRowsAreWhatTheArchiveTakesHiddenFilesRawNamesAndPipesToo) {
    ASSERT_TRUE(WriteBytes(InLogs(".hidden.log"), "hidden\n"));
    const std::string strRaw = m_strLogDir.toStdString() + "/ab\xE4.log";
    WriteAll(strRaw, "raw\n");
    ASSERT_EQ(0, mkfifo(InLogs("pipe").toUtf8().constData(), 0600));
    Make();
    ASSERT_EQ(3, Table()->rowCount());
    const QString strRawShown = InLogs(QStringLiteral("ab\\xe4.log"));
    const int iRawRow = RowOf(strRawShown);
    ASSERT_GE(iRawRow, 0);
    EXPECT_EQ(QStringLiteral("ab\\xe4.log"), Table()->item(iRawRow, 0)->text());
    EXPECT_EQ(QStringLiteral("4B"), Table()->item(iRawRow, 3)->text());

    Click(InLogs(".hidden.log"));
    ExpectShownEventually(QStringLiteral("hidden\n"));
    Click(strRawShown);
    EXPECT_EQ(strRawShown, PathLabel());
    ExpectShownEventually(QStringLiteral("raw\n"));
    {
        const FifoRescue stRescue(InLogs("pipe").toStdString());
        Click(InLogs("pipe"));
    }
    EXPECT_EQ(InLogs("pipe"), PathLabel());
    LoopTurns stTurns;
    ASSERT_TRUE(stTurns.WaitFor(5));
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
}

// A path of 260 bytes is shown; at 261 the labels keep the last file's path and nothing is shown.
TEST_F(ErrorReportTest, APathOver260BytesShowsNothing) {
    // logs/<folder>/f.txt of exactly 260 bytes; ff.txt beside it is one byte longer.
    const int iFolder = 260 - m_strLogDir.size() - static_cast<int>(sizeof("//f.txt") - 1);
    ASSERT_GT(iFolder, 0);
    ASSERT_LE(iFolder, 255);
    const QString strFolder = QString(iFolder, QLatin1Char('d'));
    const QString strAt260 = InLogs(strFolder + QStringLiteral("/f.txt"));
    const QString strAt261 = InLogs(strFolder + QStringLiteral("/ff.txt"));
    ASSERT_EQ(260, QFile::encodeName(strAt260).size());
    ASSERT_TRUE(WriteBytes(strAt260, "at the limit\n"));
    ASSERT_TRUE(WriteBytes(strAt261, "over the limit\n"));
    ASSERT_TRUE(WriteBytes(InLogs("short.log"), "short\n"));
    Make();

    Click(strAt260);
    EXPECT_EQ(strAt260, PathLabel());
    ExpectShownEventually(QStringLiteral("at the limit\n"));
    Click(InLogs("short.log"));
    ExpectShownEventually(QStringLiteral("short\n"));
    Click(strAt261);
    EXPECT_EQ(InLogs("short.log"), PathLabel());
    LoopTurns stTurns;
    ASSERT_TRUE(stTurns.WaitFor(5));
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
}

// The large file's text: lines of a log, some very long ones, CR LF line ends, and a last long
// line without an end.
QByteArray LargeLog(QString &strShown) {
    QByteArray baBytes;
    baBytes.reserve(32 * 1024 * 1024);
    for (int i = 0; baBytes.size() < 24 * 1024 * 1024; ++i) {
        baBytes += "2024-03-05 14:07:09.123 [ UI     INFO   ] line " + QByteArray::number(i) +
                   " of the client's log, as it grows over a day\n";
        if (i % 50000 == 7) {
            baBytes += QByteArray(262144 * (1 + i % 3), 'w') + "\r\n";
        }
    }
    baBytes += QByteArray(262144, 'z');
    strShown = QString::fromLatin1(baBytes);
    strShown.remove(QLatin1Char('\r'));
    strShown += QLatin1Char('\n');
    return baBytes;
}

// A log of tens of megabytes: the click returns to the event loop before the text is all in,
// the loop keeps turning meanwhile, the text ends up whole, and the user's view and cursor stay
// where the user put them.
TEST_F(ErrorReportTest, ALargeFileComesInWhileTheWindowKeepsWorking) {
    QString strLarge;
    ASSERT_TRUE(WriteBytes(InLogs("large.log"), LargeLog(strLarge)));
    Make();
    QPlainTextEdit *pstViewer = Viewer();
    bool bTurnedBeforeTheEnd = false;
    QTimer::singleShot(0, [&] { bTurnedBeforeTheEnd = Shown().size() < strLarge.size(); });

    Click(InLogs("large.log"));
    EXPECT_LT(Shown().size(), strLarge.size());
    EXPECT_EQ(InLogs("large.log"), PathLabel());
    // The user puts the cursor on a line of the first part and reads on from there.
    ASSERT_TRUE(WaitQt([&] { return pstViewer->verticalScrollBar()->maximum() > 200; }));
    pstViewer->setTextCursor(QTextCursor(pstViewer->document()->findBlockByNumber(120)));
    pstViewer->verticalScrollBar()->setValue(100);
    const int iCursor = pstViewer->textCursor().position();
    ASSERT_GT(iCursor, 0);
    ASSERT_EQ(100, pstViewer->verticalScrollBar()->value());

    ExpectShownEventually(strLarge);
    EXPECT_TRUE(bTurnedBeforeTheEnd);
    EXPECT_EQ(100, pstViewer->verticalScrollBar()->value());
    EXPECT_EQ(iCursor, pstViewer->textCursor().position());
    EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
}

// Another click while a large file comes in: only the new file's text, or nothing when the new
// file is not shown, and no late part of the old one; closing or deleting the window ends the
// reading as well.
TEST_F(ErrorReportTest, ANewClickOrClosingStopsTheLoad) {
    QString strLarge;
    ASSERT_TRUE(WriteBytes(InLogs("large.log"), LargeLog(strLarge)));
    ASSERT_TRUE(WriteBytes(InLogs("small.txt"), "the second file\n"));
    ASSERT_TRUE(WriteBytes(InLogs("gone.txt"), "gone\n"));
    ASSERT_TRUE(WriteBytes(InLogs("pid_1l_time_10_20_30.dmp"), "MDMP\n"));
    Make();
    ASSERT_TRUE(QFile::remove(InLogs("gone.txt")));
    LoopTurns stTurns;

    Click(InLogs("large.log"));
    ASSERT_TRUE(stTurns.WaitFor(2));
    ASSERT_GT(Shown().size(), 0);
    ASSERT_LT(Shown().size(), strLarge.size());
    Click(InLogs("small.txt"));
    ExpectShownEventually(QStringLiteral("the second file\n"));
    ASSERT_TRUE(stTurns.WaitFor(200));
    EXPECT_EQ(QStringLiteral("the second file\n"), Shown());

    for (const char *pscName : {"gone.txt", "pid_1l_time_10_20_30.dmp"}) {
        SCOPED_TRACE(pscName);
        Click(InLogs("large.log"));
        ASSERT_TRUE(stTurns.WaitFor(2));
        ASSERT_LT(Shown().size(), strLarge.size());
        Click(InLogs(QString::fromLatin1(pscName)));
        ASSERT_TRUE(stTurns.WaitFor(200));
        EXPECT_TRUE(Shown().isEmpty()) << Shown().size();
    }

    Click(InLogs("large.log"));
    ASSERT_TRUE(stTurns.WaitFor(2));
    m_pstWindow->close();
    const int iAtClose = Viewer()->document()->characterCount();
    ASSERT_LT(iAtClose, strLarge.size());
    ASSERT_TRUE(stTurns.WaitFor(200));
    EXPECT_EQ(iAtClose, Viewer()->document()->characterCount());

    // Nor does the window's end leave a reading behind.
    m_pstWindow->show();
    Click(InLogs("large.log"));
    ASSERT_TRUE(stTurns.WaitFor(2));
    ASSERT_LT(Shown().size(), strLarge.size());
    m_pstWindow.reset();
    EXPECT_TRUE(stTurns.WaitFor(20));
}

// Entering a label shows its whole text as its tooltip, and the label does not see the event;
// before any click the path's tooltip is empty.
TEST_F(ErrorReportTest, EnteringALabelShowsItsTextAsTooltip) {
    // Counts the Enter and Leave events that reach a label after the window's own filter
    // (installed earlier, so it runs later).
    struct EnterCounter : QObject {
        bool eventFilter(QObject *, QEvent *pstEvent) override {
            iSeen += pstEvent->type() == QEvent::Enter ? 1 : 0;
            iLeft += pstEvent->type() == QEvent::Leave ? 1 : 0;
            return false;
        }
        int iSeen = 0;
        int iLeft = 0;
    };
    std::map<std::string, EnterCounter> mapCounters;
    ASSERT_TRUE(WriteBytes(InLogs("client.log"), "x\n"));
    Make([&](ErrorReport *pstWindow) {
        for (const char *pscLabel : {"l_Path", "l_Detail", "label"}) {
            ChildNamed<QLabel>(pstWindow, pscLabel)->installEventFilter(&mapCounters[pscLabel]);
        }
    });
    QLabel *pstPath = Child<QLabel>("l_Path");
    QLabel *pstDetail = Child<QLabel>("l_Detail");
    QLabel *pstCaption = Child<QLabel>("label");
    const auto stEnter = [](QLabel *pstLabel, QEvent::Type eType = QEvent::Enter) {
        QEvent stEvent(eType);
        QApplication::sendEvent(pstLabel, &stEvent);
    };
    stEnter(pstPath);
    EXPECT_TRUE(pstPath->toolTip().isEmpty());

    Click(InLogs("client.log"));
    EXPECT_TRUE(pstPath->toolTip().isEmpty()) << "only entering sets it";
    stEnter(pstPath);
    EXPECT_EQ(InLogs("client.log"), pstPath->toolTip());
    pstDetail->setToolTip(QStringLiteral("stale"));
    stEnter(pstDetail);
    EXPECT_TRUE(pstDetail->toolTip().isEmpty());
    EXPECT_EQ(0, mapCounters["l_Path"].iSeen);
    EXPECT_EQ(0, mapCounters["l_Detail"].iSeen);
    // Other labels are not the filter's.
    stEnter(pstCaption);
    EXPECT_EQ(1, mapCounters["label"].iSeen);
    EXPECT_TRUE(pstCaption->toolTip().isEmpty());
    // Nor other events of its labels.
    stEnter(pstPath, QEvent::Leave);
    EXPECT_EQ(1, mapCounters["l_Path"].iLeft);
}

// The form: fixed at 469 x 424, its parts and their properties, the table set up for reading
// only, the texts of their keys, the single slot, and the header fonts a click sets.
TEST_F(ErrorReportTest, TheFormIsLaidOutAsDesigned) {
    ASSERT_TRUE(WriteBytes(InLogs("client.log"), "x\n"));
    Make();
    ErrorReport *pstWindow = m_pstWindow.get();
    EXPECT_EQ(QStringLiteral("basewidget"), pstWindow->objectName());
    EXPECT_EQ(QSize(469, 424), pstWindow->size());
    EXPECT_EQ(QSize(469, 424), pstWindow->minimumSize());
    EXPECT_EQ(QSize(469, 424), pstWindow->maximumSize());
    EXPECT_EQ(&m_stOpener, pstWindow->parentWidget());
    EXPECT_FALSE(pstWindow->windowIcon().isNull());
    const Qt::WindowFlags eFlags = pstWindow->windowFlags();
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(eFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(QStringLiteral("/UI_ERRORREPORT/UI_ERRORREPORT_TITLE"), pstWindow->windowTitle());

    const QMetaObject *pstMeta = pstWindow->metaObject();
    ASSERT_EQ(1, pstMeta->methodCount() - pstMeta->methodOffset());
    const QMetaMethod stSlot = pstMeta->method(pstMeta->methodOffset());
    EXPECT_EQ(QByteArray("ItemChangedSlot()"), stSlot.methodSignature());
    EXPECT_EQ(QMetaMethod::Private, stSlot.access());

    struct Part {
        const char *pscName;
        const char *pscClass;
        QSizePolicy::Policy eWidth, eHeight;
        QSize stMinimum;
        const char *pscAccessible;
    };
    const Part kParts[] = {
        {"tw_error", "QTableWidget", QSizePolicy::Preferred, QSizePolicy::Expanding,
         QSize(400, 150), "表格"},
        {"label", "QLabel", QSizePolicy::Expanding, QSizePolicy::Preferred, QSize(0, 17), ""},
        {"l_Path", "QLabel", QSizePolicy::Preferred, QSizePolicy::Preferred, QSize(300, 0), ""},
        {"label_2", "QLabel", QSizePolicy::Expanding, QSizePolicy::Preferred, QSize(0, 17), ""},
        {"l_Detail", "QLabel", QSizePolicy::Preferred, QSizePolicy::Preferred, QSize(300, 0), ""},
        {"plainTextEdit", "QPlainTextEdit", QSizePolicy::Preferred, QSizePolicy::Expanding,
         QSize(451, 200), "富文本框"},
    };
    for (const Part &stPart : kParts) {
        SCOPED_TRACE(stPart.pscName);
        QWidget *pstPart = Child<QWidget>(stPart.pscName);
        ASSERT_NE(nullptr, pstPart);
        EXPECT_STREQ(stPart.pscClass, pstPart->metaObject()->className());
        EXPECT_EQ(stPart.eWidth, pstPart->sizePolicy().horizontalPolicy());
        EXPECT_EQ(stPart.eHeight, pstPart->sizePolicy().verticalPolicy());
        EXPECT_EQ(stPart.stMinimum, pstPart->minimumSize());
        EXPECT_EQ(QString::fromUtf8(stPart.pscAccessible), pstPart->accessibleName());
    }
    EXPECT_EQ(QSizePolicy::Preferred, pstWindow->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Preferred, pstWindow->sizePolicy().verticalPolicy());
    EXPECT_EQ(QStringLiteral("微软雅黑"), Table()->font().family());
    EXPECT_EQ(QStringLiteral("/UI_ERRORREPORT/UI_ERRORREPORT_PATH"),
              Child<QLabel>("label")->text());
    EXPECT_EQ(QStringLiteral("/UI_ERRORREPORT/UI_ERRORREPORT_DETAILE"),
              Child<QLabel>("label_2")->text());
    EXPECT_TRUE(PathLabel().isEmpty());
    EXPECT_TRUE(DetailLabel().isEmpty());
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_EQ(QPlainTextEdit::NoWrap, Viewer()->lineWrapMode());
    EXPECT_EQ(Qt::ClickFocus, Viewer()->focusPolicy());

    // Layout: the table, the row of the two captions between two 10 x 20 stretches, the viewer.
    QLayout *pstLayout = pstWindow->layout();
    ASSERT_NE(nullptr, pstLayout);
    EXPECT_EQ(QMargins(0, 0, 0, 0), pstLayout->contentsMargins());
    ASSERT_EQ(3, pstLayout->count());
    EXPECT_EQ(Table(), pstLayout->itemAt(0)->widget());
    EXPECT_EQ(Viewer(), pstLayout->itemAt(2)->widget());
    QLayout *pstRow = pstLayout->itemAt(1)->layout();
    ASSERT_NE(nullptr, pstRow);
    ASSERT_EQ(3, pstRow->count());
    for (int i : {0, 2}) {
        QSpacerItem *pstSpacer = pstRow->itemAt(i)->spacerItem();
        ASSERT_NE(nullptr, pstSpacer) << i;
        EXPECT_EQ(QSize(10, 20), pstSpacer->sizeHint()) << i;
        EXPECT_EQ(QSizePolicy::Expanding, pstSpacer->sizePolicy().horizontalPolicy()) << i;
    }
    auto *pstGrid = qobject_cast<QGridLayout *>(pstRow->itemAt(1)->layout());
    ASSERT_NE(nullptr, pstGrid);
    const char *const kGrid[2][2] = {{"label", "l_Path"}, {"label_2", "l_Detail"}};
    for (int iRow = 0; iRow < 2; ++iRow) {
        for (int iColumn = 0; iColumn < 2; ++iColumn) {
            QLayoutItem *pstCell = pstGrid->itemAtPosition(iRow, iColumn);
            ASSERT_NE(nullptr, pstCell);
            ASSERT_NE(nullptr, pstCell->widget());
            EXPECT_EQ(QString::fromLatin1(kGrid[iRow][iColumn]), pstCell->widget()->objectName());
        }
    }

    // The table: four columns sized to their texts, the name's stretching; headers of 30, no
    // row numbers, whole rows selected, nothing editable, no frame, grid or focus.
    QTableWidget *pstTable = Table();
    ASSERT_EQ(4, pstTable->columnCount());
    QHeaderView *pstHeader = pstTable->horizontalHeader();
    EXPECT_EQ(QHeaderView::Stretch, pstHeader->sectionResizeMode(0));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(QHeaderView::ResizeToContents, pstHeader->sectionResizeMode(i)) << i;
    }
    EXPECT_FALSE(pstHeader->stretchLastSection());
    EXPECT_EQ(30, pstHeader->height());
    EXPECT_EQ(30, pstHeader->minimumHeight());
    EXPECT_EQ(30, pstHeader->maximumHeight());
    EXPECT_EQ(30, pstTable->verticalHeader()->defaultSectionSize());
    EXPECT_EQ(30, pstTable->rowHeight(0));
    EXPECT_FALSE(pstHeader->highlightSections());
    EXPECT_FALSE(pstHeader->sectionsClickable());
    EXPECT_EQ(Qt::NoFocus, pstHeader->focusPolicy());
    EXPECT_FALSE(pstTable->verticalHeader()->isVisible());
    EXPECT_EQ(QAbstractItemView::SelectRows, pstTable->selectionBehavior());
    EXPECT_EQ(QAbstractItemView::NoEditTriggers, pstTable->editTriggers());
    EXPECT_EQ(QFrame::NoFrame, pstTable->frameShape());
    EXPECT_FALSE(pstTable->showGrid());
    EXPECT_EQ(Qt::NoFocus, pstTable->focusPolicy());

    // A click gives each header the client's font at its own size, normal weight, upright.
    ClickRow(0, 3);
    EXPECT_EQ(0, pstTable->currentRow());
    EXPECT_EQ(InLogs("client.log"), PathLabel());
    for (int i = 0; i < 4; ++i) {
        const QFont stFont = pstTable->horizontalHeaderItem(i)->font();
        EXPECT_EQ(QStringLiteral("TakaoPGothic"), stFont.family()) << i;
        EXPECT_EQ(QFont::Normal, stFont.weight()) << i;
        EXPECT_FALSE(stFont.italic()) << i;
    }
}

// The file names of a report fit their column whole, every column's header and cells fit it, and
// a long path stays inside the window, drawn shortened, with the whole path as its tooltip.
TEST_F(ErrorReportTest, NamesAndPathFitTheWindow) {
    const ClientFontScope stFont;
    for (const int iLanguage : {1033, 2052}) {
        SCOPED_TRACE(iLanguage);
        LanguageSetting::instance()->load(iLanguage, ProgramDir());
        const QString strDeep =
            m_strLogDir + QStringLiteral("/a_rather_long_folder_name/and_another_one_below_it");
        ASSERT_TRUE(QDir().mkpath(strDeep));
        // The names of the client's log and of the report's system files fit whole; a longer
        // one is shortened in the middle, its whole path the tooltip.
        const QStringList lstNames = {QStringLiteral("Norvane_NorvaneUI_0.log"),
                                      QStringLiteral("operate_system_info.txt"),
                                      QStringLiteral("netcard_info.txt")};
        for (const QString &strName : lstNames) {
            ASSERT_TRUE(WriteBytes(strDeep + QLatin1Char('/') + strName, QByteArray(70000, 'x')));
        }
        const QString strLongName =
            QStringLiteral("operate_record_of_the_background_service_20240305_141516.log");
        ASSERT_TRUE(WriteBytes(strDeep + QLatin1Char('/') + strLongName, "x"));
        Make();
        m_pstWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
        QTableWidget *pstTable = Table();
        QHeaderView *pstHeader = pstTable->horizontalHeader();
        int iTotal = 0;
        for (int iColumn = 0; iColumn < 4; ++iColumn) {
            iTotal += pstTable->columnWidth(iColumn);
            const int iHeader = pstHeader->sectionSizeHint(iColumn);
            EXPECT_LE(iHeader, pstTable->columnWidth(iColumn)) << "header " << iColumn;
            for (int iRow = 0; iRow < pstTable->rowCount(); ++iRow) {
                const QTableWidgetItem *pstCell = pstTable->item(iRow, iColumn);
                if (pstCell->text() == strLongName) {
                    continue;
                }
                // The text and the cell's margins on both sides.
                const int iText =
                    pstTable->fontMetrics().horizontalAdvance(pstCell->text()) +
                    2 * (pstTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
                EXPECT_LE(iText, pstTable->columnWidth(iColumn)) << pstCell->text().toStdString();
            }
        }
        EXPECT_LE(iTotal, pstTable->viewport()->width());
        for (int iRow = 0; iRow < pstTable->rowCount(); ++iRow) {
            const QTableWidgetItem *pstName = pstTable->item(iRow, 0);
            EXPECT_EQ(pstName->data(Qt::UserRole).toString(), pstName->toolTip());
        }

        const QString strLong = strDeep + QStringLiteral("/operate_system_info.txt");
        Click(strLong);
        QLabel *pstPath = Child<QLabel>("l_Path");
        EXPECT_EQ(strLong, pstPath->text());
        const QRect stInWindow(pstPath->mapTo(m_pstWindow.get(), QPoint(0, 0)), pstPath->size());
        EXPECT_TRUE(m_pstWindow->rect().contains(stInWindow))
            << stInWindow.x() << "," << stInWindow.width();
        QEvent stEnter(QEvent::Enter);
        QApplication::sendEvent(pstPath, &stEnter);
        EXPECT_EQ(strLong, pstPath->toolTip());
        SaveGrab(m_pstWindow.get(), QStringLiteral("errorreport_long_%1.png").arg(iLanguage));
        m_pstWindow.reset();
        ASSERT_TRUE(
            QDir(m_strLogDir + QStringLiteral("/a_rather_long_folder_name")).removeRecursively());
    }
}

// The window in English with the shipped language file, a few rows and a log shown. Kept to look
// at.
TEST_F(ErrorReportTest, APictureOfTheWindow) {
    const ClientFontScope stFont;
    LanguageSetting::instance()->load(1033, ProgramDir());
    ASSERT_TRUE(
        WriteBytes(InLogs("Norvane_NorvaneUI_0.log"),
                   "[ UI     INFO   2024-03-05 14:07:09] [ann] [MainUI start][MainUI show]\r\n"
                   "[ UI     INFO   2024-03-05 14:07:12] [ann] [To save the UI system "
                   "profile]\r\n"
                   "[ UI     INFO   2024-03-05 14:07:12] [ann] [Save the ui system profile "
                   "succed]\r\n"));
    ASSERT_TRUE(WriteBytes(InLogs("netcard_info.txt"), QByteArray(2048, 'n')));
    ASSERT_TRUE(WriteBytes(InLogs("pid_4711l_time_14_07_30.dmp"), QByteArray(65536, '\0')));
    ASSERT_TRUE(WriteBytes(InAppLog("settings.xml"), "<settings/>\n"));
    Make();
    EXPECT_EQ(QStringLiteral("Fault Report Files"), m_pstWindow->windowTitle());
    Click(InLogs("Norvane_NorvaneUI_0.log"));
    ExpectShownEventually(QStringLiteral(
        "[ UI     INFO   2024-03-05 14:07:09] [ann] [MainUI start][MainUI show]\n"
        "[ UI     INFO   2024-03-05 14:07:12] [ann] [To save the UI system profile]\n"
        "[ UI     INFO   2024-03-05 14:07:12] [ann] [Save the ui system profile succed]\n"));
    QCoreApplication::processEvents();
    SaveGrab(m_pstWindow.get(), QStringLiteral("errorreport_en.png"));
}

}  // namespace
