#include "client/core/request_wait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QStringList>

#include "client/core/window_texts.h"
#include "servicelink/link_wait.h"

using namespace WindowTexts;

namespace {

RequestWait *g_pstInstance = nullptr;

// What the user does: thrown away during a wait.
bool IsUserInput(QEvent::Type eType) {
    switch (eType) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

RequestWait::RequestWait() {
    g_pstInstance = this;
    m_stEndCheck.setSingleShot(true);
    m_stEndCheck.setInterval(0);
    connect(&m_stEndCheck, &QTimer::timeout, this, &RequestWait::checkEnd);
    // The hook's own turn of the event loop never blocks; a dialog's loop started inside it does,
    // and it waits for the user, not for the program.
    if (QAbstractEventDispatcher *pstDispatcher = QAbstractEventDispatcher::instance()) {
        connect(pstDispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_iPumpDepth > 0 && !m_bNestedLoop) {
                m_bNestedLoop = true;
                setBusyCursor(false);
            }
        });
    }
    QCoreApplication::instance()->installEventFilter(this);
    LinkWaitHookSet(&RequestWait::Hook, this);
}

RequestWait::~RequestWait() {
    LinkWaitHookSet(nullptr, nullptr);
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    setBusyCursor(false);
    if (!m_lstPutOff.isEmpty()) {
        Log(kLogWarn, QStringLiteral("[Request wait][") + QString::number(m_lstPutOff.size()) +
                          QStringLiteral(" pieces of work put off by a wait never ran]"));
    }
    if (g_pstInstance == this) {
        g_pstInstance = nullptr;
    }
}

RequestWait::Busy::Busy() : m_pstWait(g_pstInstance) {
    if (m_pstWait != nullptr) {
        ++m_pstWait->m_iBusy;
    }
}

RequestWait::Busy::~Busy() {
    // The RequestWait it counted on may be gone (its test ended under it): nothing to resume.
    if (m_pstWait == nullptr || m_pstWait != g_pstInstance) {
        return;
    }
    if (--m_pstWait->m_iBusy == 0 && !m_pstWait->m_lstPutOff.isEmpty() &&
        !m_pstWait->m_stEndCheck.isActive()) {
        m_pstWait->m_stEndCheck.start();
    }
}

RequestWait *RequestWait::instance() {
    return g_pstInstance;
}

bool RequestWait::deferring() {
    return g_pstInstance != nullptr &&
           (LinkWaitInHook() || g_pstInstance->m_iBusy > 0 ||
            !g_pstInstance->m_lstPutOff.isEmpty() || g_pstInstance->m_bSessionEnding);
}

void RequestWait::sessionEnds() {
    RequestWait *pstSelf = g_pstInstance;
    LinkWaitGiveUpSet(true);
    if (pstSelf == nullptr || pstSelf->m_bSessionEnding) {
        return;
    }
    pstSelf->m_bSessionEnding = true;
    if (pstSelf->m_lstPutOff.isEmpty()) {
        return;
    }
    QStringList lstKinds;
    for (const Work &stWork : pstSelf->m_lstPutOff) {
        lstKinds.append(stWork.strKind.isEmpty() ? QStringLiteral("a plug-in request")
                                                 : stWork.strKind);
    }
    Log(kLogWarn, QStringLiteral("[Request wait][the session ends: ") +
                      QString::number(pstSelf->m_lstPutOff.size()) +
                      QStringLiteral(" pieces of put-off work dropped: ") +
                      lstKinds.join(QStringLiteral(", ")) + QStringLiteral("]"));
    pstSelf->m_lstPutOff.clear();
}

bool RequestWait::sessionEnding() {
    return g_pstInstance != nullptr && g_pstInstance->m_bSessionEnding;
}

