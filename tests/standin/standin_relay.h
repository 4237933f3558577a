// The inside of the stand-in proxies: the state a proxy's connections and a test's thread share,
// and a client's connection that, once the proxy's own exchange with the client lets it through,
// reaches the target on the loopback and relays the bytes both ways. Each proxy adds only what it
// speaks before the relay.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "standin/standin_loop.h"

namespace standin_relay {

// What a relay holds of the target's bytes at most, read and not yet taken by the client: it
// relays as a real proxy does, in large writes as fast as the client takes them, and keeps no
// more than this of a large answer.
constexpr qint64 kRelayBytes = 4 * 1024 * 1024;

// What a test sets: the login the proxy asks for, and whether it turns every target away.
struct Rules {
    bool bAuth = false;
    QByteArray baUser;
    QByteArray baPassword;
    bool bRefuse = false;
};

// A proxy's state under one lock; each change of its record wakes the test's waits.
class ProxyState {
public:
    virtual ~ProxyState() = default;
    // The listener that gives each client a connection of this proxy's kind; made on the proxy's
    // thread, where the connections live.
    virtual std::unique_ptr<standin_loop::LoopListener> MakeListener() = 0;

    template <typename Fn>
    void Change(Fn fnChange) {
        {
            std::lock_guard<std::mutex> stLock(mtx);
            fnChange();
        }
        cv.notify_all();
    }
    Rules Now() const {
        std::lock_guard<std::mutex> stLock(mtx);
        return stRules;
    }

    mutable std::mutex mtx;
    mutable std::condition_variable cv;
    Rules stRules;
};

// With the record its connections keep. Log holds uiAccepted, the connections accepted, and
// vRequests, each request with uiConn, its connection's number, and eOutcome, what came of it.
template <typename Log>
class ProxyCore : public ProxyState {
public:
    Log LogNow() const {
        std::lock_guard<std::mutex> stLock(mtx);
        return stLog;
    }
    bool Wait(const std::function<bool(const Log &)> &fnState,
              std::chrono::milliseconds msBound) const {
        std::unique_lock<std::mutex> stLock(mtx);
        return standin_loop::WaitState(stLock, cv, msBound, [&] { return fnState(stLog); });
    }

    Log stLog;
};

// One client's connection: the proxy's own exchange with the client (Talk), then, once the proxy
// calls Reach, the connection to the target, and the bytes both ways until either side ends.
template <typename Log>
class RelayConn : public QObject {
public:
    using LogType = Log;

    RelayConn(ProxyCore<Log> &stCore, QTcpSocket *pstClient, uint32_t uiId, QObject *pstParent)
        : QObject(pstParent), m_stCore(stCore), m_pstClient(pstClient), m_uiId(uiId) {
        m_pstClient->setParent(this);
        connect(m_pstClient, &QIODevice::readyRead, this, [this] { OnClientReadable(); });
        connect(m_pstClient, &QIODevice::bytesWritten, this, [this] { ToClient(); });
        connect(m_pstClient, &QAbstractSocket::disconnected, this, [this] { ClientGone(); });
        standin_loop::OnSocketError(this, m_pstClient, [this] { ClientGone(); });
    }
    ~RelayConn() override {
        m_pstClient->disconnect(this);
        if (m_pstTarget != nullptr) {
            m_pstTarget->disconnect(this);
        }
    }

protected:
    using Request = typename decltype(Log::vRequests)::value_type;
    using Outcome = decltype(Request::eOutcome);
    enum class Phase { TALK, CONNECTING, RELAY, CLOSING };

    // What the client sent while the proxy still talks with it.
    virtual void Talk(const QByteArray &baIn) = 0;
    // The target has taken the connection: the proxy tells the client, before the bytes flow.
    virtual void TargetUp() = 0;
    // The target could not be reached: the proxy tells the client and ends the connection.
    virtual void TargetDown() = 0;

    Phase CurrentPhase() const { return m_ePhase; }
    const QTcpSocket &Target() const { return *m_pstTarget; }

