// The two worker threads that turn the service link's unsolicited messages into Qt signals for
// the main window: UrgentThread reads the engine's and the service's events from "FAST" (the
// lost-service packet included), PluginThread the browser plug-in's requests from "PLUF". Each
// loops: wait for the next message, log its type, emit its signal, pause (one second), again.
// A tunnel failure that arrived while the user's own logout ran (the service link marks each
// event with the state at its arrival) gives only its log lines, however late it is read.
// The thread objects belong to the GUI thread, so every signal reaches its slot as a queued call.
//
// Ending a thread: WorkerThreadStop (or stopAndWait) raises the stop flag, cuts the pause short
// and, when the loop waits in its queue, posts the link's wake-up packet there (LinkWakeUpPost),
// then waits for the loop to end within a bound. A thread is never terminated, and never deleted
// while it runs: deleting a running QThread aborts the program. One that does not end within the
// bound is left alive (with a log line) for the process exit to end.
//
// A plug-in request reaches its slot by value (PluginRequest): the credentials of a login are not
// parked in shared fields that a second request could rewrite while the GUI thread still serves
// the first. The slot hands the request to PluginThread::takeRequest first, which records its
// type (the code of the tips that answer it) and, for a login, fills the plug-in arguments.
//
// Test-only: NORVANE_TEST_WORKER_PACE_MS (0 to 1000), read when a thread is constructed, replaces
// the one-second pause, so that tests do not wait a second per message.
#ifndef NORVANE_CLIENT_CORE_WORKER_THREADS_H
#define NORVANE_CLIENT_CORE_WORKER_THREADS_H

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "servicelink/link_state.h"

// One request of the browser plug-in as the plug-in thread read it: its type (PluginEventType),
// the plug-in connection it came on (its answers go there) and, for a login, the three texts of
// its payload, each up to its first zero byte within its field (a text that fills its field whole
// comes with all of the field's bytes).
struct PluginRequest {
    int type = 0;
    uint32_t connection = 0;
    QByteArray userName;
    QByteArray password;
    QByteArray verifyCode;
};
Q_DECLARE_METATYPE(PluginRequest)

// What both threads share: the stop flag, the pause between passes and the hand-shake that tells
// a stop request whether the loop waits in its queue and needs the wake-up packet.
class WorkerThread : public QThread {
    Q_OBJECT
public:
    // The pause between two passes, and the bound the destructor waits for the loop to end.
    static constexpr int kPaceMs = 1000;
    static constexpr int kStopBoundMs = 5000;

    // Stops the loop and waits for it (kStopBoundMs); delete a thread through WorkerThreadStop,
    // which deletes it only once it has ended.
    ~WorkerThread() override;

    // Asks the loop to end. It ends at its next check: at once from the pause, after the wake-up
    // packet from the read of its queue. A thread asked to stop does not run its loop again.
    void requestStop();
    bool stopRequested() const { return m_bStop.load(); }
    // requestStop, then waits up to iBoundMs (monotonic) for the loop to end: true when the thread
    // does not run (ended, or never started); false, with a log line, when it still runs.
    bool stopAndWait(int iBoundMs);
    // The pause in force (kPaceMs unless the test-only override replaced it).
    int paceMs() const { return m_iPaceMs; }
    // "urgent thread" or "plugin thread", for log lines.
    const char *name() const { return m_pscName; }

protected:
    WorkerThread(LinkQueue eQueue, const char *pscName);

    // Around the blocking read of the queue: enterRead is false (and nothing must be read) once a
    // stop was requested.
    bool enterRead();
    void leaveRead();
    // The pause after a pass (after a failed read at least kFailedReadPauseMs, so that a queue
    // that does not exist is not polled in a busy loop when the pace is overridden to 0): false
    // when a stop request ended it.
    bool pause(bool bReadFailed);
    // The last thing the loop does: logs its end and takes the lock once more, so that a stop
    // that saw the thread end sees everything the loop did.
    void loopEnded();

private:
    static constexpr int kFailedReadPauseMs = 10;

    const LinkQueue m_eQueue;
    const char *const m_pscName;
    const int m_iPaceMs;
    std::atomic<bool> m_bStop{false};
    std::mutex m_stMutex;
    std::condition_variable m_stWake;
    bool m_bInRead = false;      // under m_stMutex
    bool m_bWakePosted = false;  // under m_stMutex
};

// Stops the thread (stopAndWait with the bound) and deletes it once it has ended: true when it
// is gone (a null thread included), and the caller forgets its pointer; false when it still runs
// after the bound: it is left alive, not deleted (logged).
bool WorkerThreadStop(WorkerThread *pstThread, int iBoundMs);

// Reads "FAST" and emits one signal per event, in the main window's connection order.
class UrgentThread : public WorkerThread {
    Q_OBJECT
public:
    UrgentThread();

signals:
    void signal_UrgentLogout();
    void signal_CnemRconn_Fail();
    void signal_VnicError();
    void signal_DhcpError();
    // The show type (1 for an L2TP/IPSec status) and the status's message key.
    void signal_UI_Show_Style(int iShowType, QString strKey);
    void signal_Exit();

protected:
    void run() override;

private:
    // bArrivedDisconnecting: the event arrived while the user's own logout ran.
    void dispatch(uint32_t uiType, uint32_t uiShow, const char *pscKey, bool bArrivedDisconnecting);
};

// Reads "PLUF" and emits one signal per plug-in request, each carrying the request.
class PluginThread : public WorkerThread {
    Q_OBJECT
public:
    PluginThread();

    // GUI thread, first thing in every slot of a plug-in signal: records the request's type and
    // connection as the UI context's plug-in request type and connection (the code and the
    // destination of the answers) and, for a login, clears the user name, password,
    // verification code and proxy address of the plug-in arguments and copies the three texts in
    // (at most 383, 127 and 255 bytes; one that does not fit leaves its field empty).
    static void takeRequest(const PluginRequest &stRequest);

signals:
    void signal_Plugin_Login(PluginRequest stRequest);
    void signal_Plugin_Logout(PluginRequest stRequest);
    void signal_StartCNEM(PluginRequest stRequest);
    void signal_StopCNEM(PluginRequest stRequest);
    void signal_Plugin_HostCheck(PluginRequest stRequest);
    // 1 for request type 6, 0 for request type 7.
    void signal_Plugin_CacheClear(int iFlag, PluginRequest stRequest);
    void signal_Plugin_Get_Info(PluginRequest stRequest);
    void signal_Plugin_Urgent_Logout(PluginRequest stRequest);

protected:
    void run() override;

private:
    void dispatch(const PluginRequest &stRequest);
};

#endif
