/*
 * Holds one in-memory copy of the engine's system record behind a function-local singleton and is
 * the only path between that copy and the engine's config requests. read() fills a zeroed scratch
 * record and copies it over the held one only when the request returned 0 and the flag is 1; that
 * also sets m_bRead. Until then, save() refuses, and every index and lookup returns -1 or null.
 * Session lookups go either by shown name (first decoded match) or by exact stored bytes. Those
 * bytes are what updateSession, setLastSession and ProfileReadRequest carry back to the engine.
 */
#include "client/core/system_profile.h"

#include <cstring>

#include "client/core/language_setting.h"
#include "client/core/profile_name.h"
#include "client/core/text_field.h"
#include "client/core/util.h"
#include "servicelink/cfm_requests.h"

namespace {

// Size of the key buffer each request fills with the engine's message key; save() hands it to
// keyText with this size when the engine refuses.
constexpr int kKeyLen = 256;

void Log(int iLevel, const QString &strText) {
    Util::log(0, iLevel, strText);
}

void LogField(const char *pscName, const QString &strValue) {
    Log(0, QStringLiteral("[") + QLatin1String(pscName) + QStringLiteral(" :][") + strValue +
               QStringLiteral("]"));
}

// The box for a request that could not be made (non-zero result), also shown when save() is
// refused because nothing was read.
void ShowOvertime() {
    Util::showMessage(LanguageSetting::instance()->globalTexts().overtimeError, QString(), -1);
}

}  // namespace

SystemProfile::SystemProfile() = default;
SystemProfile::~SystemProfile() = default;

SystemProfile *SystemProfile::instance() {
    static SystemProfile s_stProfile;
    return &s_stProfile;
}

bool SystemProfile::read() {
    // Into a copy first: what the engine refused or never sent must not replace what is held.
    SystemConfig stRead;
    // Zeroed so any field the engine leaves untouched is zero rather than stack contents before it
    // can be copied over the held record.
    std::memset(&stRead, 0, sizeof(stRead));
    char acKey[kKeyLen] = {};
    int32_t iFlag = 0;
    if (CfmSystemConfigRead(acKey, &iFlag, &stRead) != 0) {
        Log(3, QStringLiteral("[Init ui SystemProfile][read systemProfile failed!]"));
        return false;
    }
    if (iFlag != 1) {
        Log(3, QStringLiteral("[Init ui SystemProfile][read systemProfile not success!]"));
        return false;
    }
    // Only here, after result 0 and flag 1, does the held copy change; m_bRead then unlocks save()
    // and the lookups.
    std::memcpy(&m_stConfig, &stRead, sizeof(m_stConfig));
    m_bRead = true;
    logRecord();
    return true;
}

void SystemProfile::logRecord() const {
    const QString strRule = QStringLiteral("=================================");
    Log(0, strRule);
    LogField("AutoBoot", QString::number(m_stConfig.AutoBoot));
    LogField("LanguageID", QString::number(m_stConfig.LanguageID));
    LogField("ServerCheck", QString::number(m_stConfig.ServerCheck));
    LogField("ShowLogflag", QString::number(m_stConfig.ShowLogflag));
    LogField("LastAccessSession", lastAccessSession());
    // User names and passwords stay out of the log.
    for (const SessionEntry &stEntry : m_stConfig.Sessions) {
        if (stEntry.ProfileName[0] == '\0') {
            break;
        }
        LogField("ConnectionType", QString::number(stEntry.ConnectionType));
        LogField("RemPwd", QString::number(stEntry.RemPwd));
        LogField("AutoLogin", QString::number(stEntry.AutoLogin));
        LogField("LastLoginAddr", TextFieldText(stEntry.LastLoginAddr));
        LogField("ProfileName",
                 StoredProfileName(stEntry.ProfileName, sizeof(stEntry.ProfileName)));
    }
    Log(0, strRule);
}

bool SystemProfile::save() {
    Log(1, QStringLiteral("[To save the UI system profile]"));
    if (!m_bRead) {
        // Saving now would replace the engine's settings and sessions with an empty record.
        Log(3, QStringLiteral(
                   "[To save the UI system profile][the settings were never read, nothing saved]"));
        ShowOvertime();
        return false;
    }
    char acKey[kKeyLen] = {};
    int32_t iFlag = 0;
    // A non-zero result means no answer came (overtime box); a result of 0 with a flag other than
    // 1 means the engine refused, and acKey names the message shown.
    if (CfmSystemConfigWrite(&m_stConfig, acKey, &iFlag) != 0) {
        ShowOvertime();
        return false;
    }
    if (iFlag != 1) {
        Util::showMessage(LanguageSetting::instance()->keyText(acKey, sizeof(acKey)), QString(),
                          -1);
        return false;
    }
    Log(1, QStringLiteral("[Save the ui system profile succed]"));
    return true;
}

