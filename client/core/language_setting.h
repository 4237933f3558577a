// The texts the user reads, from the language file of the current language:
// "language/<LCID>/l_UILabel.ini" under the application folder, one section per window or
// subject. A key is "/SECTION/ENTRY"; the leading "/" may be left out.
#ifndef NORVANE_CLIENT_CORE_LANGUAGE_SETTING_H
#define NORVANE_CLIENT_CORE_LANGUAGE_SETTING_H

#include <QString>

#include <cstddef>

#include <memory>

class QSettings;

// The nine texts of section GLOBAL that the message boxes and every window need.
struct GlobalTexts {
    QString applicationName;
    QString notice;
    QString error;
    QString warning;
    QString ok;
    QString cancel;
    QString saveAs;
    QString openAs;
    QString overtimeError;  // a request to the service or the engine failed or timed out
};

class LanguageSetting {
public:
    static LanguageSetting *instance();
    virtual ~LanguageSetting();

    // Opens the language file of the LCID under the base folder (which ends in "/"), or the
    // Simplified Chinese one when that language is not installed; the requested LCID is kept
    // either way. Always 1.
    int load(int iLcid, const QString &strBaseDir);
    // The entry's text; empty when the entry or the whole file is missing.
    QString text(const QString &strKey) const;
    // The text of the message key a request wrote into its reply-key buffer of uvLen bytes, read
    // within the buffer (a reply is not trusted to have ended it).
    QString keyText(const char *pscKey, size_t uvLen) const;
    GlobalTexts globalTexts() const { return m_stGlobalTexts; }
    int currentLanguage() const { return m_iLcid; }
    void setCurrentLanguage(int iLcid) { m_iLcid = iLcid; }
    void setGlobalTexts(const GlobalTexts &stTexts) { m_stGlobalTexts = stTexts; }

    LanguageSetting(const LanguageSetting &) = delete;
    LanguageSetting &operator=(const LanguageSetting &) = delete;

private:
    LanguageSetting();

    int m_iLcid = 0;
    QString m_strBaseDir;
    std::unique_ptr<QSettings> m_pstFile;
    GlobalTexts m_stGlobalTexts;
};

#endif
