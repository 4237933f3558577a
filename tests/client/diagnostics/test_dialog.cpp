// The new-client download dialog, run modally as the update check runs it: its form and texts by
// key, the question's ways out, and downloads from the stand-in HTTP/HTTPS server (in a thread of
// its own) and through its proxy. Each test has a temporary folder of its own (TMPDIR), so what a
// download leaves on disk is exactly what the folder holds afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "client/common/child_named.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/run_modal.h"
#include "client/common/shown_messages.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/diagnostics/dialog.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"

namespace {

const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("dialog"));
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The key-echo language's text of a key: the key itself.
QString Key(const char *pscKey) {
    return QString::fromLatin1(pscKey);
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

private:
    QVector<const QObject *> m_vecBoxObjects;
};

class DialogTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_strAppDir = QString::fromStdString(m_strDir) + QStringLiteral("/app/");
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext::instance()->setAppDir(m_strAppDir);
        // QDir::tempPath() reads TMPDIR at every call: the downloads land in this test's folder.
        m_strTmp = QString::fromStdString(m_strDir) + QStringLiteral("/tmp");
        ASSERT_TRUE(QDir().mkpath(m_strTmp));
        m_pstTmpDir = std::make_unique<EnvGuard>("TMPDIR", m_strTmp.toUtf8().constData());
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

    // The one auto-closing message of a failed run: the failure text, a colon and the reason;
    // it went away without anyone answering it.
    void ExpectFailureMessage(const WindowWatch &stWatch,
                              const QString &strReason = QString()) const {
        const QVector<WindowWatch::Box> vecBoxes = stWatch.Boxes(QMessageBox::Information);
        ASSERT_EQ(1, vecBoxes.size());
        const QString strHead = Key("/UI_DOWNLOAD/UI_DOWNLOAD_FAILED") + QStringLiteral(":");
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_TITLE"), vecBoxes[0].strTitle);
        EXPECT_TRUE(vecBoxes[0].strText.startsWith(strHead)) << vecBoxes[0].strText.toStdString();
        EXPECT_GT(vecBoxes[0].strText.size(), strHead.size()) << "no reason";
        EXPECT_TRUE(vecBoxes[0].strText.contains(strReason)) << vecBoxes[0].strText.toStdString();
        EXPECT_TRUE(vecBoxes[0].bHidden);
        EXPECT_EQ(Key("/UI_DOWNLOAD/UI_DOWNLOAD_FAILED"), Label());
    }

    QString m_strAppDir;
    QString m_strTmp;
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
    EXPECT_EQ(QStringList(), FolderNames(m_strTmp));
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
        EXPECT_EQ(QStringList(), FolderNames(m_strTmp));
        EXPECT_TRUE(m_pstDialog->downloadedFile().isEmpty());
        EXPECT_FALSE(m_pstDialog->isVisible());
    }
}

TEST_F(DialogTest, ATargetThatCannotBeOpenedIsReportedAndTheQuestionStays) {
    // A folder where the file should go: it cannot be opened for writing.
    const QString strTarget = m_strTmp + QStringLiteral("/norvane-win-64.exe");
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
        EXPECT_EQ(QStringList(), FolderNames(strFolder));
    }
}

}  // namespace
