/*
 * Turns the client's warnings, errors, questions and bubbles into boxes or browser plug-in tips,
 * and checks the link to the service. Warnings and errors share one path: with a category and in
 * plug-in mode they become a tip on the connection of the plug-in request being served, otherwise
 * a box. Questions always open a box. Titles and button texts come from the language setting's
 * shared texts. checkService connects to the service and the engine and picks the box for each
 * failure.
 */
#include <QMessageBox>

#include <cstring>

#include "client/core/language_setting.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/core/util.h"
#include "servicelink/link_startup.h"
#include "servicelink/local_helpers.h"
#include "servicelink/plugin_channel.h"
#include "servicelink/plugin_records.h"

namespace {

// The buffer that the connect call may fill with a message key when the engine answers but is not
// connected.
constexpr int kKeyLen = 256;

// A box with one OK button, unless plug-in mode sends the message as a tip.
void Notify(UiMessage::Kind eKind, const QString &strText, const QString &strCategory, int iFlag) {
    // An empty category keeps the box even in plug-in mode. uiShowStyle and the local failures of
    // checkService rely on this.
    if (!strCategory.isEmpty() && UIContext::instance()->pluginMode() == 1) {
        Util::sendTipToPlugin(strText, iFlag);
        return;
    }
    const GlobalTexts stTexts = LanguageSetting::instance()->globalTexts();
    UiMessage stBox;
    stBox.eKind = eKind;
    stBox.strTitle = eKind == UiMessage::Kind::Critical ? stTexts.error : stTexts.warning;
    stBox.strText = strText;
    stBox.vecButtons = {{stTexts.ok, QMessageBox::AcceptRole}};
    (void)UiMessageShow(stBox);
}

void LogInfo(const QString &strText) {
    Util::log(0, 1, strText);
}

}  // namespace

void Util::showMessage(const QString &strText, const QString &strCategory, int iFlag) {
    Notify(UiMessage::Kind::Warning, strText, strCategory, iFlag);
}

void Util::showError(const QString &strText, const QString &strCategory, int iFlag) {
    Notify(UiMessage::Kind::Critical, strText, strCategory, iFlag);
}

bool Util::askQuestion(const QString &strText) {
    const GlobalTexts stTexts = LanguageSetting::instance()->globalTexts();
    UiMessage stBox;
    stBox.eKind = UiMessage::Kind::Question;
    stBox.strTitle = stTexts.warning;
    stBox.strText = strText;
    stBox.vecButtons = {{stTexts.ok, QMessageBox::AcceptRole},
                        {stTexts.cancel, QMessageBox::RejectRole}};
    // OK is listed first, and only a result of 0 counts as chosen; Cancel gives false.
    return UiMessageShow(stBox) == 0;
}

void Util::uiShowStyle(int iShowType, const QString &strKey) {
    const QString strText = LanguageSetting::instance()->text(strKey);
    LogInfo(QStringLiteral("[Util ui show style][str is ") + strText + QStringLiteral("]"));
    // Show type 1 gives an error box without a category, so it stays a box in plug-in mode. Type 2
    // gives a bubble, and any other type gets only the log line above.
    if (iShowType == 1) {
        showError(strText, QString(), -1);
    } else if (iShowType == 2) {
        showBubble(strText);
    }
}

void Util::showBubble(const QString &strText) {
    UiMessage stBubble;
    stBubble.eKind = UiMessage::Kind::Bubble;
    stBubble.strText = strText;
    (void)UiMessageShow(stBubble);
}

void Util::sendTipToPlugin(const QString &strText, int iFlag) {
    PluginTipMessage stTip;
    // The record is zeroed first, so the bytes after the text and any padding go out as zeros.
    std::memset(&stTip, 0, sizeof(stTip));
    stTip.flag = iFlag;
    // A text that leaves no room for its terminator is not cut: the tip carries an empty text.
    TextFieldSet(stTip.text, strText);
    const UIContext *pstContext = UIContext::instance();
    // The type and connection that PluginThread::takeRequest recorded for the request being
    // served. The tip answers that request.
    const uint32_t uiCode = static_cast<uint32_t>(pstContext->pluginRequestType());
    if (ProcessSendTipToPlugin(uiCode, &stTip, pstContext->pluginRequestConnection()) != 0) {
        LogInfo(QStringLiteral("[util show waring][UI send tip to plugin faild]"));
        return;
    }
    LogInfo(QStringLiteral("[util show waring][UI send tip to plugin succed]"));
    LogInfo(QStringLiteral("=================="));
    LogInfo(QStringLiteral("[util show waring][flag is ") + QString::number(iFlag) +
            QStringLiteral("]"));
    LogInfo(QStringLiteral("[util show waring][tip is ") + TextFieldText(stTip.text) +
            QStringLiteral("]"));
    LogInfo(QStringLiteral("[util show waring][str tip is ") + strText + QStringLiteral("]"));
    LogInfo(QStringLiteral("=================="));
}

bool Util::checkService() {
    char acKey[kKeyLen];
    // The buffer is cleared so that keyText, which is bounded by the same size, reads an empty key
    // when the call writes none.
    ProcessMemsetS(acKey, sizeof(acKey), 0, sizeof(acKey));
    uint32_t uiState = 0;
    const uint32_t uiResult = ProcessMainSocketConnectRpc(acKey, &uiState);
    if (uiResult == 0 && uiState == LINK_CHECK_CONNECTED) {
        return true;
    }
    LanguageSetting *pstLang = LanguageSetting::instance();
    // The call succeeded but the state is not connected, so the engine's key names the text. The
    // "main" category turns it into a tip in plug-in mode. The remaining branches come from a
    // failed call: no service, a sandboxed owner, or any other state, which is shown as a timeout.
    if (uiResult == 0) {
        showMessage(pstLang->keyText(acKey, sizeof(acKey)), QStringLiteral("main"), -1);
    } else if (uiState == LINK_CHECK_NO_SERVICE) {
        showMessage(pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_PROMOTESSEVICE_CLOSED")),
                    QString(), -1);
    } else if (uiState == LINK_CHECK_SANDBOXED) {
        showMessage(pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_SERVICE_OWNER_SANDBOXED")),
                    QString(), -1);
    } else {
        showMessage(pstLang->globalTexts().overtimeError, QString(), -1);
    }
    return false;
}
