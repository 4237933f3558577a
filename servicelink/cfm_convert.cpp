/*
 * Turns the big-endian words of the configuration records between host and wire order, in place.
 * The settings record and the session entry each turn a fixed list of fields. The two profile
 * kinds share one template pair, ProfileHtonl and ProfileNtohl, which take their differing words,
 * count, entry and bound from a ProfileShape specialisation. Each conversion walks the front
 * words, then the count and its entries, then the back words. Only a host-order count can bound
 * the entry loop, so the count turns after its entries in one direction and before them in the
 * other.
 */
#include "servicelink/cfm_convert.h"

#include <cstddef>
#include <cstring>

#include "servicelink/ddm_log.h"

namespace {

// Swaps between host and big-endian order; both directions are the same swap on this client.
void Swap32(int32_t *piWord) {
    // Writes the host value's bytes most significant first and reads them back as a host word. On
    // a little-endian host 0x01020304 becomes 0x04030201, and applying it twice restores the
    // value.
    const uint32_t uiHost = static_cast<uint32_t>(*piWord);
    uint8_t aucBe[4] = {static_cast<uint8_t>(uiHost >> 24), static_cast<uint8_t>(uiHost >> 16),
                        static_cast<uint8_t>(uiHost >> 8), static_cast<uint8_t>(uiHost)};
    uint32_t uiSwapped = 0;
    std::memcpy(&uiSwapped, aucBe, sizeof(uiSwapped));
    *piWord = static_cast<int32_t>(uiSwapped);
}

// The unsigned fields go through the signed swap; the casts keep every bit.
void Swap32(uint32_t *puiWord) {
    int32_t iWord = static_cast<int32_t>(*puiWord);
    Swap32(&iWord);
    *puiWord = static_cast<uint32_t>(iWord);
}

// True, after one error line under CADM, only for a null record; callers return 1 on it before
// touching any field.
bool NullRecord(const void *pvRecord) {
    if (pvRecord != nullptr) {
        return false;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Input NULL Pointer");
    return true;
}

// The number of entries the converters turn for a count in host order.
uint32_t Bounded(int32_t iCount, uint32_t uiMax) {
    // A negative count becomes a large unsigned one and is clamped too: -1 reads as 0xFFFFFFFF and
    // yields uiMax, so at most uiMax entries turn.
    const uint32_t uiCount = static_cast<uint32_t>(iCount);
    return uiCount < uiMax ? uiCount : uiMax;
}

void SwapGateway(GatewayEntry *pstEntry) {
    Swap32(&pstEntry->port);
    Swap32(&pstEntry->delay);
    Swap32(&pstEntry->flag);
}

void SwapRoute(RouteEntry *pstRoute) {
    Swap32(&pstRoute->address);
    Swap32(&pstRoute->mask);
}

// The fixed words of a profile in front of its array, its count excepted, and behind it.
void SslFront(SSLProfileRecord *pst) {
    Swap32(&pst->profileType);
    Swap32(&pst->reserved4);
    Swap32(&pst->reserved8);
    Swap32(&pst->serverPort);
    Swap32(&pst->serverDelay);
    Swap32(&pst->reserved540);
    Swap32(&pst->tunnelMode);
    Swap32(&pst->autoBest);
    Swap32(&pst->defaultGateway);
}

void SslBack(SSLProfileRecord *pst) {
    Swap32(&pst->reserved2800);
    Swap32(&pst->reserved2932);
}

void IpsecFront(IPSecProfileRecord *pst) {
    Swap32(&pst->profileType);
    Swap32(&pst->reserved4);
    Swap32(&pst->ipsecEnabled);
    Swap32(&pst->authMethod);
    Swap32(&pst->tunnelAuthMode);
    Swap32(&pst->tunnelAuthEnabled);
    Swap32(&pst->routeMode);
}

void IpsecBack(IPSecProfileRecord *pst) {
    // The back words are listed in one pointer table so each is swapped exactly once; a word left
    // out of the table crosses unswapped.
    int32_t *apiWords[] = {&pst->useLnsAsIpsecServer,
                           &pst->encapsulation,
                           &pst->reserved1464,
                           &pst->reserved1468,
                           &pst->espAuth,
                           &pst->espEncryption,
                           &pst->ikeAuth,
                           &pst->ikeEncryption,
                           &pst->negotiationMode,
                           &pst->idType,
                           &pst->dhGroup,
                           &pst->reserved2524[0],
                           &pst->reserved2524[1],
                           &pst->reserved2524[2],
                           &pst->reserved2524[3],
                           &pst->pfsEnabled,
                           &pst->pfsGroup,
                           &pst->ikeSaLifetime,
                           &pst->ipsecSaLifetime};
    for (int32_t *piWord : apiWords) {
        Swap32(piWord);
    }
}

void ConfigSwap(SystemConfig *pst) {
    Swap32(&pst->Reserved);
    Swap32(&pst->LanguageID);
    Swap32(&pst->ProxyType);
    Swap32(&pst->ProxyPort);
}

void SessionSwap(SessionEntry *pst) {
    Swap32(&pst->ConnectionType);
    Swap32(&pst->RemPwd);
    Swap32(&pst->AutoLogin);
}

// What tells the two profiles apart: their fixed words in front of and behind the array, the
// count, one entry, the bound and the text logged for a count beyond it.
template <typename Rec>
struct ProfileShape;

template <>
struct ProfileShape<SSLProfileRecord> {
    static constexpr uint32_t kMax = GATEWAY_MAX;
    static constexpr const char *kCountError = "best gateway num error";
    static int32_t *Count(SSLProfileRecord *pst) { return &pst->gatewayCount; }
    static void Front(SSLProfileRecord *pst) { SslFront(pst); }
    static void Entry(SSLProfileRecord *pst, uint32_t i) { SwapGateway(&pst->gateways[i]); }
    static void Back(SSLProfileRecord *pst) { SslBack(pst); }
};

template <>
struct ProfileShape<IPSecProfileRecord> {
    static constexpr uint32_t kMax = ROUTE_MAX;
    static constexpr const char *kCountError = "route num error";
    static int32_t *Count(IPSecProfileRecord *pst) { return &pst->routeCount; }
    static void Front(IPSecProfileRecord *pst) { IpsecFront(pst); }
    static void Entry(IPSecProfileRecord *pst, uint32_t i) { SwapRoute(&pst->routes[i]); }
    static void Back(IPSecProfileRecord *pst) { IpsecBack(pst); }
};

// Towards the engine the entries turn while the count is still readable.
template <typename Rec>
uint32_t ProfileHtonl(Rec *pst) {
    using Shape = ProfileShape<Rec>;
    if (NullRecord(pst)) {
        return 1;
    }
    Shape::Front(pst);
    // The count is read here in host order, before it is swapped, so it can still bound the entry
    // loop.
    const uint32_t uiCount = Bounded(*Shape::Count(pst), Shape::kMax);
    for (uint32_t i = 0; i < uiCount; ++i) {
        Shape::Entry(pst, i);
    }
    // Swapped only after the entries: swapping first would leave a wire-order count that no longer
    // reads as the number of entries.
    Swap32(Shape::Count(pst));
    Shape::Back(pst);
    return 0;
}

// From the engine a count beyond the bound stops the conversion once the count is readable.
template <typename Rec>
uint32_t ProfileNtohl(Rec *pst) {
    using Shape = ProfileShape<Rec>;
    if (NullRecord(pst)) {
        return 1;
    }
    Shape::Front(pst);
    // The count arrives in wire order, so it is swapped before it is read. From here on the front
    // words and the count are in host order, even if the bound check below fails.
    Swap32(Shape::Count(pst));
    const uint32_t uiCount = static_cast<uint32_t>(*Shape::Count(pst));
    // There is no clamp in this direction. A count above kMax, or a negative one read as unsigned,
    // returns 1 and leaves the entries and back words in wire order.
    if (uiCount > Shape::kMax) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "%s", Shape::kCountError);
        return 1;
    }
    for (uint32_t i = 0; i < uiCount; ++i) {
        Shape::Entry(pst, i);
    }
    Shape::Back(pst);
    return 0;
}

}  // namespace

