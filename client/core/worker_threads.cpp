#include "client/core/worker_threads.h"

#include <QDeadlineTimer>

#include <chrono>

#include "client/core/test_override.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "servicelink/local_helpers.h"
#include "servicelink/plugin_channel.h"
#include "servicelink/plugin_records.h"
#include "servicelink/recv_task.h"

namespace {

constexpr char kPaceVariable[] = "NORVANE_TEST_WORKER_PACE_MS";
constexpr int kPaceOverrideMax = 1000;
constexpr int kUrgentKeyLen = 256;

int RegisterPluginRequest() {
    return qRegisterMetaType<PluginRequest>("PluginRequest");
}

PluginRequest RequestOf(uint32_t uiType, uint32_t uiConn, const PluginLoginPayload &stPayload) {
    PluginRequest stRequest;
    stRequest.type = static_cast<int>(uiType);
    stRequest.connection = uiConn;
    if (uiType == PLUGIN_EVENT_LOGIN) {
        stRequest.userName = TextFieldBytes(stPayload.userName);
        stRequest.password = TextFieldBytes(stPayload.password);
        stRequest.verifyCode = TextFieldBytes(stPayload.verifyCode);
    }
    return stRequest;
}

}  // namespace

WorkerThread::WorkerThread(LinkQueue eQueue, const char *pscName)
    : QThread(nullptr),
      m_eQueue(eQueue),
      m_pscName(pscName),
      m_iPaceMs(static_cast<int>(TestOverrideNumber(kPaceVariable, 0, kPaceOverrideMax,
                                                    WorkerThread::kPaceMs, "[Worker thread]"))) {}

WorkerThread::~WorkerThread() {
    (void)stopAndWait(kStopBoundMs);
}

void WorkerThread::requestStop() {
    bool bWake = false;
    {
        std::lock_guard<std::mutex> stLock(m_stMutex);
        m_bStop.store(true);
        // Only a loop inside its read needs the packet; one posted for a loop that never reads
        // again would stay in the queue for the next reader.
        bWake = m_bInRead && !m_bWakePosted;
        m_bWakePosted = m_bWakePosted || bWake;
    }
    m_stWake.notify_all();
    // A failed post leaves nothing to wake: the queue is gone (the read fails by itself) or full
    // (the read returns at once).
    if (bWake) {
        (void)LinkWakeUpPost(m_eQueue);
    }
}

bool WorkerThread::stopAndWait(int iBoundMs) {
    requestStop();
    if (wait(QDeadlineTimer(iBoundMs < 0 ? 0 : iBoundMs))) {
        // QThread hands the end of the thread over inside Qt; taking the lock the loop took last
        // (loopEnded) orders all it did before whatever the caller does next, deleting included.
        std::lock_guard<std::mutex> stLock(m_stMutex);
        return true;
    }
    Util::log(0, 2,
              QStringLiteral("[Worker thread][") + QLatin1String(m_pscName) +
                  QStringLiteral(" did not end within ") + QString::number(iBoundMs) +
                  QStringLiteral(" ms]"));
    return false;
}

bool WorkerThread::enterRead() {
    std::lock_guard<std::mutex> stLock(m_stMutex);
    if (m_bStop.load()) {
        return false;
    }
    m_bInRead = true;
    return true;
}

void WorkerThread::leaveRead() {
    std::lock_guard<std::mutex> stLock(m_stMutex);
    m_bInRead = false;
}

bool WorkerThread::pause(bool bReadFailed) {
    const int iMs = bReadFailed && m_iPaceMs < kFailedReadPauseMs ? kFailedReadPauseMs : m_iPaceMs;
    std::unique_lock<std::mutex> stLock(m_stMutex);
    (void)m_stWake.wait_until(stLock,
                              std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs),
                              [this] { return m_bStop.load(); });
    return !m_bStop.load();
}

