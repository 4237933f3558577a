/*
 * The profile editor window. A side menu switches a stacked widget between the SSL page, the IPSec
 * page with its L2TP and IPSec sub-menu, and the import page. The constructor builds the form,
 * loads the icons and takes the profile file name from the shared context. initUi then sets
 * defaults, wires every control to its slot and, for an existing profile, reads the file in;
 * initInput and initToolTips add field limits, validators and tips, and retranslateTexts sizes the
 * window by language and sets every caption. One event filter keeps the arrow-key walk of the
 * bottom buttons, floors the lifetime fields, keeps the secrets off the clipboard and stops the
 * wheel from changing the algorithm boxes.
 */
#include "client/profiles/profileinfoui.h"

#include <QEvent>
#include <QIcon>
#include <QIntValidator>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidget>

#include <initializer_list>

#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "ui_profileinfoui.h"

using WindowTexts::Text;

namespace {

// The languages whose captions fit the narrow window; the others get the wide one.
bool IsNarrowLanguage(int iLcid) {
    // Only the LCIDs listed here take the narrow width. Any other value, including 0 or an unknown
    // code, gets the wide window.
    switch (iLcid) {
        case 1028:
        case 1033:
        case 1041:
        case 1042:
        case 2052:
            return true;
        default:
            return false;
    }
}

// Only the width changes with the language; retranslateTexts keeps the height as it is.
constexpr int kNarrowWidth = 600;
constexpr int kWideWidth = 740;

// These are limits for setMaxLength, counted in characters rather than UTF-8 bytes. A name of 127
// ideographs is accepted here even though its UTF-8 form is 381 bytes.
constexpr int kNameMaxLength = 127;
constexpr int kGatewayIdMaxLength = 512;
constexpr int kAddressMaxLength = 127;
constexpr int kSecretMaxLength = 127;
// One more than the validator admits: the longest key that can be typed is 127 characters.
constexpr int kPresharedKeyMaxLength = 128;
constexpr int kDescriptionMaxLength = 255;

// Floors and ceiling of the two SA lifetimes, in seconds (604800 is 7 × 86400). The validators
// take them as ranges, and RaiseToFloor applies the floors when a field loses focus.
constexpr int kIkeLifetimeMin = 60;
constexpr int kIpsecLifetimeMin = 30;
constexpr int kLifetimeMax = 604800;

// On this system type the sub-menu is drawn 5 pixels off to the right of the menu column.
constexpr int kShiftedMenuSystemType = 2;
constexpr int kSubMenuShift = 5;

// The selected and normal menu styles differ only in their background. Hover and press look the
// same for both.
const char kMenuStyleSelected[] =
    "QPushButton{padding-left:10px;text-align : left;font: 11pt;color:rgb(255, 255, "
    "255);background-color:rgb(194, 34, 51)}QPushButton:hover{color:0px; "
    "background-color:rgb(211, 36, 57)}QPushButton:pressed{color:0px; "
    "background-color:rgb(211, 36, 57)}";
const char kMenuStyleNormal[] =
    "QPushButton{padding-left:10px;text-align : left;font: 11pt;color:rgb(255, 255, "
    "255);background-color:rgb(79, 78, 78)}QPushButton:hover{color:0px; "
    "background-color:rgb(211, 36, 57)}QPushButton:pressed{color:0px; "
    "background-color:rgb(211, 36, 57)}";
// The three sub-menu styles mark the page shown, the other page, and one that cannot be chosen.
// They differ only in text colour.
const char kSubMenuStyleCurrent[] =
    "QPushButton{text-align : left; border:0px; font: 10pt; color: rgb(255, 255, 255); }";
const char kSubMenuStyleOther[] =
    "QPushButton{text-align : left; border:0px; font: 10pt; color: rgb(79, 78, 78); }";
const char kSubMenuStyleDisabled[] =
    "QPushButton{text-align : left; border:0px; font: 10pt; color: rgb(132, 132, 132); }";

// A lifetime field left with a value below its floor (or no number at all) takes the floor.
void RaiseToFloor(QLineEdit *pstEdit, int iFloor) {
    // toInt also fails on an empty field and on a number beyond int. Both are taken as 0 and
    // therefore raised to the floor.
    bool bNumber = false;
    int iValue = pstEdit->text().toInt(&bNumber, 10);
    if (!bNumber) {
        iValue = 0;
    }
    // For example, an IKE field left at "45" becomes "60", while "90" stays. Values above the
    // floor are left exactly as typed.
    if (iValue < iFloor) {
        pstEdit->setText(QString::number(iFloor));
    }
}

}  // namespace

