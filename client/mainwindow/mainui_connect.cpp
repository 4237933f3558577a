// The main window's connect flow (the first-connect request, then the login form of the
// connection), the login result, the user's disconnect and the cancel of automatic login.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include <cstring>

#include "client/core/bubbling_widget.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/mainwindow/current_connection.h"
#include "client/mainwindow/first_connect.h"
#include "client/mainwindow/loginkeyipsecui.h"
#include "client/mainwindow/loginkeyui.h"
#include "client/mainwindow/mainui.h"
#include "servicelink/cfm_requests.h"
#include "servicelink/engine_requests.h"
#include "ui_mainui.h"

using namespace WindowTexts;

namespace {

// The site preference's results that refuse the login: another first-connect key (0) and the
// three proxy failures.
bool FirstConnectRefused(int32_t iResult) {
    // Any other result lets the login go on. For example, 9 refuses it and 1 does not.
    return iResult == 0 || iResult == 8 || iResult == 9 || iResult == 10;
}

// Shows the text of a key the service returned, such as acKey filled by ProcessSitePref, in a box
// tagged MainUI.
void ShowKey(const char *pscKey) {
    Util::showMessage(KeyText(pscKey), QStringLiteral("MainUI"), -1);
}

// The box shown when the site preference request reports a non-zero send status.
void ShowTimeOut() {
    Util::showMessage(OvertimeText(), QStringLiteral("MainUI"), -1);
}

}  // namespace

// Reads the current connection's SSL profile into m_pstSslProfile, which must already exist.
// Callers end their flow on false.
bool MainUI::readSslProfile() {
    return ReadCurrentSslProfile(m_pstSslProfile.get(), QStringLiteral("MainUI"));
}
// Copies the profile's gateways into a zero-filled array of GATEWAY_MAX entries. The copy assumes
// ProfileGatewayCount never exceeds GATEWAY_MAX.
void MainUI::copyGatewayEntries() {
    GatewayEntry astEntries[GATEWAY_MAX] = {};
    const int iCount = ProfileGatewayCount(*m_pstSslProfile);
    std::copy(m_pstSslProfile->gateways, m_pstSslProfile->gateways + iCount, astEntries);
}

void MainUI::dropLoginForm() {
    // The QPointer is also null once the form has been destroyed, so a second call, or a call
    // after the form's own end, does nothing.
    if (m_pstLoginForm == nullptr) {
        return;
    }
    // What the form's end would tell the window: the plug-in's queue no longer has a form.
    disconnect(m_pstLoginForm, nullptr, this, nullptr);
    // The form is hidden now so it disappears at once. deleteLater waits until control is back in
    // the event loop, so calls of the form still on the stack finish on a live object.
    m_pstLoginForm->hide();
    m_pstLoginForm->deleteLater();
    // The pointer is cleared before the slot below runs, so the window no longer refers to the
    // form that is about to go.
    m_pstLoginForm = nullptr;
    MainUI_Plugin_SetLoginkeyUIExist();
}

// The IPSec connect replaces any earlier login form with a new LoginKeyIPSECUI and wires its
// signals. It then logs in at once from the stored session, or shows the form.
void MainUI::openIpsecLoginForm() {
    MainUI_SysTrayIcon_Changed(QStringLiteral("00"));
    dropLoginForm();
    auto *pstForm = new LoginKeyIPSECUI(this);
    m_pstLoginForm = pstForm;
    pstForm->initialize();
    // The form's failure signal goes to MainUI_ShowSlot, which runs a full disconnect. Its success
    // signal reaches the same login result slot as the SSL form's.
    connect(pstForm, SIGNAL(signal_setMainShow(bool)), this, SLOT(MainUI_ShowSlot(bool)));
    connect(pstForm, SIGNAL(signal_setLoginSuccessIPSEC(bool)), this,
            SLOT(MainUI_GlobalLogin_GetLoginReturn_Update(bool)));
    connect(pstForm, SIGNAL(signal_AutoFlag(bool)), this, SLOT(MainUI_SetAutoFlagSlot(bool)));
    const SessionEntry *pstSession = CurrentSession();
    if (pstSession == nullptr) {
        Util::showMessage(Text("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL"),
                          QStringLiteral("MainUI"), -1);
        return;
    }
    // The session's auto-login flag goes into the context before any login starts below.
    UIContext::instance()->setAutoLogin(pstSession->AutoLogin != 0);
    // The form logs in hidden only when both flags are non-zero. With RemPwd 1 and AutoLogin 0 the
    // form is shown instead.
    if (pstSession->RemPwd != 0 && pstSession->AutoLogin != 0) {
        pstForm->hide();
        pstForm->loadSession();
        pstForm->LoginKeyIPSECUI_Login();
    } else {
        pstForm->show();
    }
    // Runs after either branch, so the combobox, the buttons and the tray match the context's
    // online state.
    applyConnectState();
}

