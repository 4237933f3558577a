// The main window's answers to the service's urgent events (forced logout, tunnel failures, an
// L2TP/IPSec status) and to the browser plug-in's requests, and the plug-in mode's start step.
//
// Every event runs through runEvent: a box opened by one event runs a nested event loop, and the
// next event must not log out or change the state under it; it waits and runs after it.
#include <QAction>
#include <QComboBox>
#include <QPushButton>

#include <cstring>

#include "client/core/bubbling_widget.h"
#include "client/core/language_setting.h"
#include "client/core/request_wait.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/mainwindow/mainui.h"
#include "client/mainwindow/plugin_answers.h"
#include "host/host_command.h"
#include "servicelink/engine_requests.h"
#include "servicelink/local_helpers.h"
#include "servicelink/plugin_channel.h"
#include "ui_mainui.h"

using namespace WindowTexts;

namespace {

// Logins of the plug-in that wait for a login form; more are refused with a log line.
constexpr int kPendingPluginMax = 16;
// The plug-in's tunnel is always started in this mode.
constexpr int32_t kPluginTunnelMode = 2;
constexpr int kFlagSuccess = 0;
constexpr int kFlagFailure = 1;
constexpr int kFlagNone = -1;
constexpr int kIpsecErrorShowType = 1;

const char kLoginCategory[] = "LoginKeyUI";
const char kMainCategory[] = "MainUI";

QString Category(const char *pscCategory) {
    return QString::fromLatin1(pscCategory);
}

}  // namespace

struct MainUI::TunnelEvent {
    const char *pscSlot;      // the slot's name, for the plug-in mode's log line
    const char *pscLog;       // what the window logs when it handles the event
    const char *pscTrayKey;   // the tray's message, or null for none
    const char *pscBoxKey;    // the box shown after the logout
    const char *pscCategory;  // the box's category
};

void MainUI::runEvent(const QString &strKind, std::function<void()> fnEvent, bool bOnlineOnly) {
    // Delivered while a request of this thread waits for its reply, or while the box of an event
    // being handled is open: the event's own requests would be refused, its box would open under
    // the waiting slot, or it would log out under the open box. It runs after them, in order.
    if (RequestWait::deferring()) {
        if (RequestWait::afterWait(
                this,
                [this, strKind, fnEvent, bOnlineOnly] {
                    // What came before it may have logged out already: a second logout and a
                    // second box would tell the user of a session that is gone.
                    if (bOnlineOnly && !PluginMode() && !UIContext::instance()->isOnline()) {
                        Log(kLogInfo, QStringLiteral("[Main ui][a put-off event finds the client "
                                                     "offline already, dropped: ") +
                                          strKind + QStringLiteral("]"));
                        return;
                    }
                    const RequestWait::Busy stBusy;
                    fnEvent();
                },
                strKind)) {
            Log(kLogInfo, QStringLiteral("[Main ui][an event waits for the work under way: ") +
                              strKind + QStringLiteral("]"));
        }
        return;
    }
    const RequestWait::Busy stBusy;
    fnEvent();
}

// ---- The service's events ------------------------------------------------------------------

void MainUI::tunnelEvent(const TunnelEvent &stEvent) {
    const QString strInto =
        QStringLiteral("++==++into ") + QLatin1String(stEvent.pscSlot) + QStringLiteral("()");
    if (PluginMode()) {
        // A running browser agent holds its mutex and takes the news; without one, the client
        // that the plug-in started has nothing left to serve.
        if (ProcessBrowserEnableMutex() != 0) {
            Log(kLogInfo, strInto);
            ProcessSendLoginoutToPlugin();
            return;
        }
        Log(kLogInfo, strInto + QStringLiteral("1"));
        MainUI_SysTrayIcon_ExitMain();
        return;
    }
    Log(kLogInfo, QLatin1String(stEvent.pscLog));
    clearSslCache();
    if (stEvent.pscTrayKey != nullptr) {
        showTrayMessage(Text(stEvent.pscTrayKey));
    }
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    ProcessSslLogout(acKey, &iResult);
    Util::showMessage(Text(stEvent.pscBoxKey), Category(stEvent.pscCategory), kFlagNone);
    showOffline();
}

void MainUI::MainUI_UrgentLogout_Message() {
    static const TunnelEvent kEvent = {
        "MainUI_UrgentLogout_Message", "[Main ui received urgent logout message]",
        "/UI_MAIN/UI_MAIN_OFFLINE_FORCED", "/UI_MAIN/UI_MAIN_OFFLINE_FORCED", ""};
    runEvent(
        QLatin1String(kEvent.pscSlot), [this] { tunnelEvent(kEvent); }, true);
}