ProfileInfoUI::ProfileInfoUI(QWidget *pstParent)
    : basewidget(pstParent),
      m_pstUi(std::make_unique<Ui::ProfileInfoUI>()),
      m_pstPrivate(std::make_unique<ProfileInfoUIPrivate>()) {
    // Builds every widget of the form; all later access through m_pstUi depends on this call
    // coming first.
    m_pstUi->setupUi(this);

    // The DNS field and the route-mode block are hidden from the start, and the route list begins
    // disabled.
    m_pstUi->l_routerDNS->hide();
    m_pstUi->le_routerDNS->hide();
    m_pstUi->w_RouteMode->hide();
    setRouteListEnabled(false);

    // The file name of the connection chosen in the shared context. initUi reads an existing
    // profile from it.
    m_pstPrivate->profileFileName =
        Util::toProfileFileName(UIContext::instance()->connectionName());

    // The icons are kept as images here and wrapped in QIcon by initUi. A resource that fails to
    // load leaves its menu button without an icon.
    m_pstPrivate->iconSsl.load(QStringLiteral(":/Global/Resources/Icon/profile_ssl.png"));
    m_pstPrivate->iconIpsec.load(QStringLiteral(":/Global/Resources/Icon/profile_ipsec.png"));
    m_pstPrivate->iconInput.load(QStringLiteral(":/Global/Resources/Icon/profile_input.png"));
    m_pstPrivate->iconOutput.load(QStringLiteral(":/Global/Resources/Icon/profile_output.png"));
    m_pstPrivate->iconRedDot.load(QStringLiteral(":/Global/Resources/Icon/profile_redDot.png"));
    m_pstPrivate->iconGrayDot.load(QStringLiteral(":/Global/Resources/Icon/profile_grayDot.png"));
}

ProfileInfoUI::~ProfileInfoUI() = default;