// The swap is its own inverse, which is why CfmSystemConfigNtohl simply calls this.
uint32_t CfmSystemConfigHtonl(SystemConfig *pstConfig) {
    if (NullRecord(pstConfig)) {
        return 1;
    }
    ConfigSwap(pstConfig);
    return 0;
}

uint32_t CfmSystemConfigNtohl(SystemConfig *pstConfig) {
    return CfmSystemConfigHtonl(pstConfig);
}

uint32_t CfmSessionHtonl(SessionEntry *pstSession) {
    if (NullRecord(pstSession)) {
        return 1;
    }
    SessionSwap(pstSession);
    return 0;
}

// As with the settings pair, the session's swap reverses itself.
uint32_t CfmSessionNtohl(SessionEntry *pstSession) {
    return CfmSessionHtonl(pstSession);
}

uint32_t CfmSslProfileHtonl(SSLProfileRecord *pstProfile) {
    return ProfileHtonl(pstProfile);
}

uint32_t CfmSslProfileNtohl(SSLProfileRecord *pstProfile) {
    return ProfileNtohl(pstProfile);
}

uint32_t CfmIpsecProfileHtonl(IPSecProfileRecord *pstProfile) {
    return ProfileHtonl(pstProfile);
}

uint32_t CfmIpsecProfileNtohl(IPSecProfileRecord *pstProfile) {
    return ProfileNtohl(pstProfile);
}