void MainUI::MainUI_VnicError_Message() {
    static const TunnelEvent kEvent = {"MainUI_VnicError_Message",
                                       "[Main ui received vnicError message]", nullptr,
                                       "/UI_MAIN/UI_MAIN_CNEM_VNIC_ERROR", kMainCategory};
    runEvent(
        QLatin1String(kEvent.pscSlot), [this] { tunnelEvent(kEvent); }, true);
}

void MainUI::MainUI_DhcpError_Message() {
    static const TunnelEvent kEvent = {"MainUI_DhcpError_Message",
                                       "[Main ui received dhcpError message]", nullptr,
                                       "/UI_MAIN/UI_MAIN_CNEM_DHCP_ERROR", kMainCategory};
    runEvent(
        QLatin1String(kEvent.pscSlot), [this] { tunnelEvent(kEvent); }, true);
}

void MainUI::MainUI_CnemReconn_Fail_Message() {
    static const TunnelEvent kEvent = {
        "MainUI_CnemReconn_Fail_Message", "[Main ui received ccnemReconn fail message]",
        "/UI_MAIN/UI_MAIN_CNEM_RECONNENT_FAIL", "/UI_MAIN/UI_MAIN_CNEM_RECONNENT_FAIL_LOGIN_AGAIN",
        kMainCategory};
    runEvent(
        QLatin1String(kEvent.pscSlot), [this] { tunnelEvent(kEvent); }, true);
}

void MainUI::MainUI_UI_Show_Style(int showType, QString str) {
    // The same status again is a repeat; another status or text is news.
    const QString strKind =
        QStringLiteral("status ") + QString::number(showType) + QStringLiteral(" ") + str;
    // A status that ends the connection is a logout; one that only informs is shown as it comes.
    runEvent(
        strKind,
        [this, showType, str] {
            Log(kLogInfo, QStringLiteral("[Main ui received the show style singal][show type is ") +
                              QString::number(showType) + QStringLiteral(",str is ") + str +
                              QStringLiteral("]"));
            Util::uiShowStyle(showType, str);
            if (showType == kIpsecErrorShowType) {
                MainUI_Connection_Stop();
            }
        },
        showType == kIpsecErrorShowType);
}

// ---- Plug-in mode --------------------------------------------------------------------------

void MainUI::pluginInit() {
    Log(kLogInfo, QStringLiteral("[Main ui plugin init][into main ui plugin init]"));
    const PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
    SystemProfile *pstProfile = SystemProfile::instance();
    const PluginAnswers::Proxy stProxy = PluginAnswers::ProxyFromText(
        TextFieldBytes(pstArgs->proxyAddress), pstProfile->proxyType());
    pstProfile->setProxyType(stProxy.iType);
    pstProfile->setProxyServer(stProxy.strServer);
    if (stProxy.bNone) {
        pstProfile->setProxyUser(QString());
        pstProfile->setProxyPassword(QString());
    }
    pstProfile->setProxyPort(pstArgs->iProxyPort);
    // A failed save shows its own box; the plug-in's proxy holds for this run either way.
    pstProfile->save();
    Log(kLogInfo, QStringLiteral("[Main ui plugin init][finish main ui plugin init]"));
}

void MainUI::runPluginRequest(const PluginRequest &stRequest, std::function<void()> fnServe) {
    // The plug-in channel bounds what each of its clients may have waiting: none is dropped here.
    runEvent(QString(), [stRequest, fnServe = std::move(fnServe)] {
        PluginThread::takeRequest(stRequest);
        fnServe();
    });
}

void MainUI::startPluginLogin(const PluginRequest &stRequest) {
    PluginThread::takeRequest(stRequest);
    emit signal_DoLogin();
}

void MainUI::MainUI_Plugin_Login(PluginRequest stRequest) {
    runEvent(QString(), [this, stRequest] {
        if (m_bLoginFormExists) {
            Log(kLogInfo,
                QStringLiteral("[Main ui plugin login][emit login signal to loginkey ui]"));
            startPluginLogin(stRequest);
            return;
        }
        if (m_lstPendingPluginRequests.size() >= kPendingPluginMax) {
            Log(kLogWarn, QStringLiteral("[Main ui plugin login][queue is full, login dropped]"));
            return;
        }
        Log(kLogInfo, QStringLiteral("[Main ui plugin login][push login signal to queue]"));
        m_lstPendingPluginRequests.append(stRequest);
    });
}

