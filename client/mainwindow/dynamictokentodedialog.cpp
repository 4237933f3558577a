/*
 * Runs the token-code dialog. initUi makes this object the event filter of the code field after
 * basewidget's own set-up, and the filter swallows copy, paste and the middle-button paste there.
 * The commit button hands the text on and accepts the dialog.
 */
#include "client/mainwindow/dynamictokentodedialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include "client/core/window_texts.h"
#include "ui_dynamictokentodedialog.h"

using namespace WindowTexts;

DynamicTokenTodeDialog::DynamicTokenTodeDialog(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui::DynamicTokenTodeDialog>()) {
    m_pstUi->setupUi(this);
}

DynamicTokenTodeDialog::~DynamicTokenTodeDialog() = default;

void DynamicTokenTodeDialog::initUi() {
    basewidget::initUi();
    m_pstUi->le_number->installEventFilter(this);
}

void DynamicTokenTodeDialog::retranslateTexts() {
    setWindowTitle(Text("/UI_DYNAMICTOKENCODE/UI_DYNAMICTOKENCODE_TITLE"));
    m_pstUi->l_tip->setText(Text("/UI_DYNAMICTOKENCODE/UI_DYNAMICTOKENCODE_TIP"));
    m_pstUi->pb_commit->setText(Text("/UI_DYNAMICTOKENCODE/UI_DYNAMICTOKENCODE_COMMIT"));
}

bool DynamicTokenTodeDialog::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    if (pstWatched == m_pstUi->le_number) {
        if (pstEvent->type() == QEvent::KeyPress) {
            const auto *pstKey = static_cast<QKeyEvent *>(pstEvent);
            if (pstKey->matches(QKeySequence::Paste) || pstKey->matches(QKeySequence::Copy)) {
                return true;
            }
        } else if (pstEvent->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent *>(pstEvent)->button() == Qt::MiddleButton) {
            // The middle-button release is where the selection gets pasted.
            return true;
        }
    }
    // Every other object, and every other event of the field, gets QDialog's default handling.
    return QDialog::eventFilter(pstWatched, pstEvent);
}

// The text goes out exactly as typed, even when empty; this dialog checks nothing.
void DynamicTokenTodeDialog::on_pb_commit_clicked() {
    // Before accept(): the receiver holds the code by the time exec() returns.
    emit signal_SendCodeStr(m_pstUi->le_number->text());
    accept();
}
