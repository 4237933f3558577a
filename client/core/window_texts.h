// What the windows share: their log entry (module "UI") with its levels, the text of
// a language key, the size of a request's reply-key buffer, whether the plug-in runs the
// client, the plain box of a message, and the marker of a kept secret.
#ifndef NORVANE_CLIENT_CORE_WINDOW_TEXTS_H
#define NORVANE_CLIENT_CORE_WINDOW_TEXTS_H

#include <QString>

#include <cstddef>

#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"

namespace WindowTexts {

constexpr int kLogDebug = 0;
constexpr int kLogInfo = 1;
constexpr int kLogWarn = 2;
constexpr int kLogError = 3;

// The reply-key buffer of a request to the engine.
constexpr size_t kKeyLen = 256;

inline void Log(int iLevel, const QString &strText) {
    Util::log(0, iLevel, strText);
}

inline QString Text(const char *pscKey) {
    return LanguageSetting::instance()->text(QString::fromLatin1(pscKey));
}

// The client was started by the browser plug-in, which it serves instead of the user.
inline bool PluginMode() {
    return UIContext::instance()->pluginMode() == 1;
}

// The shared text of a request the engine did not answer.
inline QString OvertimeText() {
    return LanguageSetting::instance()->globalTexts().overtimeError;
}

// A box for a message that no request of the plug-in waits for: without a category it stays a
// box in plug-in mode too.
inline void ShowBox(const QString &strText) {
    Util::showMessage(strText, QString(), -1);
}

// What a field shows for a secret that is kept (a remembered password, a stored key): a marker
// when there is one, nothing when there is none; the secret itself never comes back into a field.
inline QString StoredSecretText(bool bKept) {
    return bKept ? QStringLiteral("******") : QString();
}

// The text of the key a request wrote into its kKeyLen-byte buffer.
inline QString KeyText(const char *pscKey) {
    return LanguageSetting::instance()->keyText(pscKey, kKeyLen);
}

}  // namespace WindowTexts

#endif
