// The main window's connection list as a user's pointer meets it, on the offscreen platform: each
// click goes through the window system to whatever widget lies under the pointer in the open
// list, so a button out of sight or under another widget is not reached.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "client/profiles/profileinfoui.h"
#include "common/wait_for.h"
#include "main_window_fixture.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

class MainUiListTest : public MainUiTest {
protected:
    // Opens the list as a click on it would and waits until it shows.
    QListWidget *OpenList() {
        Combo()->showPopup();
        QListWidget *pstList = m_pstWindow->listView();
        EXPECT_TRUE(WaitFor([pstList] { return pstList->isVisible(); }));
        return pstList;
    }
    // A left click at the middle of the widget, delivered by the window system to the top-level
    // window it lies in: false when that point is outside the window or another widget is there.
    static bool ClickThroughWindow(QWidget *pstTarget) {
        QWidget *pstTop = pstTarget->window();
        const QPoint stAt = pstTarget->mapTo(pstTop, pstTarget->rect().center());
        if (!pstTop->rect().contains(stAt) || pstTop->childAt(stAt) != pstTarget) {
            return false;
        }
        QTest::mouseClick(pstTop->windowHandle(), Qt::LeftButton, Qt::NoModifier, stAt);
        return true;
    }
    static QPushButton *Button(MComboboxItem *pstRow, int iIndex) {
        const QList<QPushButton *> lstButtons = pstRow->findChildren<QPushButton *>();
        return iIndex < lstButtons.size() ? lstButtons[iIndex] : nullptr;
    }
};

TEST_F(MainUiListTest, ALongNameKeepsTheListOnTheScreenAndEveryDeleteButtonWithinReach) {
    const std::string strLong(127, 'N');
    const std::string strLongFile = strLong + ".ini";
    ASSERT_NO_FATAL_FAILURE(
        Open({{"office.ini", 1}, {strLongFile.c_str(), 2}, {"lab.ini", 1}}, "office.ini"));
    m_pstWindow->show();
    const QRect stScreen = m_pstWindow->screen()->availableGeometry();
    m_stShown.iAnswer = 1;  // Cancel: nothing is deleted

    for (int iRow = 1; iRow < m_pstWindow->listView()->count(); ++iRow) {
        SCOPED_TRACE(iRow);
        QListWidget *pstList = OpenList();
        QWidget *pstPopup = pstList->window();
        const QRect stPopup = pstPopup->frameGeometry();
        EXPECT_TRUE(stScreen.contains(stPopup)) << stPopup.x() << "," << stPopup.y() << " "
                                                << stPopup.width() << "x" << stPopup.height();
        EXPECT_LT(pstPopup->width(), stScreen.width());
        MComboboxItem *pstRow = m_pstWindow->rowWidget(iRow);
        ASSERT_NE(nullptr, pstRow);
        QPushButton *pstDelete = Button(pstRow, 1);
        ASSERT_NE(nullptr, pstDelete);
        EXPECT_TRUE(pstDelete->isVisible());
        const int iShown = m_stShown.vecTexts.size();
        ASSERT_TRUE(ClickThroughWindow(pstDelete))
            << "the delete button lies out of reach: popup " << pstPopup->width() << " wide, row "
            << pstRow->width() << ", viewport " << pstList->viewport()->width();
        ASSERT_EQ(iShown + 1, m_stShown.vecTexts.size());
        EXPECT_TRUE(m_stShown.vecTexts.last().contains(pstRow->text()));
        Combo()->hidePopup();
    }

    // The long name is elided in the middle on its row, whole in its tooltip and in the row's
    // text.
    MComboboxItem *pstLong = m_pstWindow->rowWidget(2);
    ASSERT_NE(nullptr, pstLong);
    EXPECT_EQ(QString::fromStdString(strLong), pstLong->text());
    const QList<QLabel *> lstLabels = pstLong->findChildren<QLabel *>();
    ASSERT_FALSE(lstLabels.isEmpty());
    EXPECT_EQ(QString::fromStdString(strLong), lstLabels[0]->toolTip());
    // Kept to look at: the open list with the long name cut and every row's buttons.
    QWidget *pstPopup = OpenList()->window();
    QTest::qWait(50);
    QDir().mkpath(QStringLiteral(NORVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(pstPopup->grab().save(QStringLiteral(NORVANE_SCREENSHOT_DIR) +
                                      QStringLiteral("/norvane_list_long_name.png")));
    Combo()->hidePopup();
}

TEST_F(MainUiListTest, AClickOnTheAddRowsIconOpensTheEditor) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    m_pstWindow->show();
    OpenList();
    QPushButton *pstIcon = Button(m_pstWindow->addRow(), 0);
    ASSERT_NE(nullptr, pstIcon);
    const std::shared_ptr<bool> pbOpened =
        WhenModalOpens<ProfileInfoUI>([](ProfileInfoUI *pstEditor) { pstEditor->reject(); });
    ASSERT_TRUE(ClickThroughWindow(pstIcon));
    ASSERT_TRUE(WaitFor([pbOpened] { return *pbOpened; }));
    EXPECT_TRUE(UIContext::instance()->isNewProfile());
}

TEST_F(MainUiListTest, AClickOnAProfilesIconChoosesIt) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}, {"lab.ini", 2}}, "office.ini"));
    m_pstWindow->show();
    OpenList();
    ASSERT_TRUE(ClickThroughWindow(Button(m_pstWindow->rowWidget(2), 0)));
    EXPECT_EQ(QStringLiteral("lab"), Combo()->currentText());
    EXPECT_EQ(QStringLiteral("lab"), UIContext::instance()->connectionName());
    EXPECT_EQ(LINK_TYPE_IPSEC, UIContext::instance()->linkType());
}

TEST_F(MainUiListTest, AConnectionNamedLikeTheAddRowCanBeChosen) {
    const QString strAdd = QStringLiteral("新建连接");
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 1033,
                                  {{QStringLiteral("UI_MAIN/UI_MAIN_CONNECT"), kConnect},
                                   {QStringLiteral("UI_MAIN/UI_MAIN_NEWCONNECT"), strAdd}}));
    LanguageSetting::instance()->load(1033, m_strAppDir);
    const struct Case {
        const char *pscWhat;
        const char *pscLast;
        bool bClick;
    } kCases[] = {
        {"as the last connection at start", "新建连接.ini", false},
        {"by a click on its row", "office.ini", true},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // The engine keeps the session's name as the session write stored it, in GBK.
        ASSERT_NO_FATAL_FAILURE(
            Open({{"office.ini", 1}, {"\xD0\xC2\xBD\xA8\xC1\xAC\xBD\xD3.ini", 2}}, stCase.pscLast));
        ASSERT_EQ(strAdd, m_pstWindow->addRow()->text());
        if (stCase.bClick) {
            m_pstWindow->show();
            OpenList();
            ASSERT_TRUE(ClickThroughWindow(m_pstWindow->rowWidget(2)->findChild<QLabel *>()));
        }
        EXPECT_EQ(2, Combo()->currentIndex());
        EXPECT_EQ(strAdd, Combo()->currentText());
        EXPECT_EQ(strAdd, UIContext::instance()->connectionName());
        EXPECT_EQ(LINK_TYPE_IPSEC, UIContext::instance()->linkType());
        m_pstWindow.reset();
    }
}

}  // namespace
