#include "standin/standin_socks.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <mutex>
#include <optional>

#include "standin/standin_loop.h"

namespace {

using standin_loop::LoopHost;
using standin_loop::LoopListener;
using standin_loop::OnSocketError;
using standin_loop::WaitState;

constexpr char kVersion = 0x05;
constexpr char kLoginVersion = 0x01;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodLogin = 0x02;
constexpr uint8_t kNoAcceptableMethod = 0xFF;
constexpr uint8_t kCommandConnect = 0x01;
constexpr uint8_t kAddressIpv4 = 0x01;
constexpr uint8_t kAddressName = 0x03;
constexpr uint8_t kAddressIpv6 = 0x04;
constexpr uint8_t kReplySucceeded = 0x00;
constexpr uint8_t kReplyNotAllowed = 0x02;
constexpr uint8_t kReplyRefused = 0x05;
constexpr uint8_t kReplyCommandUnsupported = 0x07;
constexpr uint8_t kReplyAddressUnsupported = 0x08;

struct SocksCore {
    mutable std::mutex mtx;
    mutable std::condition_variable cv;
    bool bAuth = false;
    QByteArray baUser;
    QByteArray baPassword;
    bool bRefuse = false;
    StandinSocksLog stLog;

    template <typename Fn>
    void Change(Fn fnChange) {
        {
            std::lock_guard<std::mutex> stLock(mtx);
            fnChange();
        }
        cv.notify_all();
    }
};

bool LoopbackTarget(const QByteArray &baHost) {
    return baHost == "127.0.0.1" || baHost == "::1" ||
           baHost.compare("localhost", Qt::CaseInsensitive) == 0;
}

// One client's connection: greeting, login, connect request, then the relay.
class SocksConn : public QObject {
public:
    SocksConn(SocksCore &stCore, QTcpSocket *pstClient, uint32_t uiId, QObject *pstParent)
        : QObject(pstParent), m_stCore(stCore), m_pstClient(pstClient), m_uiId(uiId) {
        m_pstClient->setParent(this);
        connect(m_pstClient, &QIODevice::readyRead, this, [this] { OnClientReadable(); });
        connect(m_pstClient, &QAbstractSocket::disconnected, this, [this] { ClientGone(); });
        OnSocketError(this, m_pstClient, [this] { ClientGone(); });
    }
    ~SocksConn() override {
        m_pstClient->disconnect(this);
        if (m_pstUpstream != nullptr) {
            m_pstUpstream->disconnect(this);
        }
    }

private:
    enum class Stage { GREETING, LOGIN, REQUEST, CONNECTING, RELAY, CLOSING };

    void OnClientReadable() {
        const QByteArray baIn = m_pstClient->readAll();
        if (m_eStage == Stage::RELAY) {
            m_pstUpstream->write(baIn);
            return;
        }
        if (m_eStage == Stage::CLOSING) {
            return;
        }
        m_baRx += baIn;
        // Each step takes its message once it is whole; a step that cannot yet leaves the rest.
        for (;;) {
            bool bTaken = false;
            switch (m_eStage) {
                case Stage::GREETING:
                    bTaken = TakeGreeting();
                    break;
                case Stage::LOGIN:
                    bTaken = TakeLogin();
                    break;
                case Stage::REQUEST:
                    bTaken = TakeRequest();
                    break;
                default:
                    break;
            }
            if (!bTaken) {
                return;
            }
        }
    }

    // Byte i of what has arrived, when it has.
    std::optional<uint8_t> At(int i) const {
        if (i >= m_baRx.size()) {
            return std::nullopt;
        }
        return static_cast<uint8_t>(m_baRx.at(i));
    }

