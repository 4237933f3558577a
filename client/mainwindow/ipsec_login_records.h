// The records of the L2TP/IPSec login form, filled and read without a window: the gateway the
// form shows from the connection's profile, the login request from the form's fields, and what
// the login does with each status the engine reports, within the login's overall deadline. The
// form only gathers its widgets' state into these and shows what they give back. (Its session
// entry is the SSL VPN form's, LoginKeyRecords::FillSessionEntry.)
#ifndef NORVANE_CLIENT_MAINWINDOW_IPSEC_LOGIN_RECORDS_H
#define NORVANE_CLIENT_MAINWINDOW_IPSEC_LOGIN_RECORDS_H

#include <QString>

#include <cstdint>

#include "servicelink/engine_records.h"

namespace IpsecLoginRecords {

// The gateway of the profile: with IPSec on, the LNS server when it is also the IPSec peer, else
// the IPSec peer; with IPSec off, the LNS server.
QString GatewayAddress(const IPSecProfileRecord &stProfile);
// Whether the profile authenticates by the USB key's certificate (IPSec on, method 3).
bool CertificateMode(const IPSecProfileRecord &stProfile);

// What the login request takes from the form.
struct LoginFields {
    bool bSavePassword = false;
    QString strGateway;   // as shown (trimmed here)
    QString strUserName;  // as typed (trimmed here)
    QString strPassword;  // as typed (trimmed here)
    // Whether the user typed in the password edit. Without it the edit shows at most the
    // remembered-password marker, and the request carries no password.
    bool bPasswordEdited = false;
    // The chosen certificate's identifier; null when the box's index names none.
    QString strCertificateId;
    bool bCertificateChosen = false;
    QString strProfileFileName;
};
void FillLoginRequest(const LoginFields &stFields, IpsecLoginRequest *pstRequest);

// What the status loop does after one receive.
enum class StatusStep {
    NEXT,       // a step succeeded: wait for the next status
    CONNECTED,  // the tunnel is up
    REFUSED,    // a status that ends the login: its key's text is shown
    TIMED_OUT,  // no status, a broken connection, another module's packet, or the deadline
};
// uiReceived is the receive's result (0: a status came), iContinue and iDone its flags. A login
// past its deadline ends at the next status that would have let it go on: a stalled engine that
// keeps reporting progress cannot hold the window for ever, while a status that settles the login
// still counts.
StatusStep NextStatusStep(uint32_t uiReceived, int32_t iContinue, int32_t iDone,
                          bool bPastDeadline);

// The whole login's bound, far beyond any real one (the engine reports each step's own time-out
// long before it). Tests shorten it with NORVANE_TEST_IPSEC_LOGIN_DEADLINE_MS (a whole number of
// milliseconds above 0), read once per process.
constexpr int64_t kLoginDeadlineMs = 5 * 60 * 1000;
int64_t LoginDeadlineMs();

}  // namespace IpsecLoginRecords

#endif
