// The new-client download dialog, run modally as the update check runs it: its form and texts by
// key, the question's ways out, and downloads from the stand-in HTTP/HTTPS server (in a thread of
// its own) and through its proxy. Each test has a temporary folder of its own (TMPDIR), so what a
// download leaves on disk is exactly what the folder holds afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/run_modal.h"
#include "client/common/shown_messages.h"
#include "client/common/wait_qt.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/diagnostics/dialog.h"
#include "client/diagnostics/download_file.h"
#include "client/mainwindow/update_rules.h"
#include "client/profiles/proxy_rules.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "standin/standin_http.h"
#include "standin/standin_socks.h"

namespace {

const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("dialog"));
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The key-echo language's text of a key: the key itself.
QString Key(const char *pscKey) {
    return QString::fromLatin1(pscKey);
}

// Texts that take arguments, echoed with their places kept ("<key>[%1|%2]"), so that a text
// shows both the key it came from and what went into it.
const std::pair<const char *, int> kEchoedWithArguments[] = {
    {"/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ACCOUNT_REFUSED", 1},
    {"/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_FAILED", 2},
    {"/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ANSWERED", 2},
    {"/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_CLOSED", 1},
    {"/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ACCOUNT_TOO_LONG", 1},
    {"/UI_DOWNLOAD/UI_DOWNLOAD_STALLED", 1},
    {"/UI_DOWNLOAD/UI_DOWNLOAD_STALLED_PROXY", 2},
};

bool WriteEchoWithArguments(const QString &strAppDir, int iLcid) {
    QVector<QPair<QString, QString>> vecEntries;
    for (const auto &stKey : kEchoedWithArguments) {
        QStringList lstPlaces;
        for (int i = 1; i <= stKey.second; ++i) {
            lstPlaces.append(QStringLiteral("%") + QString::number(i));
        }
        vecEntries.append(
            {Key(stKey.first).mid(1), Key(stKey.first) + '[' + lstPlaces.join('|') + ']'});
    }
    return WriteLanguageFile(strAppDir, iLcid, vecEntries);
}

// The echo of such a text with its arguments.
QString Echo(const char *pscKey, const QStringList &lstArguments) {
    return Key(pscKey) + '[' + lstArguments.join('|') + ']';
}

// The names in a folder, sorted.
QStringList FolderNames(const QString &strDir) {
    return QDir(strDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                  QDir::Name);
}

// A port on which nothing listens: bound once, then given back.
quint16 ClosedPort() {
    QTcpServer stServer;
    EXPECT_TRUE(stServer.listen(QHostAddress::LocalHost, 0));
    return stServer.serverPort();
}

// A package's bytes: no run of them repeats within a few hundred kilobytes.
QByteArray Package(int iSize) {
    QByteArray baBody(iSize, '\0');
    uint32_t uiState = 0x2545f491u;
    for (char &cByte : baBody) {
        uiState = uiState * 1664525u + 1013904223u;
        cByte = static_cast<char>(uiState >> 24);
    }
    return baBody;
}

QByteArray FileBytes(const QString &strPath) {
    QFile stFile(strPath);
    return stFile.open(QIODevice::ReadOnly) ? stFile.readAll() : QByteArray();
}

// What the windows of a run showed, seen from outside through an application-wide filter (so a
// window shown and hidden between two polls is seen too): the progress window's showings and its
// bar's range and value, last set and as they stood when it was hidden; every message box with
// its text, and whether it went away.
class WindowWatch : public QObject {
public:
    struct Box {
        QString strTitle;
        QString strText;
        QMessageBox::Icon eIcon;
        bool bHidden;
    };

    WindowWatch() { qApp->installEventFilter(this); }
    ~WindowWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override {
        if (pstEvent->type() != QEvent::Show && pstEvent->type() != QEvent::Hide) {
            return false;
        }
        const bool bShow = pstEvent->type() == QEvent::Show;
        if (auto *pstBox = qobject_cast<QMessageBox *>(pstWatched)) {
            if (bShow) {
                m_vecBoxObjects.append(pstBox);
                vecBoxes.append({pstBox->windowTitle(), pstBox->text(), pstBox->icon(), false});
                // A failure box stays until someone answers it: the user, here, after a while.
                if (pstBox->icon() == QMessageBox::Warning) {
                    QTimer::singleShot(iConfirmAfterMs, pstBox, [this, pstBox] {
                        bShownWhenConfirmed = pstBox->isVisible();
                        pstBox->accept();
                    });
                }
            } else if (m_vecBoxObjects.contains(pstBox)) {
                vecBoxes[m_vecBoxObjects.lastIndexOf(pstBox)].bHidden = true;
            }
            return false;
        }
        auto *pstProgress = qobject_cast<QProgressDialog *>(pstWatched);
        QProgressBar *pstBar =
            pstProgress != nullptr ? pstProgress->findChild<QProgressBar *>() : nullptr;
        if (pstBar == nullptr) {
            return false;
        }
        if (bShow) {
            ++iShown;
            QObject::connect(
                pstBar, &QProgressBar::valueChanged, this,
                [this, pstBar] {
                    bNegativeMaximum = bNegativeMaximum || pstBar->maximum() < 0;
                    iLastValue = pstBar->value();
                    iLastMaximum = pstBar->maximum();
                },
                Qt::UniqueConnection);
        } else {
            ++iHidden;
            iEndValue = pstBar->value();
            iEndMaximum = pstBar->maximum();
        }
        return false;
    }

    // The boxes of one icon: the auto-closing message is an information box, the redirect
    // question a question box.
    QVector<Box> Boxes(QMessageBox::Icon eIcon) const {
        QVector<Box> vecOut;
        for (const Box &stBox : vecBoxes) {
            if (stBox.eIcon == eIcon) {
                vecOut.append(stBox);
            }
        }
        return vecOut;
    }

    int iShown = 0;
    int iHidden = 0;
    int iLastValue = -1;
    int iLastMaximum = -1;
    int iEndValue = -1;
    int iEndMaximum = -1;
    bool bNegativeMaximum = false;
    QVector<Box> vecBoxes;
    // How long the user takes to answer a failure box, and whether it was still there then.
    int iConfirmAfterMs = 0;
    bool bShownWhenConfirmed = false;

private:
    QVector<const QObject *> m_vecBoxObjects;
};

class ProxyInFront;

class DialogTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_strAppDir = QString::fromStdString(m_strDir) + QStringLiteral("/app/");
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        ASSERT_TRUE(WriteEchoWithArguments(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext::instance()->setAppDir(m_strAppDir);
        // QDir::tempPath() reads TMPDIR at every call: the downloads land in this test's folder.
        m_strTmp = QString::fromStdString(m_strDir) + QStringLiteral("/tmp");
        ASSERT_TRUE(QDir().mkpath(m_strTmp));
        m_pstTmpDir = std::make_unique<EnvGuard>("TMPDIR", m_strTmp.toUtf8().constData());
        // Below it, the private folder of this user that the downloads go to.
        m_strDl = DownloadFolder();
        ASSERT_FALSE(m_strDl.isEmpty());
        m_pstDialog = std::make_unique<Dialog>();
    }
    void TearDown() override {
        m_pstDialog.reset();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        m_pstTmpDir.reset();
    }

    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstDialog.get(), pscName);
    }
    QString Label() const { return Child<QLabel>("statusLabel")->text(); }
    void ClickDownload() const {
        QTest::mouseClick(Child<QPushButton>("downloadButton"), Qt::LeftButton);
    }

    // Runs the dialog as the update check does and agrees to the download.
    int RunDownload() {
        return RunModal(m_pstDialog.get(), [this] { ClickDownload(); });
    }

    // The one message of a failed run, a warning: the failure text, a colon and the reason; it
    // went away once answered.
    void ExpectFailureMessage(const WindowWatch &stWatch,
                              const QString &strReason = QString()) const {
        EXPECT_TRUE(stWatch.Boxes(QMessageBox::Information).isEmpty());
        const QVector<WindowWatch::Box> vecBoxes = stWatch.Boxes(QMessageBox::Warning);
        ASSERT_EQ(1, vecBoxes.size());
        const QString strHead = Key("/UI_DOWNLOAD/UI_DOWNLOAD_FAILED") + QStringLiteral(":");
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_TITLE"), vecBoxes[0].strTitle);
        EXPECT_TRUE(vecBoxes[0].strText.startsWith(strHead)) << vecBoxes[0].strText.toStdString();
        EXPECT_GT(vecBoxes[0].strText.size(), strHead.size()) << "no reason";
        EXPECT_TRUE(vecBoxes[0].strText.contains(strReason)) << vecBoxes[0].strText.toStdString();
        EXPECT_TRUE(vecBoxes[0].bHidden);
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_FAILED"), Label());
    }

    // The same, the reason being the whole of what follows the failure text and its colon.
    void ExpectFailureReason(const WindowWatch &stWatch, const QString &strReason) const {
        ExpectFailureMessage(stWatch, strReason);
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_FAILED") + ':' + strReason,
                  stWatch.vecBoxes.value(0).strText);
    }

    // A run the user cancelled mid-transfer, asked when the file held llWhenAsked bytes: the
    // window went down (the file then llWhenDown) before the file had grown by more than a
    // little, the label says so, the partial file is gone, nothing is handed over, no box.
    void ExpectCancelledMidTransfer(const WindowWatch &stWatch, qint64 llWhenAsked,
                                    qint64 llWhenDown) const {
        // What the window thread may still take of the transfer before it comes to the user's
        // action: far less than the package.
        constexpr qint64 kAfterTheUser = 16 * 1024 * 1024;
        EXPECT_LT(0, llWhenAsked);
        EXPECT_LE(llWhenAsked, llWhenDown);
        EXPECT_LE(llWhenDown, llWhenAsked + kAfterTheUser);
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_CANCLE_LABEL"), Label());
        EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
        EXPECT_TRUE(stWatch.vecBoxes.isEmpty());
    }

    // A new dialog that fetches "/app/norvane.run" from stServer (the gateway too), which answers
    // it with baPackage or by stRoute, through stProxy with this account; both must listen.
    void OpenThroughProxy(const ProxyInFront &stProxy, StandinHttpServer &stServer,
                          const QByteArray &baPackage, const QString &strUser,
                          const QString &strPassword) {
        OpenThroughProxy(stProxy, stServer, StandinHttpRoute::Known(baPackage), strUser,
                         strPassword);
    }
    void OpenThroughProxy(const ProxyInFront &stProxy, StandinHttpServer &stServer,
                          StandinHttpRoute stRoute, const QString &strUser,
                          const QString &strPassword);

    // Serves baPackage at baPath of stServer (listening) in steps of 256 KiB to the dialog; the
    // file the download lands in.
    QString ServeInLargeSteps(StandinHttpServer &stServer, const QByteArray &baPath,
                              const QByteArray &baPackage) const {
        EXPECT_TRUE(stServer.Listening());
        StandinHttpRoute stRoute = StandinHttpRoute::Known(baPackage);
        stRoute.uiStepBytes = 256 * 1024;
        stServer.SetRoute(baPath, stRoute);
        m_pstDialog->setUrl(stServer.Url(QString::fromLatin1(baPath)).toString());
        return m_strDl + QLatin1Char('/') + QFileInfo(QString::fromLatin1(baPath)).fileName();
    }

    QString m_strAppDir;
    QString m_strTmp;
    QString m_strDl;
    std::unique_ptr<EnvGuard> m_pstTmpDir;
    std::unique_ptr<Dialog> m_pstDialog;
    ShownMessages m_stShown;
};

