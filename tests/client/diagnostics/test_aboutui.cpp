// The about box as the main window opens it: the version label from the settings record, the
// customisation picture in place of the logo, the texts by key and the form.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QSpacerItem>
#include <QStringList>

#include <cstring>
#include <memory>
#include <string>

#include "client/common/child_named.h"
#include "client/common/language_fixture.h"
#include "client/common/layout_items.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/diagnostics/aboutui.h"
#include "common/client_log.h"
#include "common/temp_dir.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("about"));

const char kLogoStyle[] = "border-image: url(:/Global/Resources/Bitmap/quorvel_logo.png);";

// Builds a zero-initialised settings record and copies the three strings into it, so every other
// field stays zero. Each argument must fit its field together with its terminator, because strcpy
// does no bounds check.
SystemConfig RecordOf(const char *pscProduct, const char *pscVersion, const char *pscCustomized) {
    SystemConfig stConfig{};
    std::strcpy(stConfig.ProductName, pscProduct);
    std::strcpy(stConfig.Version, pscVersion);
    std::strcpy(stConfig.Customized, pscCustomized);
    return stConfig;
}

// The box made as the main window makes it: a child of its opener, initialised, with every text
// its key and the customisation pictures below the test's own folder.
class AboutUITest : public ::testing::Test {
protected:
    // Each text lookup returns its own key, because a key-echo language for 1033 is written into a
    // fresh folder and then loaded. The app dir and the image path both point at that folder and
    // end in "/", so the customisation picture is looked for below it.
    void SetUp() override {
        ASSERT_TRUE(m_stDir.Create("about"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext::instance()->setAppDir(m_strAppDir);
        UIContext::instance()->setImagePath(m_strAppDir);
    }
    // Clears the image path so the shared UIContext does not keep pointing at this test's folder
    // when the next test starts.
    void TearDown() override {
        m_pstBox.reset();
        UIContext::instance()->setImagePath(QString());
    }

    // The record goes to SystemProfile before the box is built, because initialize() reads the
    // version and the customisation flag from it. Assigning m_pstBox destroys the box left by an
    // earlier loop case.
    void Make(const SystemConfig &stRecord) {
        SystemProfile::instance()->setConfig(&stRecord);
        m_pstBox = std::make_unique<AboutUI>(&m_stOpener);
        m_pstBox->initialize();
    }
    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstBox.get(), pscName);
    }

    // Stands in for the main window. It is declared first, so it outlives the box made as its
    // child.
    QWidget m_stOpener;
    TempDir m_stDir;
    QString m_strAppDir;
    std::unique_ptr<AboutUI> m_pstBox;
};

TEST_F(AboutUITest, TheVersionLabelIsTheProductAndTheVersionWithoutItsLastPart) {
    const struct {
        const char *pscProduct;
        const char *pscVersion;
        const char *pscLabel;
    } kCases[] = {
        {"Norvane", "2.0.1.7", "Norvane 2.0.1"},
        {"Norvane", "2", "Norvane 2"},
        {"", "2.0.1.7", " 2.0.1"},
        {"诺瓦", "10.2", "诺瓦 10"},
        {"Norvane", "", "Norvane "},
    };
    // SCOPED_TRACE tags any failure with the product and version of the case.
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(std::string(stCase.pscProduct) + " " + stCase.pscVersion);
        Make(RecordOf(stCase.pscProduct, stCase.pscVersion, ""));
        EXPECT_EQ(QString::fromUtf8(stCase.pscLabel), Child<QLabel>("l_Versions")->text());
    }
}

// The picture's path replaces the logo only when the flag is exactly "true" and the file exists.
// "TRUE", "false", or a missing file each keep the resource logo.
TEST_F(AboutUITest, TheCustomPictureReplacesTheLogoOnlyInACustomisedInstallationThatHasIt) {
    const QString strPicture =
        m_strAppDir + QStringLiteral("image/Customized/common/mcur_background.png");
    const struct {
        const char *pscCustomized;
        bool bPicture;
        QString strStyle;
    } kCases[] = {
        {"true", true, QStringLiteral("border-image: url(") + strPicture + QStringLiteral(");")},
        {"true", false, QString::fromLatin1(kLogoStyle)},
        {"false", true, QString::fromLatin1(kLogoStyle)},
        {"TRUE", true, QString::fromLatin1(kLogoStyle)},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(std::string(stCase.pscCustomized) + (stCase.bPicture ? " +" : " -"));
        // Removes the picture an earlier case copied, so each case starts without it. When the
        // case wants the picture, the folders are made and a bundled bitmap is copied to the
        // expected path.
        QFile::remove(strPicture);
        if (stCase.bPicture) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(strPicture).absolutePath()));
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(":/Global/Resources/Bitmap/back.png"), strPicture));
        }
        Make(RecordOf("Norvane", "2.0.1.7", stCase.pscCustomized));
        // The whole style sheet string is compared, so any change to its spacing or punctuation
        // fails the test.
        EXPECT_EQ(stCase.strStyle, Child<QLabel>("sw_label")->styleSheet());
    }
}

// The title and description show their keys. The logo label has no text, only a style sheet. The
// version label is built from the record, not looked up by key.
TEST_F(AboutUITest, TextsComeFromTheirKeys) {
    Make(RecordOf("Norvane", "2.0.1.7", ""));
    EXPECT_EQ(QStringLiteral("/UI_ABOUT/UI_ABOUT_TITLE"), m_pstBox->windowTitle());
    EXPECT_EQ(QStringLiteral("/UI_ABOUT/UI_ABOUT_LABEL_Description"),
              Child<QLabel>("l_Description")->text());
    EXPECT_TRUE(Child<QLabel>("sw_label")->text().isEmpty());
    EXPECT_EQ(QStringLiteral("Norvane 2.0.1"), Child<QLabel>("l_Versions")->text());
}

