// The languages an installation offers: the entries of its "language" folder and the names that
// "language/language.ini" gives them to show. The start-up asks whether the language it would use
// is installed, the options dialog lists the languages and finds the one a shown name stands for.
#ifndef NORVANE_CLIENT_CORE_LANGUAGE_INDEX_H
#define NORVANE_CLIENT_CORE_LANGUAGE_INDEX_H

#include <QString>
#include <QVector>

// One entry of the language folder and the name its language.ini value gives it to show (empty
// when the file has no value for it, or the value ends in "-").
struct LanguageEntry {
    QString strEntry;
    QString strShown;
};

// The name a language.ini value shows: the text after its last "-"; the whole value without one.
QString ShownLanguageName(const QString &strValue);

// Every entry of "<strAppDir>language" as the folder lists them (files and folders, "." and ".."
// included, hidden ones not; by name without regard to case), each with its name to show from
// "<strAppDir>language/language.ini" (read as UTF-8). Empty when the folder is missing.
QVector<LanguageEntry> LanguageEntries(const QString &strAppDir);

#endif
