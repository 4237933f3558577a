// The download dialog on a real display (a private Xvfb) in both shipped languages, as a person
// sees it: the question, then the progress window of a download the server never answers, which
// the person cancels, and the box of a download from which nothing arrives. Screenshots of the
// windows are kept in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <ostream>
#include <string>

#include "client/common/grab.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_print.h"
#include "client/common/run_modal.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/diagnostics/dialog.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("dialogxvfb"));
const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

struct Language {
    int iLcid;
    const char *pscSuffix;
};
const Language kLanguages[] = {{1033, "en"}, {2052, "zh"}};
void PrintTo(const Language &stLanguage, std::ostream *pstOut) {
    *pstOut << stLanguage.iLcid;
}

class DialogOnADisplayTest : public TempDirTest, public ::testing::WithParamInterface<Language> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        LanguageSetting::instance()->load(GetParam().iLcid, ProgramDir());
        m_pstTmpDir = std::make_unique<EnvGuard>("TMPDIR", m_strDir.c_str());
        m_pstFont = std::make_unique<ClientFontScope>();
    }
    void TearDown() override {
        m_pstFont.reset();
        m_pstTmpDir.reset();
    }
    std::string Shot(const char *pscWindow) const {
        return std::string(pscWindow) + "_xvfb_" + GetParam().pscSuffix;
    }

    std::unique_ptr<EnvGuard> m_pstTmpDir;
    std::unique_ptr<ClientFontScope> m_pstFont;
};

TEST_P(DialogOnADisplayTest, TheQuestionThenTheProgressWindowUntilThePersonCancels) {
    // Takes the connection and never answers: the download waits until it is cancelled.
    QTcpServer stSilent;
    ASSERT_TRUE(stSilent.listen(QHostAddress::LocalHost, 0));
    Dialog stDialog;
    stDialog.setUrl(
        QStringLiteral("http://127.0.0.1:%1/app/norvane-win-64.exe").arg(stSilent.serverPort()));

    const std::string strProgressShot = Shot("dialog_progress");
    const auto pbProgress =
        WhenModalOpens<QProgressDialog>([&strProgressShot](QProgressDialog *pstProgress) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(pstProgress));
            EXPECT_EQ(LanguageSetting::instance()->text(
                          QStringLiteral("/UI_DOWNLOAD/UI_DOWNLOAD_DOWNLOADING_TITLE")),
                      pstProgress->windowTitle());
            EXPECT_EQ(QSize(320, 71), pstProgress->size());
            QTest::qWait(100);  // let the display draw the window before the picture
            SaveWindowShot(pstProgress, strProgressShot.c_str());
            auto *pstCancel = pstProgress->findChild<QPushButton *>();
            ASSERT_NE(nullptr, pstCancel);
            EXPECT_EQ(LanguageSetting::instance()->globalTexts().cancel, pstCancel->text());
            QTest::mouseClick(pstCancel, Qt::LeftButton);
        });
    const std::string strQuestionShot = Shot("dialog");
    const int iResult = RunModal(&stDialog, [&stDialog, &strQuestionShot] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&stDialog));
        // The whole question shows within the fixed height.
        auto *pstQuestion = stDialog.findChild<QLabel *>(QStringLiteral("statusLabel"));
        EXPECT_EQ(80, stDialog.height());
        EXPECT_LE(pstQuestion->heightForWidth(pstQuestion->width()), pstQuestion->height());
        QTest::qWait(100);
        SaveWindowShot(&stDialog, strQuestionShot.c_str());
        QTest::mouseClick(stDialog.findChild<QPushButton *>(QStringLiteral("downloadButton")),
                          Qt::LeftButton);
    });
    EXPECT_TRUE(*pbProgress);
    EXPECT_EQ(QDialog::Rejected, iResult);
    EXPECT_EQ(
        LanguageSetting::instance()->text(QStringLiteral("/UI_DOWNLOAD/UI_DOWNLOAD_CANCLE_LABEL")),
        stDialog.findChild<QLabel *>(QStringLiteral("statusLabel"))->text());
    EXPECT_EQ(QStringList(),
              QDir(QString::fromStdString(m_strDir)).entryList(QDir::Files | QDir::NoDotAndDotDot));
}

// A download from which nothing arrives, with the wait shortened for the test: the box says so in
// the language's own words, the limit in them, until the person answers it.
TEST_P(DialogOnADisplayTest, ADownloadFromWhichNothingArrivesEndsWithABoxThatSaysSo) {
    const EnvGuard stLimit("NORVANE_TEST_DOWNLOAD_STALL_MS", "1000");
    QTcpServer stSilent;
    ASSERT_TRUE(stSilent.listen(QHostAddress::LocalHost, 0));
    Dialog stDialog;
    stDialog.setUrl(
        QStringLiteral("http://127.0.0.1:%1/app/norvane-win-64.exe").arg(stSilent.serverPort()));
    const LanguageSetting *pstTexts = LanguageSetting::instance();
    const QString strExpected =
        pstTexts->text(QStringLiteral("/UI_DOWNLOAD/UI_DOWNLOAD_FAILED")) + ':' +
        pstTexts->text(QStringLiteral("/UI_DOWNLOAD/UI_DOWNLOAD_STALLED")).arg(1);

    const std::string strShot = Shot("dialog_stalled");
    const auto pbBox = WhenModalOpens<QMessageBox>([&](QMessageBox *pstBox) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pstBox));
        EXPECT_EQ(strExpected, pstBox->text());
        EXPECT_EQ(pstTexts->text(QStringLiteral("/UI_DOWNLOAD/UI_DOWNLOAD_TITLE")),
                  pstBox->windowTitle());
        QTest::qWait(100);  // let the display draw the window before the picture
        SaveWindowShot(pstBox, strShot.c_str());
        QTest::mouseClick(pstBox->button(QMessageBox::Ok), Qt::LeftButton);
    });
    const int iResult = RunModal(&stDialog, [&stDialog] {
        QTest::mouseClick(stDialog.findChild<QPushButton *>(QStringLiteral("downloadButton")),
                          Qt::LeftButton);
    });
    EXPECT_TRUE(*pbBox);
    EXPECT_EQ(QDialog::Rejected, iResult);
    EXPECT_EQ(QStringList(),
              QDir(QString::fromStdString(m_strDir)).entryList(QDir::Files | QDir::NoDotAndDotDot));
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, DialogOnADisplayTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language> &stInfo) {
                             return std::string(stInfo.param.pscSuffix);
                         });

}  // namespace