    // Connects to the target; baFirst goes to it once it is up, then what the client sent
    // meanwhile.
    void Reach(uint16_t usPort, const QByteArray &baFirst) {
        m_baToTarget = baFirst;
        m_ePhase = Phase::CONNECTING;
        m_pstTarget = new QTcpSocket(this);
        m_pstTarget->setReadBufferSize(kRelayBytes);
        connect(m_pstTarget, &QAbstractSocket::connected, this, [this] { OnTargetConnected(); });
        connect(m_pstTarget, &QIODevice::readyRead, this, [this] { ToClient(); });
        connect(m_pstTarget, &QAbstractSocket::disconnected, this, [this] { TargetGone(); });
        standin_loop::OnSocketError(this, m_pstTarget, [this] { TargetGone(); });
        // Every loopback name as the address the stand-ins listen on, whatever the resolver
        // prefers.
        m_pstTarget->connectToHost(QHostAddress(QHostAddress::LocalHost), usPort);
    }
    // The proxy's last word to the client, then the end of the connection.
    void Finish(const QByteArray &baLast) {
        m_pstClient->write(baLast);
        m_ePhase = Phase::CLOSING;
        m_pstClient->disconnectFromHost();
    }
    // The end of the connection at once, with nothing more said.
    void Drop() {
        m_ePhase = Phase::CLOSING;
        m_pstClient->abort();
        ClientGone();
    }

    // Puts the request on record as this connection's; SetOutcome changes its outcome later.
    void RecordRequest(Request stRequest) {
        stRequest.uiConn = m_uiId;
        m_stCore.Change([&] {
            m_uiRecord = m_stCore.stLog.vRequests.size();
            m_stCore.stLog.vRequests.push_back(stRequest);
        });
    }
    void SetOutcome(Outcome eOutcome) {
        m_stCore.Change([&] { m_stCore.stLog.vRequests[m_uiRecord].eOutcome = eOutcome; });
    }

    ProxyCore<Log> &m_stCore;
    QTcpSocket *const m_pstClient;
    const uint32_t m_uiId;

private:
    void OnClientReadable() {
        const QByteArray baIn = m_pstClient->readAll();
        switch (m_ePhase) {
            case Phase::TALK:
                Talk(baIn);
                break;
            case Phase::CONNECTING:
                m_baToTarget += baIn;
                break;
            case Phase::RELAY:
                m_pstTarget->write(baIn);
                break;
            case Phase::CLOSING:
                break;
        }
    }

    // Passes on what the target sent, as far as the client's side has room for it.
    void ToClient() {
        if (m_pstTarget == nullptr || m_bGone) {
            return;
        }
        const qint64 llRoom = kRelayBytes - m_pstClient->bytesToWrite();
        if (llRoom > 0 && m_pstTarget->bytesAvailable() > 0) {
            m_pstClient->write(m_pstTarget->read(llRoom));
        }
    }

    void OnTargetConnected() {
        if (m_ePhase != Phase::CONNECTING) {
            return;
        }
        TargetUp();
        m_ePhase = Phase::RELAY;
        if (!m_baToTarget.isEmpty()) {
            m_pstTarget->write(m_baToTarget);
            m_baToTarget.clear();
        }
    }

    void TargetGone() {
        if (m_ePhase == Phase::CONNECTING) {
            TargetDown();
        } else if (m_ePhase == Phase::RELAY) {
            m_ePhase = Phase::CLOSING;
            m_pstClient->write(m_pstTarget->readAll());
            m_pstClient->disconnectFromHost();
        }
    }

    void ClientGone() {
        if (m_bGone) {
            return;
        }
        m_bGone = true;
        m_ePhase = Phase::CLOSING;
        if (m_pstTarget != nullptr) {
            m_pstTarget->abort();
        }
        deleteLater();
    }

    QTcpSocket *m_pstTarget = nullptr;
    Phase m_ePhase = Phase::TALK;
    QByteArray m_baToTarget;
    bool m_bGone = false;
    size_t m_uiRecord = 0;
};

// The state of a proxy whose clients each get a Conn, a RelayConn made with (state, client,
// number, listener); the listener numbers the connections from 1 as it accepts them.
template <typename Conn>
class ProxyOf final : public ProxyCore<typename Conn::LogType> {
public:
    std::unique_ptr<standin_loop::LoopListener> MakeListener() override {
        return std::make_unique<Listener>(*this);
    }

private:
    using Core = ProxyCore<typename Conn::LogType>;

    class Listener : public standin_loop::LoopListener {
    public:
        explicit Listener(Core &stCore) : m_stCore(stCore) {}

    protected:
        void incomingConnection(qintptr iFd) override {
            auto *pstSocket = new QTcpSocket;
            if (!pstSocket->setSocketDescriptor(iFd)) {
                delete pstSocket;
                return;
            }
            uint32_t uiId = 0;
            m_stCore.Change([&] { uiId = ++m_stCore.stLog.uiAccepted; });
            new Conn(m_stCore, pstSocket, uiId, this);
        }

    private:
        Core &m_stCore;
    };
};

}  // namespace standin_relay
