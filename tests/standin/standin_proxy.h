// What the stand-in proxies share, whatever they speak (StandinHttpProxy, StandinSocksProxy): each
// listens on 127.0.0.1 at a free port and answers on a thread and event loop of its own, so a test
// may block its own thread while they answer; create the QCoreApplication first. Every member may
// be called from any thread; the destructor closes every connection, stops the thread and joins
// it. A proxy reaches only targets on the loopback, so a test never reaches the network.
#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace standin_relay {
class ProxyState;
template <typename Log>
class ProxyCore;
}  // namespace standin_relay

// One login a proxy saw: the user name and password exactly as the bytes arrived (Basic's are
// split at the first ":"), and whether the proxy took them.
struct StandinProxyLogin {
    uint32_t uiConn = 0;  // the client's connection to the proxy, numbered from 1
    QByteArray baUser;
    QByteArray baPassword;
    bool bAccepted = false;
};

class StandinProxy {
public:
    using Bound = std::chrono::milliseconds;

    virtual ~StandinProxy();
    StandinProxy(const StandinProxy &) = delete;
    StandinProxy &operator=(const StandinProxy &) = delete;

    // Whether it listens; when not, the port is 0 and nothing runs.
    bool Listening() const;
    uint16_t Port() const;
    // This proxy, at 127.0.0.1:Port(), with these credentials.
    QNetworkProxy Proxy(const QString &strUser = QString(),
                        const QString &strPassword = QString()) const;

    // From now on, a client must log in with exactly these bytes, the way its kind logs in.
    void RequireAuth(const QByteArray &baUser, const QByteArray &baPassword);
    // While true, every target a client asks for once past the login is refused, and the
    // connection closed.
    void Refuse(bool bRefuse);

protected:
    // Listens and starts answering, each client with a connection that pState's listener makes.
    StandinProxy(QNetworkProxy::ProxyType eType, std::unique_ptr<standin_relay::ProxyState> pState);

    standin_relay::ProxyState &State() const;
    // The state as the kind of proxy that keeps the record Log made it.
    template <typename Log>
    const standin_relay::ProxyCore<Log> &Core() const {
        return static_cast<const standin_relay::ProxyCore<Log> &>(State());
    }

private:
    struct Running;
    const QNetworkProxy::ProxyType m_eType;
    const std::unique_ptr<Running> m_pRunning;
};
