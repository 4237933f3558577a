// The byte-order converters of the configuration records: exactly the words the engine reads
// big-endian turn, both ways, for every count a profile may hold; a count the record cannot hold
// stops the way in after the count and never takes the converters past the record.
#include "servicelink/cfm_convert.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/client_log.h"
#include "servicelink/support_cfm.h"

namespace {

const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("cfmconv"));

// Runs a converter on a copy of the bytes held in a block of exactly the record's size, so that
// the sanitizers see any access beyond it; the converter's result goes to *puiRet.
template <typename T>
Bytes Converted(const Bytes &vIn, uint32_t (*pfnConvert)(T *), uint32_t *puiRet) {
    EXPECT_EQ(sizeof(T), vIn.size());
    std::unique_ptr<T> pstRecord(new T);
    std::memcpy(pstRecord.get(), vIn.data(), sizeof(T));
    *puiRet = pfnConvert(pstRecord.get());
    return BytesOf(*pstRecord);
}

// The record to the wire must turn exactly the listed words; the wire bytes are handed back.
template <typename T>
Bytes ExpectToWire(const T &stHost, const std::vector<uint32_t> &vWords,
                   uint32_t (*pfnHtonl)(T *)) {
    uint32_t uiRet = 99;
    const Bytes vWire = Converted(BytesOf(stHost), pfnHtonl, &uiRet);
    EXPECT_EQ(0u, uiRet);
    EXPECT_EQ(Reversed(BytesOf(stHost), vWords), vWire);
    return vWire;
}

// ... and the way back must give the record again.
template <typename T>
void ExpectBothWays(const T &stHost, const std::vector<uint32_t> &vWords, uint32_t (*pfnHtonl)(T *),
                    uint32_t (*pfnNtohl)(T *)) {
    const Bytes vWire = ExpectToWire(stHost, vWords, pfnHtonl);
    uint32_t uiRet = 99;
    EXPECT_EQ(BytesOf(stHost), Converted(vWire, pfnNtohl, &uiRet));
    EXPECT_EQ(0u, uiRet);
}

TEST(CfmConvert, SettingsAndSessionWordsAsTheEngineReadsThem) {
    SystemConfig stConfig = {};
    stConfig.Reserved = 0x01020304;
    stConfig.AutoBoot = 1;
    stConfig.LanguageID = 2052;
    stConfig.ProxyType = 3;
    stConfig.ProxyPort = 8080;
    stConfig.Sessions[0].ConnectionType = 2;
    ASSERT_EQ(0u, CfmSystemConfigHtonl(&stConfig));
    const Bytes vConfig = BytesOf(stConfig);
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03, 0x04}), WordAt(vConfig, 64));
    EXPECT_EQ((Bytes{0x01, 0x00, 0x00, 0x00}), WordAt(vConfig, 72));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x08, 0x04}), WordAt(vConfig, 76));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x03}), WordAt(vConfig, 224));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x1F, 0x90}), WordAt(vConfig, 356));
    // The sessions inside the settings travel in the client's order.
    EXPECT_EQ((Bytes{0x02, 0x00, 0x00, 0x00}), WordAt(vConfig, 744));

    SessionEntry stSession = {};
    stSession.ConnectionType = 2;
    stSession.RemPwd = 1;
    stSession.AutoLogin = 0x0102;
    ASSERT_EQ(0u, CfmSessionHtonl(&stSession));
    const Bytes vSession = BytesOf(stSession);
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x02}), WordAt(vSession, 0));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x01}), WordAt(vSession, 4));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x01, 0x02}), WordAt(vSession, 8));
}