bool MainUI::buildFirstConnect(UISSL_FIRST_CONN *pstRequest) {
    // The whole request is zeroed first, so every field the branches below leave alone is sent as
    // zero.
    std::memset(pstRequest, 0, sizeof(*pstRequest));
    UIContext *pstContext = UIContext::instance();
    const bool bPlugin = PluginMode();
    // In plug-in mode the plug-in's login address is both the address and the one gateway.
    const QByteArray baPluginAddress =
        bPlugin ? TextFieldBytes(pstContext->pluginArgs()->loginAddress) : QByteArray();
    if (bPlugin) {
        TextFieldCopy(pstRequest->lastLoginAddress, baPluginAddress);
    } else {
        // In plug-in mode no profile is read. Otherwise an unreadable profile or a missing session
        // ends the connect here.
        if (!readSslProfile()) {
            return false;
        }
        const SessionEntry *pstSession = CurrentSession();
        if (pstSession == nullptr) {
            Util::showMessage(Text("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL"),
                              QStringLiteral("MainUI"), -1);
            return false;
        }
        // The address is picked from the profile together with the session's last login address.
        const QString strChosen =
            ChooseLoginAddress(*m_pstSslProfile, TextFieldText(pstSession->LastLoginAddr));
        Log(kLogDebug,
            QStringLiteral("[Show main ui][ui read LastLoginAddr is ") + strChosen + "]");
        TextFieldSet(pstRequest->lastLoginAddress, strChosen);
    }
    // Derived from the client's current language and the system profile's language id.
    pstRequest->languageType = FirstConnectLanguageType(
        LanguageSetting::instance()->currentLanguage(), SystemProfile::instance()->languageId());
    Log(kLogDebug, QStringLiteral("[Set the first ui languagetype is ][") +
                       QString::number(pstRequest->languageType) + "]");
    // The auto-best block comes from the same plug-in address bytes in plug-in mode, and from the
    // profile otherwise.
    if (bPlugin) {
        FillAutoBestFromPluginAddress(baPluginAddress, &pstRequest->autoBestInfo);
    } else {
        FillAutoBestFromProfile(*m_pstSslProfile, &pstRequest->autoBestInfo);
    }
    const AutoBestInfo &stBlock = pstRequest->autoBestInfo;
    Log(kLogDebug, QStringLiteral("[AUTO_BEST_NEED print==============================]"));
    Log(kLogDebug, QStringLiteral("[AutoBest enable is  ") + QString::number(stBlock.enabled));
    Log(kLogDebug, QStringLiteral("[BestNum is  ") + QString::number(stBlock.count));
    // Logs each of the block's count entries. A count of 0 logs only the two separator lines.
    for (int i = 0; i < stBlock.count; ++i) {
        Log(kLogDebug,
            QStringLiteral("[Ip is  ") + TextFieldText(stBlock.entries[i].address) + "]");
        Log(kLogDebug,
            QStringLiteral("[Port is  ") + QString::number(stBlock.entries[i].port) + "]");
    }
    Log(kLogDebug, QStringLiteral("[AUTO_BEST_NEED print==============================]"));
    return true;
}

