// The automatic update check's decisions, made without a window: whether a newer client is
// fetched at all, which address it comes from and where it is stored, the proxy of the download,
// and the update record the background service starts the updater with.
#ifndef NORVANE_CLIENT_MAINWINDOW_UPDATE_RULES_H
#define NORVANE_CLIENT_MAINWINDOW_UPDATE_RULES_H

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>

#include <cstdint>

#include "servicelink/engine_records.h"

// ---- The gate ------------------------------------------------------------------------------

struct UpdateGate {
    bool bDownload = false;       // an update is offered and wanted: go on to the download
    bool bLatestVersion = false;  // what the options dialog is told about the client's version
    bool bPluginFlag = false;     // the record carries "Y": the plug-in started the client
};

// iNewer: the version comparison's answer (1 when the gateway's client is newer).
// baUpdateOption: the plug-in's update option field as it stands, local 8-bit; "-nu" (exactly,
// case-sensitive) turns the update off. iLatestVersionCheck: the settings' automatic-update
// switch, which the plug-in does not ask.
UpdateGate UpdateGateDecide(int32_t iNewer, bool bPluginMode, const QByteArray &baUpdateOption,
                            int32_t iLatestVersionCheck);

// ---- Address, local file and updater --------------------------------------------------------

// What the download is worked out from.
struct UpdateSource {
    QString strReplyAddress;  // the first-connect reply's new-version address
    int iSystemType = 0;      // 0 Windows, 1 any other system
    int32_t iWin64 = 1;       // the 64-bit check's answer
    int32_t iAutoBest = 0;    // the connection's best-gateway switch
    QString strBestAddress;   // the best gateway the engine chose
    int32_t iBestPort = 0;
    QString strLoginAddress;  // the first-connect request's "host:port"
    QString strAppDir;        // the program's folder, "/" separators, no trailing "/"
};

enum class UpdatePackage {
    TarGz,            // the reply's address, ending ".tar.gz" (Windows only)
    Exe,              // ... ".exe" (Windows only)
    Run,              // ... ".run"
    Built,            // an address made from the gateway's own address
    WrongType,        // the reply's address names a package of another type, or one this
                      // system cannot run
    NotDownloadable,  // no http or https address with a host
};

struct UpdateTarget {
    QString strAddress;
    UpdatePackage ePackage = UpdatePackage::NotDownloadable;
    // The log line of the package's type, or of its refusal; empty for a built address.
    QString strLog;
    // The file the download dialog writes; empty for a refused address.
    QString strLocalFile;
    QString strUpdaterPath;
    // The gateway the client logs in to, whose certificate the download may accept unverified:
    // the host and port of the built address, also when the reply's address is used.
    QString strGatewayHost;
    quint16 usGatewayPort = 0;

    bool accepted() const {
        return ePackage != UpdatePackage::WrongType && ePackage != UpdatePackage::NotDownloadable;
    }
};

UpdateTarget UpdateTargetOf(const UpdateSource &stSource);

// ---- Proxy and record -----------------------------------------------------------------------

// The download's proxy from the settings record: HTTP for types 1 and 3, SOCKS5 for 2 and 4,
// none otherwise; host, port (its low 16 bits), user and password whatever the type.
QNetworkProxy UpdateProxyOf(const SystemConfig &stConfig);

// The whole record: zeroed, the three texts in the file system's encoding (a text that does not
// fit its field with its terminator leaves the field empty), the logged-on user's name (empty
// when it does not fit) and the plug-in flag.
void UpdateRecordFill(UpdateStartRecord *pstRecord, const QString &strUpdaterPath,
                      const QString &strInstallerPath, const QString &strDownloadUrl,
                      bool bPluginFlag);

// Notes the client's interface language as "/ADVANCED/ClientLanguageID" in the client's settings
// file ("<application data>/Norvane/sysconfig.ini", made when missing), where the updater reads
// it: the updater's texts come in the language the client shows. Whether it was written.
bool UpdateLanguageNote(int iLanguageId);

#endif