void WorkerThread::loopEnded() {
    Util::log(0, 1,
              QStringLiteral("[Worker thread][") + QLatin1String(m_pscName) +
                  QStringLiteral(" ends on request]"));
    std::lock_guard<std::mutex> stLock(m_stMutex);
    m_bInRead = false;
}

bool WorkerThreadStop(WorkerThread *pstThread, int iBoundMs) {
    if (pstThread == nullptr) {
        return true;
    }
    if (!pstThread->stopAndWait(iBoundMs)) {
        Util::log(0, 3,
                  QStringLiteral("[Worker thread][") + QLatin1String(pstThread->name()) +
                      QStringLiteral(" still runs, left alive]"));
        return false;
    }
    delete pstThread;
    return true;
}

UrgentThread::UrgentThread() : WorkerThread(LINK_QUEUE_FAST, "urgent thread") {}

void UrgentThread::run() {
    while (!stopRequested()) {
        uint32_t uiType = URGENT_EVENT_NONE;
        uint32_t uiShow = 0;
        uint32_t uiArrival = URGENT_ARRIVAL_NORMAL;
        char acKey[kUrgentKeyLen];
        (void)ProcessMemsetS(acKey, sizeof(acKey), 0, sizeof(acKey));
        if (!enterRead()) {
            break;
        }
        const uint32_t uiRead = ProcessUrgentEventRead(&uiType, acKey, &uiShow, &uiArrival);
        leaveRead();
        // What was read after the stop request (the wake-up packet, or an event the exit no
        // longer serves) is dropped.
        if (stopRequested()) {
            break;
        }
        Util::log(0, 1,
                  QStringLiteral("[Urgent thread run][message type is ") + QString::number(uiType) +
                      QStringLiteral("]"));
        dispatch(uiType, uiShow, acKey, uiArrival == URGENT_ARRIVAL_DISCONNECTING);
        if (!pause(uiRead != 0)) {
            break;
        }
    }
    loopEnded();
}

void UrgentThread::dispatch(uint32_t uiType, uint32_t uiShow, const char *pscKey,
                            bool bArrivedDisconnecting) {
    // A logout that the user started raises these as a side effect; they are not news then. This
    // thread takes one event a second, so the logout is often over by the time it takes them:
    // what counts is whether it ran when they arrived.
    const bool bDrop = bArrivedDisconnecting &&
                       (uiType == URGENT_EVENT_RECONNECT_FAILED ||
                        uiType == URGENT_EVENT_ADAPTER_ERROR || uiType == URGENT_EVENT_DHCP_ERROR);
    if (bDrop) {
        Util::log(0, 1,
                  QStringLiteral("[Urgent thread run][message type ") + QString::number(uiType) +
                      QStringLiteral(" arrived while disconnecting, dropped]"));
        return;
    }
    switch (uiType) {
        case URGENT_EVENT_LOGOUT:
            emit signal_UrgentLogout();
            break;
        case URGENT_EVENT_RECONNECT_FAILED:
            emit signal_CnemRconn_Fail();
            break;
        case URGENT_EVENT_IPSEC_STATUS: {
            const QString strKey = QString::fromLocal8Bit(TextFieldBytes(pscKey, kUrgentKeyLen));
            const int iShow = static_cast<int>(uiShow);
            Util::log(0, 0,
                      QStringLiteral("[Urgent thread run][show type is ") + QString::number(iShow) +
                          QStringLiteral("]"));
            Util::log(0, 0,
                      QStringLiteral("[Urgent thread run][message code is ") + strKey +
                          QStringLiteral("]"));
            emit signal_UI_Show_Style(iShow, strKey);
            break;
        }
        case URGENT_EVENT_ADAPTER_ERROR:
            emit signal_VnicError();
            break;
        case URGENT_EVENT_DHCP_ERROR:
            emit signal_DhcpError();
            break;
        case URGENT_EVENT_EXIT:
            emit signal_Exit();
            break;
        default:
            break;
    }
}