void ProfileInfoUI::initUi() {
    // Both pointers are set by the constructor through make_unique, so they are never null here.
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    ProfileInfoUIPrivate &stPrivate = *m_pstPrivate;
    basewidget::initUi();

    stUi.l_statusConfirm->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_STATUSCONFIRM"));
    setLinkNameState();

    // Column widths in pixels for the gateway list's address, port and default flag. The route
    // list sets only its first column.
    stUi.tw_serverAddress->setColumnWidth(0, 150);
    stUi.tw_serverAddress->setColumnWidth(1, 130);
    stUi.tw_serverAddress->setColumnWidth(2, 90);
    stUi.tw_router->setColumnWidth(0, 165);

    // The SSL gateway block and the IPSec settings block start hidden, and the IPSec enable block
    // starts disabled. L2TP starts with transport encapsulation and with the LNS address option
    // checked.
    stUi.w_best->hide();
    stUi.w_ipsec->hide();
    stUi.w_ipsecEnable->setEnabled(false);
    stUi.rb_encapTransferMode->setChecked(true);
    stUi.cb_LNSServer->setChecked(true);

    // Defaults by position: the items keep the form's order, which the records' codes follow.
    stUi.cb_ESPAuthAlgo->setCurrentIndex(2);   // SHA2-256
    stUi.cb_ESPEncryAlgo->setCurrentIndex(4);  // AES-256
    stUi.cb_DHGroup->setCurrentIndex(2);       // group 5
    stUi.cb_authAlgo->setCurrentIndex(2);      // SHA2-256
    stUi.cb_encryAlgo->setCurrentIndex(4);     // AES-256
    stUi.cb_tunnelMode->setCurrentIndex(2);    // adaptive

    // The style sheets are copied once into the private part, so every menu slot applies the same
    // strings.
    stPrivate.menuStyleSelected = QString::fromLatin1(kMenuStyleSelected);
    stPrivate.menuStyleNormal = QString::fromLatin1(kMenuStyleNormal);
    stPrivate.subMenuStyleCurrent = QString::fromLatin1(kSubMenuStyleCurrent);
    stPrivate.subMenuStyleOther = QString::fromLatin1(kSubMenuStyleOther);
    stPrivate.subMenuStyleDisabled = QString::fromLatin1(kSubMenuStyleDisabled);

    // All four menu entries start in the normal style; the SSL click below then marks SSL as
    // selected.
    stUi.pb_SSL->setStyleSheet(stPrivate.menuStyleNormal);
    stUi.pb_IPSec->setStyleSheet(stPrivate.menuStyleNormal);
    stUi.pb_input->setStyleSheet(stPrivate.menuStyleNormal);
    stUi.pb_output->setStyleSheet(stPrivate.menuStyleNormal);

    // These connects are string-based. A misspelled signal or slot is reported by Qt only at run
    // time, as a warning, and that click then does nothing.
    connect(stUi.pb_SSL, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_MenuSSL_Click()));
    connect(stUi.pb_IPSec, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_MenuIPSec_Click()));
    connect(stUi.pb_input, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_MenuInput_Click()));
    connect(stUi.pb_output, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_MenuOutput_Click()));
    connect(stUi.pb_ipsecL2TP, SIGNAL(clicked()), this,
            SLOT(ProfileInfoUI_IPSecL2TPSetting_Click()));
    connect(stUi.pb_ipsecIPSec, SIGNAL(clicked()), this,
            SLOT(ProfileInfoUI_IPSecIPSecSetting_Click()));
    // Every new value of the IPSec page's vertical scroll bar is passed to its slot as it changes.
    connect(stUi.scrollArea_ipsec->verticalScrollBar(), SIGNAL(valueChanged(int)), this,
            SLOT(ProfileInfoUI_ScrollIPSec_Changed(int)));
    connect(stUi.tb_add, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_BestAdd_Click()));
    connect(stUi.tb_bestDel, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_SSLConnect_DelServer()));
    connect(stUi.tb_routerAdd, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_NewVPNNetwork_Show()));
    connect(stUi.tb_routerDel, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_IPSECConnect_DelIP()));
    connect(stUi.cb_useIPSEC, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_IPSec_Use()));
    connect(stUi.rb_preShareKey, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_PreSharedKey_Use()));
    connect(stUi.cb_HandConfig, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_Router_Use()));
    connect(stUi.rb_digitalSignature, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_USBKey_Use()));
    connect(stUi.cb_usePFS, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_IKEPFS_Use()));
    // clicked(bool) is connected to a slot with no arguments, which Qt allows by dropping the
    // trailing argument.
    connect(stUi.cb_useTunnel, SIGNAL(clicked(bool)), this, SLOT(ProfileInfoUI_Tunnel_Use()));
    connect(stUi.le_connectNameSSL, SIGNAL(textChanged(QString)), this,
            SLOT(ProfileInfoUI_SSLConnectName_Set(QString)));
    connect(stUi.le_connectNameIPSEC, SIGNAL(textChanged(QString)), this,
            SLOT(ProfileInfoUI_IpsecConnectName_Set(QString)));
    // Cancel closes the window directly; nothing is read or written.
    connect(stUi.pb_cancel, SIGNAL(clicked()), this, SLOT(close()));
    connect(stUi.pb_ok, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_Connect_Create()));
    connect(stUi.pb_save, SIGNAL(clicked()), this, SLOT(ProfileInfoUI_Connect_Save()));
    connect(stUi.rb_negoMainMode, SIGNAL(clicked()), this,
            SLOT(ProfileInfoUI_IPSec_MainMode_Choice()));
    connect(stUi.rb_negoBarMode, SIGNAL(clicked()), this,
            SLOT(ProfileInfoUI_IPSec_AggressiveMode_Choice()));
    connect(stUi.cb_IDType, SIGNAL(currentIndexChanged(int)), this,
            SLOT(ProfileInfoUI_IPSec_ID_Choice(int)));
    connect(stUi.pb_inputProfile, SIGNAL(clicked(bool)), this, SLOT(ProfileInfoUI_Profile_Input()));

    // The SSL page is set here and again inside the SSL click, which also closes the IPSec
    // sub-menu if it is open and restyles the menu.
    stUi.stackedWidget->setCurrentIndex(kPageSsl);
    stUi.pb_SSL->setIcon(QIcon(stPrivate.iconSsl));
    stUi.pb_IPSec->setIcon(QIcon(stPrivate.iconIpsec));
    stUi.pb_input->setIcon(QIcon(stPrivate.iconInput));
    stUi.pb_output->setIcon(QIcon(stPrivate.iconOutput));

    ProfileInfoUI_MenuSSL_Click();

    // L2TP is drawn as the current sub-page and IPSec as one that cannot be chosen.
    stUi.pb_ipsecL2TP->setStyleSheet(stPrivate.subMenuStyleCurrent);
    stUi.pb_ipsecIPSec->setStyleSheet(stPrivate.subMenuStyleDisabled);

    // Ctrl and Shift extend the selection, so several gateways can be selected at once.
    stUi.tw_serverAddress->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // A new profile gets OK (create) and hides Save, Export and the IPSec sub-menu. An existing
    // profile is read from its file first and gets Save instead of OK.
    if (UIContext::instance()->isNewProfile()) {
        stUi.pb_ok->show();
        stUi.pb_save->hide();
        stUi.pb_output->hide();
        stUi.w_menuIPSec->hide();
    } else {
        // The read fills the pages before the buttons are switched.
        ProfileInfoUI_Connect_ReadInit(stPrivate.profileFileName);
        stUi.pb_save->show();
        // A profile in use is not changed under the running connection.
        if (UIContext::instance()->isOnline()) {
            stUi.pb_save->setEnabled(false);
        }
        stUi.pb_ok->hide();
    }

    // Each control listed here sends its events through eventFilter below. The two secret fields
    // are added in initInput.
    for (QObject *pstWatched : std::initializer_list<QObject *>{
             stUi.pb_cancel, stUi.pb_ok, stUi.pb_save, stUi.le_ipsecSADuration,
             stUi.le_ikeSADuration, stUi.cb_authMode, stUi.cb_ESPAuthAlgo, stUi.cb_ESPEncryAlgo,
             stUi.cb_authAlgo, stUi.cb_encryAlgo, stUi.cb_DHGroup, stUi.cb_tunnelMode}) {
        pstWatched->installEventFilter(this);
    }
}

