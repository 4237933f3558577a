// The profile editor: the window in which the user creates, edits, imports and exports the
// connection profiles that the engine keeps. The client never stores a profile itself; it fills
// a record and hands it over together with the profile's file name.
//
// The window is split over four files by what it edits: profileinfoui.cpp (the window, its menu,
// texts, input limits and key filter), profileinfoui_ssl.cpp (the SSL VPN page and the mirrored
// name and description fields), profileinfoui_ipsec.cpp (the L2TP/IPSec page, its sub-menu and
// its routes) and profileinfoui_flows.cpp (the checks before storing, and reading, creating,
// saving, importing and exporting profiles through the engine).
//
// The rules that need no window are static, so that the login forms and the main window use the
// same ones as the editor: the hand-over of a filled record, the check of a record read back (of
// either kind), and the two address rules with the clean-up of a dotted address. The records'
// own rules are in ssl_record.h and ipsec_record.h. All run in the GUI thread.
//
// The order of the signals and slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_PROFILES_PROFILEINFOUI_H
#define NORVANE_CLIENT_PROFILES_PROFILEINFOUI_H

#include <QByteArray>
#include <QPixmap>
#include <QString>

#include <memory>

#include "client/core/basewidget.h"
#include "client/core/link_type.h"
#include "client/core/user_message.h"
#include "servicelink/engine_records.h"

class QLineEdit;

namespace Ui {
class ProfileInfoUI;
}

// What the window keeps besides its widgets.
struct ProfileInfoUIPrivate {
    // The scroll position of the L2TP/IPSec page when the sub-menu's marks last moved.
    int lastScrollPosition = 0;
    // The file name under which the engine keeps the edited profile; the connection's name is
    // the part before its last ".".
    QString profileFileName;
    QString menuStyleSelected;
    QString menuStyleNormal;
    QString subMenuStyleCurrent;
    QString subMenuStyleOther;
    QString subMenuStyleDisabled;
    QPixmap iconSsl;
    QPixmap iconIpsec;
    QPixmap iconInput;
    QPixmap iconOutput;
    QPixmap iconRedDot;
    QPixmap iconGrayDot;
    // A stored secret is shown as a marker; only what the user typed replaces it.
    bool tunnelPasswordEdited = false;
    bool presharedKeyEdited = false;
    // The row of the gateway list that is the default gateway, -1 for none.
    int defaultGatewayIndex = -1;
    // The text a field returns to when a change makes it too long: one per group of fields (the
    // two name fields and the two description fields mirror each other).
    struct {
        QString name;
        QString description;
        QString localId;
        QString remoteId;
    } lastAcceptedText;
};

class ProfileInfoUI : public basewidget {
    Q_OBJECT

public:
    explicit ProfileInfoUI(QWidget *pstParent = nullptr);
    ~ProfileInfoUI() override;

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;
    void initUi() override;
    void initInput() override;
    void retranslateTexts() override;
    void initToolTips() override;

    // Hands the record (PROFILE_TYPE_SSL: an SSLProfileRecord, PROFILE_TYPE_IPSEC: an
    // IPSecProfileRecord, in the client's order) to the engine under the UTF-8 file name: true
    // when the engine stored it. A request that got no answer shows the shared time-out box, in
    // plug-in mode as well; a refusal shows the engine's message only outside plug-in mode,
    // where the plug-in's own page reports the outcome.
    static bool writeProfile(const char *pscName, int iType, const void *pvRecord);
    // The same for a profile the engine keeps a session for: under the bytes that session is
    // stored under (baStored, unconverted) when they are given, else under pscName.
    static bool writeProfile(const char *pscName, const QByteArray &baStored, int iType,
                             const void *pvRecord);

    // Whether a record read back can be shown: at most GATEWAY_MAX gateways. Otherwise the user
    // is told that the profile cannot be opened.
    static bool checkSslProfileRecord(const SSLProfileRecord *pstRecord);
    // The same for an L2TP/IPSec record: at most ROUTE_MAX routes. A negative count passes and
    // lists none.
    static bool checkIpsecProfileRecord(const IPSecProfileRecord *pstRecord);

