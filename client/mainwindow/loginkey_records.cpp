/*
 * Builds the SSL VPN login's engine records from the form's fields and reads a profile's gateway
 * fields back as text, with no widget involved. FillLoginRequest fills everything but the gateway
 * address. SetLoginGateway adds that address later, from the answer to the link selection request
 * that FillLinkSelect builds. ChooseGateway, DefaultGatewayText and SiteGateways read gateway
 * entries, and every profile index is first held below UsedGatewayCount. Each Fill function zeroes
 * its record before writing, so any field it skips is left all zero.
 */
#include "client/mainwindow/loginkey_records.h"

#include <cstring>

#include "client/core/text_field.h"

namespace LoginKeyRecords {

namespace {

// Windows language identifiers: 2052 is Simplified Chinese and 1033 is US English.
constexpr int kLcidChinese = 2052;
constexpr int kLcidEnglish = 1033;
// The delay the form shows for a gateway it knows nothing of.
constexpr int kUnknownDelay = 70;
// The profile file name keeps its terminating zero inside the session entry's 133 bytes, and the
// request's field takes no more.
constexpr size_t kProfileFileNameWidth = PROFILE_NAME_LEN;

QString GatewayAddress(const GatewayEntry &stEntry) {
    return TextFieldText(stEntry.address);
}

}  // namespace

int LanguageField(int iLanguageId) {
    if (iLanguageId == kLcidChinese) {
        return 2;
    }
    return iLanguageId == kLcidEnglish ? 1 : 0;
}

void FillLoginRequest(const LoginFields &stFields, SslLoginRequest *pstRequest) {
    std::memset(pstRequest, 0, sizeof(*pstRequest));
    // A page number outside the three leaves authPage 0 from the memset and carries no credentials
    // at all.
    switch (stFields.iPage) {
        case kPageUserPassword:
            pstRequest->authPage = 0;
            TextFieldSet(pstRequest->userName, stFields.strUserName.trimmed());
            // A remembered password is never sent back: only what the user typed goes.
            if (stFields.bPasswordEdited) {
                TextFieldSet(pstRequest->password, stFields.strPassword.trimmed());
            }
            break;
        case kPageCertPassword:
            // With no certificate chosen, pages 1 and 2 leave authPage 0 and send neither password
            // nor certificate.
            if (stFields.bCertificateChosen) {
                pstRequest->authPage = 2;
                // Page 1's password is the certificate's own and is sent whether or not it was
                // edited, unlike page 0's.
                TextFieldSet(pstRequest->password, stFields.strPassword.trimmed());
                TextFieldSet(pstRequest->certificate, stFields.strCertificateId);
            }
            break;
        case kPageCertOnly:
            if (stFields.bCertificateChosen) {
                pstRequest->authPage = 1;
                TextFieldSet(pstRequest->certificate, stFields.strCertificateId);
            }
            break;
        default:
            break;
    }
    // An accepted certificate warning sends 0 for this one request; otherwise the settings' value
    // passes through unchanged.
    pstRequest->deviceCaCheck = stFields.bSkipDeviceCaCheck ? 0 : stFields.iServerCheck;
    pstRequest->savePassword = stFields.bSavePassword ? 1 : 0;
    pstRequest->loginType = 1;
    pstRequest->language = LanguageField(stFields.iLanguageId);
    TextFieldSet(pstRequest->profileFileName, kProfileFileNameWidth, stFields.strProfileFileName);
}

QString LoginGatewayText(const LinkSelectInfo &stAnswer) {
    return TextFieldText(stAnswer.address) + QStringLiteral(":") + QString::number(stAnswer.port);
}

void SetLoginGateway(const LinkSelectInfo &stAnswer, SslLoginRequest *pstRequest) {
    TextFieldSet(pstRequest->gatewayAddress, LoginGatewayText(stAnswer));
}

void FillLinkSelect(bool bBest, const QString &strGateway, LinkSelectInfo *pstRequest) {
    std::memset(pstRequest, 0, sizeof(*pstRequest));
    pstRequest->bestSwitch = bBest ? 1 : 0;
    const int iColon = strGateway.lastIndexOf(QLatin1Char(':'));
    if (iColon < 0) {
        TextFieldSet(pstRequest->address, strGateway);
        return;
    }
    TextFieldSet(pstRequest->address, strGateway.left(iColon));
    // Not a number (or out of range) gives 0.
    pstRequest->port = strGateway.mid(iColon + 1).toInt();
}

void FillDynamicCode(const QString &strCode, DynamicCodeRequest *pstRequest) {
    std::memset(pstRequest, 0, sizeof(*pstRequest));
    TextFieldSet(pstRequest->dynamicCode, strCode);
}

int UsedGatewayCount(const SSLProfileRecord &stProfile) {
    // A negative count gives 0 and a count above GATEWAY_MAX gives GATEWAY_MAX, so gateways[i] is
    // only read for i below the result.
    if (stProfile.gatewayCount < 0) {
        return 0;
    }
    return stProfile.gatewayCount > static_cast<int>(GATEWAY_MAX) ? static_cast<int>(GATEWAY_MAX)
                                                                  : stProfile.gatewayCount;
}

namespace {

// The default gateway when it names a used entry, else -1.
int DefaultIndex(const SSLProfileRecord &stProfile) {
    const int iIndex = stProfile.defaultGateway;
    // The bound is the used count, not the array size, so a default index that points at an unused
    // slot also counts as none.
    return iIndex >= 0 && iIndex < UsedGatewayCount(stProfile) ? iIndex : -1;
}

GatewayChoice ChoiceOf(const GatewayEntry &stEntry) {
    GatewayChoice stChoice;
    stChoice.strHost = GatewayAddress(stEntry);
    stChoice.strPort = QString::number(stEntry.port);
    stChoice.iDelay = stEntry.delay;
    return stChoice;
}

}  // namespace

GatewayChoice ChooseGateway(const SSLProfileRecord &stProfile, const GatewayEntry &stBest) {
    // The order of preference is the best gateway, the default gateway, the server address, the
    // first used entry, and finally an empty host with kUnknownDelay. With autoBest on, none of
    // the profile's own gateway fields are looked at.
    if (stProfile.autoBest != 0) {
        GatewayChoice stChoice = ChoiceOf(stBest);
        stChoice.bBest = true;
        return stChoice;
    }
    const int iDefault = DefaultIndex(stProfile);
    if (iDefault >= 0) {
        GatewayChoice stChoice = ChoiceOf(stProfile.gateways[iDefault]);
        // Only this branch sets iDefaultIndex; every other choice, including the first-entry
        // fallback, keeps -1.
        stChoice.iDefaultIndex = iDefault;
        return stChoice;
    }
    const QString strServer = TextFieldText(stProfile.serverAddress);
    // An empty server address falls through even when serverPort and serverDelay hold values.
    if (!strServer.isEmpty()) {
        GatewayChoice stChoice;
        stChoice.strHost = strServer;
        stChoice.strPort = QString::number(stProfile.serverPort);
        stChoice.iDelay = stProfile.serverDelay;
        return stChoice;
    }
    if (UsedGatewayCount(stProfile) > 0) {
        return ChoiceOf(stProfile.gateways[0]);
    }
    GatewayChoice stChoice;
    stChoice.iDelay = kUnknownDelay;
    return stChoice;
}

QString DefaultGatewayText(const SSLProfileRecord &stProfile) {
    const int iDefault = DefaultIndex(stProfile);
    // This is the same condition as ChooseGateway's default branch, so the text is non-empty
    // exactly when that branch would pick the default gateway.
    if (stProfile.autoBest != 0 || iDefault < 0) {
        return QString();
    }
    const GatewayEntry &stEntry = stProfile.gateways[iDefault];
    return GatewayAddress(stEntry) + QStringLiteral(":") + QString::number(stEntry.port);
}

QVector<SiteGateway> SiteGateways(const GatewayEntry (&astEntries)[GATEWAY_MAX]) {
    QVector<SiteGateway> vecGateways;
    // All GATEWAY_MAX entries are walked whatever the profile's count says. An entry with an empty
    // address is skipped, so gaps in the list are dropped rather than shown, and the delay is kept
    // only when flag is exactly 1.
    for (const GatewayEntry &stEntry : astEntries) {
        const QString strAddress = GatewayAddress(stEntry);
        if (strAddress.isEmpty()) {
            continue;
        }
        vecGateways.append({strAddress + QStringLiteral(":") + QString::number(stEntry.port),
                            stEntry.flag == 1 ? stEntry.delay : -1});
    }
    return vecGateways;
}

void FillSessionEntry(const SessionFields &stFields, SessionEntry *pstEntry) {
    std::memset(pstEntry, 0, sizeof(*pstEntry));
    pstEntry->ConnectionType = stFields.iLinkType;
    TextFieldSet(pstEntry->ProfileName, stFields.strProfileFileName);
    // After the memset, UserName and Password stay empty unless a box is on, so turning both boxes
    // off clears a previously remembered account once this entry is stored.
    if (stFields.bSavePassword || stFields.bAutoLogin) {
        TextFieldSet(pstEntry->UserName, stFields.strUserName);
        TextFieldSet(pstEntry->Password, stFields.strPassword);
    }
    TextFieldSet(pstEntry->LastLoginAddr, stFields.strLastAddress);
    pstEntry->RemPwd = stFields.bSavePassword ? 1 : 0;
    pstEntry->AutoLogin = stFields.bAutoLogin ? 1 : 0;
}

}  // namespace LoginKeyRecords