TEST_F(DialogTest, TheFormHoldsTheQuestionAboveTheTwoAnswers) {
    Dialog &stDialog = *m_pstDialog;
    EXPECT_EQ(QStringLiteral("Dialog"), stDialog.objectName());
    EXPECT_EQ(80, stDialog.height());
    EXPECT_LE(426, stDialog.width());
    EXPECT_EQ(80, stDialog.minimumHeight());
    EXPECT_EQ(QSize(666, 80), stDialog.maximumSize());
    const Qt::WindowFlags eFlags = stDialog.windowFlags();
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(eFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowContextHelpButtonHint));

    auto *pstOuter = qobject_cast<QVBoxLayout *>(stDialog.layout());
    ASSERT_NE(nullptr, pstOuter);
    EXPECT_EQ(QStringLiteral("verticalLayout"), pstOuter->objectName());
    EXPECT_EQ(6, pstOuter->spacing());
    EXPECT_EQ(QMargins(11, 11, 11, 11), pstOuter->contentsMargins());
    ASSERT_EQ(2, pstOuter->count());

    // Each row: a spacer, its widgets, a spacer.
    struct Row {
        const char *pscLayout;
        QStringList lstWidgets;
    };
    const Row astRows[] = {
        {"horizontalLayout_2", {QStringLiteral("statusLabel")}},
        {"horizontalLayout", {QStringLiteral("downloadButton"), QStringLiteral("quitButton")}},
    };
    for (int iRow = 0; iRow < 2; ++iRow) {
        SCOPED_TRACE(astRows[iRow].pscLayout);
        QLayout *pstRow = pstOuter->itemAt(iRow)->layout();
        ASSERT_NE(nullptr, pstRow);
        EXPECT_EQ(QString::fromLatin1(astRows[iRow].pscLayout), pstRow->objectName());
        ASSERT_EQ(astRows[iRow].lstWidgets.size() + 2, pstRow->count());
        EXPECT_NE(nullptr, pstRow->itemAt(0)->spacerItem());
        EXPECT_NE(nullptr, pstRow->itemAt(pstRow->count() - 1)->spacerItem());
        for (int i = 0; i < astRows[iRow].lstWidgets.size(); ++i) {
            QWidget *pstWidget = pstRow->itemAt(i + 1)->widget();
            ASSERT_NE(nullptr, pstWidget);
            EXPECT_EQ(astRows[iRow].lstWidgets[i], pstWidget->objectName());
        }
    }

    QLabel *pstLabel = Child<QLabel>("statusLabel");
    QPushButton *pstDownload = Child<QPushButton>("downloadButton");
    QPushButton *pstQuit = Child<QPushButton>("quitButton");
    ASSERT_FALSE(HasFailure());
    // At least the form's width; wider for a question that needs it.
    EXPECT_EQ(22, pstLabel->minimumHeight());
    EXPECT_LE(225, pstLabel->minimumWidth());
    EXPECT_TRUE(pstLabel->wordWrap());
    EXPECT_TRUE(pstDownload->isDefault());
    EXPECT_FALSE(pstQuit->autoDefault());

    EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_TITLE"), stDialog.windowTitle());
    EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_LABEL"), pstLabel->text());
    EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_OK"), pstDownload->text());
    EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_CANCLE"), pstQuit->text());
}

TEST_F(DialogTest, TheSlotsKeepTheirMetaObjectOrder) {
    const QMetaObject *pstMeta = m_pstDialog->metaObject();
    const char *const apscSlots[] = {
        "on_downloadButton_clicked()",
        "on_quitButton_clicked()",
        "httpReadyRead()",
        "httpDownloadFinished()",
        "updateDownloadProgesss(qlonglong,qlonglong)",  // moc's name of qint64
        "cancelDownload()",
        "autoCloseMsgBox(QString)",
    };
    QStringList lstFound;
    for (int i = pstMeta->methodOffset(); i < pstMeta->methodCount(); ++i) {
        lstFound.append(QString::fromLatin1(pstMeta->method(i).methodSignature()));
    }
    QStringList lstWanted;
    for (const char *pscSlot : apscSlots) {
        lstWanted.append(QString::fromLatin1(pscSlot));
    }
    EXPECT_EQ(lstWanted, lstFound);
    EXPECT_EQ(QMetaMethod::Public, pstMeta->method(pstMeta->methodOffset()).access());
    for (int i = pstMeta->methodOffset() + 1; i < pstMeta->methodCount(); ++i) {
        EXPECT_EQ(QMetaMethod::Private, pstMeta->method(i).access()) << i;
    }
}

TEST_F(DialogTest, TheQuitButtonEndsTheQuestionWithoutAFile) {
    m_pstDialog->setUrl(QStringLiteral("http://127.0.0.1:%1/norvane-win-64.exe").arg(ClosedPort()));
    const int iResult = RunModal(m_pstDialog.get(), [this] {
        QTest::mouseClick(Child<QPushButton>("quitButton"), Qt::LeftButton);
    });
    EXPECT_EQ(QDialog::Rejected, iResult);
    EXPECT_EQ(QStringList(), FolderNames(m_strDl));
    EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_EQ(nullptr, m_pstDialog->findChild<QProgressDialog *>());
}

// Only http and https addresses with a host are downloaded; any other is a failed download that
// creates no file.
TEST_F(DialogTest, AnAddressThatIsNotHttpFailsWithoutAFile) {
    const char *const apscAddresses[] = {
        "ftp://127.0.0.1/norvane-win-64.exe",
        "file:///etc/hostname",
        "127.0.0.1/norvane-win-64.exe",
        "http:///norvane-win-64.exe",
    };
    for (const char *pscAddress : apscAddresses) {
        SCOPED_TRACE(pscAddress);
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(QString::fromLatin1(pscAddress));
        const WindowWatch stWatch;
        EXPECT_EQ(QDialog::Rejected, RunDownload());
        ExpectFailureMessage(stWatch);
        EXPECT_EQ(0, stWatch.iShown);
        EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
        EXPECT_FALSE(m_pstDialog->isVisible());
    }
}

TEST_F(DialogTest, ATargetThatCannotBeOpenedIsReportedAndTheQuestionStays) {
    // A folder where the file should go: it cannot be opened for writing.
    const QString strTarget = m_strDl + QStringLiteral("/norvane-win-64.exe");
    ASSERT_TRUE(QDir().mkpath(strTarget));
    m_pstDialog->setUrl(QStringLiteral("http://127.0.0.1:%1/norvane-win-64.exe").arg(ClosedPort()));
    const int iResult = RunModal(m_pstDialog.get(), [this, &strTarget] {
        ClickDownload();
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        const UiMessage &stMessage = m_stShown.vecMessages[0];
        EXPECT_EQ(UiMessage::Kind::Warning, stMessage.eKind);
        const QString strHead = Key("/UI_DOWNLOAD/UI_DOWNLOAD_UNABLE_SAVE") + strTarget + ":";
        EXPECT_TRUE(stMessage.strText.startsWith(strHead)) << stMessage.strText.toStdString();
        EXPECT_GT(stMessage.strText.size(), strHead.size());
        // The question is still open and may be answered again.
        EXPECT_TRUE(m_pstDialog->isVisible());
        EXPECT_TRUE(Child<QPushButton>("downloadButton")->isEnabled());
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_LABEL"), Label());
        QTest::mouseClick(Child<QPushButton>("quitButton"), Qt::LeftButton);
    });
    EXPECT_EQ(QDialog::Rejected, iResult);
    EXPECT_TRUE(QFileInfo(strTarget).isDir());
    EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
}

// Without a private folder below the temporary folder (here the temporary folder is a file) the
// package has nowhere to go: the unable-to-save message, and the question stays.
TEST_F(DialogTest, NoPrivateDownloadFolderIsReportedAndTheQuestionStays) {
    const QString strFile = m_strTmp + QStringLiteral("/not-a-folder");
    {
        QFile stFile(strFile);
        ASSERT_TRUE(stFile.open(QIODevice::WriteOnly));
    }
    EnvGuard stTmp("TMPDIR", strFile.toLocal8Bit().constData());
    m_pstDialog = std::make_unique<Dialog>();
    m_pstDialog->setUrl(QStringLiteral("http://127.0.0.1:%1/norvane.run").arg(ClosedPort()));
    const int iResult = RunModal(m_pstDialog.get(), [this, &strFile] {
        ClickDownload();
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        EXPECT_TRUE(m_stShown.vecMessages[0].strText.startsWith(
            Key("/UI_DOWNLOAD/UI_DOWNLOAD_UNABLE_SAVE") + strFile + ":"))
            << m_stShown.vecMessages[0].strText.toStdString();
        EXPECT_TRUE(m_pstDialog->isVisible());
        EXPECT_TRUE(Child<QPushButton>("downloadButton")->isEnabled());
        QTest::mouseClick(Child<QPushButton>("quitButton"), Qt::LeftButton);
    });
    EXPECT_EQ(QDialog::Rejected, iResult);
    EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
}

// A folder of n bytes: the test's own folder, then names of "d" to make up the length.
QString FolderOfLength(const QString &strBase, int iBytes) {
    QString strFolder = strBase;
    while (strFolder.toLocal8Bit().size() < iBytes) {
        const int iLeft = iBytes - strFolder.toLocal8Bit().size() - 1;
        // A name of at most 200 bytes, and never a last one of nothing.
        const int iName = iLeft > 200 ? (iLeft - 200 < 2 ? 150 : 200) : iLeft;
        strFolder += QLatin1Char('/') + QString(iName, QLatin1Char('d'));
    }
    return strFolder;
}

// The temporary folder with its "/" may take 260 bytes; a longer one makes the download button
// do nothing at all.
TEST_F(DialogTest, ATemporaryFolderBeyond260BytesLeavesTheQuestionAsItIs) {
    struct Case {
        int iBytesWithSlash;
        bool bAttempted;
    };
    const Case astCases[] = {{260, true}, {261, false}};
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.iBytesWithSlash);
        const QString strFolder = FolderOfLength(m_strTmp, stCase.iBytesWithSlash - 1);
        ASSERT_EQ(stCase.iBytesWithSlash - 1, strFolder.toLocal8Bit().size());
        ASSERT_TRUE(QDir().mkpath(strFolder));
        EnvGuard stTmp("TMPDIR", strFolder.toLocal8Bit().constData());
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(QStringLiteral("http://127.0.0.1:%1/norvane.exe").arg(ClosedPort()));
        const WindowWatch stWatch;
        if (stCase.bAttempted) {
            // Nothing listens there: the attempt fails as a download and leaves no file.
            EXPECT_EQ(QDialog::Rejected, RunDownload());
            ExpectFailureMessage(stWatch, QStringLiteral("refused"));
        } else {
            RunModal(m_pstDialog.get(), [this] {
                ClickDownload();
                EXPECT_TRUE(m_pstDialog->isVisible());
                EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_LABEL"), Label());
                QTest::mouseClick(Child<QPushButton>("quitButton"), Qt::LeftButton);
            });
        }
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        EXPECT_EQ(stCase.bAttempted ? 1 : 0, stWatch.vecBoxes.size());
        // No file anywhere below it, and no folder at all when nothing was attempted.
        EXPECT_FALSE(QDirIterator(strFolder, QDir::Files | QDir::Hidden | QDir::System,
                                  QDirIterator::Subdirectories)
                         .hasNext());
        EXPECT_EQ(!stCase.bAttempted, FolderNames(strFolder).isEmpty());
    }
}