    bool TakeGreeting() {
        const std::optional<uint8_t> oVersion = At(0);
        const std::optional<uint8_t> oCount = At(1);
        if (!oVersion || !oCount) {
            return false;
        }
        if (*oVersion != kVersion) {
            Malformed();
            return false;
        }
        if (m_baRx.size() < 2 + *oCount) {
            return false;
        }
        const QByteArray baMethods = m_baRx.mid(2, *oCount);
        m_baRx.remove(0, 2 + *oCount);
        bool bAuth = false;
        {
            std::lock_guard<std::mutex> stLock(m_stCore.mtx);
            bAuth = m_stCore.bAuth;
        }
        m_stCore.Change([&] { m_stCore.stLog.vGreetings.push_back(baMethods); });
        const uint8_t ucWanted = bAuth ? kMethodLogin : kMethodNone;
        if (!baMethods.contains(static_cast<char>(ucWanted))) {
            Close(QByteArray(1, kVersion) + static_cast<char>(kNoAcceptableMethod));
            return false;
        }
        m_pstClient->write(QByteArray(1, kVersion) + static_cast<char>(ucWanted));
        m_eStage = bAuth ? Stage::LOGIN : Stage::REQUEST;
        return true;
    }

    bool TakeLogin() {
        const std::optional<uint8_t> oVersion = At(0);
        const std::optional<uint8_t> oUserLen = At(1);
        if (!oVersion || !oUserLen) {
            return false;
        }
        if (*oVersion != kLoginVersion) {
            Malformed();
            return false;
        }
        const std::optional<uint8_t> oPasswordLen = At(2 + *oUserLen);
        if (!oPasswordLen || m_baRx.size() < 3 + *oUserLen + *oPasswordLen) {
            return false;
        }
        StandinProxyLogin stLogin;
        stLogin.uiConn = m_uiId;
        stLogin.baUser = m_baRx.mid(2, *oUserLen);
        stLogin.baPassword = m_baRx.mid(3 + *oUserLen, *oPasswordLen);
        m_baRx.remove(0, 3 + *oUserLen + *oPasswordLen);
        m_stCore.Change([&] {
            stLogin.bAccepted =
                stLogin.baUser == m_stCore.baUser && stLogin.baPassword == m_stCore.baPassword;
            m_stCore.stLog.vLogins.push_back(stLogin);
        });
        if (!stLogin.bAccepted) {
            Close(QByteArray(1, kLoginVersion) + '\x01');
            return false;
        }
        m_pstClient->write(QByteArray(1, kLoginVersion) + '\x00');
        m_eStage = Stage::REQUEST;
        return true;
    }

