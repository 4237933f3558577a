#include "client/core/request_wait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>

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
    // The hook's own turn of the event loop never blocks; a dialog's loop started inside it does.
    if (QAbstractEventDispatcher *pstDispatcher = QAbstractEventDispatcher::instance()) {
        connect(pstDispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_iPumpDepth > 0) {
                m_bNestedLoop = true;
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
    if (m_bWaiting) {
        QApplication::restoreOverrideCursor();
    }
    if (!m_lstPutOff.isEmpty()) {
        Log(kLogWarn, QStringLiteral("[Request wait][") + QString::number(m_lstPutOff.size()) +
                          QStringLiteral(" pieces of work put off by a wait never ran]"));
    }
    if (g_pstInstance == this) {
        g_pstInstance = nullptr;
    }
}

RequestWait *RequestWait::instance() {
    return g_pstInstance;
}

bool RequestWait::deferring() {
    return g_pstInstance != nullptr && (LinkWaitInHook() || !g_pstInstance->m_lstPutOff.isEmpty());
}

bool RequestWait::afterWait(QObject *pstContext, std::function<void()> fnWork) {
    RequestWait *pstSelf = g_pstInstance;
    if (pstSelf == nullptr) {
        return false;
    }
    if (pstSelf->m_lstPutOff.size() >= kAfterWaitMax) {
        Log(kLogWarn, QStringLiteral("[Request wait][too much work waits for the request under "
                                     "way, this one is dropped]"));
        return false;
    }
    pstSelf->m_lstPutOff.append(Work{QPointer<QObject>(pstContext), std::move(fnWork)});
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
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (!m_stEndCheck.isActive()) {
        m_stEndCheck.start();
    }
    ++m_iPumpDepth;
    // All events, input included: the filter throws the input away. Excluding it here would only
    // keep it for the loop after the wait, where a click would act late.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --m_iPumpDepth;
    m_bNestedLoop = false;
}

void RequestWait::checkEnd() {
    if (LinkWaitInHook()) {
        m_stEndCheck.start();
        return;
    }
    if (m_bWaiting) {
        m_bWaiting = false;
        QApplication::restoreOverrideCursor();
    }
    runPutOff();
}

void RequestWait::runPutOff() {
    // A piece that opens a dialog turns the loop again; the pieces after it wait for it.
    if (m_bRunningPutOff) {
        return;
    }
    m_bRunningPutOff = true;
    while (!m_lstPutOff.isEmpty()) {
        const Work stWork = m_lstPutOff.takeFirst();
        if (!stWork.pstContext.isNull()) {
            stWork.fnWork();
        }
    }
    m_bRunningPutOff = false;
}
