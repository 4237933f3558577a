/*
 * The record side of ProfileInfoUI. It sends a built profile record to the engine, either under a
 * connection name or under a stored name. It also bounds the list counts of a read record before
 * its lists are shown, and shows the editor's one-button message box.
 */
#include "client/profiles/profileinfoui.h"

#include <cstdint>

#include "client/core/language_setting.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "servicelink/cfm_requests.h"

using namespace WindowTexts;

bool ProfileInfoUI::writeProfile(const char *pscName, int iType, const void *pvRecord) {
    return writeProfile(pscName, QByteArray(), iType, pvRecord);
}

bool ProfileInfoUI::writeProfile(const char *pscName, const QByteArray &baStored, int iType,
                                 const void *pvRecord) {
    // Zero-filled, so a reply that writes no key still leaves KeyText an empty string rather than
    // stack garbage.
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    Log(kLogDebug, QStringLiteral("[Profile ui write profile][profile name is  ") +
                       QString::fromUtf8(pscName) + QStringLiteral("]"));
    // An empty stored name selects the write by connection name. Otherwise the stored bytes go
    // with their explicit length, so they need no terminator.
    const uint32_t uiSent =
        baStored.isEmpty()
            ? CfmProfileWrite(pscName, iType, pvRecord, acKey, &iStatus)
            : CfmStoredProfileWrite(baStored.constData(), static_cast<uint32_t>(baStored.size()),
                                    iType, pvRecord, acKey, &iStatus);
    // A nonzero return means the request itself did not complete. It is shown as a timeout, and
    // iStatus is not consulted.
    if (uiSent != 0) {
        ShowBox(OvertimeText());
        return false;
    }
    // Only status 1 counts as written; any other status is a refusal described by the returned
    // key.
    if (iStatus == 1) {
        Log(kLogDebug, QStringLiteral("[Profile ui write profile successed]"));
        return true;
    }
    // The refusal text is shown only in plugin mode 0. In any other mode the write fails with no
    // message box.
    if (UIContext::instance()->pluginMode() == 0) {
        ShowBox(KeyText(acKey));
    }
    return false;
}

bool ProfileInfoUI::checkSslProfileRecord(const SSLProfileRecord *pstRecord) {
    if (pstRecord == nullptr) {
        return false;
    }
    // A negative count passes: the page then lists no gateway, and the conversion of the read
    // record has already left the entries alone for it.
    if (pstRecord->gatewayCount > static_cast<int32_t>(GATEWAY_MAX)) {
        ShowBox(LanguageSetting::instance()->text(
            QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_FILE_CHECK_FAILD")));
        return false;
    }
    return true;
}

bool ProfileInfoUI::checkIpsecProfileRecord(const IPSecProfileRecord *pstRecord) {
    if (pstRecord == nullptr) {
        return false;
    }
    // Read as the signed count it is: a negative one lists no route.
    if (pstRecord->routeCount > static_cast<int32_t>(ROUTE_MAX)) {
        ShowBox(LanguageSetting::instance()->text(
            QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_FILE_CHECK_FAILD")));
        return false;
    }
    return true;
}

void ProfileInfoUI::showEditorBox(UiMessage::Kind eKind, const QString &strTitle,
                                  const QString &strText) {
    UiMessage stBox;
    stBox.eKind = eKind;
    stBox.strTitle = strTitle;
    stBox.strText = strText;
    // The box has a single button carrying the global OK text, and its answer is discarded.
    stBox.vecButtons = {{LanguageSetting::instance()->globalTexts().ok, QMessageBox::AcceptRole}};
    stBox.pstParent = this;
    (void)UiMessageShow(stBox);
}
