// The dialogs' base: the order of the initialisation hooks and the rule that only the exact
// customisation text "true" turns the custom skin on.
#include <gtest/gtest.h>

#include <QStringList>

#include "client/common/qt_app.h"
#include "client/core/basewidget.h"
#include "client/core/system_profile.h"
#include "common/client_log.h"

namespace {

// Google Test sets up global environments in the order they are added, so the log environment is
// in place before the application is made.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("basewidget"));
// Every widget needs a QApplication; QtAppEnv makes one for the whole program and never destroys
// it.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// Logs the name of each hook as it runs, in call order; initUi also calls the base version so that
// the base's own form setup still happens.
class RecordingDialog : public basewidget {
public:
    void initUi() override {
        basewidget::initUi();
        m_stCalls << QStringLiteral("initUi");
    }
    void initInput() override { m_stCalls << QStringLiteral("initInput"); }
    void retranslateTexts() override { m_stCalls << QStringLiteral("retranslateTexts"); }
    void applyCustomSkin() override { m_stCalls << QStringLiteral("applyCustomSkin"); }
    void initToolTips() override { m_stCalls << QStringLiteral("initToolTips"); }
    QStringList m_stCalls;
};

TEST(BaseWidgetTest, HooksRunInOrderAndTheSkinLastOnlyForExactlyTrue) {
    const QStringList stPlain{QStringLiteral("initUi"), QStringLiteral("initInput"),
                              QStringLiteral("retranslateTexts"), QStringLiteral("initToolTips")};
    // Only the exact text "true" adds applyCustomSkin: an empty text, other letter cases, "yes"
    // and a trailing space all leave it out.
    const struct {
        const char *pscCustomized;
        bool bSkin;
    } kCases[] = {{"true", true},  {"", false},    {"True", false},
                  {"TRUE", false}, {"yes", false}, {"true ", false}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCustomized);
        // The customisation value lives in the shared profile, so each case sets it again before a
        // new dialog is built.
        SystemProfile::instance()->setCustomized(QString::fromLatin1(stCase.pscCustomized));
        // A fresh dialog for each case, so its list of calls starts empty.
        RecordingDialog stDialog;
        stDialog.initialize();
        QStringList stExpected = stPlain;
        if (stCase.bSkin) {
            // When the skin applies, it comes last, after the tooltips.
            stExpected << QStringLiteral("applyCustomSkin");
        }
        EXPECT_EQ(stExpected, stDialog.m_stCalls);
    }
}

TEST(BaseWidgetTest, ADialogWithoutHooksGetsOnlyTheCloseButtonAndTheBaseForm) {
    basewidget stDialog;
    EXPECT_EQ(QStringLiteral("basewidget"), stDialog.objectName());
    EXPECT_EQ(QSize(400, 300), stDialog.size());
    stDialog.initialize();
    const Qt::WindowFlags eFlags = stDialog.windowFlags();
    // Only the window-type bits are compared, so other flags cannot hide a type other than
    // Qt::Dialog.
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(eFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowContextHelpButtonHint));
}

TEST(BaseWidgetTest, ANamedDialogKeepsItsName) {
    // Named's constructor runs after basewidget's, so this checks that nothing afterwards puts the
    // default name "basewidget" back.
    class Named : public basewidget {
    public:
        Named() { setObjectName(QStringLiteral("kept")); }
    };
    Named stNamed;
    EXPECT_EQ(QStringLiteral("kept"), stNamed.objectName());
}

}  // namespace