void MainUI::MainUI_LoginKey_Show() {
    Log(kLogInfo, QStringLiteral("[main ui ][into main ui loginkey show]"));
    // A connect asked for while the current form's login waits in one of its dialogs or boxes
    // (the tray stays usable then) would delete that form under its own running login.
    auto *pstSslForm = qobject_cast<LoginKeyUI *>(m_pstLoginForm.data());
    auto *pstIpsecForm = qobject_cast<LoginKeyIPSECUI *>(m_pstLoginForm.data());
    // A second connect during a running login is dropped with only a log line. The form, the tray
    // and the widgets stay as they are.
    if ((pstSslForm != nullptr && pstSslForm->isLoggingIn()) ||
        (pstIpsecForm != nullptr && pstIpsecForm->isLoggingIn())) {
        Log(kLogWarn, QStringLiteral("[main ui ][a login is under way, connect ignored]"));
        return;
    }
    UIContext *pstContext = UIContext::instance();
    const int iLinkType = pstContext->linkType();
    // IPSec takes its own path. Any link type other than SSL or IPSec gets the no-connection box.
    if (iLinkType == LINK_TYPE_IPSEC) {
        openIpsecLoginForm();
        return;
    }
    if (iLinkType != LINK_TYPE_SSL) {
        Util::showMessage(Text("/UI_MAIN/UI_MAIN_NO_AVAILABLE_CONNECTION"),
                          QStringLiteral("MainUI"), -1);
        applyConnectState();
        return;
    }

    UISSL_FIRST_CONN stRequest;
    if (!buildFirstConnect(&stRequest)) {
        return;
    }
    // Reset before each SSL connect. The login result slot later reads it and enables change
    // password only when it is not 1.
    pstContext->setAuthType(0);
    UIFIRST_CONNECT_CONF_S stReply;
    std::memset(&stReply, 0, sizeof(stReply));
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    // Fills the reply, the key and the result. The return value is the send status, and any
    // non-zero status gives the time-out box.
    const uint32_t uiSent = ProcessSitePref(&stRequest, &stReply, acKey, &iResult);
    // Whatever came back: a failure clears the best gateway of an earlier connect.
    pstContext->setBestGateway(&stReply.bestGateway);
    if (uiSent != 0) {
        ShowTimeOut();
        return;
    }
    // For example, a result of 8 shows the box for acKey and leaves the connect state untouched.
    if (FirstConnectRefused(iResult)) {
        ShowKey(acKey);
        return;
    }
    Log(kLogInfo, QStringLiteral("[Show mainUI login key][UI Site Pref return OK]"));
    // Any value other than 1, such as 0 after a new client was handed to the service, ends the
    // flow with the widgets re-synced.
    if (MainUI_UI_Update(&stRequest, &stReply) != 1) {
        applyConnectState();
        return;
    }

    // One login form at a time: the one of an earlier connect goes first.
    dropLoginForm();
    auto *pstForm = new LoginKeyUI(this);
    m_pstLoginForm = pstForm;
    pstForm->initialize();
    // The SSL form's deletion signal reaches MainUI_Plugin_SetLoginkeyUIExist, the same slot that
    // dropLoginForm calls.
    m_bLoginFormExists = true;
    connect(pstForm, SIGNAL(signal_ShowMainui()), this, SLOT(show()));
    connect(pstForm, SIGNAL(signal_setLoginSuccess(bool)), this,
            SLOT(MainUI_GlobalLogin_GetLoginReturn_Update(bool)));
    connect(pstForm, SIGNAL(signal_SendFirstLoginChangePSWDObject()), this,
            SLOT(MainUI_FirstLogin_ModifyPSWD()));
    connect(pstForm, SIGNAL(signal_setAutoFlag(bool)), this, SLOT(MainUI_SetAutoFlagSlot(bool)));
    connect(pstForm, SIGNAL(signal_LoginkeyUIDelete()), this,
            SLOT(MainUI_Plugin_SetLoginkeyUIExist()));
    connect(pstForm, SIGNAL(signal_MainUI_OpenHelp()), this, SLOT(MainUI_SysTrayIcon_Help()));

    // Mode 1 leaves the form hidden and reads the plug-in's event queue. Mode 0 lets the session
    // decide as in the IPSec path. Any other value neither shows the form nor logs in.
    const int iMode = pstContext->pluginMode();
    if (iMode == 1) {
        pstForm->hide();
        MainUI_Plugin_ReadEventQueue();
    } else if (iMode == 0) {
        const SessionEntry *pstSession = CurrentSession();
        // Unlike the IPSec path, a missing session here returns without a box and without
        // applyConnectState.
        if (pstSession == nullptr) {
            return;
        }
        if (pstSession->RemPwd != 0 && pstSession->AutoLogin != 0) {
            pstForm->hide();
            pstForm->loadSession();
            pstForm->LoginKeyUI_Login_click();
        } else {
            pstForm->show();
        }
    }
    applyConnectState();
}