// Every way an answer's body may be framed gives the whole package. Under way the progress
// window shows the known length, or a busy indicator for an unknown one; it ends at its maximum.
TEST_F(DialogTest, EveryFramingOfACompleteBodyGivesTheWholePackage) {
    const QByteArray baPackage = Package(200000);
    struct Case {
        const char *pscName;
        StandinHttpFraming eFraming;
        int iMaximumUnderWay;
    };
    const Case astCases[] = {
        {"known length", StandinHttpFraming::LENGTH, baPackage.size()},
        {"chunked", StandinHttpFraming::CHUNKED, 0},
        {"ended by closing", StandinHttpFraming::CLOSE, 0},
    };
    const QString strTarget = m_strDl + QStringLiteral("/norvane-win-64.exe");
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpServer stServer;
        ASSERT_TRUE(stServer.Listening());
        // Paced, so that the toolkit's progress reports (a tenth of a second apart at most)
        // come while the body is under way.
        StandinHttpRoute stRoute = StandinHttpRoute::Slow(baPackage, 5000, 25);
        stRoute.eFraming = stCase.eFraming;
        stServer.SetRoute("/app/norvane-win-64.exe", stRoute);
        const QUrl stUrl = stServer.Url(QStringLiteral("/app/norvane-win-64.exe"));
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stUrl.toString());
        const WindowWatch stWatch;
        int iMaximumUnderWay = -1;
        const auto pbRan =
            WhenModalOpens<QProgressDialog>([&iMaximumUnderWay](QProgressDialog *pstProgress) {
                // The first report changes the range the window starts with.
                EXPECT_TRUE(WaitQt([pstProgress] { return pstProgress->maximum() != 100; }));
                iMaximumUnderWay = pstProgress->maximum();
            });

        EXPECT_EQ(QDialog::Accepted, RunDownload());
        EXPECT_TRUE(*pbRan);
        EXPECT_EQ(stCase.iMaximumUnderWay, iMaximumUnderWay);
        EXPECT_EQ(strTarget, DownloadFilePath(stUrl));
        EXPECT_EQ(strTarget, m_pstDialog->downloadedFile());
        EXPECT_TRUE(FileBytes(strTarget) == baPackage) << FileBytes(strTarget).size();
        // Only its owner may read, change or run the package.
        EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
                  QFileInfo(strTarget).permissions() & QFileDevice::Permissions(0x7077));
        EXPECT_EQ(QStringList(QStringLiteral("norvane-win-64.exe")), FolderNames(m_strDl));
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_SUCCESS"), Label());
        EXPECT_TRUE(stWatch.vecBoxes.isEmpty());
        EXPECT_TRUE(Child<QPushButton>("downloadButton")->isEnabled());

        EXPECT_EQ(1, stWatch.iShown);
        EXPECT_EQ(1, stWatch.iHidden);
        EXPECT_EQ(baPackage.size(), stWatch.iEndMaximum);
        EXPECT_EQ(baPackage.size(), stWatch.iEndValue);
        EXPECT_FALSE(m_pstDialog->findChild<QProgressDialog *>()->isVisible());
    }
}

StandinHttpRoute ChunkedCut(QByteArray baBody, uint64_t ullAfter) {
    StandinHttpRoute stRoute = StandinHttpRoute::Chunked(std::move(baBody));
    stRoute.oCutAfter = ullAfter;
    return stRoute;
}

// A failed answer leaves nothing on disk, ends the progress window and says why in a message
// that stays until answered; an answer shorter than it announced is one, whether or not the
// toolkit noticed (it at times takes the server's close for the end of the body), and so are a
// chunked body cut before its last chunk and a body of no bytes at all. A chunked body has no
// length to hold it to: on plain HTTP the toolkit at times takes its cut for its end, which
// nothing can tell apart, so that cut comes over HTTPS (from the gateway), where it is reported.
TEST_F(DialogTest, AFailedAnswerLeavesNoFileAndSaysWhy) {
    const QByteArray baPackage = Package(120000);
    // 6 GiB: taken as a 32-bit number, a negative maximum.
    const uint64_t ullHuge = 0x180000000ULL;
    struct Case {
        const char *pscName;
        StandinHttpRoute stRoute;
        const char *pscReason;
        bool bHugeTotal;
        bool bHttps = false;
    };
    const Case astCases[] = {
        {"404", StandinHttpRoute::Status(404, "no such package"), "Not Found", false},
        {"500", StandinHttpRoute::Status(500, "broken"), "Internal Server Error", false},
        {"cut", StandinHttpRoute::Cut(baPackage, 50000), "", false},
        {"empty", StandinHttpRoute::Known(QByteArray()), "no bytes", false},
        {"chunked and cut", ChunkedCut(baPackage, 50000), "", false, true},
        {"chunked and empty", StandinHttpRoute::Chunked(QByteArray()), "no bytes", false},
        {"huge length", StandinHttpRoute::HugeLength(baPackage, ullHuge), "", true},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpServer stServer(stCase.bHttps ? StandinHttpScheme::HTTPS
                                                 : StandinHttpScheme::HTTP);
        ASSERT_TRUE(stServer.Listening());
        stServer.SetRoute("/app/norvane-win-64.exe", stCase.stRoute);
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stServer.Url(QStringLiteral("/app/norvane-win-64.exe")).toString());
        if (stCase.bHttps) {
            m_pstDialog->setGatewayAddress(QStringLiteral("127.0.0.1"), stServer.Port());
        }
        const WindowWatch stWatch;

        EXPECT_EQ(QDialog::Rejected, RunDownload());
        ExpectFailureMessage(stWatch, QString::fromLatin1(stCase.pscReason));
        EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
        EXPECT_EQ(1, stWatch.iShown);
        EXPECT_EQ(1, stWatch.iHidden);
        EXPECT_FALSE(stWatch.bNegativeMaximum);
        if (stCase.bHugeTotal) {
            // Scaled into the bar, not cut to 32 bits.
            EXPECT_GE(stWatch.iLastMaximum, 1 << 30);
            EXPECT_LE(stWatch.iLastValue, stWatch.iLastMaximum);
        }
        EXPECT_TRUE(Child<QPushButton>("downloadButton")->isEnabled());
    }
}

// Every redirect is put to the user: agreed, the download starts again from nothing at the new
// address and keeps the file name of the first; refused, or to an address that is not http, it
// is a failed download.
TEST_F(DialogTest, ARedirectIsAskedAndFollowedOnlyWhenAgreed) {
    const QByteArray baPackage = Package(90000);
    struct Case {
        const char *pscName;
        int iStatus;
        const char *pscLocation;  // "%1" is the server's port
        const char *pscResolved;
        QMessageBox::StandardButton eAnswer;  // NoButton: no question
    };
    const Case astCases[] = {
        {"absolute, agreed", 302, "http://127.0.0.1:%1/pool/second.exe",
         "http://127.0.0.1:%1/pool/second.exe", QMessageBox::Yes},
        {"relative, agreed", 301, "../pool/second.exe", "http://127.0.0.1:%1/pool/second.exe",
         QMessageBox::Yes},
        {"refused", 307, "/pool/second.exe", "http://127.0.0.1:%1/pool/second.exe",
         QMessageBox::No},
        {"not http", 302, "ftp://127.0.0.1/pool/second.exe", "", QMessageBox::NoButton},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpServer stServer;
        ASSERT_TRUE(stServer.Listening());
        const QString strPort = QString::number(stServer.Port());
        // The redirect carries a body of its own, which must not stay in the file.
        StandinHttpRoute stRedirect = StandinHttpRoute::Known("moved to the pool");
        stRedirect.iStatus = stCase.iStatus;
        stRedirect.vHeaders.push_back(
            {"Location", QString::fromLatin1(stCase.pscLocation).arg(strPort).toLatin1()});
        stServer.SetRoute("/app/norvane-win-64.exe", stRedirect);
        stServer.SetRoute("/pool/second.exe", StandinHttpRoute::Known(baPackage));
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stServer.Url(QStringLiteral("/app/norvane-win-64.exe")).toString());
        const WindowWatch stWatch;
        std::shared_ptr<bool> pbAsked;
        if (stCase.eAnswer != QMessageBox::NoButton) {
            pbAsked = WhenModalOpens<QMessageBox>([&stCase](QMessageBox *pstBox) {
                QAbstractButton *pstButton = pstBox->button(stCase.eAnswer);
                ASSERT_NE(nullptr, pstButton);
                pstButton->click();
            });
        }

        const int iResult = RunDownload();
        const QVector<WindowWatch::Box> vecQuestions = stWatch.Boxes(QMessageBox::Question);
        if (stCase.eAnswer == QMessageBox::NoButton) {
            EXPECT_TRUE(vecQuestions.isEmpty());
        } else {
            EXPECT_TRUE(*pbAsked);
            ASSERT_EQ(1, vecQuestions.size());
            EXPECT_EQ(QStringLiteral("Redirect to ") +
                          QString::fromLatin1(stCase.pscResolved).arg(strPort) +
                          QStringLiteral(" "),
                      vecQuestions[0].strText);
            EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_DOWNLOADING_TITLE"), vecQuestions[0].strTitle);
        }
        if (stCase.eAnswer == QMessageBox::Yes) {
            EXPECT_EQ(QDialog::Accepted, iResult);
            const QString strTarget = m_strDl + QStringLiteral("/norvane-win-64.exe");
            EXPECT_EQ(strTarget, m_pstDialog->downloadedFile());
            EXPECT_TRUE(FileBytes(strTarget) == baPackage) << FileBytes(strTarget).size();
            EXPECT_EQ(QStringList(QStringLiteral("norvane-win-64.exe")), FolderNames(m_strDl));
            EXPECT_EQ(1u, stServer.Requests("/pool/second.exe").size());
            EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_SUCCESS"), Label());
            EXPECT_TRUE(stWatch.Boxes(QMessageBox::Information).isEmpty());
            EXPECT_TRUE(stWatch.Boxes(QMessageBox::Warning).isEmpty());
        } else {
            EXPECT_EQ(QDialog::Rejected, iResult);
            ExpectFailureMessage(stWatch);
            EXPECT_EQ(QStringList(), FolderNames(m_strDl));
            EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
            EXPECT_TRUE(stServer.Requests("/pool/second.exe").empty());
        }
        EXPECT_EQ(stWatch.iShown, stWatch.iHidden);
        EXPECT_FALSE(m_pstDialog->findChild<QProgressDialog *>()->isVisible());
    }
}

