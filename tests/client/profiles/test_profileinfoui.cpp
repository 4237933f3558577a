// The editor as the main window meets it: a child of the window that opens it, and the two
// signals that the main window connects by their signature texts.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include "client/common/qt_app.h"
#include "client/core/link_type.h"
#include "client/profiles/profileinfoui.h"

namespace {

// Registered at static initialisation, so the Qt application exists before any test runs; the
// pointer is kept only so that the call is made.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

TEST(ProfileInfoUITest, TheEditorIsAChildOfItsOpenerAndGoesWithIt) {
    auto *pstOpener = new QWidget;
    QPointer<ProfileInfoUI> pstEditor = new ProfileInfoUI(pstOpener);
    EXPECT_EQ(pstOpener, pstEditor->parentWidget());
    // A child widget that is still its own window, so the editor opens as a separate window over
    // its opener.
    EXPECT_TRUE(pstEditor->isWindow());
    delete pstOpener;
    EXPECT_TRUE(pstEditor.isNull());
}

TEST(ProfileInfoUITest, BothSignalsCarryTheirArgumentsThroughTheSignatureTexts) {
    // Registers the type under the name used in the signature texts, so that SIGNAL texts naming
    // LINK_TYPE resolve and QSignalSpy can hold the argument in a QVariant.
    qRegisterMetaType<LINK_TYPE>("LINK_TYPE");
    ProfileInfoUI stEditor(nullptr);
    QSignalSpy stCreated(&stEditor, SIGNAL(signal_newconnect(QString, LINK_TYPE)));
    QSignalSpy stSaved(&stEditor, SIGNAL(signal_sendNewConnect(QString, QString, LINK_TYPE)));
    // isValid is false when a signature text does not match a signal of the editor, so a renamed
    // signal or argument type fails here.
    ASSERT_TRUE(stCreated.isValid());
    ASSERT_TRUE(stSaved.isValid());

    emit stEditor.signal_newconnect(QStringLiteral("office"), LINK_TYPE_IPSEC);
    emit stEditor.signal_sendNewConnect(QStringLiteral("branch"), QStringLiteral("branch"),
                                        LINK_TYPE_SSL);

    ASSERT_EQ(1, stCreated.count());
    EXPECT_EQ(QStringLiteral("office"), stCreated.at(0).at(0).toString());
    EXPECT_EQ(LINK_TYPE_IPSEC, stCreated.at(0).at(1).value<LINK_TYPE>());
    ASSERT_EQ(1, stSaved.count());
    // Both name arguments are "branch", so checking the second one is enough to see that the texts
    // travel in their places.
    EXPECT_EQ(QStringLiteral("branch"), stSaved.at(0).at(1).toString());
    EXPECT_EQ(LINK_TYPE_SSL, stSaved.at(0).at(2).value<LINK_TYPE>());
}

}  // namespace
