// The configuration records as the engine keeps them, for the tests of their converters and
// requests: which 32-bit words travel big-endian and where the texts lie (written down here from
// the wire layout, not taken from the converters), records with something different in every
// byte, and the records' bytes.
#ifndef NORVANE_TESTS_SERVICELINK_SUPPORT_CFM_H
#define NORVANE_TESTS_SERVICELINK_SUPPORT_CFM_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "servicelink/engine_records.h"

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes BytesOf(const T &stRecord) {
    const uint8_t *puc = reinterpret_cast<const uint8_t *>(&stRecord);
    return Bytes(puc, puc + sizeof(T));
}

// What a request test puts in every out-parameter first, so that a request writing what it must
// not shows: the key buffer's text, the result word, and the byte every record is filled with.
constexpr char kUntouched[] = "untouched";
constexpr int32_t kUnset = -99;
constexpr uint8_t kUntouchedByte = 0x5A;

template <typename T>
void Prefill(T *pstRecord) {
    std::memset(pstRecord, kUntouchedByte, sizeof(T));
}

template <typename T>
bool Untouched(const T &stRecord) {
    const uint8_t *puc = reinterpret_cast<const uint8_t *>(&stRecord);
    for (size_t i = 0; i < sizeof(T); ++i) {
        if (puc[i] != kUntouchedByte) {
            return false;
        }
    }
    return true;
}

// The four bytes at uvAt.
Bytes WordAt(const Bytes &vBytes, size_t uvAt);
// A payload of one big-endian word.
Bytes Be32Bytes(uint32_t uiValue);

// Byte offsets of the words that travel big-endian. The profiles' entries count as far as the
// count (read unsigned) goes, and at most 16 gateways or 64 routes; the front words are those up
// to and including the count (the defaultGateway behind the SSL count among them).
std::vector<uint32_t> ConfigWords();
std::vector<uint32_t> SessionWords();
std::vector<uint32_t> SslWords(int32_t iCount);
std::vector<uint32_t> IpsecWords(int32_t iCount);
std::vector<uint32_t> SslFrontWords();
std::vector<uint32_t> IpsecFrontWords();

// The bytes with each listed word turned end for end.
Bytes Reversed(Bytes vBytes, const std::vector<uint32_t> &vWords);

struct CfmText {
    uint32_t uiAt;
    uint32_t uiLen;
};
std::vector<CfmText> ConfigTexts();
std::vector<CfmText> SessionTexts();
std::vector<CfmText> SslTexts();
std::vector<CfmText> IpsecTexts();

// Records whose every byte differs from its neighbours (so that each turned word shows), with
// each text ended inside its field and the count given.
SystemConfig SampleConfig();
SessionEntry SampleSession(const char *pscName);
SSLProfileRecord SampleSsl(int32_t iCount);
IPSecProfileRecord SampleIpsec(int32_t iCount);

#endif