    bool TakeRequest() {
        const std::optional<uint8_t> oVersion = At(0);
        const std::optional<uint8_t> oCommand = At(1);
        const std::optional<uint8_t> oType = At(3);
        if (!oVersion || !oCommand || !At(2) || !oType) {
            return false;
        }
        if (*oVersion != kVersion) {
            Malformed();
            return false;
        }
        int iAddressLen = 0;
        int iAddressAt = 4;
        if (*oType == kAddressIpv4) {
            iAddressLen = 4;
        } else if (*oType == kAddressIpv6) {
            iAddressLen = 16;
        } else if (*oType == kAddressName) {
            const std::optional<uint8_t> oNameLen = At(4);
            if (!oNameLen) {
                return false;
            }
            iAddressLen = *oNameLen;
            iAddressAt = 5;
        } else {
            Record(*oCommand, {}, 0, StandinSocksOutcome::UNSUPPORTED);
            Reply(kReplyAddressUnsupported);
            return false;
        }
        if (m_baRx.size() < iAddressAt + iAddressLen + 2) {
            return false;
        }
        const QByteArray baAddress = m_baRx.mid(iAddressAt, iAddressLen);
        const uint16_t usPort =
            static_cast<uint16_t>((static_cast<uint8_t>(m_baRx.at(iAddressAt + iAddressLen)) << 8) |
                                  static_cast<uint8_t>(m_baRx.at(iAddressAt + iAddressLen + 1)));
        m_baRx.remove(0, iAddressAt + iAddressLen + 2);
        QByteArray baHost = baAddress;
        if (*oType == kAddressIpv4) {
            baHost = QHostAddress(static_cast<quint32>((static_cast<uint8_t>(baAddress[0]) << 24) |
                                                       (static_cast<uint8_t>(baAddress[1]) << 16) |
                                                       (static_cast<uint8_t>(baAddress[2]) << 8) |
                                                       static_cast<uint8_t>(baAddress[3])))
                         .toString()
                         .toLatin1();
        } else if (*oType == kAddressIpv6) {
            baHost = QHostAddress(reinterpret_cast<const quint8 *>(baAddress.constData()))
                         .toString()
                         .toLatin1();
        }
        if (*oCommand != kCommandConnect) {
            Record(*oCommand, baHost, usPort, StandinSocksOutcome::UNSUPPORTED);
            Reply(kReplyCommandUnsupported);
            return false;
        }
        bool bRefuse = false;
        {
            std::lock_guard<std::mutex> stLock(m_stCore.mtx);
            bRefuse = m_stCore.bRefuse;
        }
        if (bRefuse || !LoopbackTarget(baHost)) {
            Record(*oCommand, baHost, usPort, StandinSocksOutcome::NOT_ALLOWED);
            Reply(kReplyNotAllowed);
            return false;
        }
        Record(*oCommand, baHost, usPort, StandinSocksOutcome::PENDING);
        m_eStage = Stage::CONNECTING;
        m_pstUpstream = new QTcpSocket(this);
        connect(m_pstUpstream, &QAbstractSocket::connected, this, [this] { OnUpstreamUp(); });
        connect(m_pstUpstream, &QIODevice::readyRead, this,
                [this] { m_pstClient->write(m_pstUpstream->readAll()); });
        connect(m_pstUpstream, &QAbstractSocket::disconnected, this, [this] { UpstreamGone(); });
        OnSocketError(this, m_pstUpstream, [this] { UpstreamGone(); });
        // Every loopback name as the address the stand-ins listen on.
        m_pstUpstream->connectToHost(QHostAddress(QHostAddress::LocalHost), usPort);
        return false;
    }

    void OnUpstreamUp() {
        if (m_eStage != Stage::CONNECTING) {
            return;
        }
        SetOutcome(StandinSocksOutcome::CONNECTED);
        const quint32 uiBound = m_pstUpstream->localAddress().toIPv4Address();
        const quint16 usBound = m_pstUpstream->localPort();
        QByteArray baReply;
        baReply += kVersion;
        baReply += static_cast<char>(kReplySucceeded);
        baReply += '\0';
        baReply += static_cast<char>(kAddressIpv4);
        for (int iShift = 24; iShift >= 0; iShift -= 8) {
            baReply += static_cast<char>((uiBound >> iShift) & 0xFF);
        }
        baReply += static_cast<char>(usBound >> 8);
        baReply += static_cast<char>(usBound & 0xFF);
        m_pstClient->write(baReply);
        m_eStage = Stage::RELAY;
        // Whatever the client sent after its request goes on to the target.
        if (!m_baRx.isEmpty()) {
            m_pstUpstream->write(m_baRx);
            m_baRx.clear();
        }
    }

    void UpstreamGone() {
        if (m_eStage == Stage::CONNECTING) {
            SetOutcome(StandinSocksOutcome::REFUSED);
            Reply(kReplyRefused);
        } else if (m_eStage == Stage::RELAY) {
            m_eStage = Stage::CLOSING;
            m_pstClient->write(m_pstUpstream->readAll());
            m_pstClient->disconnectFromHost();
        }
    }

    void ClientGone() {
        if (m_bGone) {
            return;
        }
        m_bGone = true;
        m_eStage = Stage::CLOSING;
        if (m_pstUpstream != nullptr) {
            m_pstUpstream->abort();
        }
        deleteLater();
    }

    // A reply to a connect request that ends the connection.
    void Reply(uint8_t ucCode) {
        QByteArray baReply;
        baReply += kVersion;
        baReply += static_cast<char>(ucCode);
        baReply += '\0';
        baReply += static_cast<char>(kAddressIpv4);
        baReply += QByteArray(6, '\0');
        Close(baReply);
    }