void MainUI::MainUI_Plugin_ReadEventQueue() {
    while (!m_lstPendingPluginRequests.isEmpty()) {
        const PluginRequest stRequest = m_lstPendingPluginRequests.takeFirst();
        if (stRequest.type == PLUGIN_EVENT_LOGIN) {
            startPluginLogin(stRequest);
        }
    }
}

void MainUI::MainUI_Plugin_SetLoginkeyUIExist() {
    Log(kLogInfo, QStringLiteral("[Main ui plugin set login key ui][login key ui closed]"));
    m_bLoginFormExists = false;
}

void MainUI::MainUI_Plugin_Logout(PluginRequest stRequest) {
    runPluginRequest(stRequest, [this] {
        Log(kLogInfo, QStringLiteral("[Main ui plugin log out][into main ui log out]"));
        MainUI_SysTrayIcon_ExitMain();
    });
}

void MainUI::MainUI_Plugin_Urgent_Logout(PluginRequest stRequest) {
    runPluginRequest(stRequest, [this] {
        Log(kLogInfo,
            QStringLiteral("[Main ui plugin urgent log out][into main ui plugin urgent log out]"));
        MainUI_SysTrayIcon_ExitMain();
    });
}

void MainUI::MainUI_Plugin_Start_CNEM(PluginRequest stRequest) {
    runPluginRequest(stRequest, [this] { pluginStartTunnel(); });
}

void MainUI::pluginStartTunnel() {
    Log(kLogInfo, QStringLiteral("[Main ui plugin start cnem][into main ui plugin start cnem]"));
    Log(kLogInfo, QStringLiteral("[Main ui plugin start cnem][tunnel mode is ") +
                      QString::number(kPluginTunnelMode) + QStringLiteral("]"));
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    if (ProcessSslCnemStart(kPluginTunnelMode, acKey, &iResult) != 0) {
        Log(kLogInfo,
            QStringLiteral("[Main ui plugin start cnem][cnem faild to send tip to plugin]"));
        Util::showError(OvertimeText(), Category(kLoginCategory), kFlagFailure);
        return;
    }
    if (iResult == 1) {
        Log(kLogInfo, QStringLiteral("[Main ui plugin start cnem][cenm succed!]"));
        MainUI_GlobalLogin_GetLoginReturn_Update(true);
        Log(kLogInfo,
            QStringLiteral("[Main ui plugin start cnem][cnem success to send tip to plugin"));
        Util::showMessage(QStringLiteral("Cenm succed"), Category(kLoginCategory), kFlagSuccess);
        UIContext::instance()->setPluginCnemStarted(true);
        return;
    }
    Log(kLogInfo, QStringLiteral("[Main ui plugin start cnem][cnem faild to send tip to plugin]"));
    Util::showError(KeyText(acKey), Category(kLoginCategory), kFlagFailure);
    // The plug-in's session without its tunnel is of no use to it.
    MainUI_Logout();
}

void MainUI::MainUI_Logout() {
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    if (ProcessSslLogout(acKey, &iResult) != 0) {
        Util::showMessage(OvertimeText(), Category(kLoginCategory), kFlagNone);
        return;
    }
    if (iResult != 1) {
        Util::showMessage(KeyText(acKey), Category(kLoginCategory), kFlagNone);
    }
}

void MainUI::MainUI_Plugin_Stop_CNEM(PluginRequest stRequest) {
    runPluginRequest(stRequest, [this] { pluginStopTunnel(); });
}

void MainUI::pluginStopTunnel() {
    Log(kLogInfo, QStringLiteral("[Main ui plugin stop cnem][into main ui plugin stop cnem]"));
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    if (ProcessSslStopCnem(acKey, &iResult) != 0) {
        Log(kLogInfo, QStringLiteral("[Main ui plugin stop cnem][stop cnem error]"));
        Util::showError(OvertimeText(), Category(kMainCategory), kFlagFailure);
        return;
    }
    if (iResult != 1) {
        Log(kLogInfo, QStringLiteral("[Main ui plugin stop cnem][stop cnem faild]"));
        Util::showError(KeyText(acKey), Category(kMainCategory), kFlagFailure);
        return;
    }
    Log(kLogInfo, QStringLiteral("[Main ui plugin stop cnem][stop cnem success]"));
    Util::showMessage(QStringLiteral("stop cnem success"), Category(kMainCategory), kFlagSuccess);
    UIContext::instance()->setPluginCnemStarted(false);
    showTrayMessage(Text("/UI_MAIN/UI_MAIN_STOP_CNEM_SUCCESS"));
}

void MainUI::MainUI_Plugin_HostCheck(PluginRequest stRequest) {
    runPluginRequest(stRequest, [this] { pluginHostCheck(); });
}

