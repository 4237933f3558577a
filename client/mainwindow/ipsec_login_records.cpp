/*
 * Turns an IPSec profile record and the login form's gathered fields into what the login needs,
 * with no widget involved. GatewayAddress and CertificateMode read the profile. FillLoginRequest
 * zeroes the request sent to the engine and then fills it. NextStatusStep maps each receive's
 * result and flags to the status loop's next move, and LoginDeadlineMs bounds that loop as a
 * whole.
 */
#include "client/mainwindow/ipsec_login_records.h"

#include <cstring>

#include "client/core/test_override.h"
#include "client/core/text_field.h"

namespace IpsecLoginRecords {

namespace {

constexpr int32_t kAuthUsbKey = 3;
// The profile file name keeps its terminating zero inside the session entry's 133 bytes, and the
// request's field takes no more.
constexpr size_t kProfileFileNameWidth = PROFILE_NAME_LEN;
constexpr char kDeadlineVariable[] = "NORVANE_TEST_IPSEC_LOGIN_DEADLINE_MS";

}  // namespace

QString GatewayAddress(const IPSecProfileRecord &stProfile) {
    // Any nonzero ipsecEnabled counts as on here, while CertificateMode needs exactly 1, and only
    // a useLnsAsIpsecServer of exactly 1 falls back to the LNS server. For example, ipsecEnabled 2
    // with useLnsAsIpsecServer 0 gives the IPSec server.
    if (stProfile.ipsecEnabled != 0 && stProfile.useLnsAsIpsecServer != 1) {
        return TextFieldText(stProfile.ipsecServer);
    }
    return TextFieldText(stProfile.lnsServer);
}

bool CertificateMode(const IPSecProfileRecord &stProfile) {
    return stProfile.authMethod == kAuthUsbKey && stProfile.ipsecEnabled == 1;
}

void FillLoginRequest(const LoginFields &stFields, IpsecLoginRequest *pstRequest) {
    // Zeroing first means the password and certificate fields stay all zero bytes when their flags
    // are false.
    std::memset(pstRequest, 0, sizeof(*pstRequest));
    pstRequest->savePassword = stFields.bSavePassword ? 1 : 0;
    TextFieldSet(pstRequest->gatewayAddress, stFields.strGateway.trimmed());
    TextFieldSet(pstRequest->userName, stFields.strUserName.trimmed());
    // A remembered password is never sent back: only what the user typed goes.
    if (stFields.bPasswordEdited) {
        TextFieldSet(pstRequest->password, stFields.strPassword.trimmed());
    }
    if (stFields.bCertificateChosen) {
        // The certificate identifier goes in as chosen, untrimmed, unlike the typed fields above.
        TextFieldSet(pstRequest->certificate, stFields.strCertificateId);
    }
    TextFieldSet(pstRequest->profileFileName, kProfileFileNameWidth, stFields.strProfileFileName);
}

StatusStep NextStatusStep(uint32_t uiReceived, int32_t iContinue, int32_t iDone,
                          bool bPastDeadline) {
    // A failed receive ends the login whatever flags came with it.
    if (uiReceived != 0) {
        return StatusStep::TIMED_OUT;
    }
    if (iContinue != 1) {
        return StatusStep::REFUSED;
    }
    if (iDone == 1) {
        return StatusStep::CONNECTED;
    }
    return bPastDeadline ? StatusStep::TIMED_OUT : StatusStep::NEXT;
}

int64_t LoginDeadlineMs() {
    // A function-local static is initialised once, on the first call, so the override is read a
    // single time and every later call returns the same value.
    static const int64_t s_llDeadlineMs = TestOverrideNumber(
        kDeadlineVariable, 1, kLoginDeadlineMs, kLoginDeadlineMs, "[IPSEC login deadline]");
    return s_llDeadlineMs;
}

}  // namespace IpsecLoginRecords