TEST(CfmConvert, EveryLegalCountTurnsItsWordsAndBack) {
    ExpectBothWays(SampleConfig(), ConfigWords(), CfmSystemConfigHtonl, CfmSystemConfigNtohl);
    ExpectBothWays(SampleSession("office.ini"), SessionWords(), CfmSessionHtonl, CfmSessionNtohl);
    for (int32_t iCount = 0; iCount <= 16; ++iCount) {
        SCOPED_TRACE("gateways " + std::to_string(iCount));
        ExpectBothWays(SampleSsl(iCount), SslWords(iCount), CfmSslProfileHtonl, CfmSslProfileNtohl);
    }
    for (int32_t iCount = 0; iCount <= 64; ++iCount) {
        SCOPED_TRACE("routes " + std::to_string(iCount));
        ExpectBothWays(SampleIpsec(iCount), IpsecWords(iCount), CfmIpsecProfileHtonl,
                       CfmIpsecProfileNtohl);
    }
}

TEST(CfmConvert, TowardsTheEngineAtMostTheRecordsEntriesTurn) {
    for (int32_t iCount : {17, 1000, -1}) {
        SCOPED_TRACE(iCount);
        (void)ExpectToWire(SampleSsl(iCount), SslWords(iCount), CfmSslProfileHtonl);
    }
    for (int32_t iCount : {65, -1}) {
        SCOPED_TRACE(iCount);
        (void)ExpectToWire(SampleIpsec(iCount), IpsecWords(iCount), CfmIpsecProfileHtonl);
    }
}

// From the engine, a count above its bound (read unsigned) leaves the words up to the count in
// host order, so the profile's own check can read and refuse it, and everything behind as it came.
TEST(CfmConvert, FromTheEngineACountBeyondTheRecordStopsAfterTheCount) {
    struct Case {
        const char *pscName;
        Bytes vHost;  // what the converter must give back: the front in host order
        std::vector<uint32_t> vFront;
        std::function<Bytes(const Bytes &, uint32_t *)> fnNtohl;
        const char *pscLog;
    };
    const auto fnSsl = [](const Bytes &v, uint32_t *puiRet) {
        return Converted(v, CfmSslProfileNtohl, puiRet);
    };
    const auto fnIpsec = [](const Bytes &v, uint32_t *puiRet) {
        return Converted(v, CfmIpsecProfileNtohl, puiRet);
    };
    const Case astCases[] = {
        {"17 gateways", BytesOf(SampleSsl(17)), SslFrontWords(), fnSsl, "best gateway num error"},
        {"negative gateways", BytesOf(SampleSsl(-1)), SslFrontWords(), fnSsl,
         "best gateway num error"},
        {"65 routes", BytesOf(SampleIpsec(65)), IpsecFrontWords(), fnIpsec, "route num error"},
        {"negative routes", BytesOf(SampleIpsec(-2)), IpsecFrontWords(), fnIpsec,
         "route num error"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        const ClientLogSince stLog;
        uint32_t uiRet = 99;
        EXPECT_EQ(stCase.vHost, stCase.fnNtohl(Reversed(stCase.vHost, stCase.vFront), &uiRet));
        EXPECT_EQ(1u, uiRet);
        EXPECT_TRUE(stLog.HasLine("CADM", "ERROR", stCase.pscLog)) << stLog.Text();
    }
}

TEST(CfmConvert, ANullRecordIsRefusedWithItsLogLine) {
    const std::function<uint32_t()> afnCalls[] = {
        [] { return CfmSystemConfigHtonl(nullptr); }, [] { return CfmSystemConfigNtohl(nullptr); },
        [] { return CfmSessionHtonl(nullptr); },      [] { return CfmSessionNtohl(nullptr); },
        [] { return CfmSslProfileHtonl(nullptr); },   [] { return CfmSslProfileNtohl(nullptr); },
        [] { return CfmIpsecProfileHtonl(nullptr); }, [] { return CfmIpsecProfileNtohl(nullptr); },
    };
    for (size_t i = 0; i < sizeof(afnCalls) / sizeof(afnCalls[0]); ++i) {
        SCOPED_TRACE(i);
        const ClientLogSince stLog;
        EXPECT_EQ(1u, afnCalls[i]());
        EXPECT_TRUE(stLog.HasLine("CADM", "ERROR", "Input NULL Pointer")) << stLog.Text();
    }
}

}  // namespace
