// NorvaneUpdate's texts when no language file has them: the English ones, built into the program,
// so that a missing or damaged language file never leaves a window without a title or a box
// without a text or a button name. The log says the same reasons in these texts.
#ifndef NORVANE_UPDATER_UPDATER_TEXTS_H
#define NORVANE_UPDATER_UPDATER_TEXTS_H

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

// The built-in English text of a key ("/UI_UPDATE/UI_UPDATE_TITLE"; the leading "/" may be left
// out); empty for a key the program does not use.
QString UpdaterBuiltInText(const QString &strKey);
// Every key that has a built-in text, with its leading "/".
QStringList UpdaterBuiltInKeys();

// Why an update installed nothing, as the result box says it under its text: a text key whose
// "%1", "%2"... take the arguments, and a reason of its own for the last of them when pstInner is
// set (the installer is not run: <why>). At most two in all.
struct UpdaterReason {
    UpdaterReason() = default;
    explicit UpdaterReason(const char *pscTextKey, QStringList lstTextArgs = QStringList())
        : pscKey(pscTextKey), lstArgs(std::move(lstTextArgs)) {}

    const char *pscKey = nullptr;  // null: no reason
    QStringList lstArgs;
    std::shared_ptr<const UpdaterReason> pstInner;

    bool isEmpty() const { return pscKey == nullptr; }
    // The reason in the texts fnText gives for a key.
    QString text(const std::function<QString(const QString &)> &fnText) const;
    // In the built-in English, as the log writes it.
    QString english() const { return text(UpdaterBuiltInText); }
};

#endif
