// The main window's ways out and in that a desktop without a tray, the desktop session's end or
// an installed new client calls for: the window's own menu (the tray menu's entries, where no tray
// shows them), the exit when the session ends, and the exit once the user is done with what they
// have open when the updater asks for it.
#include "client/mainwindow/mainui.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "client/core/request_wait.h"
#include "client/core/tray_presence.h"
#include "client/core/uicontext.h"
#include "client/core/window_texts.h"
#include "servicelink/link_wait.h"
#include "ui_mainui.h"

using namespace WindowTexts;

namespace {

// How often the session's end looks whether the dialogs' loops have returned.
constexpr int kSessionEndRetryMs = 10;
// A dialog that will not close keeps the exit waiting no longer than this.
constexpr qint64 kSessionEndUnwindBoundMs = 3000;

qint64 SessionClockMs() {
    static QElapsedTimer s_stClock;
    if (!s_stClock.isValid()) {
        s_stClock.start();
    }
    return s_stClock.elapsed();
}

}  // namespace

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
    if (m_bSessionEnding) {
        return;
    }
    m_bSessionEnding = true;
    m_bOnlineAtSessionEnd = UIContext::instance()->isOnline();
    m_llSessionEndBound = SessionClockMs() + kSessionEndUnwindBoundMs;
    // Unlike the tray's exit in plug-in mode it does not leave the client to a running browser
    // agent: the session that held both is ending.
    RequestWait::sessionEnds();
    finishSessionEnd();
}

void MainUI::endForNewClient() {
    Log(kLogInfo, QStringLiteral("[main ui][a new client was installed: this one ends]"));
    // Knocked again while the first knock's end is on its way.
    if (m_bEndingForNewClient) {
        return;
    }
    m_bEndingForNewClient = true;
    endForNewClientOnceFree();
}

void MainUI::endForNewClientOnceFree() {
    // The session's end closes everything and ends the client itself.
    if (m_bSessionEnding) {
        disconnect(m_stNewClientWatch);
        return;
    }
    const QStringList lstOpen = openToTheUser();
    if (!lstOpen.isEmpty()) {
        if (!m_stNewClientWatch) {
            m_bNewClientWaited = true;
            Log(kLogInfo, QStringLiteral("[main ui][the end waits for what the user has open: ") +
                              lstOpen.join(QStringLiteral(", ")) + QStringLiteral("]"));
            // The thread goes idle once a dialog's loop has returned to its caller and that
            // caller has finished with the answer: the earliest moment the end takes nothing
            // from the user. Looked at from the next turn of the loop, never from inside the
            // dispatcher's own signal, since the end makes requests that turn the loop.
            m_stNewClientWatch =
                connect(QAbstractEventDispatcher::instance(),
                        &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                            if (openToTheUser().isEmpty()) {
                                disconnect(m_stNewClientWatch);
                                QTimer::singleShot(0, this, [this] { endForNewClientOnceFree(); });
                            }
                        });
        }
        return;
    }
    disconnect(m_stNewClientWatch);
    runEvent(QStringLiteral("exit"), [this] {
        // Put off behind a request or an event, it may find a box of theirs open by now.
        if (!openToTheUser().isEmpty()) {
            endForNewClientOnceFree();
            return;
        }
        if (m_bNewClientWaited) {
            Log(kLogInfo, QStringLiteral("[main ui][what the user had open is closed: this one "
                                         "ends]"));
        }
        MainUI_SysTrayIcon_ExitMain();
    });
}

QStringList MainUI::openToTheUser() const {
    QStringList lstOpen;
    for (QWidget *pstWidget : QApplication::topLevelWidgets()) {
        if (pstWidget == this || !pstWidget->isVisible()) {
            continue;
        }
        if (pstWidget->isModal() || pstWidget->windowType() == Qt::Popup) {
            lstOpen.append(QLatin1String(pstWidget->metaObject()->className()));
        }
    }
    if (lstOpen.isEmpty() && QThread::currentThread()->loopLevel() > 1) {
        lstOpen.append(QStringLiteral("a dialog's loop"));
    }
    return lstOpen;
}

void MainUI::closeOpenDialogs() {
    for (QWidget *pstWidget : QApplication::topLevelWidgets()) {
        if (pstWidget == this || !pstWidget->isVisible()) {
            continue;
        }
        if (auto *pstDialog = qobject_cast<QDialog *>(pstWidget)) {
            Log(kLogInfo, QStringLiteral("[main ui][session ends: closing ") +
                              QLatin1String(pstDialog->metaObject()->className()) +
                              QStringLiteral("]"));
            pstDialog->reject();
        } else if (auto *pstMenu = qobject_cast<QMenu *>(pstWidget)) {
            pstMenu->close();
        }
    }
}

void MainUI::finishSessionEnd() {
    closeOpenDialogs();
    // Inside a request's wait no other request may run; in a dialog's loop the dialog's caller
    // has not yet seen its answer. Both return at once now; what they run on the way back is
    // closed or given up in its turn.
    const bool bUnwound = QThread::currentThread()->loopLevel() <= 1;
    if (LinkWaitInHook() || (!bUnwound && SessionClockMs() < m_llSessionEndBound)) {
        QTimer::singleShot(kSessionEndRetryMs, this, [this] { finishSessionEnd(); });
        return;
    }
    if (!bUnwound) {
        Log(kLogWarn, QStringLiteral("[main ui][session ends: a dialog did not close, the exit "
                                     "runs inside its loop]"));
    }
    // The exit's own logout waits as any request does, bounded by the logout wait.
    LinkWaitGiveUpSet(false);
    exitSequence(m_bOnlineAtSessionEnd || UIContext::instance()->isOnline());
}
