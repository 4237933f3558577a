/*
 * Runs a proxy's shared state on a LoopHost thread of its own. Running keeps the state and the
 * host together behind a pointer. The host is declared after the state, so it is destroyed first
 * and its thread is joined before the state goes. Rules are written under the state's lock.
 */
#include "standin/standin_proxy.h"

#include <mutex>
#include <utility>

#include "standin/standin_loop.h"
#include "standin/standin_relay.h"

struct StandinProxy::Running {
    std::unique_ptr<standin_relay::ProxyState> pState;
    standin_loop::LoopHost stHost;  // after the state its thread uses, so it stops first
};

StandinProxy::StandinProxy(QNetworkProxy::ProxyType eType,
                           std::unique_ptr<standin_relay::ProxyState> pState)
    : m_eType(eType), m_pRunning(new Running) {
    m_pRunning->pState = std::move(pState);
    standin_relay::ProxyState *pstState = m_pRunning->pState.get();
    // Start blocks until the listener is made and listening on the proxy's thread, or has failed,
    // so Port() is already final here: 0 on failure.
    m_pRunning->stHost.Start([pstState] { return pstState->MakeListener(); });
}

StandinProxy::~StandinProxy() {
    // Stops and joins the thread while the state its connections use still exists.
    m_pRunning->stHost.Stop();
}

bool StandinProxy::Listening() const {
    return Port() != 0;
}

uint16_t StandinProxy::Port() const {
    return m_pRunning->stHost.Port();
}

QNetworkProxy StandinProxy::Proxy(const QString &strUser, const QString &strPassword) const {
    return QNetworkProxy(m_eType, QStringLiteral("127.0.0.1"), Port(), strUser, strPassword);
}

void StandinProxy::RequireAuth(const QByteArray &baUser, const QByteArray &baPassword) {
    standin_relay::ProxyState &stState = State();
    // Connections read the rules through Now(), so a change applies from their next read on.
    std::lock_guard<std::mutex> stLock(stState.mtx);
    stState.stRules.bAuth = true;
    stState.stRules.baUser = baUser;
    stState.stRules.baPassword = baPassword;
}

void StandinProxy::Refuse(bool bRefuse) {
    standin_relay::ProxyState &stState = State();
    std::lock_guard<std::mutex> stLock(stState.mtx);
    stState.stRules.bRefuse = bRefuse;
}

standin_relay::ProxyState &StandinProxy::State() const {
    return *m_pRunning->pState;
}