// Redirects end: at one back to an address the download has been at, without asking again, and
// after ten, however often the user agrees; the failure box names the cause. Ten are followed.
TEST_F(DialogTest, RedirectsEndAtARepeatedAddressOrAfterTen) {
    const QByteArray baPackage = Package(30000);
    struct Case {
        const char *pscName;
        std::vector<std::pair<const char *, const char *>> vRoutes;  // path, where it redirects
        int iQuestions;
        const char *pscReason;  // null: downloaded
        size_t uvRequests;
    };
    std::vector<std::pair<const char *, const char *>> vTen;
    std::vector<std::pair<const char *, const char *>> vEleven;
    static const char *const apscHops[] = {"/hop/0", "/hop/1", "/hop/2",  "/hop/3",
                                           "/hop/4", "/hop/5", "/hop/6",  "/hop/7",
                                           "/hop/8", "/hop/9", "/hop/10", "/hop/11"};
    for (int i = 0; i < 10; ++i) {
        vTen.push_back({apscHops[i], apscHops[i + 1]});
    }
    for (int i = 0; i < 11; ++i) {
        vEleven.push_back({apscHops[i], apscHops[i + 1]});
    }
    const std::vector<Case> vCases = {
        {"to itself", {{"/hop/0", "/hop/0"}}, 0, "/UI_DOWNLOAD/UI_DOWNLOAD_REDIRECT_LOOP", 1},
        {"a loop of two",
         {{"/hop/0", "/hop/1"}, {"/hop/1", "/hop/0"}},
         1,
         "/UI_DOWNLOAD/UI_DOWNLOAD_REDIRECT_LOOP",
         2},
        {"ten hops", vTen, 10, nullptr, 11},
        {"eleven hops", vEleven, 10, "/UI_DOWNLOAD/UI_DOWNLOAD_REDIRECT_TOO_MANY", 11},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpServer stServer;
        ASSERT_TRUE(stServer.Listening());
        // The package where the last redirect leads, unless a redirect of the loop is there.
        stServer.SetRoute(stCase.vRoutes.back().second, StandinHttpRoute::Known(baPackage));
        for (const auto &stRoute : stCase.vRoutes) {
            stServer.SetRoute(stRoute.first, StandinHttpRoute::Redirect(302, stRoute.second));
        }
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stServer.Url(QStringLiteral("/hop/0")).toString());
        const WindowWatch stWatch;
        // The user agrees to every redirect.
        QTimer stAgree;
        QObject::connect(&stAgree, &QTimer::timeout, [] {
            auto *pstBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (pstBox != nullptr && pstBox->isVisible() &&
                pstBox->button(QMessageBox::Yes) != nullptr) {
                pstBox->button(QMessageBox::Yes)->click();
            }
        });
        stAgree.start(5);

        const int iResult = RunDownload();
        stAgree.stop();

        EXPECT_EQ(stCase.iQuestions, stWatch.Boxes(QMessageBox::Question).size());
        EXPECT_EQ(stCase.uvRequests, stServer.Requests().size());
        if (stCase.pscReason == nullptr) {
            EXPECT_EQ(QDialog::Accepted, iResult);
            EXPECT_TRUE(FileBytes(m_pstDialog->downloadedFile()) == baPackage);
        } else {
            EXPECT_EQ(QDialog::Rejected, iResult);
            ExpectFailureMessage(stWatch, QLatin1String(stCase.pscReason));
            EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        }
        QFile::remove(m_strDl + QStringLiteral("/0"));
    }
}

// The most the system lets a connection's receive and send buffers grow to (the last figures of
// tcp_rmem and tcp_wmem), or the usual ones when they cannot be read.
qint64 SocketBuffersMax() {
    qint64 llSum = 0;
    const std::pair<const char *, qint64> astFiles[] = {
        {"/proc/sys/net/ipv4/tcp_rmem", 6 * 1024 * 1024},
        {"/proc/sys/net/ipv4/tcp_wmem", 4 * 1024 * 1024},
    };
    for (const auto &stFile : astFiles) {
        const QList<QByteArray> lstFigures =
            FileBytes(QString::fromLatin1(stFile.first)).simplified().split(' ');
        bool bOk = false;
        const qint64 llMax = lstFigures.last().toLongLong(&bOk);
        llSum += bOk ? llMax : stFile.second;
    }
    return llSum;
}

// A package beyond what the system's buffers on both sides of a connection take, by far.
QByteArray PackageBeyondSocketBuffers() {
    return Package(static_cast<int>(qBound<qint64>(
        64 * 1024 * 1024, SocketBuffersMax() + 64 * 1024 * 1024, 512 * 1024 * 1024)));
}

// Keeps the window thread from running anything (as a machine that gives it no time) until the
// client has stopped taking the answer for the path (the server saw its window close) or the whole
// answer has left the server; the server's record then.
StandinHttpRequest HoldTheWindowThread(const StandinHttpServer &stServer,
                                       const QByteArray &baPath) {
    const auto fnNewest = [&stServer, &baPath] { return stServer.Requests(baPath).back(); };
    EXPECT_TRUE(WaitFor(
        [&] {
            const StandinHttpRequest stNow = fnNewest();
            return stNow.bWindowClosed || stNow.bAnswered;
        },
        std::chrono::seconds(60)));
    return fnNewest();
}

// The body comes no faster than the file takes it: while the window thread is held, the client
// stops taking the package long before its end. Once the thread goes on, the file follows to the
// last byte. Over https as over http.
TEST_F(DialogTest, WhileTheWindowThreadIsHeldTheClientStopsTakingThePackage) {
    const QByteArray baPackage = PackageBeyondSocketBuffers();
    const QByteArray baPath = "/app/norvane-win-64.exe";
    for (const StandinHttpScheme eScheme : {StandinHttpScheme::HTTP, StandinHttpScheme::HTTPS}) {
        SCOPED_TRACE(eScheme == StandinHttpScheme::HTTPS ? "https" : "http");
        StandinHttpServer stServer(eScheme);
        m_pstDialog = std::make_unique<Dialog>();
        const QString strTarget = ServeInLargeSteps(stServer, baPath, baPackage);
        m_pstDialog->setGatewayAddress(QStringLiteral("127.0.0.1"), stServer.Port());
        const auto pbRan = WhenModalOpens<QProgressDialog>([&](QProgressDialog *) {
            ASSERT_TRUE(
                WaitQt([&] { return QFileInfo(strTarget).size() > 0; }, std::chrono::seconds(30)));
            const StandinHttpRequest stHeld = HoldTheWindowThread(stServer, baPath);
            EXPECT_TRUE(stHeld.bWindowClosed);
            EXPECT_FALSE(stHeld.bAnswered) << "the whole package left the server";
            EXPECT_LT(stHeld.ullSentWhenClosed, static_cast<uint64_t>(baPackage.size()));
        });

        EXPECT_EQ(QDialog::Accepted, RunDownload());
        EXPECT_TRUE(*pbRan);
        EXPECT_EQ(strTarget, m_pstDialog->downloadedFile());
        EXPECT_EQ(baPackage.size(), QFileInfo(strTarget).size());
        EXPECT_TRUE(FileBytes(strTarget) == baPackage);
    }
}