// ---- Login result, disconnect --------------------------------------------------------------

void MainUI::MainUI_GlobalLogin_GetLoginReturn_Update(bool bOk) {
    Log(kLogInfo,
        QStringLiteral("[Main ui get login return][ret  is ") + QString::number(bOk ? 1 : 0) + "]");
    UIContext *pstContext = UIContext::instance();
    QAction *pstChangePassword = m_apstTrayActions[TRAY_CHANGE_PASSWORD];
    // On success the change password action is enabled for SSL unless authType is 1, and it is
    // never enabled for IPSec. On failure it is always disabled.
    if (bOk) {
        pstContext->setOnline(true);
        pstContext->setDisconnected(false);
        if (pstContext->linkType() == LINK_TYPE_SSL) {
            pstChangePassword->setEnabled(pstContext->authType() != 1);
        } else if (pstContext->linkType() == LINK_TYPE_IPSEC) {
            pstChangePassword->setEnabled(false);
        }
    } else {
        pstContext->setDisconnected(true);
        pstContext->setOnline(false);
        pstChangePassword->setEnabled(false);
    }
    // applyConnectState reads the online flag that was just set above.
    applyConnectState();
}

void MainUI::applyConnectState() {
    UIContext *pstContext = UIContext::instance();
    QComboBox *pstList = m_pstUi->cb_linkname;
    // When online, the combobox is set to the connection's row, closed and locked. Disconnect
    // replaces connect, SSL shows a success balloon, and the window is put away.
    if (pstContext->isOnline()) {
        // No stored bytes are passed, so the first row of the connection's name is chosen.
        selectConnectionRow(pstContext->connectionName());
        pstList->hidePopup();
        pstList->setEnabled(false);
        m_pstUi->pb_connect->hide();
        m_pstUi->pb_disConnect->show();
        updateTrayState();
        if (pstContext->linkType() == LINK_TYPE_SSL) {
            showTrayMessage(Text("/UI_MAIN/UI_MAIN_CONNECT_SUCCESS"));
        }
        putAway();
        return;
    }
    // The popup is closed in both branches, so an open list never outlives a state change.
    pstList->hidePopup();
    pstList->setEnabled(true);
    m_pstUi->pb_connect->show();
    m_pstUi->pb_disConnect->hide();
    updateTrayState();
}

void MainUI::MainUI_Connection_Stop() {
    // The cache is cleared first. The logout's key and result are not read, and showOffline runs
    // whatever the logout returned, including for link types that have no logout.
    clearSslCache();
    UIContext *pstContext = UIContext::instance();
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    if (pstContext->linkType() == LINK_TYPE_SSL) {
        // While set, the urgent thread drops the events the logout itself raises.
        pstContext->setDisconnecting(true);
        ProcessSslLogout(acKey, &iResult);
        // Cleared as soon as the logout returns, so later urgent events pass through again.
        pstContext->setDisconnecting(false);
    } else if (pstContext->linkType() == LINK_TYPE_IPSEC) {
        ProcessIpsecLogout(acKey, &iResult);
    }
    showOffline();
}