// The form: fixed at 411 x 295, the logo, the label's font, the description, and the stretches
// that centre them.
TEST_F(AboutUITest, TheBoxIsFixedAndLaidOutAsDesigned) {
    Make(RecordOf("Norvane", "2.0.1.7", ""));
    // Size, minimum and maximum are all 411 x 295, which makes the box fixed. The window type is
    // masked off from the hint flags before it is compared with Qt::Dialog.
    EXPECT_EQ(QSize(411, 295), m_pstBox->size());
    EXPECT_EQ(QSize(411, 295), m_pstBox->minimumSize());
    EXPECT_EQ(QSize(411, 295), m_pstBox->maximumSize());
    EXPECT_EQ(QStringLiteral("basewidget"), m_pstBox->objectName());
    EXPECT_EQ(&m_stOpener, m_pstBox->parentWidget());
    EXPECT_FALSE(m_pstBox->windowIcon().isNull());
    EXPECT_EQ(Qt::Dialog, m_pstBox->windowFlags() & Qt::WindowType_Mask);

    QLabel *pstLogo = Child<QLabel>("sw_label");
    ASSERT_NE(nullptr, pstLogo);
    EXPECT_EQ(QString::fromLatin1(kLogoStyle), pstLogo->styleSheet());
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Global/Resources/Bitmap/quorvel_logo.png")));
    EXPECT_EQ(QSize(75, 75), pstLogo->minimumSize());
    EXPECT_EQ(QSizePolicy::Fixed, pstLogo->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Fixed, pstLogo->sizePolicy().verticalPolicy());
    QLabel *pstVersion = Child<QLabel>("l_Versions");
    ASSERT_NE(nullptr, pstVersion);
    EXPECT_EQ(QStringLiteral("font: 75 14pt \"楷体\";"), pstVersion->styleSheet());
    EXPECT_EQ(20, pstVersion->minimumHeight());
    EXPECT_EQ(QSizePolicy::Expanding, pstVersion->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Preferred, pstVersion->sizePolicy().verticalPolicy());
    QLabel *pstDescription = Child<QLabel>("l_Description");
    ASSERT_NE(nullptr, pstDescription);
    EXPECT_EQ(QSize(371, 131), pstDescription->minimumSize());
    EXPECT_TRUE(pstDescription->wordWrap());
    EXPECT_EQ(QSizePolicy::Expanding, pstDescription->sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Fixed, pstDescription->sizePolicy().verticalPolicy());

    // Each layout: its items in order (a widget's or layout's name, or a stretch's size).
    const auto stLayout = [this](const char *pscName) {
        // Uses EXPECT_NE rather than ASSERT_NE because gtest's fatal assertions only compile in
        // functions returning void, and this lambda returns the layout.
        auto *pstLayout = m_pstBox->findChild<QLayout *>(QString::fromLatin1(pscName));
        EXPECT_NE(nullptr, pstLayout) << pscName;
        return pstLayout;
    };
    // The outer layout holds a 20x12 stretch, the middle layout, an 18x5 stretch and the
    // description row, with a margin only at the bottom (9). The names of nested layouts are read
    // from their parent's item list instead of being written in, so only the nesting is checked.
    QLayout *pstOuter = m_pstBox->layout();
    ASSERT_NE(nullptr, pstOuter);
    EXPECT_EQ(QMargins(0, 0, 0, 9), pstOuter->contentsMargins());
    EXPECT_EQ(6, pstOuter->spacing());
    const QStringList lstOuter = LayoutItems(pstOuter);
    ASSERT_EQ(4, lstOuter.size());
    EXPECT_EQ(QStringLiteral("20x12"), lstOuter[0]);
    EXPECT_EQ(QStringLiteral("18x5"), lstOuter[2]);
    // The middle layout centres the column between two 40x20 stretches.
    const QStringList lstMiddle = LayoutItems(stLayout(lstOuter[1].toLatin1().constData()));
    ASSERT_EQ(3, lstMiddle.size());
    EXPECT_EQ(QStringLiteral("40x20"), lstMiddle[0]);
    EXPECT_EQ(QStringLiteral("40x20"), lstMiddle[2]);
    // The column holds the logo row, a 20x5 spacer and the version row. Each row centres its label
    // between 40x20 stretches.
    const QStringList lstColumn = LayoutItems(stLayout(lstMiddle[1].toLatin1().constData()));
    ASSERT_EQ(3, lstColumn.size());
    EXPECT_EQ(QStringLiteral("20x5"), lstColumn[1]);
    const QStringList lstLogoRow = {QStringLiteral("40x20"), QStringLiteral("sw_label"),
                                    QStringLiteral("40x20")};
    EXPECT_EQ(lstLogoRow, LayoutItems(stLayout(lstColumn[0].toLatin1().constData())));
    const QStringList lstVersionRow = {QStringLiteral("40x20"), QStringLiteral("l_Versions"),
                                       QStringLiteral("40x20")};
    EXPECT_EQ(lstVersionRow, LayoutItems(stLayout(lstColumn[2].toLatin1().constData())));
    // The description row places the description between 30x20 stretches, with a spacing of 6.
    QLayout *pstDescriptionRow = stLayout(lstOuter[3].toLatin1().constData());
    const QStringList lstDescriptionRow = {QStringLiteral("30x20"), QStringLiteral("l_Description"),
                                           QStringLiteral("30x20")};
    EXPECT_EQ(lstDescriptionRow, LayoutItems(pstDescriptionRow));
    ASSERT_NE(nullptr, pstDescriptionRow);
    EXPECT_EQ(6, pstDescriptionRow->spacing());
}

}  // namespace
