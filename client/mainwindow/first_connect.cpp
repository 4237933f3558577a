/*
 * Builds the parts of an SSL VPN first-connect request from plain values and profile records, with
 * no window and no engine call. ProfileGatewayCount gives the bounded count that
 * ChooseLoginAddress and FillAutoBestFromProfile walk. AddressText is the single "address:port"
 * form used to compare a last address.
 */
#include "client/mainwindow/first_connect.h"

#include <algorithm>
#include <cstring>

#include "client/core/text_field.h"
#include "client/core/util.h"

namespace {

constexpr int kLcidChinese = 2052;
constexpr int kLcidEnglish = 1033;

// Example: "gw" and 443 give "gw:443", with the port in decimal.
QString AddressText(const QString &strAddress, int32_t iPort) {
    return QStringLiteral("%1%2%3").arg(strAddress, QStringLiteral(":"), QString::number(iPort));
}

}  // namespace

// The loaded value is tried before the stored one, and the first known value wins. Loaded 1033
// with stored 2052 gives 1, loaded 0 with stored 1033 gives 1, and two unknown values give 0.
int FirstConnectLanguageType(int iLoadedLcid, int iStoredLcid) {
    for (const int iLcid : {iLoadedLcid, iStoredLcid}) {
        if (iLcid == kLcidChinese) {
            return 0;
        }
        if (iLcid == kLcidEnglish) {
            return 1;
        }
    }
    return 0;
}

int ProfileGatewayCount(const SSLProfileRecord &stProfile) {
    // Example: a count of -3 gives 0, and 40 gives GATEWAY_MAX.
    return std::clamp<int32_t>(stProfile.gatewayCount, 0, static_cast<int32_t>(GATEWAY_MAX));
}

QString ServerAddressText(const SSLProfileRecord &stProfile) {
    const QString strServer = TextFieldText(stProfile.serverAddress);
    return strServer.isEmpty() ? QString() : AddressText(strServer, stProfile.serverPort);
}

QString GatewayAddressText(const GatewayEntry &stGateway) {
    return AddressText(TextFieldText(stGateway.address), stGateway.port);
}

QString ChooseLoginAddress(const SSLProfileRecord &stProfile, const QString &strLast) {
    const int iCount = ProfileGatewayCount(stProfile);
    const QString strServer = ServerAddressText(stProfile);
    // The last address is kept only when it equals a text built here exactly. "gw:0443" matches no
    // gateway built as "gw:443", so the server's address is used instead.
    if (!strLast.isEmpty()) {
        if (!strServer.isEmpty() && strServer == strLast) {
            return strLast;
        }
        for (int i = 0; i < iCount; ++i) {
            if (GatewayAddressText(stProfile.gateways[i]) == strLast) {
                return strLast;
            }
        }
    }
    if (!strServer.isEmpty()) {
        return strServer;
    }
    return iCount > 0 ? GatewayAddressText(stProfile.gateways[iCount - 1]) : QString();
}

void FillAutoBestFromProfile(const SSLProfileRecord &stProfile, AutoBestInfo *pstBlock) {
    std::memset(pstBlock, 0, sizeof(*pstBlock));
    pstBlock->enabled = stProfile.autoBest;
    const int iCount = ProfileGatewayCount(stProfile);
    // Because the count is bounded, the copy never takes more than GATEWAY_MAX entries.
    std::copy(stProfile.gateways, stProfile.gateways + iCount, pstBlock->entries);
    pstBlock->count = iCount;
    // The server's own entry, while the block has room for it (a profile the editor wrote holds
    // at most 15 gateways, so it always has).
    if (stProfile.serverAddress[0] != '\0' && iCount < static_cast<int>(GATEWAY_MAX)) {
        GatewayEntry &stServer = pstBlock->entries[iCount];
        std::memcpy(stServer.address, stProfile.serverAddress, sizeof(stServer.address));
        // The field need not end inside its 128 bytes in a record from the engine.
        stServer.address[sizeof(stServer.address) - 1] = '\0';
        stServer.port = stProfile.serverPort;
        stServer.delay = stProfile.serverDelay;
        stServer.flag = 0;
        pstBlock->count = iCount + 1;
    }
}

// The address is decoded from UTF-8 and split into host and port, and the host is written back in
// UTF-8. A port that is not a decimal number, as in "gw:abc", becomes 0.
void FillAutoBestFromPluginAddress(const QByteArray &baAddress, AutoBestInfo *pstBlock) {
    std::memset(pstBlock, 0, sizeof(*pstBlock));
    pstBlock->enabled = 1;
    const QString strAddress = QString::fromUtf8(baAddress);
    GatewayEntry &stEntry = pstBlock->entries[0];
    TextFieldCopy(stEntry.address, Util::hostOfAddress(strAddress).toUtf8());
    bool bOk = false;
    const int iPort = Util::portOfAddress(strAddress).toInt(&bOk, 10);
    stEntry.port = bOk ? iPort : 0;
    pstBlock->count = 1;
}