    void Close(const QByteArray &baLast) {
        m_pstClient->write(baLast);
        m_eStage = Stage::CLOSING;
        m_pstClient->disconnectFromHost();
    }

    void Malformed() {
        m_stCore.Change([&] { ++m_stCore.stLog.uiMalformed; });
        m_eStage = Stage::CLOSING;
        m_pstClient->abort();
        ClientGone();
    }

    void Record(uint8_t ucCommand, const QByteArray &baHost, uint16_t usPort,
                StandinSocksOutcome eOutcome) {
        StandinSocksRequest stRequest;
        stRequest.uiConn = m_uiId;
        stRequest.ucCommand = ucCommand;
        stRequest.baHost = baHost;
        stRequest.usPort = usPort;
        stRequest.eOutcome = eOutcome;
        m_stCore.Change([&] {
            m_uiRecord = m_stCore.stLog.vRequests.size();
            m_stCore.stLog.vRequests.push_back(stRequest);
        });
    }
    void SetOutcome(StandinSocksOutcome eOutcome) {
        m_stCore.Change([&] { m_stCore.stLog.vRequests[m_uiRecord].eOutcome = eOutcome; });
    }

    SocksCore &m_stCore;
    QTcpSocket *const m_pstClient;
    QTcpSocket *m_pstUpstream = nullptr;
    const uint32_t m_uiId;
    Stage m_eStage = Stage::GREETING;
    QByteArray m_baRx;
    bool m_bGone = false;
    size_t m_uiRecord = 0;
};

class SocksListener : public LoopListener {
public:
    explicit SocksListener(SocksCore &stCore) : m_stCore(stCore) {}

protected:
    void incomingConnection(qintptr iFd) override {
        auto *pstSocket = new QTcpSocket;
        if (!pstSocket->setSocketDescriptor(iFd)) {
            delete pstSocket;
            return;
        }
        uint32_t uiId = 0;
        m_stCore.Change([&] { uiId = ++m_stCore.stLog.uiAccepted; });
        new SocksConn(m_stCore, pstSocket, uiId, this);
    }

private:
    SocksCore &m_stCore;
};

}  // namespace

struct StandinSocksProxy::Impl {
    SocksCore stCore;
    LoopHost stHost;  // after the state its thread uses, so it stops first
};

StandinSocksProxy::StandinSocksProxy() : m_pImpl(new Impl) {
    SocksCore &stCore = m_pImpl->stCore;
    m_pImpl->stHost.Start([&stCore]() -> std::unique_ptr<LoopListener> {
        return std::make_unique<SocksListener>(stCore);
    });
}

StandinSocksProxy::~StandinSocksProxy() {
    m_pImpl->stHost.Stop();
}

bool StandinSocksProxy::Listening() const {
    return Port() != 0;
}

uint16_t StandinSocksProxy::Port() const {
    return m_pImpl->stHost.Port();
}

QNetworkProxy StandinSocksProxy::Proxy(const QString &strUser, const QString &strPassword) const {
    return QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), Port(), strUser,
                         strPassword);
}

void StandinSocksProxy::RequireAuth(const QByteArray &baUser, const QByteArray &baPassword) {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    m_pImpl->stCore.bAuth = true;
    m_pImpl->stCore.baUser = baUser;
    m_pImpl->stCore.baPassword = baPassword;
}

void StandinSocksProxy::Refuse(bool bRefuse) {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    m_pImpl->stCore.bRefuse = bRefuse;
}

StandinSocksLog StandinSocksProxy::Log() const {
    std::lock_guard<std::mutex> stLock(m_pImpl->stCore.mtx);
    return m_pImpl->stCore.stLog;
}

bool StandinSocksProxy::WaitUntil(const std::function<bool(const StandinSocksLog &)> &fnState,
                                  Bound msBound) const {
    SocksCore &stCore = m_pImpl->stCore;
    std::unique_lock<std::mutex> stLock(stCore.mtx);
    return WaitState(stLock, stCore.cv, msBound, [&] { return fnState(stCore.stLog); });
}
