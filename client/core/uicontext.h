// The process-wide state of the client's session that the windows and the two worker threads
// share: the system the client runs on and where its files are, the current connection, the
// online state, what the last login and first-connect replies said, and the browser plug-in's
// arguments.
//
// No lock: the worker threads touch one word only (the urgent-event thread reads the
// disconnecting flag, which the GUI thread sets around its own logout). The plug-in thread's
// requests travel by value in its signals; the GUI thread itself records their type and fills the
// login fields of PluginArgs (PluginThread::takeRequest).
#ifndef NORVANE_CLIENT_CORE_UICONTEXT_H
#define NORVANE_CLIENT_CORE_UICONTEXT_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

#include "client/core/link_type.h"
#include "client/core/plugin_args.h"
#include "servicelink/engine_records.h"

class UIContext {
public:
    static UIContext *instance();
    virtual ~UIContext();

    // Reads the settings record from the engine: true when it was read.
    bool init();

    int systemType() const { return m_iSystemType; }
    void setSystemType(int iType) { m_iSystemType = iType; }
    QString imagePath() const { return m_strImagePath; }
    void setImagePath(const QString &strPath) { m_strImagePath = strPath; }
    QString appDir() const { return m_strAppDir; }
    void setAppDir(const QString &strDir) { m_strAppDir = strDir; }
    QString logDir() const { return m_strLogDir; }
    void setLogDir(const QString &strDir) { m_strLogDir = strDir; }
    bool isFirstLogin() const { return m_bFirstLogin; }
    void setFirstLogin(bool bFirst) { m_bFirstLogin = bFirst; }
    int linkType() const { return m_iLinkType; }
    void setLinkType(int iType) { m_iLinkType = iType; }
    QString connectionName() const { return m_strConnectionName; }
    // A name alone: the connection is the first session shown under it.
    void setConnectionName(const QString &strName) {
        m_strConnectionName = strName;
        m_baConnectionStored.clear();
    }
    // The stored session that the name shows (its ProfileName bytes): two sessions may show
    // the same name, and a name read from undecodable bytes does not lead back to them.
    void setConnection(const QString &strName, const QByteArray &baStored) {
        m_strConnectionName = strName;
        m_baConnectionStored = baStored;
    }
    // Empty when the connection was named alone.
    QByteArray connectionStoredName() const { return m_baConnectionStored; }
    bool isDisconnected() const { return m_bDisconnected; }
    void setDisconnected(bool bDisconnected) { m_bDisconnected = bDisconnected; }
    int authType() const { return m_iAuthType; }
    void setAuthType(int iType) { m_iAuthType = iType; }
    bool isOnline() const { return m_bOnline; }
    void setOnline(bool bOnline) { m_bOnline = bOnline; }
    bool isAutoLogin() const { return m_bAutoLogin; }
    void setAutoLogin(bool bAuto) { m_bAutoLogin = bAuto; }
    bool isNewProfile() const { return m_bNewProfile; }
    void setNewProfile(bool bNew) { m_bNewProfile = bNew; }
    int cacheClear() const { return m_iCacheClear; }
    void setCacheClear(int iFlag) { m_iCacheClear = iFlag; }
    // Never null; callers may change the record in place.
    GatewayEntry *bestGateway() { return &m_stBestGateway; }
    // Port, delay and flag, and the address when it fits in 127 bytes (else an empty address).
    void setBestGateway(const GatewayEntry *pstGateway);
    bool isLatestVersion() const { return m_bLatestVersion; }
    void setLatestVersion(bool bLatest) { m_bLatestVersion = bLatest; }
    int pluginMode() const { return m_iPluginMode; }
    void setPluginMode(int iMode) { m_iPluginMode = iMode; }
    // Never null; the plug-in login and PluginThread::takeRequest change it in place.
    PluginArgs *pluginArgs() { return &m_stPluginArgs; }
    // Takes over what start-up fills: the six texts (a text that does not fit leaves its field
    // empty) and the four integers. The reply texts, the verification code and the reserved
    // bytes stay as they were.
    void setPluginArgs(const PluginArgs *pstArgs);
    int pluginRequestType() const { return m_iPluginRequestType.load(); }
    void setPluginRequestType(int iType) { m_iPluginRequestType.store(iType); }
    // The plug-in connection the request being served came on, where its answers go
    // (PLUGIN_CONN_NONE, 0, before the first).
    uint32_t pluginRequestConnection() const { return m_uiPluginRequestConnection.load(); }
    void setPluginRequestConnection(uint32_t uiConn) { m_uiPluginRequestConnection.store(uiConn); }
    bool isDisconnecting() const { return m_bDisconnecting.load(); }
    // Also the service link's arrival mark: the urgent events that arrive while it is set are the
    // logout's own, whenever the urgent thread gets to them.
    void setDisconnecting(bool bDisconnecting);
    bool isPluginCnemStarted() const { return m_bPluginCnemStarted; }
    void setPluginCnemStarted(bool bStarted) { m_bPluginCnemStarted = bStarted; }

    // Three spare values nothing in the client uses.
    int spareValue() const { return m_iSpareValue; }
    void setSpareValue(int iValue) { m_iSpareValue = iValue; }
    int spareIndex() const { return m_iSpareIndex; }
    void setSpareIndex(int iIndex) { m_iSpareIndex = iIndex; }
    bool spareFlag() const { return m_bSpareFlag; }
    void setSpareFlag(bool bFlag) { m_bSpareFlag = bFlag; }

    UIContext(const UIContext &) = delete;
    UIContext &operator=(const UIContext &) = delete;

private:
    UIContext();

    int m_iSystemType = 0;
    QString m_strImagePath;
    QString m_strAppDir;
    QString m_strLogDir;
    bool m_bFirstLogin = false;
    int m_iLinkType = LINK_TYPE_NONE;
    QString m_strConnectionName;
    QByteArray m_baConnectionStored;
    bool m_bDisconnected = true;
    int m_iAuthType = 0;
    bool m_bOnline = false;
    bool m_bAutoLogin = false;
    bool m_bNewProfile = false;
    int m_iCacheClear = 0;
    GatewayEntry m_stBestGateway{};
    bool m_bLatestVersion = true;
    int m_iPluginMode = 0;
    PluginArgs m_stPluginArgs{};
    std::atomic<int> m_iPluginRequestType{0};
    std::atomic<uint32_t> m_uiPluginRequestConnection{0};
    std::atomic<bool> m_bDisconnecting{false};
    bool m_bPluginCnemStarted = false;
    int m_iSpareValue = 0;
    int m_iSpareIndex = -1;
    bool m_bSpareFlag = false;
};

#endif