void MainUI::pluginHostCheck() {
    Log(kLogInfo, QStringLiteral("[Main ui plugin host check][into main ui host check]"));
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    if (ProcessSslHostCheck(acKey, &iResult) != 0) {
        Log(kLogInfo,
            QStringLiteral("[Main ui plugin host check][host check failed to sent tip to plugin]"));
        Util::showError(OvertimeText(), Category(kLoginCategory), kFlagFailure);
        return;
    }
    if (iResult == 1) {
        Log(kLogInfo,
            QStringLiteral("[Main ui plugin host check][host check succed to sent tip to plugin]"));
        Util::showMessage(QStringLiteral("host check success"), Category(kLoginCategory),
                          kFlagSuccess);
        return;
    }
    Log(kLogInfo,
        QStringLiteral("[Main ui plugin host check][host check error to sent tip to plugin]"));
    Util::showError(KeyText(acKey), Category(kLoginCategory), kFlagFailure);
}

void MainUI::MainUI_Plugin_CacheClear(int flag, PluginRequest stRequest) {
    runPluginRequest(stRequest, [this, flag] { pluginCacheClear(flag); });
}

void MainUI::pluginCacheClear(int iFlag) {
    Log(kLogInfo,
        QStringLiteral("[Main ui plugin cache clear][into main ui plugin cache clear,flag is ") +
            QString::number(iFlag) + QStringLiteral("]"));
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    if (ProcessSslCacheClear(iFlag, acKey, &iResult) != 0) {
        Log(kLogInfo, QStringLiteral(
                          "[Main ui plugin cache clear][cache clear faild to send tip to plugin]"));
        return;
    }
    if (iResult == 1) {
        Util::showMessage(QStringLiteral("cache clear success"), Category(kLoginCategory),
                          kFlagSuccess);
        return;
    }
    Log(kLogInfo, QStringLiteral("cache clear error to send tip to plugin"));
}

void MainUI::MainUI_Plugin_GetInfo(PluginRequest stRequest) {
    runPluginRequest(stRequest, [this] { pluginInfo(); });
}

void MainUI::pluginInfo() {
    Log(kLogInfo, QStringLiteral("[Main ui plugin get info][into main ui plugin get info]"));
    const PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
    if (pstArgs == nullptr) {
        Log(kLogError, QStringLiteral("[Main ui plugin get info][plugin info is null]"));
        return;
    }
    PluginInfoMessage stInfo;
    PluginAnswers::FillInfo(*pstArgs, UIContext::instance()->isPluginCnemStarted(), &stInfo);
    ProcessSendInfoToPlugin(&stInfo, UIContext::instance()->pluginRequestConnection());
}

void MainUI::MainUI_Plugin_Show_Main() {
    Log(kLogInfo, QStringLiteral("[Main ui plugin show main][into main ui plugin show main]"));
    if (ProcessBrowserEnableMutex() != 0) {
        Log(kLogInfo,
            QStringLiteral("[Main ui plugin show main][ui broswer enable mutex is error]"));
        Util::showMessage(Text("UI_MAIN/UI_MAIN_BROWSER_EXIST"), QString(), kFlagNone);
        return;
    }
    ProcessBrowserDisableMutex();
    const PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
    const QString strBrowser = QString::fromLocal8Bit(TextFieldBytes(pstArgs->browserDir));
    const QString strUrl = PluginAnswers::PortalUrl(TextFieldBytes(pstArgs->loginAddress));
    // The browser is a program of its own: it outlives the client, and nothing it writes may come
    // back to a pipe of ours. No shell either: the address is its one argument.
    const QByteArray baBrowser = TextFieldBytes(pstArgs->browserDir);
    const QByteArray baUrl = strUrl.toLocal8Bit();
    const char *const apscArgv[] = {baBrowser.constData(), baUrl.constData(), nullptr};
    if (HostCommandStart(apscArgv) != HOST_COMMAND_FINISHED) {
        Log(kLogWarn, QStringLiteral("[Main ui plugin show main][browser ") + strBrowser +
                          QStringLiteral(" not started]"));
    }
    Log(kLogInfo, QStringLiteral("[Main ui plugin show main][plugin info browser dir is ") +
                      strBrowser + QStringLiteral("]"));
    Log(kLogInfo, QStringLiteral("[Main ui plugin show main][browser dir is ") + strBrowser +
                      QStringLiteral("]"));
    Log(kLogInfo,
        QStringLiteral("[Main ui plugin show main][gate dir is ") + strUrl + QStringLiteral("]"));
}