bool SystemProfile::writeSession(SessionEntry *pstEntry, int iConvert) {
    Log(1, QStringLiteral("[To write profile session]"));
    // The GBK check runs only for a non-null entry with iConvert set; otherwise the entry goes to
    // the engine unchecked.
    if (pstEntry != nullptr && iConvert != 0 &&
        !nameReachesEngine(TextFieldText(pstEntry->ProfileName), QString())) {
        return false;
    }
    char acKey[kKeyLen] = {};
    int32_t iFlag = 0;
    if (CfmSystemConfigWriteSession(pstEntry, iConvert, acKey, &iFlag) != 0) {
        ShowOvertime();
        return false;
    }
    // A flag other than 1 is only left unlogged: the return stays true, so callers learn only
    // whether the request itself was made.
    if (iFlag == 1) {
        Log(1, QStringLiteral("[Write profile session succed]"));
    }
    return true;
}

bool SystemProfile::nameReachesEngine(const QString &strName, const QString &strCategory) {
    if (ProfileNameToGbk(strName, nullptr)) {
        return true;
    }
    // It failed here, before anything was sent: saying that the service did not answer would
    // send the user looking for a fault that is not there.
    Log(3, QStringLiteral("[Profile name][") + strName +
               QStringLiteral(" has no GBK form, nothing sent]"));
    Util::showMessage(
        LanguageSetting::instance()->text(QStringLiteral("/UI_MAIN/UI_MAIN_PROFILENAME_NOT_GBK")),
        strCategory, -1);
    return false;
}

int SystemProfile::sessionIndex(const QString &strName) const {
    if (!m_bRead) {
        return -1;
    }
    int iIndex = -1;
    // An empty name skips the search, and the -1 is still logged.
    if (!strName.isEmpty()) {
        for (int i = 0; i < static_cast<int>(SESSION_MAX); ++i) {
            const SessionEntry &stEntry = m_stConfig.Sessions[i];
            // The first entry whose decoded name matches wins; later entries showing the same name
            // are never returned by this search.
            if (IsStoredProfileName(stEntry.ProfileName, sizeof(stEntry.ProfileName), strName)) {
                iIndex = i;
                break;
            }
        }
    }
    Log(0, QStringLiteral("[Get profile session index][index is ") + QString::number(iIndex) +
               QStringLiteral("]"));
    return iIndex;
}

SessionEntry *SystemProfile::findSession(const QString &strName) {
    const int iIndex = sessionIndex(strName);
    return iIndex < 0 ? nullptr : &m_stConfig.Sessions[iIndex];
}

int SystemProfile::storedSessionIndex(const QByteArray &baStored) const {
    if (!m_bRead || baStored.isEmpty()) {
        return -1;
    }
    // Exact byte comparison, so a name that decodes alike but is stored in other bytes does not
    // match.
    for (int i = 0; i < static_cast<int>(SESSION_MAX); ++i) {
        if (TextFieldBytes(m_stConfig.Sessions[i].ProfileName) == baStored) {
            return i;
        }
    }
    return -1;
}

SessionEntry *SystemProfile::findStoredSession(const QByteArray &baStored) {
    const int iIndex = storedSessionIndex(baStored);
    return iIndex < 0 ? nullptr : &m_stConfig.Sessions[iIndex];
}

QByteArray SystemProfile::storedName(const QString &strName) const {
    const int iIndex = sessionIndex(strName);
    return iIndex < 0 ? QByteArray() : TextFieldBytes(m_stConfig.Sessions[iIndex].ProfileName);
}

QByteArray SystemProfile::storedNameOf(const QString &strName, const QByteArray &baStored) const {
    // Compared as the list shows names, without the part from the last ".": a stored name that
    // does not end in ".ini" (one cut at its field's end) is still the row's.
    if (storedSessionIndex(baStored) >= 0 &&
        Util::leftOfLastDot(StoredProfileName(baStored)) == Util::leftOfLastDot(strName)) {
        return baStored;
    }
    return storedName(strName);
}

int SystemProfile::lastSessionIndex() const {
    const QByteArray baLast = TextFieldBytes(m_stConfig.LastAccessSession);
    if (!m_bRead || baLast.isEmpty()) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(SESSION_MAX); ++i) {
        // First pass: each entry's bytes in the LastSessionBytes form, the same form
        // setLastSession writes, compared exactly with the stored field.
        if (LastSessionBytes(TextFieldBytes(m_stConfig.Sessions[i].ProfileName)) == baLast) {
            return i;
        }
    }
    // Written by an earlier client as the UTF-8 of the name it showed.
    for (int i = 0; i < static_cast<int>(SESSION_MAX); ++i) {
        const QByteArray baStored = TextFieldBytes(m_stConfig.Sessions[i].ProfileName);
        if (!baStored.isEmpty() && StoredProfileName(baStored).toUtf8() == baLast) {
            return i;
        }
    }
    return -1;
}