// What the user does to the progress window, queued as the window system delivers it, behind what
// the window thread has already been given.
void QueueCancelClick(QProgressDialog *pstProgress) {
    auto *pstCancel = pstProgress->findChild<QPushButton *>();
    ASSERT_NE(nullptr, pstCancel);
    EXPECT_EQ(LanguageSetting::instance()->globalTexts().cancel, pstCancel->text());
    QWindow *pstWindow = pstProgress->windowHandle();
    ASSERT_NE(nullptr, pstWindow);
    const QPointF stAt = pstCancel->mapTo(pstProgress, pstCancel->rect().center());
    const QPointF stScreen = pstProgress->mapToGlobal(stAt.toPoint());
    QCoreApplication::postEvent(
        pstWindow, new QMouseEvent(QEvent::MouseButtonPress, stAt, stAt, stScreen, Qt::LeftButton,
                                   Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        pstWindow, new QMouseEvent(QEvent::MouseButtonRelease, stAt, stAt, stScreen, Qt::LeftButton,
                                   Qt::NoButton, Qt::NoModifier));
}
void QueueEscape(QProgressDialog *pstProgress) {
    QWindow *pstWindow = pstProgress->windowHandle();
    ASSERT_NE(nullptr, pstWindow);
    QCoreApplication::postEvent(pstWindow,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(pstWindow,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
}
void QueueClose(QProgressDialog *pstProgress) {
    QWindow *pstWindow = pstProgress->windowHandle();
    ASSERT_NE(nullptr, pstWindow);
    QCoreApplication::postEvent(pstWindow, new QCloseEvent);
}

// Runs an action when a widget is hidden.
class WhenHidden : public QObject {
public:
    WhenHidden(QWidget *pstWidget, std::function<void()> fnAction)
        : m_pstWidget(pstWidget), m_fnAction(std::move(fnAction)) {
        pstWidget->installEventFilter(this);
    }
    ~WhenHidden() override {
        if (m_pstWidget != nullptr) {
            m_pstWidget->removeEventFilter(this);
        }
    }
    bool eventFilter(QObject *, QEvent *pstEvent) override {
        if (pstEvent->type() == QEvent::Hide) {
            m_fnAction();
        }
        return false;
    }

private:
    QPointer<QWidget> m_pstWidget;
    std::function<void()> m_fnAction;
};

// The user ends the progress window while the body is under way, by its button, by Escape or by
// closing the window, while the server holds the rest, while it sends as fast as it can, and while
// the window thread has been kept from running: the window goes down before the file has grown by
// more than a little, the partial file goes, the label says so, nothing is handed over, and the
// transfer stops.
TEST_F(DialogTest, CancellingMidTransferDeletesThePartialFileAtOnce) {
    struct Way {
        const char *pscName;
        void (*fnQueue)(QProgressDialog *);
    };
    const Way astWays[] = {
        {"cancel button", QueueCancelClick},
        {"escape", QueueEscape},
        {"window closed", QueueClose},
    };
    enum class Pace { HELD, FULL_SPEED, THREAD_HELD };
    struct Situation {
        const char *pscName;
        Pace ePace;
    };
    const Situation astSituations[] = {
        {"the rest held", Pace::HELD},
        {"full speed", Pace::FULL_SPEED},
        {"window thread held", Pace::THREAD_HELD},
    };
    const QByteArray baLarge = PackageBeyondSocketBuffers();
    const QByteArray baPath = "/app/norvane-win-64.exe";
    const QString strTarget = m_strDl + QStringLiteral("/norvane-win-64.exe");
    for (const Situation &stSituation : astSituations) {
        for (const Way &stWay : astWays) {
            SCOPED_TRACE(std::string(stSituation.pscName) + ", " + stWay.pscName);
            StandinHttpServer stServer;
            ASSERT_TRUE(stServer.Listening());
            StandinHttpRoute stRoute = StandinHttpRoute::Known(baLarge);
            stRoute.uiStepBytes = 256 * 1024;
            if (stSituation.ePace == Pace::HELD) {
                stRoute.oHoldAfter = 60000;
            }
            stServer.SetRoute(baPath, stRoute);
            m_pstDialog = std::make_unique<Dialog>();
            m_pstDialog->setUrl(stServer.Url(QString::fromLatin1(baPath)).toString());
            const WindowWatch stWatch;
            qint64 llWhenAsked = -1;
            qint64 llWhenDown = -1;
            std::unique_ptr<WhenHidden> pstDown;
            const auto pbRan = WhenModalOpens<QProgressDialog>([&](QProgressDialog *pstProgress) {
                EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_DOWNLOADING_TITLE"),
                          pstProgress->windowTitle());
                pstDown = std::make_unique<WhenHidden>(
                    pstProgress, [&] { llWhenDown = QFileInfo(strTarget).size(); });
                if (stSituation.ePace == Pace::HELD) {
                    EXPECT_TRUE(stServer.WaitBodySent(baPath, 60000, std::chrono::seconds(30)));
                }
                // Part of the body is on disk when the user gives up.
                ASSERT_TRUE(WaitQt(
                    [&] {
                        return QFileInfo(strTarget).size() >=
                               (stSituation.ePace == Pace::HELD ? 60000 : 1024 * 1024);
                    },
                    std::chrono::seconds(30)));
                if (stSituation.ePace == Pace::THREAD_HELD) {
                    (void)HoldTheWindowThread(stServer, baPath);
                }
                llWhenAsked = QFileInfo(strTarget).size();
                stWay.fnQueue(pstProgress);
            });

            EXPECT_EQ(QDialog::Rejected, RunDownload());
            EXPECT_TRUE(*pbRan);
            ExpectCancelledMidTransfer(stWatch, llWhenAsked, llWhenDown);
            EXPECT_FALSE(m_pstDialog->findChild<QProgressDialog *>()->isVisible());
            EXPECT_TRUE(Child<QPushButton>("downloadButton")->isEnabled());
            // The client left in the middle of the answer.
            EXPECT_TRUE(stServer.WaitClientClosed(baPath, std::chrono::seconds(30)));
            pstDown.reset();
        }
    }
}

// Whether anything runs an event loop inside a handler of the transfer: each event that reaches
// the download's reply, and each timer event of the dialog's own objects (its progress is shown
// from one), posts a probe first; a probe that arrives while the delivery that posted it is still
// under way was delivered by a loop inside it.
class NestedLoopWatch : public QObject {
public:
    explicit NestedLoopWatch(const QObject *pstDialog) : m_pstDialog(pstDialog) {
        qApp->installEventFilter(this);
    }
    ~NestedLoopWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override {
        if (pstWatched == this && pstEvent->type() == kProbe) {
            const int iProbe = static_cast<const ProbeEvent *>(pstEvent)->iDelivery;
            if (m_setOpen.contains(iProbe)) {
                ++iNested;
            }
            return true;
        }
        if (!Watched(pstWatched, pstEvent)) {
            return false;
        }
        const int iDelivery = ++m_iDeliveries;
        m_setOpen.insert(iDelivery);
        QCoreApplication::postEvent(this, new ProbeEvent(iDelivery));
        pstWatched->event(pstEvent);
        m_setOpen.remove(iDelivery);
        return true;
    }

    int Deliveries() const { return m_iDeliveries; }
    int iNested = 0;

private:
    static constexpr QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::User + 61);
    struct ProbeEvent : QEvent {
        explicit ProbeEvent(int iNumber) : QEvent(kProbe), iDelivery(iNumber) {}
        int iDelivery;
    };

    bool Watched(const QObject *pstWatched, const QEvent *pstEvent) const {
        if (pstEvent->type() == QEvent::MetaCall) {
            return qobject_cast<const QNetworkReply *>(pstWatched) != nullptr;
        }
        if (pstEvent->type() != QEvent::Timer) {
            return false;
        }
        for (const QObject *pstUp = pstWatched; pstUp != nullptr; pstUp = pstUp->parent()) {
            if (pstUp == m_pstDialog) {
                return true;
            }
        }
        return false;
    }

    const QObject *m_pstDialog;
    int m_iDeliveries = 0;
    QSet<int> m_setOpen;
};

// The progress window shows what the file holds: while the server holds the rest it comes to show
// exactly that, and it never shows more than is on disk. Neither the transfer's handlers nor the
// window's updates run an event loop, also once the window has been up for its minimum duration
// (when the toolkit's own update of a modal progress window would run one).
TEST_F(DialogTest, TheProgressShowsWhatIsOnDiskAndRunsNoLoopInsideTheTransfer) {
    const QByteArray baPackage = Package(1000000);
    const int iHeldAt = 300000;
    const QByteArray baPath = "/app/norvane-win-64.exe";
    StandinHttpServer stServer;
    ASSERT_TRUE(stServer.Listening());
    StandinHttpRoute stRoute = StandinHttpRoute::Known(baPackage);
    stRoute.oHoldAfter = iHeldAt;
    stServer.SetRoute(baPath, stRoute);
    m_pstDialog->setUrl(stServer.Url(QString::fromLatin1(baPath)).toString());
    const QString strTarget = m_strDl + QStringLiteral("/norvane-win-64.exe");
    const WindowWatch stWatch;
    const NestedLoopWatch stLoops(m_pstDialog.get());
    int iShown = 0;
    int iBeyondDisk = 0;
    const auto pbRan = WhenModalOpens<QProgressDialog>([&](QProgressDialog *pstProgress) {
        // As when the window has been up for its minimum duration.
        ASSERT_TRUE(QMetaObject::invokeMethod(pstProgress, "forceShow"));
        QProgressBar *pstBar = pstProgress->findChild<QProgressBar *>();
        ASSERT_NE(nullptr, pstBar);
        QObject::connect(pstBar, &QProgressBar::valueChanged, pstBar, [&](int iValue) {
            ++iShown;
            if (iValue > QFileInfo(strTarget).size()) {
                ++iBeyondDisk;
            }
        });
        EXPECT_TRUE(stServer.WaitBodySent(baPath, iHeldAt, std::chrono::seconds(30)));
        EXPECT_TRUE(WaitQt(
            [&] { return pstBar->maximum() == baPackage.size() && pstBar->value() == iHeldAt; },
            std::chrono::seconds(30)))
            << pstBar->value() << " of " << pstBar->maximum() << ", " << QFileInfo(strTarget).size()
            << " on disk";
        stServer.Release(baPath);
    });

    EXPECT_EQ(QDialog::Accepted, RunDownload());
    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(FileBytes(strTarget) == baPackage);
    EXPECT_EQ(baPackage.size(), stWatch.iEndMaximum);
    EXPECT_EQ(baPackage.size(), stWatch.iEndValue);
    EXPECT_GE(iShown, 2);
    EXPECT_EQ(0, iBeyondDisk);
    EXPECT_GT(stLoops.Deliveries(), 0);
    EXPECT_EQ(0, stLoops.iNested);
}

// The gateway's self-signed certificate is let through on its own host and port alone, each
// error on record with the certificate's fingerprint; any other address must verify.
TEST_F(DialogTest, TlsErrorsAreIgnoredOnlyOnTheGatewaysOwnAddress) {
    const QByteArray baPackage = Package(50000);
    const QString strFingerprint =
        QString::fromLatin1(StandinHttpServer::CertificateSha256().toHex(':').toUpper());
    struct Case {
        const char *pscName;
        const char *pscGatewayHost;  // null: none given
        int iPortOffset;             // added to the server's port
        bool bDownloads;
    };
    const Case astCases[] = {
        {"the gateway", "127.0.0.1", 0, true},
        {"no gateway given", nullptr, 0, false},
        {"the gateway's host on another port", "127.0.0.1", 1, false},
        {"another name of the same host", "localhost", 0, false},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpServer stServer(StandinHttpScheme::HTTPS);
        ASSERT_TRUE(stServer.Listening());
        stServer.SetRoute("/app/norvane-win-64.exe", StandinHttpRoute::Known(baPackage));
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stServer.Url(QStringLiteral("/app/norvane-win-64.exe")).toString());
        if (stCase.pscGatewayHost != nullptr) {
            m_pstDialog->setGatewayAddress(QString::fromLatin1(stCase.pscGatewayHost),
                                           stServer.Port() + stCase.iPortOffset);
        }
        const WindowWatch stWatch;
        const ClientLogSince stLog;

        const int iResult = RunDownload();
        const std::string strIgnored = "[Download][TLS error ignored for the gateway 127.0.0.1:" +
                                       std::to_string(stServer.Port()) + "]";
        if (stCase.bDownloads) {
            EXPECT_EQ(QDialog::Accepted, iResult);
            EXPECT_TRUE(FileBytes(m_pstDialog->downloadedFile()) == baPackage);
            EXPECT_TRUE(stLog.HasLine("UI", "WARN", strIgnored));
            EXPECT_TRUE(stLog.Has("[SHA-256 " + strFingerprint.toStdString() + "]"))
                << stLog.Text();
            EXPECT_TRUE(stLog.Has("self-signed")) << stLog.Text();
        } else {
            EXPECT_EQ(QDialog::Rejected, iResult);
            ExpectFailureMessage(stWatch, QStringLiteral("self-signed"));
            EXPECT_EQ(QStringList(), FolderNames(m_strDl));
            EXPECT_FALSE(stLog.Has("TLS error ignored")) << stLog.Text();
            EXPECT_TRUE(stServer.Requests().empty());
        }
    }
}

// The gateway may send the download elsewhere, but the other host's certificate is not the
// gateway's: there it must verify, and the self-signed one fails the download.
TEST_F(DialogTest, ARedirectFromTheGatewayToAnotherHostMustVerify) {
    StandinHttpServer stGateway(StandinHttpScheme::HTTPS);
    StandinHttpServer stOther(StandinHttpScheme::HTTPS);
    ASSERT_TRUE(stGateway.Listening());
    ASSERT_TRUE(stOther.Listening());
    const QUrl stThere =
        stOther.Url(QStringLiteral("/pool/norvane-win-64.exe"), QStringLiteral("localhost"));
    stGateway.SetRoute("/app/norvane-win-64.exe",
                       StandinHttpRoute::Redirect(302, stThere.toEncoded()));
    stOther.SetRoute("/pool/norvane-win-64.exe", StandinHttpRoute::Known(Package(40000)));
    m_pstDialog->setUrl(stGateway.Url(QStringLiteral("/app/norvane-win-64.exe")).toString());
    m_pstDialog->setGatewayAddress(QStringLiteral("127.0.0.1"), stGateway.Port());
    const WindowWatch stWatch;
    const ClientLogSince stLog;
    const auto pbAsked = WhenModalOpens<QMessageBox>(
        [](QMessageBox *pstBox) { pstBox->button(QMessageBox::Yes)->click(); });

    EXPECT_EQ(QDialog::Rejected, RunDownload());
    EXPECT_TRUE(*pbAsked);
    ExpectFailureMessage(stWatch, QStringLiteral("self-signed"));
    EXPECT_EQ(QStringList(), FolderNames(m_strDl));
    EXPECT_EQ(1u, stGateway.Requests("/app/norvane-win-64.exe").size());
    EXPECT_TRUE(stOther.Requests().empty());
    // The other host learns of the refused handshake on its own thread, once the client drops it.
    EXPECT_TRUE(WaitFor([&] { return stOther.HandshakeFailures() >= 1u; }));
    EXPECT_TRUE(stLog.HasLine("UI", "WARN",
                              "[Download][TLS error ignored for the gateway 127.0.0.1:" +
                                  std::to_string(stGateway.Port()) + "]"));
    EXPECT_TRUE(stLog.HasLine(
        "UI", "WARN",
        "[Download][TLS error refused for localhost:" + std::to_string(stOther.Port()) + "]"));
    EXPECT_FALSE(stLog.Has("ignored for the gateway localhost")) << stLog.Text();
}

