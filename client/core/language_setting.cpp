/*
 * Keeps one process-wide settings reader on the current language file. load() reopens it and then
 * caches the GLOBAL texts, so every text() call before load() returns empty. keyText() turns a
 * reply's fixed-size key buffer into a key and looks it up the same way.
 */
#include "client/core/language_setting.h"

#include <QFile>
#include <QSettings>

#include "client/core/text_field.h"
#include "client/core/util.h"

namespace {
const char kFallbackPath[] = "language/2052/l_UILabel.ini";

void LogInfo(const QString &strText) {
    Util::log(0, 1,
              QStringLiteral("[Initialize language setting][") + strText + QStringLiteral("]"));
}
}  // namespace

LanguageSetting::LanguageSetting() = default;
LanguageSetting::~LanguageSetting() = default;

LanguageSetting *LanguageSetting::instance() {
    static LanguageSetting s_stSetting;
    return &s_stSetting;
}

int LanguageSetting::load(int iLcid, const QString &strBaseDir) {
    m_pstFile.reset();
    m_iLcid = iLcid;
    m_strBaseDir = strBaseDir;

    QString strPath =
        QStringLiteral("language/") + QString::number(iLcid) + QStringLiteral("/l_UILabel.ini");
    // Example: LCID 1033 with no language/1033 file falls back to the 2052 file; if that is
    // missing too, the reader still opens it and every text comes back empty.
    if (QFile::exists(strBaseDir + strPath)) {
        LogInfo(strBaseDir + strPath + QStringLiteral("   languageSetting file is exit!"));
    } else {
        LogInfo(strBaseDir + strPath + QStringLiteral("   languageSetting file not exist"));
        strPath = QString::fromLatin1(kFallbackPath);
        if (!QFile::exists(strBaseDir + strPath)) {
            LogInfo(strBaseDir + strPath + QStringLiteral("    languageSetting file2 not exist"));
        }
    }

    m_pstFile = std::make_unique<QSettings>(strBaseDir + strPath, QSettings::IniFormat);
    m_pstFile->setIniCodec("UTF_8");

    // Read once per load; globalTexts() hands out this copy until the next load or
    // setGlobalTexts().
    m_stGlobalTexts.applicationName = text(QStringLiteral("/GLOBAL/APPLICATION_NAME"));
    m_stGlobalTexts.notice = text(QStringLiteral("/GLOBAL/NOTICE"));
    m_stGlobalTexts.error = text(QStringLiteral("/GLOBAL/ERROR"));
    m_stGlobalTexts.warning = text(QStringLiteral("/GLOBAL/WARNING"));
    m_stGlobalTexts.ok = text(QStringLiteral("/GLOBAL/OK"));
    m_stGlobalTexts.cancel = text(QStringLiteral("/GLOBAL/CANCEL"));
    m_stGlobalTexts.saveAs = text(QStringLiteral("/GLOBAL/SAVEAS"));
    m_stGlobalTexts.openAs = text(QStringLiteral("/GLOBAL/OPENAS"));
    m_stGlobalTexts.overtimeError = text(QStringLiteral("/GLOBAL/OVERTIMEERROR"));
    return 1;
}

QString LanguageSetting::keyText(const char *pscKey, size_t uvLen) const {
    // The bytes become characters one to one, as Latin-1.
    return text(QString::fromLatin1(TextFieldBytes(pscKey, uvLen)));
}

QString LanguageSetting::text(const QString &strKey) const {
    // Before the first load there is no reader, so every key yields an empty text.
    if (!m_pstFile) {
        return QString();
    }
    return m_pstFile->value(strKey).toString();
}