void SystemProfile::setLastSession(const QByteArray &baStored) {
    // Written in the form lastSessionIndex's first pass compares against, so the chosen entry is
    // found again after a save and read.
    TextFieldCopy(m_stConfig.LastAccessSession, LastSessionBytes(baStored));
}

void SystemProfile::updateSession(const SessionEntry *pstEntry, const QString &strName) {
    updateSession(pstEntry, storedName(strName));
}

void SystemProfile::updateSession(const SessionEntry *pstEntry, const QByteArray &baStored) {
    // A null entry skips the lookup entirely; no held entry or unknown bytes also make this a
    // no-op.
    SessionEntry *pstHeld = pstEntry == nullptr ? nullptr : findStoredSession(baStored);
    // The caller's entry may already point into the held copy; copying it onto itself is skipped.
    if (pstHeld == nullptr || pstHeld == pstEntry) {
        return;
    }
    // ProfileName is deliberately not among the copied fields.
    pstHeld->ConnectionType = pstEntry->ConnectionType;
    pstHeld->RemPwd = pstEntry->RemPwd;
    pstHeld->AutoLogin = pstEntry->AutoLogin;
    TextFieldCopy(pstHeld->LastLoginAddr, TextFieldBytes(pstEntry->LastLoginAddr));
    // The held entry already bears the name, in the engine's GBK; a login's entry brings it in
    // UTF-8 (the session write converts it only on the way out), which would read as another.
    TextFieldCopy(pstHeld->UserName, TextFieldBytes(pstEntry->UserName));
    TextFieldCopy(pstHeld->Password, TextFieldBytes(pstEntry->Password));
}

void SystemProfile::setConfig(const SystemConfig *pstConfig) {
    // A null pointer or the held copy itself is ignored; any other record is taken whole and
    // marked read, so save() will write it.
    if (pstConfig != nullptr && pstConfig != &m_stConfig) {
        std::memcpy(&m_stConfig, pstConfig, sizeof(m_stConfig));
        m_bRead = true;
    }
}

QString SystemProfile::productName() const {
    return TextFieldText(m_stConfig.ProductName);
}
void SystemProfile::setProductName(const QString &strName) {
    TextFieldSet(m_stConfig.ProductName, strName);
}
QString SystemProfile::version() const {
    return TextFieldText(m_stConfig.Version);
}
void SystemProfile::setVersion(const QString &strVersion) {
    TextFieldSet(m_stConfig.Version, strVersion);
}
QString SystemProfile::customized() const {
    return TextFieldText(m_stConfig.Customized);
}
void SystemProfile::setCustomized(const QString &strText) {
    TextFieldSet(m_stConfig.Customized, strText);
}
QString SystemProfile::lastAccessSession() const {
    // Decoded through StoredLastSessionName, while setLastAccessSession writes the text through
    // TextFieldSet.
    return StoredLastSessionName(m_stConfig.LastAccessSession,
                                 sizeof(m_stConfig.LastAccessSession));
}
void SystemProfile::setLastAccessSession(const QString &strName) {
    TextFieldSet(m_stConfig.LastAccessSession, strName);
}
QString SystemProfile::proxyServer() const {
    return TextFieldText(m_stConfig.ProxyServer);
}
void SystemProfile::setProxyServer(const QString &strServer) {
    TextFieldSet(m_stConfig.ProxyServer, strServer);
}
QString SystemProfile::proxyUser() const {
    return TextFieldText(m_stConfig.ProxyUser);
}
void SystemProfile::setProxyUser(const QString &strUser) {
    TextFieldSet(m_stConfig.ProxyUser, strUser);
}
QString SystemProfile::proxyPassword() const {
    return TextFieldText(m_stConfig.ProxyPassword);
}
void SystemProfile::setProxyPassword(const QString &strPassword) {
    TextFieldSet(m_stConfig.ProxyPassword, strPassword);
}

uint32_t ProfileReadRequest(const QString &strName, const QByteArray &baStored, int32_t iType,
                            void *pvRecord, char *pscKey, int32_t *piFlag) {
    // Stored bytes, when present, go out unchanged with their exact length; only without them does
    // the name go out, as its UTF-8 bytes to CfmProfileRead.
    if (!baStored.isEmpty()) {
        return CfmStoredProfileRead(baStored.constData(), static_cast<uint32_t>(baStored.size()),
                                    iType, pvRecord, pscKey, piFlag);
    }
    const QByteArray baName = strName.toUtf8();
    return CfmProfileRead(baName.constData(), iType, pvRecord, pscKey, piFlag);
}