PluginThread::PluginThread() : WorkerThread(LINK_QUEUE_PLUF, "plugin thread") {
    static const int s_iType = RegisterPluginRequest();
    (void)s_iType;
}

void PluginThread::run() {
    PluginLoginPayload stPayload;
    while (!stopRequested()) {
        uint32_t uiType = PLUGIN_EVENT_NONE;
        uint32_t uiConn = PLUGIN_CONN_NONE;
        // Cleared every pass: a request without payload must not carry the last login's texts.
        (void)ProcessMemsetS(&stPayload, sizeof(stPayload), 0, sizeof(stPayload));
        if (!enterRead()) {
            break;
        }
        const uint32_t uiRead = ProcessPluginEventProcess(&uiType, &stPayload, &uiConn);
        leaveRead();
        if (stopRequested()) {
            break;
        }
        Util::log(0, 1,
                  QStringLiteral("[Plugin thread run][message type is ") + QString::number(uiType) +
                      QStringLiteral("]"));
        dispatch(RequestOf(uiType, uiConn, stPayload));
        if (!pause(uiRead != 0)) {
            break;
        }
    }
    // The password does not outlive the pass on this thread's stack.
    (void)ProcessMemsetS(&stPayload, sizeof(stPayload), 0, sizeof(stPayload));
    loopEnded();
}

void PluginThread::dispatch(const PluginRequest &stRequest) {
    switch (stRequest.type) {
        case PLUGIN_EVENT_LOGIN:
            emit signal_Plugin_Login(stRequest);
            break;
        case PLUGIN_EVENT_LOGOUT:
            emit signal_Plugin_Logout(stRequest);
            break;
        case PLUGIN_EVENT_START_TUNNEL:
            emit signal_StartCNEM(stRequest);
            break;
        case PLUGIN_EVENT_STOP_TUNNEL:
            emit signal_StopCNEM(stRequest);
            break;
        case PLUGIN_EVENT_HOST_CHECK:
            emit signal_Plugin_HostCheck(stRequest);
            break;
        case PLUGIN_EVENT_CACHE_CLEAR_1:
            emit signal_Plugin_CacheClear(1, stRequest);
            break;
        case PLUGIN_EVENT_CACHE_CLEAR_0:
            emit signal_Plugin_CacheClear(0, stRequest);
            break;
        case PLUGIN_EVENT_URGENT_LOGOUT:
            emit signal_Plugin_Urgent_Logout(stRequest);
            break;
        case PLUGIN_EVENT_GET_INFO:
            emit signal_Plugin_Get_Info(stRequest);
            break;
        default:
            break;
    }
}

void PluginThread::takeRequest(const PluginRequest &stRequest) {
    UIContext *const pstContext = UIContext::instance();
    pstContext->setPluginRequestType(stRequest.type);
    pstContext->setPluginRequestConnection(stRequest.connection);
    if (stRequest.type != PLUGIN_EVENT_LOGIN) {
        return;
    }
    PluginArgs *const pstArgs = pstContext->pluginArgs();
    // Each copy clears its field first; a text that does not fit leaves it empty.
    TextFieldCopy(pstArgs->userName, stRequest.userName);
    TextFieldCopy(pstArgs->password, stRequest.password);
    TextFieldCopy(pstArgs->verifyCode, stRequest.verifyCode);
    // A plug-in login brings its own connection: the proxy text of the start-up goes.
    TextFieldCopy(pstArgs->proxyAddress, QByteArray());
    Util::log(0, 1,
              QStringLiteral("[Plugin thread run][user name is ") +
                  QString::fromLocal8Bit(TextFieldBytes(pstArgs->userName)) + QStringLiteral("]"));
    Util::log(0, 1,
              QStringLiteral("[Plugin thread run][verification code is ") +
                  QString::fromLocal8Bit(TextFieldBytes(pstArgs->verifyCode)) +
                  QStringLiteral("]"));
}
