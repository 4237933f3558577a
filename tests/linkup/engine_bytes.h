// Records as they cross to and from the stand-in engine: big-endian words, and the settings
// record with its four numeric settings words turned as the configuration requests turn them.
#ifndef NORVANE_TESTS_LINKUP_ENGINE_BYTES_H
#define NORVANE_TESTS_LINKUP_ENGINE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "servicelink/engine_records.h"

inline void PutBig(uint8_t *pucAt, int32_t iValue) {
    const uint32_t uiValue = static_cast<uint32_t>(iValue);
    for (int i = 0; i < 4; ++i) {
        pucAt[i] = static_cast<uint8_t>(uiValue >> (24 - 8 * i));
    }
}

inline int32_t BigAt(const std::vector<uint8_t> &vBytes, size_t uvAt) {
    uint32_t uiValue = 0;
    for (size_t i = 0; i < 4; ++i) {
        uiValue = (uiValue << 8) | vBytes[uvAt + i];
    }
    return static_cast<int32_t>(uiValue);
}

// The engine's certificate list with the (identifier, display name) pairs; its count is in the
// client's own order.
inline std::vector<uint8_t> CertListPayload(
    const std::vector<std::pair<std::string, std::string>> &vCerts) {
    std::vector<uint8_t> vPayload(sizeof(CertInfo), 0);
    for (size_t i = 0; i < vCerts.size(); ++i) {
        std::memcpy(vPayload.data() + offsetof(CertInfo, ids) + i * CERT_ID_LEN,
                    vCerts[i].first.data(), vCerts[i].first.size());
        std::memcpy(vPayload.data() + offsetof(CertInfo, names) + i * CERT_NAME_LEN,
                    vCerts[i].second.data(), vCerts[i].second.size());
    }
    const uint32_t uiCount = static_cast<uint32_t>(vCerts.size());
    std::memcpy(vPayload.data() + offsetof(CertInfo, count), &uiCount, 4);
    return vPayload;
}

// The settings record as the engine sends and receives it: the client's own order but for the
// words at 64 (Reserved), 76 (LanguageID), 224 (ProxyType) and 356 (ProxyPort), big-endian.
inline std::vector<uint8_t> SettingsWire(const SystemConfig &stConfig) {
    std::vector<uint8_t> vBytes(sizeof(stConfig));
    std::memcpy(vBytes.data(), &stConfig, sizeof(stConfig));
    for (const size_t uvAt : {64, 76, 224, 356}) {
        int32_t iWord = 0;
        std::memcpy(&iWord, vBytes.data() + uvAt, 4);
        PutBig(vBytes.data() + uvAt, iWord);
    }
    return vBytes;
}

#endif
