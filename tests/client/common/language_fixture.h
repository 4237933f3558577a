// Language files for the client's tests: written into a test's own application folder, or read
// from the ones built beside the programs.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVector>

// The application folder the programs are built in, with its trailing "/" as the client keeps it.
inline QString ProgramDir() {
    return QStringLiteral(NORVANE_PROGRAM_DIR "/");
}

// The language file of the LCID below an application folder.
inline QString LanguageFilePath(const QString &strAppDir, int iLcid) {
    return strAppDir + QStringLiteral("language/") + QString::number(iLcid) +
           QStringLiteral("/l_UILabel.ini");
}

// Writes "language/<LCID>/l_UILabel.ini" below the application folder with the entries
// ("SECTION/ENTRY", text), through QSettings so that every text reads back as written.
inline bool WriteLanguageFile(const QString &strAppDir, int iLcid,
                              const QVector<QPair<QString, QString>> &vecEntries) {
    const QString strPath = LanguageFilePath(strAppDir, iLcid);
    if (!QDir().mkpath(QFileInfo(strPath).absolutePath())) {
        return false;
    }
    QSettings stFile(strPath, QSettings::IniFormat);
    stFile.setIniCodec("UTF-8");
    for (const auto &stEntry : vecEntries) {
        stFile.setValue(stEntry.first, stEntry.second);
    }
    stFile.sync();
    return stFile.status() == QSettings::NoError;
}

// Every key of a language file ("SECTION/ENTRY").
inline QStringList LanguageFileKeys(const QString &strPath) {
    QSettings stFile(strPath, QSettings::IniFormat);
    stFile.setIniCodec("UTF-8");
    return stFile.allKeys();
}

// A language whose every text is its own key with the leading "/" ("/UI_MAIN/UI_MAIN_CN_DIR"),
// holding every key of the shipped English file: a window's text then names the key it chose.
inline bool WriteKeyEchoLanguage(const QString &strAppDir, int iLcid) {
    QVector<QPair<QString, QString>> vecEntries;
    for (const QString &strKey : LanguageFileKeys(LanguageFilePath(ProgramDir(), 1033))) {
        vecEntries.append({strKey, QStringLiteral("/") + strKey});
    }
    return !vecEntries.isEmpty() && WriteLanguageFile(strAppDir, iLcid, vecEntries);
}
