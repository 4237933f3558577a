// The thread and event loop that each stand-in of the download tests runs on, and the waits of a
// test's thread on a stand-in's state; shared by the stand-ins built on Qt's network classes.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace standin_loop {

// Waits under stLock until fnState holds or the bound runs out. A thread with an event loop of
// its own runs its events between short waits, so that a client living there goes on; the
// condition variable still wakes it at once when the stand-in's state changes.
template <typename Pred>
bool WaitState(std::unique_lock<std::mutex> &stLock, std::condition_variable &stCv,
               std::chrono::milliseconds msBound, Pred fnState) {
    const auto tEnd = std::chrono::steady_clock::now() + msBound;
    if (QAbstractEventDispatcher::instance() == nullptr) {
        return stCv.wait_until(stLock, tEnd, fnState);
    }
    while (!fnState()) {
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tEnd) {
            return false;
        }
        stLock.unlock();
        QCoreApplication::processEvents();
        stLock.lock();
        stCv.wait_until(stLock, std::min(tEnd, tNow + std::chrono::milliseconds(1)), fnState);
    }
    return true;
}

// The listener of a stand-in, on the stand-in's own thread; a wake goes on to its connections.
class LoopListener : public QTcpServer {
public:
    virtual bool Ready() const { return true; }
    virtual void OnWake() {}
};

// A thread with an event loop of its own, where the listener and its connections live and die.
// A test's thread reaches it only through flags under the lock and the start() slot of a timer
// there, which it calls through a queued call of Qt's own making: the race detector cannot see
// Qt's hand-over between threads, and nothing of ours travels with it.
class LoopHost {
public:
    using Make = std::function<std::unique_ptr<LoopListener>()>;

    ~LoopHost() { Stop(); }

    // Returns once the listener listens on 127.0.0.1, or could not.
    void Start(Make fnMake) {
        m_stThread = std::thread([this, fnMake] { Run(fnMake); });
        std::unique_lock<std::mutex> stLock(m_mtx);
        m_cv.wait(stLock, [this] { return m_bStarted; });
    }
    void Wake() {
        std::lock_guard<std::mutex> stLock(m_mtx);
        if (m_pstWake != nullptr) {
            QMetaObject::invokeMethod(m_pstWake, "start", Qt::QueuedConnection);
        }
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> stLock(m_mtx);
            if (m_pstWake != nullptr) {
                m_bStop = true;
                QMetaObject::invokeMethod(m_pstWake, "start", Qt::QueuedConnection);
                m_pstWake = nullptr;
            }
        }
        if (m_stThread.joinable()) {
            m_stThread.join();
        }
    }
    uint16_t Port() const {
        std::lock_guard<std::mutex> stLock(m_mtx);
        return m_usPort;
    }

private:
    void Run(const Make &fnMake) {
        // The loop first: it gives this thread the event dispatcher the listener's socket needs.
        QEventLoop stLoop;
        std::unique_ptr<LoopListener> pstListener = fnMake();
        QTimer stWake;
        stWake.setSingleShot(true);
        QObject::connect(&stWake, &QTimer::timeout, [&] {
            bool bStop = false;
            {
                std::lock_guard<std::mutex> stLock(m_mtx);
                bStop = m_bStop;
            }
            if (bStop) {
                pstListener->close();
                stLoop.quit();
            } else {
                pstListener->OnWake();
            }
        });
        const bool bListening =
            pstListener->Ready() && pstListener->listen(QHostAddress::LocalHost, 0);
        {
            std::lock_guard<std::mutex> stLock(m_mtx);
            m_bStarted = true;
            m_usPort = bListening ? pstListener->serverPort() : 0;
            m_pstWake = bListening ? &stWake : nullptr;
        }
        m_cv.notify_all();
        if (bListening) {
            stLoop.exec();
        }
        // The connections are the listener's children and go with it, here on their thread.
        pstListener.reset();
    }

    mutable std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bStarted = false;
    uint16_t m_usPort = 0;
    bool m_bStop = false;
    QTimer *m_pstWake = nullptr;
    std::thread m_stThread;
};

// Calls fnGone once the socket has really ended after an error: the socket finishes its own
// handling of the error first, and an error that leaves it connected ends it.
inline void OnSocketError(QObject *pstContext, QTcpSocket *pstSocket,
                          std::function<void()> fnGone) {
    QObject::connect(pstSocket, &QAbstractSocket::errorOccurred, pstContext,
                     [pstContext, pstSocket, fnGone](QAbstractSocket::SocketError) {
                         QTimer::singleShot(0, pstContext, [pstSocket, fnGone] {
                             pstSocket->abort();
                             fnGone();
                         });
                     });
}

}  // namespace standin_loop
