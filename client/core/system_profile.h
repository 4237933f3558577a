// The client's settings as the engine keeps them (product strings, start with the system,
// language, proxy, last used connection and the remembered logins of up to 16 profiles): one
// copy held in memory, read whole from the engine, changed field by field and written back whole,
// or one session entry alone.
//
// A read that fails leaves the held copy as it was, and a copy that was never read is never
// written: a failed read can never wipe what the engine stores.
#ifndef NORVANE_CLIENT_CORE_SYSTEM_PROFILE_H
#define NORVANE_CLIENT_CORE_SYSTEM_PROFILE_H

#include <QString>

#include "servicelink/engine_records.h"

class SystemProfile {
public:
    static SystemProfile *instance();
    virtual ~SystemProfile();

    // Replaces the held copy by the engine's record: true when it was read.
    bool read();
    // Writes the whole held copy; false, after showing why, when the engine did not take it.
    bool save();
    // Sends one entry (with iConvert set its profile name goes to the engine in GBK, converted in
    // the caller's entry). False only when the request could not be made; the held copy is not
    // touched.
    static bool writeSession(SessionEntry *pstEntry, int iConvert);
    // Whether the profile name can go to the engine (which takes names in GBK); when not, logs it
    // and shows the box that says so (of the category) instead of a request that would fail
    // before it is sent. writeSession with iConvert set checks its entry's name this way.
    static bool nameReachesEngine(const QString &strName, const QString &strCategory);

    // The first entry stored under the profile name (ProfileName decoded as GBK); -1
    // when none, or nothing was read yet. An empty name names no entry: empty entries are free.
    int sessionIndex(const QString &strName) const;
    // The entry inside the held copy, valid until the process ends; null when none.
    SessionEntry *findSession(const QString &strName);
    // The entry whose ProfileName holds exactly these bytes; null when none (or empty bytes).
    SessionEntry *findStoredSession(const QByteArray &baStored);
    // The bytes of the first entry shown as the name: what the engine's requests about it carry.
    // Empty when no entry bears the name.
    QByteArray storedName(const QString &strName) const;
    // The bytes of the session a connection names: baStored when a held entry has exactly them
    // and shows the name (as the list does, without the part from its last "."; so they still
    // mean that connection), else storedName(strName).
    QByteArray storedNameOf(const QString &strName, const QByteArray &baStored) const;
    // Copies the entry's three numbers and three texts into the held entry stored under those
    // bytes; its name stays as the engine stored it.
    void updateSession(const SessionEntry *pstEntry, const QByteArray &baStored);
    // The same for the first entry shown under the name.
    void updateSession(const SessionEntry *pstEntry, const QString &strName);
    // The entry LastAccessSession names (see LastSessionBytes; a name an earlier client wrote
    // in UTF-8 of its replacement letters is found too); -1 when none.
    int lastSessionIndex() const;
    // Makes the session stored under these bytes the last used connection (in memory).
    void setLastSession(const QByteArray &baStored);
    SystemConfig *config() { return &m_stConfig; }
    // Takes over a whole record as if it had been read.
    void setConfig(const SystemConfig *pstConfig);

    QString productName() const;
    void setProductName(const QString &strName);
    QString version() const;
    void setVersion(const QString &strVersion);
    QString customized() const;
    void setCustomized(const QString &strText);
    QString lastAccessSession() const;
    void setLastAccessSession(const QString &strName);
    QString proxyServer() const;
    void setProxyServer(const QString &strServer);
    QString proxyUser() const;
    void setProxyUser(const QString &strUser);
    QString proxyPassword() const;
    void setProxyPassword(const QString &strPassword);

    int latestVersionCheck() const { return m_stConfig.LatestVersionCheck; }
    void setLatestVersionCheck(const int &iValue) { m_stConfig.LatestVersionCheck = iValue; }
    int autoBoot() const { return m_stConfig.AutoBoot; }
    void setAutoBoot(const int &iValue) { m_stConfig.AutoBoot = iValue; }
    int languageId() const { return m_stConfig.LanguageID; }
    void setLanguageId(const int &iValue) { m_stConfig.LanguageID = iValue; }
    int serverCheck() const { return m_stConfig.ServerCheck; }
    void setServerCheck(const int &iValue) { m_stConfig.ServerCheck = iValue; }
    int proxyType() const { return m_stConfig.ProxyType; }
    void setProxyType(const int &iValue) { m_stConfig.ProxyType = iValue; }
    int proxyPort() const { return m_stConfig.ProxyPort; }
    void setProxyPort(const int &iValue) { m_stConfig.ProxyPort = iValue; }
    int reservedInt() const { return m_stConfig.Reserved; }
    void setReservedInt(const int &iValue) { m_stConfig.Reserved = iValue; }
    int showLogFlag() const { return m_stConfig.ShowLogflag; }
    void setShowLogFlag(const int &iValue) { m_stConfig.ShowLogflag = iValue; }

    SystemProfile(const SystemProfile &) = delete;
    SystemProfile &operator=(const SystemProfile &) = delete;

private:
    SystemProfile();
    void logRecord() const;
    // The index of the entry whose ProfileName holds exactly these bytes; -1 when none (or empty
    // bytes, or nothing read yet).
    int storedSessionIndex(const QByteArray &baStored) const;

    SystemConfig m_stConfig{};
    bool m_bRead = false;
};

// Reads a profile from the engine: by the bytes of its stored session when there are any (sent
// as they are), else by its name (sent in GBK). The request's result: 0 once a reply came, with
// its key and flag.
uint32_t ProfileReadRequest(const QString &strName, const QByteArray &baStored, int32_t iType,
                            void *pvRecord, char *pscKey, int32_t *piFlag);

#endif