// The download goes through the configured proxy, with its credentials when it asks for them;
// HTTPS through it is tunnelled. Wrong credentials fail the download rather than loop.
TEST_F(DialogTest, TheDownloadGoesThroughTheConfiguredProxy) {
    const QByteArray baPackage = Package(60000);
    struct Case {
        const char *pscName;
        StandinHttpScheme eScheme;
        const char *pscRequiredPassword;  // null: the proxy asks for nothing
        const char *pscGivenPassword;
        bool bDownloads;
    };
    const Case astCases[] = {
        {"plain", StandinHttpScheme::HTTP, nullptr, "", true},
        {"with credentials", StandinHttpScheme::HTTP, "secret", "secret", true},
        {"tunnel to the gateway", StandinHttpScheme::HTTPS, "secret", "secret", true},
        {"wrong credentials", StandinHttpScheme::HTTP, "secret", "guess", false},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinHttpServer stServer(stCase.eScheme);
        StandinHttpProxy stProxy;
        ASSERT_TRUE(stServer.Listening());
        ASSERT_TRUE(stProxy.Listening());
        if (stCase.pscRequiredPassword != nullptr) {
            stProxy.RequireAuth("alice", stCase.pscRequiredPassword);
        }
        stServer.SetRoute("/app/norvane-win-64.exe", StandinHttpRoute::Known(baPackage));
        const QUrl stUrl = stServer.Url(QStringLiteral("/app/norvane-win-64.exe"));
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stUrl.toString());
        m_pstDialog->setGatewayAddress(QStringLiteral("127.0.0.1"), stServer.Port());
        const QNetworkProxy stConfigured =
            stProxy.Proxy(QStringLiteral("alice"), QString::fromLatin1(stCase.pscGivenPassword));
        m_pstDialog->setProxy(stConfigured);
        const WindowWatch stWatch;

        const int iResult = RunDownload();
        // The proxy holds for the whole program from then on.
        EXPECT_EQ(stConfigured, QNetworkProxy::applicationProxy());
        const std::vector<StandinProxyRequest> vSeen = stProxy.Requests();
        ASSERT_FALSE(vSeen.empty());
        if (stCase.bDownloads) {
            EXPECT_EQ(QDialog::Accepted, iResult);
            EXPECT_TRUE(FileBytes(m_pstDialog->downloadedFile()) == baPackage);
            const StandinProxyRequest &stLast = vSeen.back();
            if (stCase.eScheme == StandinHttpScheme::HTTPS) {
                EXPECT_EQ(StandinProxyOutcome::TUNNEL, stLast.eOutcome);
                EXPECT_EQ(QByteArray("CONNECT"), stLast.baMethod);
            } else {
                EXPECT_EQ(StandinProxyOutcome::FORWARDED, stLast.eOutcome);
                EXPECT_EQ(stUrl.toEncoded(), stLast.baTarget);
            }
            if (stCase.pscRequiredPassword != nullptr) {
                EXPECT_EQ(QByteArray("Basic ") + QByteArray("alice:secret").toBase64(),
                          stLast.baProxyAuthorization);
            }
            EXPECT_EQ(1u, stServer.Requests("/app/norvane-win-64.exe").size());
        } else {
            EXPECT_EQ(QDialog::Rejected, iResult);
            ExpectFailureMessage(stWatch);
            EXPECT_EQ(QStringList(), FolderNames(m_strDl));
            EXPECT_TRUE(stServer.Requests().empty());
        }
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// A failure box stays until the user answers it, however long that takes.
TEST_F(DialogTest, AFailureBoxStaysUntilAnswered) {
    m_pstDialog->setUrl(QStringLiteral("http://127.0.0.1:%1/norvane.run").arg(ClosedPort()));
    WindowWatch stWatch;
    stWatch.iConfirmAfterMs = 2500;
    EXPECT_EQ(QDialog::Rejected, RunDownload());
    ExpectFailureMessage(stWatch);
    EXPECT_TRUE(stWatch.bShownWhenConfirmed);
}

// A proxy that cannot be reached is named in the failure, not only the refusal.
TEST_F(DialogTest, AProxyThatCannotBeReachedIsNamed) {
    const quint16 usProxy = ClosedPort();
    m_pstDialog->setUrl(QStringLiteral("http://gw.example.com/norvane.run"));
    m_pstDialog->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), usProxy));
    const WindowWatch stWatch;
    EXPECT_EQ(QDialog::Rejected, RunDownload());
    ExpectFailureMessage(stWatch, Key("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_FAILED") +
                                      QStringLiteral("[127.0.0.1:%1|").arg(usProxy));
}

// The proxies a download goes through, each in front of the stand-in server: the HTTP proxy
// forwards plain http and tunnels https with CONNECT; the SOCKS5 proxy relays https, or plain
// http.
enum class ProxyRoute { FORWARD, CONNECT, SOCKS5, SOCKS5_PLAIN };

class ProxyInFront {
public:
    explicit ProxyInFront(ProxyRoute eRoute) : m_eRoute(eRoute) {
        if (eRoute == ProxyRoute::SOCKS5 || eRoute == ProxyRoute::SOCKS5_PLAIN) {
            m_pstSocks = std::make_unique<StandinSocksProxy>();
        } else {
            m_pstHttp = std::make_unique<StandinHttpProxy>();
        }
    }
    const char *Name() const {
        switch (m_eRoute) {
            case ProxyRoute::FORWARD:
                return "http forwarded";
            case ProxyRoute::CONNECT:
                return "https through CONNECT";
            case ProxyRoute::SOCKS5:
                return "https through SOCKS5";
            case ProxyRoute::SOCKS5_PLAIN:
                break;
        }
        return "http through SOCKS5";
    }
    StandinHttpScheme Scheme() const {
        return m_eRoute == ProxyRoute::FORWARD || m_eRoute == ProxyRoute::SOCKS5_PLAIN
                   ? StandinHttpScheme::HTTP
                   : StandinHttpScheme::HTTPS;
    }
    bool Listening() const { return Any().Listening(); }
    // The proxy as a failure names it.
    QString Where() const { return QStringLiteral("127.0.0.1:") + QString::number(Any().Port()); }
    QNetworkProxy Proxy(const QString &strUser, const QString &strPassword) const {
        return Any().Proxy(strUser, strPassword);
    }
    void RequireAuth(const QByteArray &baUser, const QByteArray &baPassword) {
        Any().RequireAuth(baUser, baPassword);
    }
    void Refuse() { Any().Refuse(true); }
    std::vector<StandinProxyLogin> Logins() const {
        return m_pstSocks ? m_pstSocks->Log().vLogins : m_pstHttp->Logins();
    }

private:
    StandinProxy &Any() const {
        return m_pstSocks ? static_cast<StandinProxy &>(*m_pstSocks) : *m_pstHttp;
    }

    const ProxyRoute m_eRoute;
    std::unique_ptr<StandinHttpProxy> m_pstHttp;
    std::unique_ptr<StandinSocksProxy> m_pstSocks;
};

constexpr ProxyRoute kProxyRoutes[] = {ProxyRoute::FORWARD, ProxyRoute::CONNECT,
                                       ProxyRoute::SOCKS5};

// One login and what the proxy made of it: the bytes that arrived and the proxy's verdict.
void ExpectOneLogin(const ProxyInFront &stProxy, const QByteArray &baUser,
                    const QByteArray &baPassword, bool bAccepted) {
    const std::vector<StandinProxyLogin> vLogins = stProxy.Logins();
    ASSERT_EQ(1u, vLogins.size()) << "logins seen by the proxy";
    EXPECT_EQ(baUser, vLogins[0].baUser);
    EXPECT_EQ(baPassword, vLogins[0].baPassword);
    EXPECT_EQ(bAccepted, vLogins[0].bAccepted);
}

void DialogTest::OpenThroughProxy(const ProxyInFront &stProxy, StandinHttpServer &stServer,
                                  StandinHttpRoute stRoute, const QString &strUser,
                                  const QString &strPassword) {
    ASSERT_TRUE(stServer.Listening());
    ASSERT_TRUE(stProxy.Listening());
    stServer.SetRoute("/app/norvane.run", std::move(stRoute));
    m_pstDialog = std::make_unique<Dialog>();
    m_pstDialog->setUrl(stServer.Url(QStringLiteral("/app/norvane.run")).toString());
    m_pstDialog->setGatewayAddress(QStringLiteral("127.0.0.1"), stServer.Port());
    m_pstDialog->setProxy(stProxy.Proxy(strUser, strPassword));
}