bool RequestWait::keeps(const QString &strKind, Repeat eRepeat) const {
    if (m_lstPutOff.size() >= kAfterWaitCeiling) {
        Log(kLogWarn, QStringLiteral("[Request wait][") + QString::number(kAfterWaitCeiling) +
                          QStringLiteral(" pieces of work wait already, ") + strKind +
                          QStringLiteral(" dropped]"));
        return false;
    }
    if (strKind.isEmpty()) {
        return true;
    }
    if (eRepeat == Repeat::Once) {
        for (const Work &stWork : m_lstPutOff) {
            if (stWork.strKind == strKind) {
                Log(kLogInfo, QStringLiteral("[Request wait][") + strKind +
                                  QStringLiteral(" waits already, chosen again: dropped]"));
                return false;
            }
        }
        return true;
    }
    // Only the same thing again and again in a long queue: a change of state is never lost.
    if (m_lstPutOff.size() >= kAfterWaitMax && m_lstPutOff.last().strKind == strKind) {
        Log(kLogWarn, QStringLiteral("[Request wait][a flood of ") + strKind +
                          QStringLiteral(" waits for the request under way, this repeat is "
                                         "dropped]"));
        return false;
    }
    return true;
}

bool RequestWait::afterWait(QObject *pstContext, std::function<void()> fnWork,
                            const QString &strKind, Repeat eRepeat) {
    RequestWait *pstSelf = g_pstInstance;
    if (pstSelf != nullptr && pstSelf->m_bSessionEnding) {
        Log(kLogInfo, QStringLiteral("[Request wait][the session ends, dropped: ") + strKind + ']');
        return false;
    }
    if (pstSelf == nullptr || !pstSelf->keeps(strKind, eRepeat)) {
        return false;
    }
    pstSelf->m_lstPutOff.append(Work{QPointer<QObject>(pstContext), std::move(fnWork), strKind});
    if (!pstSelf->m_stEndCheck.isActive()) {
        pstSelf->m_stEndCheck.start();
    }
    return true;
}

bool RequestWait::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    if (!LinkWaitInHook() || m_bNestedLoop) {
        return QObject::eventFilter(pstWatched, pstEvent);
    }
    if (IsUserInput(pstEvent->type())) {
        return true;
    }
    // The window manager's close request (a window closed from the program is no input).
    if (pstEvent->type() == QEvent::Close && pstEvent->spontaneous()) {
        pstEvent->ignore();
        return true;
    }
    return QObject::eventFilter(pstWatched, pstEvent);
}

void RequestWait::Hook(void *pvContext) {
    static_cast<RequestWait *>(pvContext)->pump();
}

void RequestWait::pump() {
    if (!m_bWaiting) {
        m_bWaiting = true;
        setBusyCursor(true);
    }
    ++m_iPumpDepth;
    // All events, input included: the filter throws the input away. Excluding it here would only
    // keep it for the loop after the wait, where a click would act late.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --m_iPumpDepth;
    if (m_bNestedLoop) {
        m_bNestedLoop = false;
        setBusyCursor(true);
    }
    // Seen by the thread's own loop once the link turns no more for this wait. Armed only here,
    // at the end of a turn, so that a dialog's loop inside a turn sleeps instead of spinning on it.
    if (!m_stEndCheck.isActive()) {
        m_stEndCheck.start();
    }
}

void RequestWait::checkEnd() {
    if (LinkWaitInHook()) {
        return;
    }
    if (m_bWaiting) {
        m_bWaiting = false;
        setBusyCursor(false);
    }
    runPutOff();
}

void RequestWait::setBusyCursor(bool bBusy) {
    if (bBusy == m_bCursorBusy) {
        return;
    }
    m_bCursorBusy = bBusy;
    if (bBusy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void RequestWait::runPutOff() {
    // A piece that opens a dialog turns the loop again; the pieces after it wait for it, and for
    // an event whose box is open.
    if (m_bRunningPutOff || m_iBusy > 0) {
        return;
    }
    m_bRunningPutOff = true;
    while (!m_lstPutOff.isEmpty() && m_iBusy == 0) {
        const Work stWork = m_lstPutOff.takeFirst();
        if (!stWork.pstContext.isNull()) {
            stWork.fnWork();
        }
    }
    m_bRunningPutOff = false;
}
