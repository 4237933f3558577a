/*
 * Builds the expected layouts and sample records that support_cfm.h declares. For each record type
 * it gives the byte offsets of the big-endian words and of the text fields, as fixed numbers.
 * SslWords and IpsecWords add entry words as far as the record's count, capped by AddEntries at 16
 * gateways and 64 routes. Samples are filled with a byte pattern, each text ended by a zero in its
 * last byte.
 */
#include "servicelink/support_cfm.h"

#include <algorithm>

namespace {

// Byte i gets seed + 37 * i, modulo 256, so neighbours differ by 37: seed 3 gives 3, 40, 77, 114.
void Fill(void *pvRecord, size_t uvLen, uint8_t ucSeed) {
    uint8_t *puc = static_cast<uint8_t *>(pvRecord);
    for (size_t i = 0; i < uvLen; ++i) {
        puc[i] = static_cast<uint8_t>(ucSeed + i * 37);
    }
}

void EndTexts(void *pvRecord, const std::vector<CfmText> &vTexts) {
    uint8_t *puc = static_cast<uint8_t *>(pvRecord);
    for (const CfmText &stText : vTexts) {
        // Zeroes each text's last byte, so text {12, 144} ends at byte 155, inside its field.
        puc[stText.uiAt + stText.uiLen - 1] = 0;
    }
}

// Words uiFirst, uiFirst + 4, ... uiLast.
void AddRun(std::vector<uint32_t> &vWords, uint32_t uiFirst, uint32_t uiLast) {
    // Inclusive of uiLast: 1456 to 1476 gives six words and 2504 to 2552 thirteen.
    for (uint32_t uiAt = uiFirst; uiAt <= uiLast; uiAt += 4) {
        vWords.push_back(uiAt);
    }
}

// Entries of uiSize bytes from uiBase, their words at the offsets given, as far as the count.
void AddEntries(std::vector<uint32_t> &vWords, int32_t iCount, uint32_t uiMax, uint32_t uiBase,
                uint32_t uiSize, std::initializer_list<uint32_t> ilWords) {
    // A negative count cast to unsigned is huge, so the cap applies: -1 yields 16 SSL entries.
    const uint32_t uiCount = std::min(static_cast<uint32_t>(iCount), uiMax);
    for (uint32_t i = 0; i < uiCount; ++i) {
        for (uint32_t uiWord : ilWords) {
            // SSL entry 2, for example, adds words at 560 + 280 + 128 = 968, then 972 and 976.
            vWords.push_back(uiBase + uiSize * i + uiWord);
        }
    }
}

}  // namespace

// No bounds check: uvAt + 4 must not pass the end of vBytes.
Bytes WordAt(const Bytes &vBytes, size_t uvAt) {
    return Bytes(vBytes.begin() + static_cast<std::ptrdiff_t>(uvAt),
                 vBytes.begin() + static_cast<std::ptrdiff_t>(uvAt + 4));
}

// Most significant byte first.
Bytes Be32Bytes(uint32_t uiValue) {
    return {static_cast<uint8_t>(uiValue >> 24), static_cast<uint8_t>(uiValue >> 16),
            static_cast<uint8_t>(uiValue >> 8), static_cast<uint8_t>(uiValue)};
}

std::vector<uint32_t> ConfigWords() {
    return {64, 76, 224, 356};
}

std::vector<uint32_t> SessionWords() {
    return {0, 4, 8};
}

std::vector<uint32_t> SslFrontWords() {
    return {0, 4, 8, 532, 536, 540, 544, 548, 552, 556};
}

std::vector<uint32_t> IpsecFrontWords() {
    return {0, 4, 328, 332, 720, 724, 856, 924};
}

std::vector<uint32_t> SslWords(int32_t iCount) {
    std::vector<uint32_t> vWords = SslFrontWords();
    AddEntries(vWords, iCount, 16, 560, 140, {128, 132, 136});
    vWords.push_back(2800);
    vWords.push_back(2932);
    return vWords;
}

std::vector<uint32_t> IpsecWords(int32_t iCount) {
    std::vector<uint32_t> vWords = IpsecFrontWords();
    AddEntries(vWords, iCount, 64, 928, 8, {0, 4});
    AddRun(vWords, 1456, 1476);
    AddRun(vWords, 2504, 2552);
    return vWords;
}

Bytes Reversed(Bytes vBytes, const std::vector<uint32_t> &vWords) {
    for (uint32_t uiAt : vWords) {
        // Each offset must leave four bytes inside vBytes.
        std::reverse(vBytes.begin() + uiAt, vBytes.begin() + uiAt + 4);
    }
    return vBytes;
}

std::vector<CfmText> SessionTexts() {
    return {{12, 144}, {156, 133}, {289, 256}, {545, 128}};
}

std::vector<CfmText> ConfigTexts() {
    std::vector<CfmText> vTexts = {{0, 16},    {16, 32},   {48, 16},  {88, 133},
                                   {228, 128}, {360, 256}, {616, 128}};
    // Sixteen session entries of 676 bytes from offset 744; entry 1's first text starts at 744 +
    // 676 + 12 = 1432.
    for (uint32_t i = 0; i < 16; ++i) {
        for (const CfmText &stText : SessionTexts()) {
            vTexts.push_back({744 + 676 * i + stText.uiAt, stText.uiLen});
        }
    }
    return vTexts;
}

std::vector<CfmText> SslTexts() {
    std::vector<CfmText> vTexts = {{12, 256}, {401, 128}};
    for (uint32_t i = 0; i < 16; ++i) {
        vTexts.push_back({560 + 140 * i, 128});
    }
    return vTexts;
}

std::vector<CfmText> IpsecTexts() {
    return {{8, 256},  {264, 64},  {336, 128},  {592, 128}, {728, 128},
            {860, 64}, {1440, 16}, {1480, 512}, {1992, 512}};
}

namespace {

template <typename T>
T Patterned(uint8_t ucSeed, const std::vector<CfmText> &vTexts) {
    // Left uninitialised, then every byte is written by Fill.
    T st;
    Fill(&st, sizeof(st), ucSeed);
    EndTexts(&st, vTexts);
    return st;
}

}  // namespace

SystemConfig SampleConfig() {
    return Patterned<SystemConfig>(3, ConfigTexts());
}

SessionEntry SampleSession(const char *pscName) {
    SessionEntry st = Patterned<SessionEntry>(5, SessionTexts());
    // The name is cleared and then copied at most size - 1 bytes, so it stays ended and a longer
    // name is cut.
    std::memset(st.ProfileName, 0, sizeof(st.ProfileName));
    std::strncpy(st.ProfileName, pscName, sizeof(st.ProfileName) - 1);
    return st;
}

SSLProfileRecord SampleSsl(int32_t iCount) {
    SSLProfileRecord st = Patterned<SSLProfileRecord>(7, SslTexts());
    // Written after the fill, so the count replaces the pattern.
    st.gatewayCount = iCount;
    return st;
}

IPSecProfileRecord SampleIpsec(int32_t iCount) {
    IPSecProfileRecord st = Patterned<IPSecProfileRecord>(11, IpsecTexts());
    st.routeCount = iCount;
    return st;
}
