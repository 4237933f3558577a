// The modal dialog in which the user of an SSL VPN connection changes the account password on the
// gateway: the old password and the new one twice. Empty, unequal, unchanged or oversized entries
// are refused before anything is sent; the engine's acceptance closes the dialog (result
// Accepted), and a new password refused as too weak shows the gateway's password rules in the
// requirements box while the dialog stays open for another try.
//
// The tray menu opens it for a connected user, and the SSL VPN login form after a first login
// that demands a new password; both create it, call initialize(), run exec() and delete it.
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_MAINWINDOW_CHANGEPWD_H
#define NORVANE_CLIENT_MAINWINDOW_CHANGEPWD_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include "client/core/basewidget.h"
#include "servicelink/engine_records.h"

class QCloseEvent;

namespace Ui {
class ChangePwd;
}

class ChangePwd : public basewidget {
    Q_OBJECT

public:
    explicit ChangePwd(QWidget *pstParent = nullptr);
    ~ChangePwd() override;

    // Keeps the password edits typed-only (no copy, no paste, no middle-button paste) and makes
    // Left and Right move between the two buttons instead of the text cursor.
    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;
    void initInput() override;
    void retranslateTexts() override;
    void initToolTips() override;

    // The checks made before a request; texts are compared exactly, blanks count.
    static bool allFieldsFilled(const QString &strOld, const QString &strNew,
                                const QString &strConfirm);
    static bool newPasswordsMatch(const QString &strNew, const QString &strConfirm);
    // Whether a password fits the 127 bytes (UTF-8) of the records' password fields: the edits
    // count characters, and a letter outside ASCII takes two or more bytes. A password that does
    // not fit would travel as an empty field. Every password edit of the login forms uses this
    // rule, with the box of kPasswordTooLongKey.
    static bool passwordFits(const QString &strPassword);
    static const char kPasswordTooLongKey[];
    // The language key of the first check the three entries fail, in the order the user is told;
    // null when a request may go.
    static const char *localRefusal(const QString &strOld, const QString &strNew,
                                    const QString &strConfirm);
    // The request record: zeroed, then both passwords in UTF-8 as typed.
    static void fillRequest(const QString &strOld, const QString &strNew,
                            PwdModifyRequest *pstRequest);
    // The four lines of the requirements box for a refusal key of the engine (read within its
    // kKeyLen bytes), by the gateway's rules; empty when the key is not one of the three
    // refusals of a weak password.
    static QStringList policyLines(const QByteArray &baKey, const PasswordPolicy &stPolicy);
    // The template with every "0" replaced by the number in decimal.
    static QString withNumber(const QString &strTemplate, qint64 llNumber);

protected:
    // The close button ends the dialog as Cancel does.
    void closeEvent(QCloseEvent *pstEvent) override;

private slots:
    void on_pb_cancel_clicked();
    void on_pb_ok_clicked();

private:
    // An information box over this dialog with the shared warning title and one OK button.
    void showBox(const QString &strText);
    void showPolicyLines(const QStringList &lstLines);

    std::unique_ptr<Ui::ChangePwd> m_pstUi;
};

#endif