void ProfileInfoUI::initInput() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    // Both connection-name fields share the 127-character limit and the profile-name validator.
    for (QLineEdit *pstName : {stUi.le_connectNameSSL, stUi.le_connectNameIPSEC}) {
        pstName->setMaxLength(kNameMaxLength);
        Util::setProfileNameValidator(pstName);
    }
    // Gateway identities allow 512 characters, four times the limit of the other fields.
    stUi.le_remoteGatewayName->setMaxLength(kGatewayIdMaxLength);
    stUi.le_localGatewayName->setMaxLength(kGatewayIdMaxLength);
    for (QLineEdit *pstAddress :
         {stUi.le_LNSServer, stUi.le_IPSECServer, stUi.le_routerDNS, stUi.le_gatewayAddress}) {
        pstAddress->setMaxLength(kAddressMaxLength);
    }
    stUi.le_tunnelName->setMaxLength(kNameMaxLength);
    Util::setNoChineseValidator(stUi.le_tunnelName);
    stUi.le_tunnelPassword->setMaxLength(kSecretMaxLength);
    Util::setNoChineseValidator(stUi.le_tunnelPassword);
    stUi.le_statusConfirm->setMaxLength(kPresharedKeyMaxLength);
    Util::setNoChineseValidator(stUi.le_statusConfirm);
    stUi.le_descriptionMsgSSL->setMaxLength(kDescriptionMaxLength);
    stUi.le_descriptionMsgIPSEC->setMaxLength(kDescriptionMaxLength);

    // The validators are parented to the window, which deletes them. A port above 65535 is never
    // Acceptable to the validator.
    stUi.le_port->setValidator(new QIntValidator(0, 65535, this));
    // The IKE lifetime accepts 60 to 604800 seconds and the IPSec lifetime 30 to 604800. A shorter
    // value left in the field is raised by RaiseToFloor.
    stUi.le_ikeSADuration->setValidator(new QIntValidator(kIkeLifetimeMin, kLifetimeMax, this));
    stUi.le_ipsecSADuration->setValidator(new QIntValidator(kIpsecLifetimeMin, kLifetimeMax, this));

    // The secrets never leave their fields through the clipboard or the selection.
    for (QLineEdit *pstSecret : {stUi.le_statusConfirm, stUi.le_tunnelPassword}) {
        // Their key and mouse events go through eventFilter, which drops copy, paste and the
        // middle click. With no context menu there is no Copy or Paste entry either.
        pstSecret->installEventFilter(this);
        pstSecret->setContextMenuPolicy(Qt::NoContextMenu);
    }
}

