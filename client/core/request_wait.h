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
// Work that arrives through queued calls during the wait and would start a request or open a
// window (the service's events, the plug-in's requests, a choice from a tray menu that the desktop
// serves over its session bus) asks deferring() and hands itself to afterWait(). The thread has
// this one queue for everything put off: it runs in the order it came once the wait is over, and
// once no Busy work (an event whose box is open) holds it.
//
// Between the link's turns the thread sleeps: nothing here keeps its event loop turning. A
// dialog's own loop started inside the hook (a box the request itself shows) waits for the user
// with the normal cursor; the busy one comes back when the dialog is answered.
//
// The end of the desktop session is the one thing that does not queue: it drops what was put off
// and makes the waits give up (sessionEnds()).
//
// One RequestWait lives on the GUI thread for the program's run: its constructor installs the
// hook and the input filter, its destructor removes them.
#ifndef NORVANE_CLIENT_CORE_REQUEST_WAIT_H
#define NORVANE_CLIENT_CORE_REQUEST_WAIT_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class RequestWait : public QObject {
    Q_OBJECT

public:
    // Past this many queued pieces, a piece of the same kind as the last one queued is a repeat
    // of a flood and is dropped with a log line; other pieces are still kept.
    static constexpr int kAfterWaitMax = 64;
    // No service sends this many events in one wait: beyond it every piece is dropped, logged.
    static constexpr int kAfterWaitCeiling = 4096;

    // How afterWait treats a piece whose kind is already queued.
    enum class Repeat {
        Kept,  // kept in order (an event: each one may change the state)
        Once,  // dropped (a choice made twice during one wait is made once)
    };

    // Held by work that later work must wait for (an event whose box runs its own loop): while
    // one is held, deferring() is true and the queue waits; it runs once the last one ends.
    class Busy {
    public:
        Busy();
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        RequestWait *m_pstWait;
    };

    // Installs the calling thread's wait hook and the input filter on the application.
    RequestWait();
    ~RequestWait() override;
    RequestWait(const RequestWait &) = delete;
    RequestWait &operator=(const RequestWait &) = delete;

    // The one that is installed, or null.
    static RequestWait *instance();

    // Whether work that may start a request or open a window must wait: the thread is inside a
    // wait, Busy work runs, or work put off earlier has not run yet (so that later work does not
    // overtake it).
    static bool deferring();
    // Runs fnWork on the GUI thread once the wait is over, after the work put off before it;
    // nothing when pstContext is gone by then. fnWork must not ask deferring() itself: the work
    // behind it is still put off while it runs. strKind names what the piece is (empty: none),
    // for the repeats that eRepeat and kAfterWaitMax drop. False (nothing kept, a log line) when
    // no RequestWait is installed or the piece is dropped.
    static bool afterWait(QObject *pstContext, std::function<void()> fnWork,
                          const QString &strKind = QString(), Repeat eRepeat = Repeat::Kept);

    // Whether a request waits now (from the hook's first call until the wait is seen to be over).
    bool waiting() const { return m_bWaiting; }

    // The desktop session ends, and it waits for nobody: the work put off is dropped (a log line
    // names it), later work is refused as it comes, and this thread's waits give up (the request
    // under way fails at once, a later one is not made) until the end clears that itself.
    static void sessionEnds();
    static bool sessionEnding();

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;

private:
    struct Work {
        QPointer<QObject> pstContext;
        std::function<void()> fnWork;
        QString strKind;
    };

    bool keeps(const QString &strKind, Repeat eRepeat) const;

    static void Hook(void *pvContext);
    void pump();
    // Runs when the thread's event loop turns: still inside the hook, or the wait is over.
    void checkEnd();
    void runPutOff();
    void setBusyCursor(bool bBusy);

    QTimer m_stEndCheck;
    QList<Work> m_lstPutOff;
    bool m_bWaiting = false;
    bool m_bCursorBusy = false;
    bool m_bRunningPutOff = false;
    int m_iBusy = 0;
    // A dialog's own event loop started inside the hook: the user must be able to answer it.
    bool m_bNestedLoop = false;
    int m_iPumpDepth = 0;
    bool m_bSessionEnding = false;
};

#endif