// Same state as the failed-login path. It also shows the window but does not close the combobox
// popup.
void MainUI::showOffline() {
    UIContext *pstContext = UIContext::instance();
    pstContext->setDisconnected(true);
    pstContext->setOnline(false);
    m_apstTrayActions[TRAY_CHANGE_PASSWORD]->setEnabled(false);
    m_pstUi->cb_linkname->setEnabled(true);
    m_pstUi->pb_connect->show();
    m_pstUi->pb_disConnect->hide();
    updateTrayState();
    show();
}

// The IPSec form's failure signal leads to a full disconnect, whatever the flag says.
void MainUI::MainUI_ShowSlot(bool) {
    Log(kLogInfo, QStringLiteral("[Main ui received the ipsec connect failed singal]"));
    MainUI_Connection_Stop();
}

// A request to change the password at first login stops the connection here.
void MainUI::MainUI_FirstLogin_ModifyPSWD() {
    MainUI_Connection_Stop();
}

void MainUI::MainUI_SetAutoFlagSlot(bool flag) {
    m_apstTrayActions[TRAY_CANCEL_AUTO_LOGIN]->setEnabled(flag);
}

void MainUI::MainUI_SetDisAutoStatus() {
    m_apstTrayActions[TRAY_CANCEL_AUTO_LOGIN]->setEnabled(false);
}

void MainUI::MainUI_SysTrayIcon_CancelAutoLogin() {}

// Turns off auto-login for the current profile's stored session. The engine's copy loses the
// password, while the in-memory entry gets it back.
void MainUI::MainUI_SysTrayIcon_DisAutoLogin() {
    Log(kLogInfo, QStringLiteral("[Start cancle auto login]"));
    SystemProfile *pstProfile = SystemProfile::instance();
    const QByteArray baStored = CurrentProfileStoredName();
    SessionEntry *pstEntry = pstProfile->findStoredSession(baStored);
    if (pstEntry == nullptr) {
        Util::showMessage(Text("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL"),
                          QStringLiteral("MainUI"), -1);
        return;
    }
    // The password is saved before the entry's copy is zeroed, so it can be put back below.
    const QByteArray baPassword = TextFieldBytes(pstEntry->Password);
    pstEntry->AutoLogin = 0;
    std::memset(pstEntry->Password, 0, sizeof(pstEntry->Password));

    SessionEntry stCopy;
    // The copy is zero-filled, so every field not copied, the password among them, is empty at the
    // write.
    std::memset(&stCopy, 0, sizeof(stCopy));
    TextFieldCopy(stCopy.ProfileName, TextFieldBytes(pstEntry->ProfileName));
    TextFieldCopy(stCopy.LastLoginAddr, TextFieldBytes(pstEntry->LastLoginAddr));
    TextFieldCopy(stCopy.UserName, TextFieldBytes(pstEntry->UserName));
    stCopy.ConnectionType = pstEntry->ConnectionType;
    stCopy.RemPwd = pstEntry->RemPwd;
    // Copied from the entry, whose AutoLogin was set to 0 just above.
    stCopy.AutoLogin = pstEntry->AutoLogin;
    m_apstTrayActions[TRAY_CANCEL_AUTO_LOGIN]->setEnabled(false);

    // The engine keeps the entry without the password; this run keeps it in memory, so a login
    // in this run still finds it.
    pstProfile->updateSession(&stCopy, baStored);
    SystemProfile::writeSession(&stCopy, 0);
    // Put back only after writeSession has run, so the written entry holds no password.
    TextFieldCopy(stCopy.Password, baPassword);
    pstProfile->updateSession(&stCopy, baStored);
    // Tells listeners that auto-login is now off by sending false.
    emit signal_Main_DisAutoLogin(false);
    Log(kLogInfo, QStringLiteral("[Finish cancle auto login]"));
}