// A package far beyond what the reply holds at once arrives whole on every way a download goes,
// while the server sends it in large writes without a pause and the proxy relays it as fast as it
// can. Through SOCKS5 the toolkit reads ahead of the reply on its own: once a bounded reply had
// been drained, it was never told to go on, and the download stopped short for good.
TEST_F(DialogTest, APackageOfTensOfMegabytesArrivesWholeOnEveryWay) {
    const QByteArray baPackage = Package(48 * 1024 * 1024);
    const QByteArray baPath = "/app/norvane.run";
    const QString strTarget = m_strDl + QStringLiteral("/norvane.run");
    // The proxy as the update check hands it over, from the settings' kind of proxy: one typed
    // in, or the one the system has (for SOCKS5, the system's all_proxy with a socks scheme).
    struct Way {
        const char *pscName;
        std::optional<ProxyRoute> oRoute;
        StandinHttpScheme eScheme;
        int iSettingsKind;
    };
    const Way astWays[] = {
        {"http, no proxy", std::nullopt, StandinHttpScheme::HTTP, ProxyRules::PROXY_NONE},
        {"https, no proxy", std::nullopt, StandinHttpScheme::HTTPS, ProxyRules::PROXY_NONE},
        {"typed in", ProxyRoute::FORWARD, StandinHttpScheme::HTTP, ProxyRules::PROXY_HTTPS},
        {"the system's", ProxyRoute::CONNECT, StandinHttpScheme::HTTPS,
         ProxyRules::PROXY_SYSTEM_HTTPS},
        {"typed in", ProxyRoute::SOCKS5, StandinHttpScheme::HTTPS, ProxyRules::PROXY_SOCKS5},
        {"the system's", ProxyRoute::SOCKS5, StandinHttpScheme::HTTPS,
         ProxyRules::PROXY_SYSTEM_SOCKS5},
        {"typed in", ProxyRoute::SOCKS5_PLAIN, StandinHttpScheme::HTTP, ProxyRules::PROXY_SOCKS5},
        {"the system's", ProxyRoute::SOCKS5_PLAIN, StandinHttpScheme::HTTP,
         ProxyRules::PROXY_SYSTEM_SOCKS5},
    };
    for (const Way &stWay : astWays) {
        std::unique_ptr<ProxyInFront> pstProxy;
        SystemConfig stSettings{};
        stSettings.ProxyType = stWay.iSettingsKind;
        if (stWay.oRoute) {
            pstProxy = std::make_unique<ProxyInFront>(*stWay.oRoute);
            ASSERT_TRUE(pstProxy->Listening());
            TextFieldSet(stSettings.ProxyServer, QStringLiteral("127.0.0.1"));
            stSettings.ProxyPort = pstProxy->Proxy(QString(), QString()).port();
        }
        SCOPED_TRACE(pstProxy ? std::string(pstProxy->Name()) + ", " + stWay.pscName
                              : std::string(stWay.pscName));
        StandinHttpServer stServer(stWay.eScheme);
        ASSERT_TRUE(stServer.Listening());
        StandinHttpRoute stRoute = StandinHttpRoute::Known(baPackage);
        stRoute.uiStepBytes = 4 * 1024 * 1024;
        stServer.SetRoute(baPath, stRoute);
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stServer.Url(QString::fromLatin1(baPath)).toString());
        m_pstDialog->setGatewayAddress(QStringLiteral("127.0.0.1"), stServer.Port());
        m_pstDialog->setProxy(UpdateProxyOf(stSettings));
        const auto pbRan = WhenModalOpens<QProgressDialog>([&](QProgressDialog *pstProgress) {
            // Once the whole package has left the server, the file has all of it to take; a
            // download that stopped short stays where it stopped, and only Cancel ends it.
            const bool bSent = stServer.WaitBodySent(
                baPath, static_cast<uint64_t>(baPackage.size()), std::chrono::seconds(120));
            const bool bWhole = bSent && WaitQt([&] { return !pstProgress->isVisible(); },
                                                std::chrono::seconds(60));
            if (!bWhole) {
                ADD_FAILURE() << "the download stopped at " << QFileInfo(strTarget).size() << " of "
                              << baPackage.size() << " bytes";
                QueueCancelClick(pstProgress);
            }
        });

        EXPECT_EQ(QDialog::Accepted, RunDownload());
        EXPECT_TRUE(*pbRan);
        EXPECT_EQ(strTarget, m_pstDialog->downloadedFile());
        EXPECT_TRUE(FileBytes(strTarget) == baPackage);
        QFile::remove(strTarget);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// Cancel through SOCKS5, where the reply takes whatever the proxy relays: while the server holds
// the rest, and while server and proxy send as fast as they can, the window goes down before the
// file has grown by more than a little, the partial file goes and nothing is handed over.
TEST_F(DialogTest, CancellingThroughSocks5MidTransferDeletesThePartialFile) {
    const QByteArray baPackage = Package(48 * 1024 * 1024);
    const QByteArray baPath = "/app/norvane.run";
    const QString strTarget = m_strDl + QStringLiteral("/norvane.run");
    constexpr uint64_t kHeldAfter = 8 * 1024 * 1024;
    for (const ProxyRoute eRoute : {ProxyRoute::SOCKS5, ProxyRoute::SOCKS5_PLAIN}) {
        for (const bool bHeld : {true, false}) {
            ProxyInFront stProxy(eRoute);
            SCOPED_TRACE(std::string(stProxy.Name()) +
                         (bHeld ? ", the rest held" : ", full speed"));
            StandinHttpServer stServer(stProxy.Scheme());
            StandinHttpRoute stRoute = StandinHttpRoute::Known(baPackage);
            stRoute.uiStepBytes = 4 * 1024 * 1024;
            if (bHeld) {
                stRoute.oHoldAfter = kHeldAfter;
            }
            ASSERT_NO_FATAL_FAILURE(
                OpenThroughProxy(stProxy, stServer, baPackage, QString(), QString()));
            stServer.SetRoute(baPath, stRoute);
            const WindowWatch stWatch;
            qint64 llWhenAsked = -1;
            qint64 llWhenDown = -1;
            std::unique_ptr<WhenHidden> pstDown;
            const auto pbRan = WhenModalOpens<QProgressDialog>([&](QProgressDialog *pstProgress) {
                pstDown = std::make_unique<WhenHidden>(
                    pstProgress, [&] { llWhenDown = QFileInfo(strTarget).size(); });
                ASSERT_TRUE(WaitQt(
                    [&] {
                        return QFileInfo(strTarget).size() >=
                               (bHeld ? static_cast<qint64>(kHeldAfter) : 1024 * 1024);
                    },
                    std::chrono::seconds(30)));
                llWhenAsked = QFileInfo(strTarget).size();
                QueueCancelClick(pstProgress);
            });

            EXPECT_EQ(QDialog::Rejected, RunDownload());
            EXPECT_TRUE(*pbRan);
            ExpectCancelledMidTransfer(stWatch, llWhenAsked, llWhenDown);
            if (bHeld) {
                // The client's leaving reached the server through the proxy.
                EXPECT_TRUE(stServer.WaitClientClosed(baPath, std::chrono::seconds(30)));
            }
            pstDown.reset();
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        }
    }
}

// A proxy that refuses the stored account is offered it once: the download ends then, with the
// proxy named as the one that refused it, and leaves nothing behind.
TEST_F(DialogTest, AnAccountTheProxyRefusesIsOfferedOnce) {
    for (const ProxyRoute eRoute : kProxyRoutes) {
        ProxyInFront stProxy(eRoute);
        SCOPED_TRACE(stProxy.Name());
        StandinHttpServer stServer(stProxy.Scheme());
        stProxy.RequireAuth("alice", "secret");
        ASSERT_NO_FATAL_FAILURE(OpenThroughProxy(stProxy, stServer, Package(1000),
                                                 QStringLiteral("alice"), QStringLiteral("guess")));
        const WindowWatch stWatch;

        EXPECT_EQ(QDialog::Rejected, RunDownload());
        ExpectOneLogin(stProxy, "alice", "guess", false);
        const QString strReason =
            Echo("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ACCOUNT_REFUSED", {stProxy.Where()});
        ExpectFailureReason(stWatch, strReason);
        EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
        EXPECT_TRUE(stServer.Requests().empty());
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// Once the proxy has taken the account, a redirect to another server through it goes on with the
// account taken, on a new connection, and asks the proxy to check it again rather than ending the
// download as refused.
TEST_F(DialogTest, AnAccountTakenServesARedirectToAnotherServer) {
    for (const ProxyRoute eRoute : {ProxyRoute::FORWARD, ProxyRoute::SOCKS5}) {
        ProxyInFront stProxy(eRoute);
        SCOPED_TRACE(stProxy.Name());
        StandinHttpServer stGateway;
        StandinHttpServer stOther;
        ASSERT_TRUE(stGateway.Listening());
        ASSERT_TRUE(stOther.Listening());
        ASSERT_TRUE(stProxy.Listening());
        stProxy.RequireAuth("alice", "secret");
        const QByteArray baPackage = Package(50000);
        stGateway.SetRoute("/app/norvane.run",
                           StandinHttpRoute::Redirect(
                               302, stOther.Url(QStringLiteral("/pool/norvane.run")).toEncoded()));
        stOther.SetRoute("/pool/norvane.run", StandinHttpRoute::Known(baPackage));
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stGateway.Url(QStringLiteral("/app/norvane.run")).toString());
        m_pstDialog->setProxy(stProxy.Proxy(QStringLiteral("alice"), QStringLiteral("secret")));
        const auto pbAsked = WhenModalOpens<QMessageBox>(
            [](QMessageBox *pstBox) { pstBox->button(QMessageBox::Yes)->click(); });

        EXPECT_EQ(QDialog::Accepted, RunDownload());
        EXPECT_TRUE(*pbAsked);
        EXPECT_TRUE(FileBytes(m_pstDialog->downloadedFile()) == baPackage);
        const std::vector<StandinProxyLogin> vLogins = stProxy.Logins();
        EXPECT_LE(2u, vLogins.size());
        for (const StandinProxyLogin &stLogin : vLogins) {
            EXPECT_TRUE(stLogin.bAccepted);
        }
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// The account reaches the proxy as the bytes the settings hold (UTF-8), over Basic and SOCKS5
// alike, with the characters that separate a login's or an address's parts among them.
TEST_F(DialogTest, TheAccountReachesTheProxyAsItsUtf8Bytes) {
    const QString strUser = QStringLiteral(u"zo\u00eb.\u0436");
    const QString strPassword = QStringLiteral(u"p:a@s/s#w \u00f6\u20ac\u0436");
    const QByteArray baPackage = Package(70000);
    for (const ProxyRoute eRoute : kProxyRoutes) {
        ProxyInFront stProxy(eRoute);
        SCOPED_TRACE(stProxy.Name());
        StandinHttpServer stServer(stProxy.Scheme());
        stProxy.RequireAuth(strUser.toUtf8(), strPassword.toUtf8());
        ASSERT_NO_FATAL_FAILURE(
            OpenThroughProxy(stProxy, stServer, baPackage, strUser, strPassword));
        const WindowWatch stWatch;

        EXPECT_EQ(QDialog::Accepted, RunDownload());
        ExpectOneLogin(stProxy, strUser.toUtf8(), strPassword.toUtf8(), true);
        EXPECT_TRUE(FileBytes(m_pstDialog->downloadedFile()) == baPackage);
        EXPECT_TRUE(stWatch.vecBoxes.isEmpty());
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// A proxy that turns the download away is named as the one that did: a refused tunnel or SOCKS5
// connection, and an answer to a forwarded request, which may be the proxy's own as well as the
// server's, never only the server's.
TEST_F(DialogTest, ARefusalOnTheWayThroughTheProxyNamesTheProxy) {
    for (const ProxyRoute eRoute : kProxyRoutes) {
        ProxyInFront stProxy(eRoute);
        SCOPED_TRACE(stProxy.Name());
        StandinHttpServer stServer(stProxy.Scheme());
        stProxy.Refuse();
        ASSERT_NO_FATAL_FAILURE(
            OpenThroughProxy(stProxy, stServer, Package(1000), QString(), QString()));
        const WindowWatch stWatch;

        EXPECT_EQ(QDialog::Rejected, RunDownload());
        if (eRoute == ProxyRoute::FORWARD) {
            ExpectFailureMessage(stWatch, Echo("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ANSWERED",
                                               {stProxy.Where(), QStringLiteral("403 Forbidden")}));
        } else {
            ExpectFailureMessage(stWatch, Key("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_FAILED") + '[' +
                                              stProxy.Where() + '|');
        }
        EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
        EXPECT_TRUE(stServer.Requests().empty());
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// A write that takes only part of the body (the file system's limit reached in the middle of it,
// as on a disk that fills up) names the system's reason, not an unknown error.
TEST_F(DialogTest, AWriteThatTakesPartOfTheBodyNamesTheReason) {
    StandinHttpServer stServer;
    ASSERT_TRUE(stServer.Listening());
    stServer.SetRoute("/app/norvane-win-64.exe", StandinHttpRoute::Known(Package(300000)));
    m_pstDialog->setUrl(stServer.Url(QStringLiteral("/app/norvane-win-64.exe")).toString());
    const WindowWatch stWatch;
    struct rlimit stOld = {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &stOld));
    struct rlimit stLimit = stOld;
    // Not a multiple of any block the body arrives in.
    stLimit.rlim_cur = 100001;
    void (*pfnOld)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &stLimit));
    const int iResult = RunDownload();
    setrlimit(RLIMIT_FSIZE, &stOld);
    signal(SIGXFSZ, pfnOld);
    EXPECT_EQ(QDialog::Rejected, iResult);
    ExpectFailureMessage(stWatch, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_FALSE(stWatch.vecBoxes.value(0).strText.contains(QStringLiteral("Unknown error")));
    EXPECT_EQ(QStringList(), FolderNames(m_strDl));
}

// A file that cannot take the body (a full disk) fails the download at the write that fell
// short; what was made of the file goes.
TEST_F(DialogTest, AWriteThatFallsShortFailsTheDownload) {
    StandinHttpServer stServer;
    ASSERT_TRUE(stServer.Listening());
    stServer.SetRoute("/app/norvane-win-64.exe", StandinHttpRoute::Known(Package(100000)));
    const QString strTarget = m_strDl + QStringLiteral("/norvane-win-64.exe");
    // Every write there fails with "no space left".
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), strTarget));
    m_pstDialog->setUrl(stServer.Url(QStringLiteral("/app/norvane-win-64.exe")).toString());
    const WindowWatch stWatch;

    EXPECT_EQ(QDialog::Rejected, RunDownload());
    ExpectFailureMessage(stWatch, QStringLiteral("No space left on device"));
    EXPECT_EQ(QStringList(), FolderNames(m_strDl));
    EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
    EXPECT_EQ(stWatch.iShown, stWatch.iHidden);
}

// The test builds' override of how long a download may go without a byte from the server.
constexpr const char *kStallVariable = "NORVANE_TEST_DOWNLOAD_STALL_MS";

// A server that sends a part of the package and then goes silent, keeping the connection open,
// directly and through each proxy: once nothing has arrived for the limit, the download ends as
// failed with a box that says so (naming the proxy the bytes would have come through), the part
// on disk goes, nothing is handed over, and the client leaves the connection. Should the silence
// not be noticed, the server lets the rest go after a while, and the download ends whole, which
// fails the test rather than hanging it.
TEST_F(DialogTest, ADownloadThatStopsMovingEndsAfterTheLimit) {
    const EnvGuard stLimit(kStallVariable, "1000");
    const QByteArray baPackage = Package(400000);
    const QByteArray baPath = "/app/norvane.run";
    constexpr uint64_t kPart = 100000;
    const auto fnStalling = [&] {
        StandinHttpRoute stRoute = StandinHttpRoute::Known(baPackage);
        stRoute.oHoldAfter = kPart;
        return stRoute;
    };
    const auto fnExpectStalled = [&](StandinHttpServer &stServer, const QString &strReason) {
        const WindowWatch stWatch;
        QTimer stNotNoticed;
        stNotNoticed.setSingleShot(true);
        QObject::connect(&stNotNoticed, &QTimer::timeout, [&] { stServer.Release(baPath); });
        stNotNoticed.start(20000);

        EXPECT_EQ(QDialog::Rejected, RunDownload());
        ExpectFailureReason(stWatch, strReason);
        EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
        EXPECT_EQ(1, stWatch.iShown);
        EXPECT_EQ(1, stWatch.iHidden);
        const std::vector<StandinHttpRequest> vSeen = stServer.Requests(baPath);
        ASSERT_EQ(1u, vSeen.size());
        EXPECT_EQ(kPart, vSeen[0].ullBodySent);
        EXPECT_TRUE(stServer.WaitClientClosed(baPath, std::chrono::seconds(30)));
    };
    {
        SCOPED_TRACE("no proxy");
        StandinHttpServer stServer;
        ASSERT_TRUE(stServer.Listening());
        stServer.SetRoute(baPath, fnStalling());
        m_pstDialog = std::make_unique<Dialog>();
        m_pstDialog->setUrl(stServer.Url(QString::fromLatin1(baPath)).toString());
        fnExpectStalled(stServer, Echo("/UI_DOWNLOAD/UI_DOWNLOAD_STALLED", {QStringLiteral("1")}));
    }
    for (const ProxyRoute eRoute : kProxyRoutes) {
        ProxyInFront stProxy(eRoute);
        SCOPED_TRACE(stProxy.Name());
        StandinHttpServer stServer(stProxy.Scheme());
        ASSERT_NO_FATAL_FAILURE(
            OpenThroughProxy(stProxy, stServer, fnStalling(), QString(), QString()));
        fnExpectStalled(stServer, Echo("/UI_DOWNLOAD/UI_DOWNLOAD_STALLED_PROXY",
                                       {stProxy.Where(), QStringLiteral("1")}));
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// A slow link that still moves is never ended: a piece every eighth of the limit, for four times
// the limit in all, and the package arrives whole.
TEST_F(DialogTest, ASlowDownloadThatKeepsMovingIsNeverEnded) {
    const EnvGuard stLimit(kStallVariable, "2000");
    constexpr uint32_t kSteps = 32;
    constexpr uint32_t kStepBytes = 4096;
    const QByteArray baPackage = Package(kSteps * kStepBytes);
    const QByteArray baPath = "/app/norvane.run";
    StandinHttpServer stServer;
    ASSERT_TRUE(stServer.Listening());
    stServer.SetRoute(baPath, StandinHttpRoute::Slow(baPackage, kStepBytes, 250));
    m_pstDialog->setUrl(stServer.Url(QString::fromLatin1(baPath)).toString());
    const WindowWatch stWatch;

    EXPECT_EQ(QDialog::Accepted, RunDownload());
    EXPECT_TRUE(FileBytes(m_pstDialog->downloadedFile()) == baPackage);
    EXPECT_TRUE(stWatch.vecBoxes.isEmpty());
}

// The client that holds the package back is no silent server: while the window thread is kept
// from running for three times the limit (the server has long stopped sending, as the client
// stopped taking), the download is not given up, and the package arrives whole once it goes on.
TEST_F(DialogTest, AClientThatHoldsThePackageBackIsNoSilentServer) {
    constexpr int kLimitMs = 1000;
    const EnvGuard stLimit(kStallVariable, QByteArray::number(kLimitMs).constData());
    const QByteArray baPackage = PackageBeyondSocketBuffers();
    const QByteArray baPath = "/app/norvane-win-64.exe";
    StandinHttpServer stServer;
    const QString strTarget = ServeInLargeSteps(stServer, baPath, baPackage);
    const WindowWatch stWatch;
    const auto pbRan = WhenModalOpens<QProgressDialog>([&](QProgressDialog *) {
        ASSERT_TRUE(
            WaitQt([&] { return QFileInfo(strTarget).size() > 0; }, std::chrono::seconds(30)));
        QElapsedTimer stHeld;
        stHeld.start();
        EXPECT_TRUE(HoldTheWindowThread(stServer, baPath).bWindowClosed);
        while (!stHeld.hasExpired(3 * kLimitMs)) {
            QThread::msleep(50);
        }
    });

    EXPECT_EQ(QDialog::Accepted, RunDownload());
    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(stWatch.vecBoxes.isEmpty());
    EXPECT_EQ(strTarget, m_pstDialog->downloadedFile());
    EXPECT_TRUE(FileBytes(strTarget) == baPackage);
}

// A connection that closes once a proxy has put the download through may have been closed by the
// server as well as by the proxy: the box says it was closed, through which proxy, and blames
// neither.
TEST_F(DialogTest, AConnectionClosedThroughTheProxyBlamesNeitherSide) {
    const QByteArray baPackage = Package(120000);
    for (const ProxyRoute eRoute : kProxyRoutes) {
        ProxyInFront stProxy(eRoute);
        SCOPED_TRACE(stProxy.Name());
        StandinHttpServer stServer(stProxy.Scheme());
        ASSERT_NO_FATAL_FAILURE(OpenThroughProxy(
            stProxy, stServer, StandinHttpRoute::Cut(baPackage, 50000), QString(), QString()));
        const WindowWatch stWatch;

        EXPECT_EQ(QDialog::Rejected, RunDownload());
        const QString strReason = Echo("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_CLOSED", {stProxy.Where()});
        ExpectFailureReason(stWatch, strReason);
        EXPECT_EQ(QStringList(), FolderNames(m_strDl));
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

// A SOCKS5 login carries the user name and the password each behind a one-byte length: an account
// whose bytes on the wire go beyond 255 in either (counted in bytes, not characters; stored bytes
// that are not UTF-8 go out as U+FFFD, three bytes each) is refused before any of it reaches the
// proxy, with a box that names the proxy; at 255 it goes out as it is.
TEST_F(DialogTest, ASocks5AccountBeyond255BytesIsRefusedBeforeItIsSent) {
    const QString strZhe = QStringLiteral(u"\u0436");
    const QString strNotUtf8Short = QString::fromUtf8(QByteArray(10, '\xff'));
    const QString strNotUtf8Long = QString::fromUtf8(QByteArray(100, '\xff'));
    struct Case {
        const char *pscName;
        QString strUser;
        QString strPassword;
        bool bRefused;
    };
    const Case astCases[] = {
        {"user of 255 bytes", strZhe.repeated(127) + 'a', QStringLiteral("secret"), false},
        {"user of 256 bytes", strZhe.repeated(128), QStringLiteral("secret"), true},
        {"password of stored bytes not UTF-8", QStringLiteral("alice"), strNotUtf8Short, false},
        {"password beyond 255 bytes once not UTF-8", QStringLiteral("alice"), strNotUtf8Long, true},
    };
    const QByteArray baPackage = Package(20000);
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        ProxyInFront stProxy(ProxyRoute::SOCKS5);
        StandinHttpServer stServer(stProxy.Scheme());
        // What the proxy takes: the account's bytes as they go out, U+FFFD for each byte that is
        // not UTF-8.
        stProxy.RequireAuth(stCase.strUser.toUtf8(), stCase.strPassword.toUtf8());
        ASSERT_NO_FATAL_FAILURE(
            OpenThroughProxy(stProxy, stServer, baPackage, stCase.strUser, stCase.strPassword));
        const WindowWatch stWatch;

        const int iResult = RunDownload();
        if (stCase.bRefused) {
            EXPECT_EQ(QDialog::Rejected, iResult);
            EXPECT_TRUE(stProxy.Logins().empty()) << "a login went out";
            const QString strReason =
                Echo("/UI_DOWNLOAD/UI_DOWNLOAD_PROXY_ACCOUNT_TOO_LONG", {stProxy.Where()});
            ExpectFailureReason(stWatch, strReason);
            EXPECT_EQ(QStringList(), FolderNames(m_strDl));
            EXPECT_TRUE(stServer.Requests().empty());
        } else {
            EXPECT_EQ(QDialog::Accepted, iResult);
            ExpectOneLogin(stProxy, stCase.strUser.toUtf8(), stCase.strPassword.toUtf8(), true);
            EXPECT_TRUE(FileBytes(m_pstDialog->downloadedFile()) == baPackage);
            EXPECT_TRUE(stWatch.vecBoxes.isEmpty());
        }
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

}  // namespace
