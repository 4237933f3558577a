// What the GUI thread does while one of its requests to the service waits: the service link calls
// the thread's wait hook every few tens of milliseconds, and RequestWait answers it by running the
// thread's event loop once, so that the windows repaint, timers run and the desktop sees a program
// that still answers. The request itself stays where it is, and keeps its order and result.
//
// While the hook runs nothing may act on what the user does: the request's caller is still inside
// its slot, and a click would start another slot (another request, which the link refuses, or a
// change under the waiting one). User input (mouse, wheel, keys, touch, tablet, drag and drop)
// and a window close request are thrown away, not kept for later: a click during the wait has no
// effect at all. A busy cursor shows from the first call of the hook until the thread's event
// loop runs outside a wait again.
//
// Work that arrives through queued calls during the wait and would start a request (the service's
// events, the plug-in's requests) asks deferring() and hands itself to afterWait(), which runs it
// in order once the wait is over.
//
// One RequestWait lives on the GUI thread for the program's run: its constructor installs the
// hook and the input filter, its destructor removes them.
#ifndef NORVANE_CLIENT_CORE_REQUEST_WAIT_H
#define NORVANE_CLIENT_CORE_REQUEST_WAIT_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class RequestWait : public QObject {
    Q_OBJECT

public:
    // Queued work beyond this waits no more: it is dropped with a log line.
    static constexpr int kAfterWaitMax = 64;

    // Installs the calling thread's wait hook and the input filter on the application.
    RequestWait();
    ~RequestWait() override;
    RequestWait(const RequestWait &) = delete;
    RequestWait &operator=(const RequestWait &) = delete;

    // The one that is installed, or null.
    static RequestWait *instance();

    // Whether work that may start a request must wait: the thread is inside a wait, or work that
    // an earlier wait put off has not run yet (so that later work does not overtake it).
    static bool deferring();
    // Runs fnWork on the GUI thread once the wait is over, after the work put off before it;
    // nothing when pstContext is gone by then. fnWork must not ask deferring() itself: the work
    // behind it is still put off while it runs. False (nothing kept, a log line) when no
    // RequestWait is installed or kAfterWaitMax pieces wait already.
    static bool afterWait(QObject *pstContext, std::function<void()> fnWork);

    // Whether a request waits now (from the hook's first call until the wait is seen to be over).
    bool waiting() const { return m_bWaiting; }

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;

private:
    struct Work {
        QPointer<QObject> pstContext;
        std::function<void()> fnWork;
    };

    static void Hook(void *pvContext);
    void pump();
    // Runs when the thread's event loop turns: still inside the hook, or the wait is over.
    void checkEnd();
    void runPutOff();

    QTimer m_stEndCheck;
    QList<Work> m_lstPutOff;
    bool m_bWaiting = false;
    bool m_bRunningPutOff = false;
    // A dialog's own event loop started inside the hook: the user must be able to answer it.
    bool m_bNestedLoop = false;
    int m_iPumpDepth = 0;
};

#endif