void ProfileInfoUI::retranslateTexts() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    // The width follows the language loaded now; the current height is kept.
    resize(IsNarrowLanguage(LanguageSetting::instance()->currentLanguage()) ? kNarrowWidth
                                                                            : kWideWidth,
           height());

    // The label gets its text but stays hidden.
    stUi.l_Mac->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_IPSECSADURATION_MAC"));
    stUi.l_Mac->hide();
    stUi.pb_ipsecL2TP->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_IPSECL2TP"));
    stUi.pb_ipsecIPSec->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_IPSECIPSEC"));
    stUi.pb_input->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_INPUT"));
    stUi.pb_output->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_OUTPUT"));
    stUi.l_connectNameSSL->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_CONNECTNAMESSL"));
    stUi.l_descriptionMsgSSL->setText(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_DESCRIPTIONMSGSSL"));
    stUi.l_gatewayAddress->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_GATEWAYADDRESS"));
    stUi.l_port->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PORTSSL"));
    stUi.l_tunnelMode->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_TUNNELMODE"));
    // Item texts only: the indexes are the stored codes.
    stUi.cb_tunnelMode->setItemText(
        0, Text("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_DEPENDTUNNELMODE"));
    stUi.cb_tunnelMode->setItemText(
        1, Text("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_QUICKTUNNELMODE"));
    stUi.cb_tunnelMode->setItemText(
        2, Text("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_ADAPTIONTUNNELMODE"));
    stUi.cb_autoBest->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_CHECKBOX_AUTOBEST"));
    // The header order must match the column widths set in initUi: address, port, default.
    stUi.tw_serverAddress->setHeaderLabels(
        {Text("/UI_PROFILEINFO/UI_PROFILEINFO_TREEWIDGET_IP"),
         Text("/UI_PROFILEINFO/UI_PROFILEINFO_TREEWIDGET_PORT"),
         Text("/UI_PROFILEINFO/UI_PROFILEINFO_TREEWIDGET_DEFAULT")});
    stUi.gb_l2tpSetting->setTitle(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_L2TPSETTING"));
    stUi.l_connectNameIPSEC->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_CONNECTNAMEIPSEC"));
    stUi.l_descriptionMsgIPSEC->setText(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_DESCRIPTIONMSGIPSEC"));
    stUi.l_LNSServer->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_LNSSERVERADDRESS"));
    stUi.cb_useIPSEC->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_CHECKBOX_USEIPSEC"));
    stUi.rb_preShareKey->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_PRESHAREDKEY"));
    stUi.rb_digitalSignature->setText(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_DIGITALSIGNATURE"));
    stUi.gb_tunnel->setTitle(Text("/UI_PROFILEINFO/UI_PROFILEINFO_GROUPBOX_TUNNELSETTING"));
    stUi.l_tunnelName->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_TUNNELNAME"));
    stUi.l_authMode->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_AUTHMODE"));
    stUi.cb_useTunnel->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_CHECKBOX_USETUNNEL"));
    stUi.l_tunnelPassword->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_TUNNELPASSWORD"));
    stUi.gb_router->setTitle(Text("/UI_PROFILEINFO/UI_PROFILEINFO_GROUPBOX_ROUTERSETTING"));
    stUi.rb_ModeConfig->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_MODE_CONFIG"));
    // One caption serves both the radio button and the check box.
    const QString strHandConfig = Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_HAND_CONFIG");
    stUi.rb_HandConfig->setText(strHandConfig);
    stUi.cb_HandConfig->setText(strHandConfig);
    stUi.l_routerDNS->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ROUTERDNS"));
    stUi.l_routerTip->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ROUTERTIP"));
    stUi.tw_router->setHeaderLabels({Text("/UI_PROFILEINFO/UI_PROFILEINFO_TREEWIDGET_ROUTERIP"),
                                     Text("/UI_PROFILEINFO/UI_PROFILEINFO_TREEWIDGET_ROUTERMASK")});
    stUi.l_IPSECServer->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_IPSECADDRESS"));
    stUi.cb_LNSServer->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_CHECKBOX_LNSADDRESS"));
    stUi.l_encapMode->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ENCAPMODE"));
    stUi.rb_encapTunnelMode->setText(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_TUNNELENCAPMODE"));
    stUi.rb_encapTransferMode->setText(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_TRANSFERENCAPMODE"));
    stUi.l_ESPAuthAlgo->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ESAUTHALGO"));
    stUi.l_ESPEncryAlgo->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ESPENCRYALGO"));
    stUi.gb_ipsecSetting->setTitle(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_IPSECSETTING"));
    stUi.gb_ikeSetting->setTitle(Text("/UI_PROFILEINFO/UI_PROFILEINFO_GROUPBOX_IKESETTING"));
    stUi.l_localGatewayName->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_LOCALGATEWAYNAME"));
    stUi.l_remoteGatewayName->setText(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ROMOTEGATEWAYNAME"));
    stUi.l_negoMode->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_NEGOMODE"));
    stUi.rb_negoMainMode->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_MAINNEGOMODE"));
    stUi.rb_negoBarMode->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_RADIOBUTTON_BARNEGOMODE"));
    stUi.l_authAlgo->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_AUTHALGO"));
    stUi.l_encryAlgo->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ENCRYALGO"));
    stUi.l_IDType->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_IDTYPE"));
    stUi.cb_IDType->setItemText(0, Text("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_IPIDTYPE"));
    stUi.cb_IDType->setItemText(1, Text("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_NAME"));
    stUi.l_DHGroup->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_DHGROUP"));
    stUi.gb_ikeSettingAdvanced->setTitle(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_GROUPBOX_IKESETTINGADVANCED"));
    stUi.label->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_RANGE"));
    stUi.label_2->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_RANGE2"));
    // One "seconds" text serves both lifetime fields.
    const QString strSeconds = Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_SEC");
    stUi.l_sec3->setText(strSeconds);
    stUi.l_sec4->setText(strSeconds);
    stUi.cb_usePFS->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_CHECKBOX_USEPFS"));
    stUi.l_parameter->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PARAMETER"));
    stUi.l_ikeSADuration->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_IKESADURATION"));
    stUi.gb_ipsecSettingAdvanced->setTitle(
        Text("/UI_PROFILEINFO/UI_PROFILEINFO_GROUPBOX_IPSECSETTINGADVANCED"));
    stUi.l_ipsecSADuration->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_IPSECSADURATION"));
    stUi.pb_cancel->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_CANCEL"));
    stUi.pb_save->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_SAVE"));
    stUi.pb_ok->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_OK"));
    stUi.pb_SetPriorGateway->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_SETDEFAULT_GATEWAY"));
    stUi.l_tunnelModeTip->setToolTip(Text("/UI_PROFILEINFO/UI_PROFILEINFO_TUNNELMODE_TIP"));
    stUi.l_tunnelModeTip2->setToolTip(Text("/UI_PROFILEINFO/UI_PROFILEINFO_TUNNELMODE_TIP2"));
    stUi.l_inputProfile->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PROFILEFILE"));
    stUi.pb_inputProfile->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_PUSHBUTTON_INPUTPROFILE"));
    // The title follows the same new-or-existing switch that initUi uses for the buttons.
    setWindowTitle(UIContext::instance()->isNewProfile()
                       ? Text("/UI_PROFILEINFO/UI_PROFILEINFO_TITLE_CREATE")
                       : Text("/UI_PROFILEINFO/UI_PROFILEINFO_TITLE_NOCREATE"));
}

void ProfileInfoUI::initToolTips() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    // A table of field and text key, so adding a tip is one row. Each key is looked up through
    // Text in the language loaded at the time of the call.
    const struct {
        QLineEdit *pstEdit;
        const char *pscKey;
    } kTips[] = {
        {stUi.le_connectNameSSL, "/UI_PROFILEINFO/UI_PROFILEINFO_SSLNAME_TOOLTIP"},
        {stUi.le_descriptionMsgSSL, "/UI_PROFILEINFO/UI_PROFILEINFO_SSLDESTRIPTION_TOOLTIP"},
        {stUi.le_gatewayAddress, "/UI_PROFILEINFO/UI_PROFILEINFO_SSLGATEWAY_TOOLTIP"},
        {stUi.le_port, "/UI_PROFILEINFO/UI_PROFILEINFO_SSLPORT_TOOLTIP"},
        {stUi.le_connectNameIPSEC, "/UI_PROFILEINFO/UI_PROFILEINFO_IPSECNAME_TOOLTIP"},
        {stUi.le_descriptionMsgIPSEC, "/UI_PROFILEINFO/UI_PROFILEINFO_IPSECDESTRIPTION_TOOLTIP"},
        {stUi.le_LNSServer, "/UI_PROFILEINFO/UI_PROFILEINFO_IPSECLNSADDRESS_TOOLTIP"},
        {stUi.le_tunnelName, "/UI_PROFILEINFO/UI_PROFILEINFO_IPSECTUNNELNAME_TOOLTIP"},
        {stUi.le_tunnelPassword, "/UI_PROFILEINFO/UI_PROFILEINFO_IPSECTUNNELPSWD_TOOLTIP"},
        {stUi.le_routerDNS, "/UI_PROFILEINFO/UI_PROFILEINFO_ROUTERDNS_TOOLTIP"},
        {stUi.le_statusConfirm, "/UI_PROFILEINFO/UI_PROFILEINFO_STATUSCONFIRM_TOOLTIP"},
        {stUi.le_IPSECServer, "/UI_PROFILEINFO/UI_PROFILEINFO_IPSECSERVER_TOOLTIP"},
        {stUi.le_localGatewayName, "/UI_PROFILEINFO/UI_PROFILEINFO_LOCALGATEWAYNAME_TOOLTIP"},
        {stUi.le_remoteGatewayName, "/UI_PROFILEINFO/UI_PROFILEINFO_REMOTEGATEWAYNAME_TOOLTIP"},
        {stUi.le_ikeSADuration, "/UI_PROFILEINFO/UI_PROFILEINFO_IKESADURATION_TOOLTIP"},
        {stUi.le_ipsecSADuration, "/UI_PROFILEINFO/UI_PROFILEINFO_IPSECSADURATION_TOOLTIP"},
    };
    for (const auto &stTip : kTips) {
        stTip.pstEdit->setToolTip(Text(stTip.pscKey));
    }
}

// Shows the SSL page. If the IPSec sub-menu was open, it is hidden and Import moves back up by its
// height.
void ProfileInfoUI::ProfileInfoUI_MenuSSL_Click() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    stUi.stackedWidget->setCurrentIndex(kPageSsl);
    // The height is read after hide(); a hidden widget keeps its geometry, so this move undoes the
    // shift made when it was shown.
    if (!stUi.w_menuIPSec->isHidden()) {
        stUi.w_menuIPSec->hide();
        stUi.pb_input->move(stUi.pb_input->x(), stUi.pb_input->y() - stUi.w_menuIPSec->height());
    }
    stUi.pb_SSL->setStyleSheet(m_pstPrivate->menuStyleSelected);
    stUi.pb_IPSec->setStyleSheet(m_pstPrivate->menuStyleNormal);
    stUi.pb_input->setStyleSheet(m_pstPrivate->menuStyleNormal);
    stUi.pb_output->setStyleSheet(m_pstPrivate->menuStyleNormal);
}

// Shows the IPSec page. When the sub-menu opens, Import and Export are pushed down by its height
// to make room: with a 60-pixel sub-menu, Import at y 100 goes to y 160.
void ProfileInfoUI::ProfileInfoUI_MenuIPSec_Click() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    stUi.stackedWidget->setCurrentIndex(kPageIpsec);
    if (stUi.w_menuIPSec->isHidden()) {
        stUi.w_menuIPSec->show();
        const int iHeight = stUi.w_menuIPSec->height();
        stUi.pb_input->move(stUi.pb_input->x(), stUi.pb_input->y() + iHeight);
        stUi.pb_output->move(stUi.pb_output->x(), stUi.pb_output->y() + iHeight);
        // On system type 2 the sub-menu also moves 5 pixels to the left each time it is shown.
        if (UIContext::instance()->systemType() == kShiftedMenuSystemType) {
            stUi.w_menuIPSec->move(stUi.w_menuIPSec->x() - kSubMenuShift, stUi.w_menuIPSec->y());
        }
    }
    // Only these three menu buttons are restyled here.
    stUi.pb_IPSec->setStyleSheet(m_pstPrivate->menuStyleSelected);
    stUi.pb_SSL->setStyleSheet(m_pstPrivate->menuStyleNormal);
    stUi.pb_input->setStyleSheet(m_pstPrivate->menuStyleNormal);
}

// Shows the import page and closes the IPSec sub-menu the same way the SSL click does.
void ProfileInfoUI::ProfileInfoUI_MenuInput_Click() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    stUi.stackedWidget->setCurrentIndex(kPageImport);
    if (!stUi.w_menuIPSec->isHidden()) {
        stUi.w_menuIPSec->hide();
        stUi.pb_input->move(stUi.pb_input->x(), stUi.pb_input->y() - stUi.w_menuIPSec->height());
    }
    stUi.pb_input->setStyleSheet(m_pstPrivate->menuStyleSelected);
    stUi.pb_SSL->setStyleSheet(m_pstPrivate->menuStyleNormal);
    stUi.pb_IPSec->setStyleSheet(m_pstPrivate->menuStyleNormal);
}

// The watched objects fall into four groups: the bottom buttons, the two lifetime fields, the two
// secret fields and the seven combo boxes. Returning true swallows the event; anything else goes
// on to basewidget's filter.
bool ProfileInfoUI::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    const QEvent::Type eType = pstEvent->type();

    if (pstWatched == stUi.pb_cancel || pstWatched == stUi.pb_ok || pstWatched == stUi.pb_save) {
        // Only key presses of the buttons are handled; all their other events pass through.
        if (eType == QEvent::KeyPress) {
            const int iKey = static_cast<QKeyEvent *>(pstEvent)->key();
            // Left and Right only walk between the bottom buttons, never out of the bar.
            if (iKey == Qt::Key_Left) {
                if (stUi.pb_save->hasFocus() || stUi.pb_ok->hasFocus()) {
                    stUi.pb_cancel->setFocus(Qt::OtherFocusReason);
                }
                // Left is consumed even when Cancel has the focus, so the focus never leaves the
                // bar to the left.
                return true;
            }
            if (iKey == Qt::Key_Right) {
                if (stUi.pb_cancel->hasFocus()) {
                    // Only one of the two is shown; a hidden button does not take the focus.
                    stUi.pb_save->setFocus(Qt::OtherFocusReason);
                    stUi.pb_ok->setFocus(Qt::OtherFocusReason);
                }
                // Right is consumed on Save and OK too, so the focus never moves past the last
                // button.
                return true;
            }
        }
    } else if (pstWatched == stUi.le_ikeSADuration) {
        // The floor is applied only on FocusOut. While typing, a short or empty value is allowed.
        // The event is not swallowed, so the field still loses its focus normally.
        if (eType == QEvent::FocusOut) {
            RaiseToFloor(stUi.le_ikeSADuration, kIkeLifetimeMin);
        }
    } else if (pstWatched == stUi.le_ipsecSADuration) {
        if (eType == QEvent::FocusOut) {
            RaiseToFloor(stUi.le_ipsecSADuration, kIpsecLifetimeMin);
        }
    } else if (pstWatched == stUi.le_statusConfirm || pstWatched == stUi.le_tunnelPassword) {
        if (eType == QEvent::KeyPress) {
            const auto *pstKey = static_cast<QKeyEvent *>(pstEvent);
            // The shortcuts are matched through QKeySequence, so they follow the platform's
            // bindings, such as Ctrl+V or Shift+Insert for paste.
            if (pstKey->matches(QKeySequence::Paste) || pstKey->matches(QKeySequence::Copy)) {
                return true;
            }
        } else if (eType == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent *>(pstEvent)->button() == Qt::MiddleButton) {
            // The middle-button release is where the selection gets pasted.
            return true;
        }
    } else if (eType == QEvent::Wheel &&
               (pstWatched == stUi.cb_authMode || pstWatched == stUi.cb_ESPAuthAlgo ||
                pstWatched == stUi.cb_ESPEncryAlgo || pstWatched == stUi.cb_authAlgo ||
                pstWatched == stUi.cb_encryAlgo || pstWatched == stUi.cb_DHGroup ||
                pstWatched == stUi.cb_tunnelMode)) {
        // Scrolling the page over these boxes must not change a setting on the way.
        return true;
    }
    // Every event not consumed above reaches the base class's filter, including the lifetime
    // fields' FocusOut after the floor is applied.
    return basewidget::eventFilter(pstWatched, pstEvent);
}
