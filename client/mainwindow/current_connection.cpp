#include "client/mainwindow/current_connection.h"

#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "servicelink/cfm_requests.h"

using namespace WindowTexts;

QString CurrentProfileFileName() {
    return Util::toProfileFileName(UIContext::instance()->connectionName());
}

SessionEntry *CurrentSession() {
    return SystemProfile::instance()->findSession(CurrentProfileFileName());
}

namespace {

bool ReadCurrentProfile(int32_t iType, void *pvRecord, const QString &strCategory) {
    const QString strName = CurrentProfileFileName();
    if (!SystemProfile::nameReachesEngine(strName, strCategory)) {
        return false;
    }
    const QByteArray baName = strName.toUtf8();
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    if (CfmProfileRead(baName.constData(), iType, pvRecord, acKey, &iStatus) != 0) {
        Util::showMessage(OvertimeText(), strCategory, -1);
        return false;
    }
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
    pstProfile->updateSession(pstEntry, CurrentProfileFileName());
    (void)SystemProfile::writeSession(pstEntry, 1);
    (void)pstProfile->read();
}
