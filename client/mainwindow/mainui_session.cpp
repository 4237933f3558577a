// The main window's ways out and in that a desktop without a tray, or the desktop session's end,
// calls for: the window's own menu (the tray menu's entries, where no tray shows them) and the
// exit when the session ends.
#include "client/mainwindow/mainui.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "client/core/tray_presence.h"
#include "client/core/window_texts.h"
#include "ui_mainui.h"

using namespace WindowTexts;

void MainUI::initWindowMenu() {
    // The tray menu's own actions: the same entries with the same states and slots, whichever
    // menu they are chosen from.
    m_pstWindowMenu = new QMenu(this);
    m_pstWindowMenu->addActions(m_pstTrayMenu->actions());
    connect(m_pstWindowMenu, &QMenu::aboutToShow, this, [this] {
        Log(kLogInfo, QStringLiteral("[main ui][window menu opened]"));
        holdConnectionActions();
    });
    m_pstUi->tb_menu->setMenu(m_pstWindowMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &stAt) {
        if (!m_pstUi->tb_menu->isHidden()) {
            m_pstWindowMenu->popup(mapToGlobal(stAt));
        }
    });
    offerWindowMenu();
}

void MainUI::offerWindowMenu() {
    // The presence as last learnt: asking the desktop again would cost another round trip on
    // the session bus for each of its notices.
    const bool bOffer = !m_bTrayPresent;
    m_pstUi->tb_menu->setVisible(bOffer);
    if (bOffer) {
        Log(kLogInfo,
            QStringLiteral("[main ui][no system tray: the window offers the tray's menu]"));
    } else if (m_pstWindowMenu->isVisible()) {
        m_pstWindowMenu->close();
    }
}

void MainUI::endSession(const QString &strWhy) {
    Log(kLogInfo, QStringLiteral("[main ui][session ends: ") + strWhy + QStringLiteral("]"));
    // The tray's exit, after whatever event or request is under way: the logout when online, the
    // mutexes, the threads, the link, status 0. Unlike the tray's exit in plug-in mode it does
    // not leave the client to a running browser agent: the session that held both is ending.
    runEvent(QStringLiteral("exit"), [this] { MainUI_SysTrayIcon_ExitMain(); });
}
