/*
 * Converts both ways between the SSL profile page's texts and the engine's fixed-size record.
 * FillSslRecord zeroes the record, then writes the page's fields, storing at most GATEWAY_MAX
 * gateway rows. SslPageOf reads a record back: it drops gateway entries that are empty, not an
 * address, or a repeat of a listed address, and turns the stored default index into a list row.
 * DefaultAfterRemoval keeps the default row on the same gateway after rows are deleted. The tunnel
 * mode helpers map positions 0 and 1 to their own modes and everything else to adaptive.
 */
#include "client/profiles/ssl_record.h"

#include <algorithm>
#include <cstring>

#include "client/core/text_field.h"
#include "client/core/util.h"
#include "client/profiles/profileinfoui.h"

namespace SslRecord {

namespace {

constexpr int32_t kTunnelModeReliable = 0;
constexpr int32_t kTunnelModeFast = 1;
constexpr int32_t kTunnelModeAdaptive = 2;

// A text that is not a decimal number, the empty text included, gives 0, and that 0 is what the
// record stores as the port.
int32_t NumberOrZero(const QString &strText) {
    bool bOk = false;
    const int32_t iValue = strText.toInt(&bOk, 10);
    return bOk ? iValue : 0;
}

QString ShownPort(int32_t iPort) {
    return QString::number(Util::validPort(static_cast<unsigned int>(iPort)));
}

}  // namespace

int32_t TunnelModeOfIndex(int iIndex) {
    if (iIndex == 0) {
        return kTunnelModeReliable;
    }
    return iIndex == 1 ? kTunnelModeFast : kTunnelModeAdaptive;
}

int TunnelModeIndex(int32_t iMode) {
    if (iMode == kTunnelModeReliable) {
        return 0;
    }
    return iMode == kTunnelModeFast ? 1 : 2;
}

void FillSslRecord(const SslPage &stPage, SSLProfileRecord *pstRecord) {
    // Because the record is zeroed first, every gateway slot past gatewayCount reads as zero.
    std::memset(pstRecord, 0, sizeof(*pstRecord));
    pstRecord->profileType = PROFILE_TYPE_SSL;
    pstRecord->reserved4 = 0;
    pstRecord->reserved8 = 1;
    TextFieldSet(pstRecord->description, stPage.strDescription);
    TextFieldSet(pstRecord->serverAddress, stPage.strServerAddress);
    pstRecord->serverPort = NumberOrZero(stPage.strServerPort);
    pstRecord->tunnelMode = TunnelModeOfIndex(stPage.iTunnelMode);
    pstRecord->autoBest = stPage.bAutoBest ? 1 : 0;
    // Rows beyond GATEWAY_MAX are dropped, and gatewayCount counts only the rows that were stored.
    const int iCount = std::min(stPage.vecGateways.size(), static_cast<int>(GATEWAY_MAX));
    for (int i = 0; i < iCount; ++i) {
        GatewayEntry &stEntry = pstRecord->gateways[i];
        TextFieldSet(stEntry.address, stPage.vecGateways[i].strAddress);
        stEntry.port = NumberOrZero(stPage.vecGateways[i].strPort);
    }
    pstRecord->gatewayCount = iCount;
    pstRecord->defaultGateway = stPage.iDefaultGateway;
}

SslPage SslPageOf(const SSLProfileRecord &stRecord) {
    SslPage stPage;
    stPage.strDescription = TextFieldText(stRecord.description);
    stPage.strServerAddress = TextFieldText(stRecord.serverAddress);
    stPage.strServerPort = ShownPort(stRecord.serverPort);
    stPage.iTunnelMode = TunnelModeIndex(stRecord.tunnelMode);
    stPage.bAutoBest = stRecord.autoBest == 1;
    // A stored count of zero or less makes the loop below run no times.
    const int32_t iCount = std::min(stRecord.gatewayCount, static_cast<int32_t>(GATEWAY_MAX));
    // The record's default is an index into its entries; the page's a row of the list, which
    // leaves some entries out. Each entry's row: a repeat shares the row of its address.
    int aiRowOfEntry[GATEWAY_MAX];
    for (int32_t i = 0; i < iCount; ++i) {
        // -1 marks an entry that is left out. If the stored default names that entry, the page
        // gets no default.
        aiRowOfEntry[i] = -1;
        const GatewayEntry &stEntry = stRecord.gateways[i];
        const QString strAddress = TextFieldText(stEntry.address);
        if (strAddress.isEmpty() || !ProfileInfoUI::isAddress(strAddress)) {
            continue;
        }
        const auto itListed = std::find_if(
            stPage.vecGateways.cbegin(), stPage.vecGateways.cend(),
            [&strAddress](const GatewayRow &stRow) { return stRow.strAddress == strAddress; });
        if (itListed != stPage.vecGateways.cend()) {
            // For entries A, B, A the rows are 0, 1 and 0. A stored default of 2 therefore becomes
            // row 0.
            aiRowOfEntry[i] = static_cast<int>(itListed - stPage.vecGateways.cbegin());
            continue;
        }
        // Taken before the append, the current size is the position the new row will have.
        aiRowOfEntry[i] = stPage.vecGateways.size();
        stPage.vecGateways.append({strAddress, ShownPort(stEntry.port)});
    }
    // A stored index outside the used entries leaves the page's default at -1. Every index inside
    // them was assigned by the loop above.
    if (stRecord.defaultGateway >= 0 && stRecord.defaultGateway < iCount) {
        stPage.iDefaultGateway = aiRowOfEntry[stRecord.defaultGateway];
    }
    return stPage;
}

int DefaultAfterRemoval(int iDefault, const QVector<int> &vecRemoved) {
    // The result is -1 when there was no default or when the default row itself was removed.
    if (iDefault < 0 || vecRemoved.contains(iDefault)) {
        return -1;
    }
    // With default 5 and removed rows 1, 3 and 7, two removed rows lie above the default, so it
    // moves to row 3.
    const auto iAbove = std::count_if(vecRemoved.cbegin(), vecRemoved.cend(),
                                      [iDefault](int iRow) { return iRow < iDefault; });
    return iDefault - static_cast<int>(iAbove);
}

}  // namespace SslRecord
