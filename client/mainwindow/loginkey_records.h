// The records of the SSL VPN login form, filled and read without a window: the login request from
// the page's fields, the link selection and the dynamic code requests, the gateway the form shows
// first, the site's gateway list and the session entry written at a login. The form only gathers
// its widgets' state into these and shows what they give back.
//
// Every count and index that comes from the engine is held to the record it indexes, and every
// text is read within its field: a profile or a site list the engine filled wrongly must not make
// the form read past a record.
#ifndef NORVANE_CLIENT_MAINWINDOW_LOGINKEY_RECORDS_H
#define NORVANE_CLIENT_MAINWINDOW_LOGINKEY_RECORDS_H

#include <QString>
#include <QVector>

#include "servicelink/engine_records.h"

namespace LoginKeyRecords {

// The form's three authentication pages, as the stacked widget numbers them.
constexpr int kPageUserPassword = 0;
constexpr int kPageCertPassword = 1;
constexpr int kPageCertOnly = 2;

// What the login request takes from the form.
struct LoginFields {
    int iPage = kPageUserPassword;
    QString strUserName;  // page 0, as typed (trimmed here)
    QString strPassword;  // page 0: the password edit; page 1: the certificate password
    // Page 0: whether the user typed in the password edit. Without it the edit shows at most the
    // remembered-password marker, and the request carries no password.
    bool bPasswordEdited = false;
    // Pages 1 and 2: the certificate's identifier, null when the box's index names none.
    QString strCertificateId;
    bool bCertificateChosen = false;
    bool bSavePassword = false;
    // The accepted certificate warning: this one request skips the device-CA check.
    bool bSkipDeviceCaCheck = false;
    int iServerCheck = 0;  // the settings record's device-CA check
    int iLanguageId = 0;   // the settings record's language
    QString strProfileFileName;
};

// The language field: 2 Simplified Chinese, 1 English, 0 any other language.
int LanguageField(int iLanguageId);

// The login request as the form sends it, but for the gateway address, which the link
// selection's answer gives (SetLoginGateway).
void FillLoginRequest(const LoginFields &stFields, SslLoginRequest *pstRequest);
// The gateway address of the request: the selection's address, ":" and its port.
void SetLoginGateway(const LinkSelectInfo &stAnswer, SslLoginRequest *pstRequest);
QString LoginGatewayText(const LinkSelectInfo &stAnswer);

// The link selection request: the best-gateway switch, and the gateway text split at its last
// ":" (no ":": the whole text is the host and the port is 0; a port that is no number is 0).
void FillLinkSelect(bool bBest, const QString &strGateway, LinkSelectInfo *pstRequest);

void FillDynamicCode(const QString &strCode, DynamicCodeRequest *pstRequest);

// The gateway the form offers first.
struct GatewayChoice {
    QString strHost;
    QString strPort;
    int iDelay = 0;
    int iDefaultIndex = -1;  // the profile's default gateway as used (-1: none)
    bool bBest = false;      // taken from the best gateway
    QString text() const { return strHost + QStringLiteral(":") + strPort; }
};
// Best gateway selection on: the best gateway the first-connect reply named. Otherwise the
// profile's default gateway, its server address, its first gateway, or nothing (delay 70). A
// default gateway outside the profile's used entries counts as none.
GatewayChoice ChooseGateway(const SSLProfileRecord &stProfile, const GatewayEntry &stBest);
// The used entries of a profile: its count held to 0..16.
int UsedGatewayCount(const SSLProfileRecord &stProfile);
// The profile's default gateway as "address:port", when best-gateway selection is off and the
// default gateway is one of the used entries; empty otherwise.
QString DefaultGatewayText(const SSLProfileRecord &stProfile);

// One gateway of the site list: its text "address:port" and its delay (-1 when the engine did not
// measure it).
struct SiteGateway {
    QString strText;
    int iDelay = -1;
};
// The entries with an address, in order, out of the site list's 16.
QVector<SiteGateway> SiteGateways(const GatewayEntry (&astEntries)[GATEWAY_MAX]);

// What the session entry written at a login takes from the form.
struct SessionFields {
    int iLinkType = 0;
    QString strProfileFileName;
    bool bSavePassword = false;
    bool bAutoLogin = false;
    QString strUserName;
    QString strPassword;  // the edit as it stands after the request took its password
    QString strLastAddress;
};
// User name and password are kept only when a box asks to remember them.
void FillSessionEntry(const SessionFields &stFields, SessionEntry *pstEntry);

}  // namespace LoginKeyRecords

#endif