    // An address passes when it meets one of these two. A dotted IPv4 address (parts 0 to 255,
    // leading zeros allowed), or a text of at most 127 ASCII digits (the empty text included).
    static bool isIpv4Address(const QString &strText);
    // The first of the two alone: a dotted IPv4 address.
    static bool isDottedIpv4Address(const QString &strText);
    // At most 63 characters, not beginning or ending with "-", inner characters ASCII letters,
    // digits, "-", ".", "/" and ":", and a letter in the last "."-separated label.
    static bool isHostName(const QString &strText);
    // Whether either of the two address rules above accepts the text.
    static bool isAddress(const QString &strText);
    // A port the engine can use: decimal digits only, 1 to 65535.
    static bool isPortText(const QString &strText);
    // Every "."-separated part that is empty, "00" or "000" becomes "0"; other parts keep their
    // leading zeros.
    static void normalizeIpv4Text(QString &strText);

    // Both texts of a gateway to add are there; otherwise a box over the parent says which is
    // missing.
    static bool checkGatewayEntryInput(QWidget *pstParent, const QString &strAddress,
                                       const QString &strPort);

signals:
    // A new profile was stored or imported: its connection name and kind.
    void signal_newconnect(QString strName, LINK_TYPE eType);
    // An existing profile was saved: the text of the page's name field, the connection name and
    // the kind.
    void signal_sendNewConnect(QString strFieldText, QString strName, LINK_TYPE eType);

private slots:
    // The menu column (profileinfoui.cpp), the export entry (profileinfoui_flows.cpp).
    void ProfileInfoUI_MenuSSL_Click();
    void ProfileInfoUI_MenuIPSec_Click();
    void ProfileInfoUI_MenuInput_Click();
    void ProfileInfoUI_MenuOutput_Click();
    // The L2TP/IPSec sub-menu (profileinfoui_ipsec.cpp).
    void ProfileInfoUI_IPSecL2TPSetting_Click();
    void ProfileInfoUI_IPSecIPSecSetting_Click();
    void ProfileInfoUI_ScrollIPSec_Changed(int iValue);
    // The gateway list (profileinfoui_ssl.cpp).
    void ProfileInfoUI_BestAdd_Click();
    void ProfileInfoUI_SSLConnect_DelServer();
    void ProfileInfoUI_SSLConnect_AddServer(QString strAddress, QString strPort);
    // The routes and the switches of the L2TP/IPSec page (profileinfoui_ipsec.cpp).
    void ProfileInfoUI_NewVPNNetwork_Show();
    void ProfileInfoUI_IPSECConnect_DelIP();
    void ProfileInfoUI_IPSECConnect_AddIP(QString strAddress, QString strMask);
    void ProfileInfoUI_IPSec_Use();
    void ProfileInfoUI_Tunnel_Use();
    void ProfileInfoUI_Router_Use();
    void on_rb_ModeConfig_clicked();
    void on_rb_HandConfig_clicked();
    void ProfileInfoUI_PreSharedKey_Use();
    void ProfileInfoUI_USBKey_Use();
    void ProfileInfoUI_IKEPFS_Use();
    // A new profile's file name follows its name field (the SSL one in profileinfoui_ssl.cpp,
    // the L2TP/IPSec one in profileinfoui_ipsec.cpp).
    void ProfileInfoUI_SSLConnectName_Set(QString strText);
    void ProfileInfoUI_IpsecConnectName_Set(QString strText);
    // The records from the pages: true when the engine stored them.
    bool ProfileInfoUI_SSLConnect_WriteInit(QString strName);
    bool ProfileInfoUI_IPSECConnect_WriteInit(QString strName);
    // The flows through the engine (profileinfoui_flows.cpp).
    void ProfileInfoUI_Connect_ReadInit(QString strName);
    void ProfileInfoUI_Connect_Create();
    void ProfileInfoUI_Connect_Save();
    // Negotiation mode and identity (profileinfoui_ipsec.cpp).
    void ProfileInfoUI_IPSec_MainMode_Choice();
    void ProfileInfoUI_IPSec_AggressiveMode_Choice();
    void ProfileInfoUI_IPSec_ID_Choice(int index);
    // The file to import (profileinfoui_flows.cpp).
    void ProfileInfoUI_Profile_Input();
    // Secrets typed by the user (profileinfoui_ipsec.cpp).
    void on_le_tunnelPassword_textEdited(QString text);
    void on_le_statusConfirm_textEdited(QString text);
    // The default gateway (profileinfoui_ssl.cpp).
    void on_pb_SetPriorGateway_clicked();
    // The IPSec peer (profileinfoui_ipsec.cpp).
    void on_cb_LNSServer_stateChanged(int state);
    // The mirrored fields (profileinfoui_ssl.cpp).
    void on_le_connectNameSSL_textChanged(QString text);
    void on_le_connectNameIPSEC_textChanged(QString text);
    void on_le_descriptionMsgSSL_textChanged(QString text);
    void on_le_descriptionMsgIPSEC_textChanged(QString text);
    // The identity names (profileinfoui_ipsec.cpp).
    void on_le_localGatewayName_textChanged(QString text);
    void on_le_remoteGatewayName_textChanged(QString text);

private:
    // The pages of the stacked widget, in the form's order.
    enum Page { kPageSsl = 0, kPageIpsec = 1, kPageImport = 2 };

