// The small modal dialog in which the user types the dynamic (one-time) token code that the
// gateway asks for during an SSL VPN login. It only collects the text: the login form receives it
// through signal_SendCodeStr before exec() returns and sends it to the engine itself.
//
// The order of the signal and the slot below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_MAINWINDOW_DYNAMICTOKENTODEDIALOG_H
#define NORVANE_CLIENT_MAINWINDOW_DYNAMICTOKENTODEDIALOG_H

#include <QString>
#include <memory>

#include "client/core/basewidget.h"

namespace Ui {
class DynamicTokenTodeDialog;
}

class DynamicTokenTodeDialog : public basewidget {
    Q_OBJECT

public:
    explicit DynamicTokenTodeDialog(QWidget *pstParent = nullptr);
    ~DynamicTokenTodeDialog() override;

    // Keeps the code field typed-only: a code is read off a token, and whatever a paste would
    // bring (a password, a previous code) must not leave the machine as a login answer.
    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;
    void initUi() override;
    void retranslateTexts() override;

signals:
    void signal_SendCodeStr(QString codeStr);

private slots:
    void on_pb_commit_clicked();

private:
    std::unique_ptr<Ui::DynamicTokenTodeDialog> m_pstUi;
};

#endif
