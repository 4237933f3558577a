#include "client/mainwindow/certificatedialog.h"

#include <QPointer>
#include <QPushButton>

#include "client/core/window_texts.h"
#include "client/mainwindow/mainui.h"
#include "client/profiles/optionsetui.h"
#include "ui_certificatedialog.h"

using namespace WindowTexts;

certificateDialog::certificateDialog(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui::certificateDialog>()) {
    m_pstUi->setupUi(this);
    // The form does not wire slots by their names: the two "_3" slots name buttons that the form
    // lacks, and Qt would warn of them whenever the dialog is built. Its four buttons are wired
    // here.
    connect(m_pstUi->pb_ChangSetting, &QPushButton::clicked, this,
            &certificateDialog::on_pb_ChangSetting_clicked);
    connect(m_pstUi->pb_OpenHelp, &QPushButton::clicked, this,
            &certificateDialog::on_pb_OpenHelp_clicked);
    connect(m_pstUi->pb_KeepSafe, &QPushButton::clicked, this,
            &certificateDialog::on_pb_KeepSafe_clicked);
    connect(m_pstUi->pb_CancleConnect, &QPushButton::clicked, this,
            &certificateDialog::on_pb_CancleConnect_clicked);
    setWindowFlags(Qt::WindowCloseButtonHint);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}

certificateDialog::~certificateDialog() = default;

void certificateDialog::retranslateTexts() {
    setWindowTitle(Text("/UI_CERTIFICATE/UI_CERTIFICATE_TITLE"));
    m_pstUi->pb_KeepSafe->setText(Text("/UI_CERTIFICATE/UI_CERTIFICATE_PB_KEEP_SAFE"));
    m_pstUi->pb_CancleConnect->setText(Text("/UI_CERTIFICATE/UI_CERTIFICATE_PB_CANCLE_CONNECT"));
    m_pstUi->l_title->setText(Text("/UI_CERTIFICATE/UI_CERTIFICATE_LABEL1"));
    m_pstUi->l_tip->setText(Text("/UI_CERTIFICATE/UI_CERTIFICATE_LABEL2"));
    m_pstUi->pb_OpenHelp->setText(Text("/UI_CERTIFICATE/UI_CERTIFICATE_PB_OPENHELP"));
    m_pstUi->pb_ChangSetting->setText(Text("/UI_CERTIFICATE/UI_CERTIFICATE_PB_CHANGE_SETTING"));
}

void certificateDialog::setConnectName(QString strName) {
    Q_UNUSED(strName);
}

void certificateDialog::on_pb_ChangSetting_clicked() {
    const QPointer<OptionSetUI> pstOptions = new OptionSetUI(this);
    pstOptions->initialize();
    // The warning's opener is a login form, a child of the main window: a language chosen here
    // sets the main window's texts again as one chosen from its own options entry does.
    for (QWidget *pstAncestor = parentWidget(); pstAncestor != nullptr;
         pstAncestor = pstAncestor->parentWidget()) {
        if (MainUI *pstMain = qobject_cast<MainUI *>(pstAncestor)) {
            connect(pstOptions, SIGNAL(signal_languageChange()), pstMain,
                    SLOT(MainUI_Language_Changed()));
            break;
        }
    }
    // Its result changes nothing here: the warning stays open and the user still chooses
    // Continue or Cancel.
    pstOptions->exec();
    delete pstOptions.data();
}

void certificateDialog::on_pb_KeepSafe_clicked() {
    accept();
}

void certificateDialog::on_pb_ChangSetting_3_clicked() {
    on_pb_ChangSetting_clicked();
}

void certificateDialog::on_pb_OpenHelp_3_clicked() {
    emit signal_OpenHelp();
}

void certificateDialog::on_pb_CancleConnect_clicked() {
    reject();
}

void certificateDialog::on_pb_OpenHelp_clicked() {
    emit signal_OpenHelp();
}