    // The SSL VPN page (profileinfoui_ssl.cpp).
    void fillSslPage(const SSLProfileRecord *pstRecord);
    bool checkGatewayUnique(const QString &strAddress);
    void setLinkNameState();
    void showSslMenuOnly();
    void showIpsecMenuOnly();
    // One change of a mirrored field while its page is shown: taken and copied to its twin when
    // within iMaxBytes UTF-8 bytes, else both fields return to the group's last accepted text.
    void mirrorText(int iPage, const QString &strText, int iMaxBytes, QString &strLastAccepted,
                    QLineEdit *pstOwn, QLineEdit *pstTwin);

    // The L2TP/IPSec page (profileinfoui_ipsec.cpp).
    void setRouteListEnabled(bool bOn);
    bool isNewRouteValue(int iColumn, const QString &strText) const;
    void fillIpsecPage(const IPSecProfileRecord *pstRecord);

    // The flows (profileinfoui_flows.cpp).
    bool readProfile(const QString &strName, int iType);
    // The bytes the engine stores the edited profile's session under, when a profile is edited
    // (not created) and a session bears the file name; else empty, and requests carry the name.
    static QByteArray editedStoredName(const QString &strFileName);
    bool checkConnectionName(const QString &strName);
    bool validateSslPage(bool bSkipName);
    bool validateIpsecPage(bool bSkipName);
    bool deleteProfile(const char *pscName);
    void resetSslFieldStyles();
    void resetIpsecFieldStyles();
    bool checkGatewayNotEmpty();
    bool checkPortNotEmpty();
    // Every listed gateway's port is one the engine can use; the others are selected and a box
    // says why.
    bool checkListedPorts();
    bool checkLnsNotEmpty();
    bool checkTunnelFields(const QString &strTunnelName);
    // OK on the import page: the engine imports the file that le_inputProfile names.
    void importProfile();
    // The name field of the page shown: page 0 the SSL VPN one, page 1 the L2TP/IPSec one, none
    // on the import page.
    QLineEdit *currentNameField() const;

    // A box over this window with one OK button: the kind's icon, the title's global text
    // (warning or error) and the text.
    void showEditorBox(UiMessage::Kind eKind, const QString &strTitle, const QString &strText);

    std::unique_ptr<Ui::ProfileInfoUI> m_pstUi;
    std::unique_ptr<ProfileInfoUIPrivate> m_pstPrivate;
};

#endif
