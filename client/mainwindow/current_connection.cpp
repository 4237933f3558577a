/*
 * Maps the UI context's current connection to the names the engine and the settings record know it
 * by, and reads or stores its data under them. Each function works out CurrentProfileStoredName
 * afresh. An empty result means the connection has no session, and the file name is used instead.
 */
#include "client/mainwindow/current_connection.h"

#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"

using namespace WindowTexts;

QString CurrentProfileFileName() {
    return Util::toProfileFileName(UIContext::instance()->connectionName());
}

QByteArray CurrentProfileStoredName() {
    return SystemProfile::instance()->storedNameOf(CurrentProfileFileName(),
                                                   UIContext::instance()->connectionStoredName());
}

SessionEntry *CurrentSession() {
    return SystemProfile::instance()->findStoredSession(CurrentProfileStoredName());
}

namespace {

bool ReadCurrentProfile(int32_t iType, void *pvRecord, const QString &strCategory) {
    const QString strName = CurrentProfileFileName();
    const QByteArray baStored = CurrentProfileStoredName();
    // Without a session, a request is made only when nameReachesEngine accepts the file name for
    // this category; otherwise the result is false with no box shown here.
    if (baStored.isEmpty() && !SystemProfile::nameReachesEngine(strName, strCategory)) {
        return false;
    }
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    if (ProfileReadRequest(strName, baStored, iType, pvRecord, acKey, &iStatus) != 0) {
        Util::showMessage(OvertimeText(), strCategory, -1);
        return false;
    }
    // Only status 1 is success; any other status shows the text of the engine's key.
    if (iStatus != 1) {
        Util::showMessage(KeyText(acKey), strCategory, -1);
        return false;
    }
    return true;
}

}  // namespace

bool ReadCurrentSslProfile(SSLProfileRecord *pstRecord, const QString &strCategory) {
    return ReadCurrentProfile(PROFILE_TYPE_SSL, pstRecord, strCategory);
}

bool ReadCurrentIpsecProfile(IPSecProfileRecord *pstRecord, const QString &strCategory) {
    return ReadCurrentProfile(PROFILE_TYPE_IPSEC, pstRecord, strCategory);
}

void StoreCurrentSession(SessionEntry *pstEntry) {
    SystemProfile *pstProfile = SystemProfile::instance();
    const QByteArray baStored = CurrentProfileStoredName();
    // The branches differ in the flag given to writeSession. Only a connection with a session has
    // its entry renamed to the stored bytes and updated in memory first.
    if (baStored.isEmpty()) {
        (void)SystemProfile::writeSession(pstEntry, 1);
    } else {
        // The login's entry names the connection in UTF-8; the session keeps its own bytes.
        TextFieldCopy(pstEntry->ProfileName, baStored);
        pstProfile->updateSession(pstEntry, baStored);
        (void)SystemProfile::writeSession(pstEntry, 0);
    }
    (void)pstProfile->read();
}

void RememberCurrentConnection() {
    SystemProfile *pstProfile = SystemProfile::instance();
    const QByteArray baStored = CurrentProfileStoredName();
    if (baStored.isEmpty()) {
        pstProfile->setLastAccessSession(CurrentProfileFileName());
    } else {
        pstProfile->setLastSession(baStored);
    }
}
