// The main window's proxy link: it opens the proxy settings dialog over the window, initialised
// and run modally, and leaves it a child of the window; in plug-in mode the dialog is made and
// initialised but stays hidden.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>

#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "client/core/uicontext.h"
#include "client/profiles/proxysetting.h"
#include "common/heap_in_use.h"
#include "main_window_fixture.h"
#include "servicelink/packet_head.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The heap in use without Qt's pixmap cache, which keeps drawn pixmaps up to its own bound
// (10 MiB) whoever drew them.
size_t HeapInUseWithoutPixmaps() {
    QPixmapCache::clear();
    return HeapInUse();
}

const QString kTitle = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PROXYSETTING");

class ProxyLinkTest : public MainUiTest {
protected:
    void TearDown() override {
        UIContext::instance()->setPluginMode(0);
        MainUiTest::TearDown();
    }
    QPushButton *ProxyLink() const {
        return m_pstWindow->findChild<QPushButton *>(QStringLiteral("pb_ProxySetting"));
    }
    size_t SettingsReads() const { return this->CfmRequests(kSettingsRead).size(); }
};

TEST_F(ProxyLinkTest, TheLinkRunsTheDialogModallyOverTheWindowAndFreesIt) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    const size_t uvReads = SettingsReads();
    QPointer<ProxySetting> pstSeen;
    const auto pbRan = WhenModalOpens<ProxySetting>([&](ProxySetting *pstDialog) {
        pstSeen = pstDialog;
        EXPECT_EQ(m_pstWindow.get(), pstDialog->parentWidget());
        // Initialised by the opener: its texts are set and the settings read afresh.
        EXPECT_EQ(kTitle, pstDialog->windowTitle());
        EXPECT_EQ(uvReads + 1, SettingsReads());
        EXPECT_EQ(4, pstDialog->findChild<QComboBox *>(QStringLiteral("cb_proxyType"))->count());
        pstDialog->findChild<QPushButton *>(QStringLiteral("pb_Cancle"))->click();
    });
    ASSERT_NE(nullptr, ProxyLink());
    ProxyLink()->click();

    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(pstSeen.isNull());
    EXPECT_TRUE(m_pstWindow->findChildren<ProxySetting *>().isEmpty());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// Fifty openings leave the heap within a few MiB of where the first left it.
TEST_F(ProxyLinkTest, ClosedDialogsAreFreed) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    size_t uvAfterFirst = 0;
    for (int i = 0; i < 50; ++i) {
        const auto pbRan = WhenModalOpens<ProxySetting>([](ProxySetting *pstDialog) {
            pstDialog->findChild<QPushButton *>(QStringLiteral("pb_Cancle"))->click();
        });
        ProxyLink()->click();
        ASSERT_TRUE(*pbRan) << i;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(m_pstWindow->findChildren<ProxySetting *>().isEmpty()) << i;
        if (i == 0) {
            uvAfterFirst = HeapInUseWithoutPixmaps();
        }
    }
    const size_t uvAfterLast = HeapInUseWithoutPixmaps();
    EXPECT_LT(uvAfterLast, uvAfterFirst + 4 * kMiB)
        << "first " << uvAfterFirst << ", after fifty " << uvAfterLast;
}

TEST_F(ProxyLinkTest, InPluginModeTheDialogIsMadeAndInitialisedButNeverShown) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    UIContext::instance()->setPluginMode(1);
    const size_t uvReads = SettingsReads();

    // No modal dialog runs: the click returns.
    ProxyLink()->click();

    EXPECT_EQ(uvReads + 1, SettingsReads());
    EXPECT_TRUE(m_pstWindow->findChildren<ProxySetting *>().isEmpty());
}

}  // namespace
