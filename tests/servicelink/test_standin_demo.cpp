// The stand-in's demo read through the client's own configuration requests: the records it holds
// must come out of the client's converters as the demo means them, or a client run against the
// demo would show something else (a byte-swapped port, a type the list does not know).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linkup/link_up_test.h"
#include "servicelink/cfm_requests.h"
#include "servicelink/msg_keys.h"
#include "standin/standin_demo.h"

namespace {

class StandinDemoTest : public LinkUpTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        StandinLoadDemo(m_stStandin);
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    char m_acKey[MSG_KEY_BUF_LEN] = {};
    int32_t m_iFlag = 0;
};

TEST_F(StandinDemoTest, TheClientReadsTheSettingsRecordAsMeant) {
    SystemConfig stConfig;
    std::memset(&stConfig, 0x5A, sizeof(stConfig));
    ASSERT_EQ(0u, CfmSystemConfigRead(m_acKey, &m_iFlag, &stConfig));
    ASSERT_EQ(1, m_iFlag);
    EXPECT_STREQ(STANDIN_DEMO_PRODUCT, stConfig.ProductName);
    EXPECT_STREQ(STANDIN_DEMO_VERSION, stConfig.Version);
    EXPECT_STREQ("", stConfig.Customized);
    EXPECT_EQ(0, stConfig.LatestVersionCheck);
    EXPECT_EQ(0, stConfig.AutoBoot);
    EXPECT_EQ(0, stConfig.LanguageID);
    EXPECT_EQ(0, stConfig.ServerCheck);
    EXPECT_EQ(0, stConfig.ProxyType);
    EXPECT_STREQ(STANDIN_DEMO_LAST_SESSION, stConfig.LastAccessSession);

    const auto &vConnections = StandinDemoConnections();
    for (uint32_t i = 0; i < SESSION_MAX; ++i) {
        SCOPED_TRACE(i);
        const SessionEntry &stEntry = stConfig.Sessions[i];
        if (i >= vConnections.size()) {
            EXPECT_EQ(0, stEntry.ConnectionType);
            EXPECT_STREQ("", stEntry.ProfileName);
            continue;
        }
        const StandinDemoConnection &stWant = vConnections[i];
        EXPECT_EQ(PROFILE_TYPE_SSL, stEntry.ConnectionType);
        EXPECT_EQ(0, stEntry.RemPwd);
        EXPECT_EQ(0, stEntry.AutoLogin);
        EXPECT_STREQ(stWant.pscLastLoginAddr, stEntry.LastLoginAddr);
        EXPECT_STREQ(stWant.pscStoredName, stEntry.ProfileName);
        EXPECT_STREQ(stWant.pscUser, stEntry.UserName);
        EXPECT_STREQ("", stEntry.Password);

        // The session alone, asked for by its stored (GBK) name.
        SessionEntry stSession;
        ASSERT_EQ(0u,
                  CfmSystemConfigReadSession(stWant.pscStoredName, m_acKey, &m_iFlag, &stSession));
        EXPECT_EQ(1, m_iFlag);
        EXPECT_EQ(0, std::memcmp(&stSession, &stEntry, sizeof(stSession)));
    }
    // The last connection has its session, so a start that looks it up finds it.
    SessionEntry stLast;
    ASSERT_EQ(0u,
              CfmSystemConfigReadSession(stConfig.LastAccessSession, m_acKey, &m_iFlag, &stLast));
    EXPECT_EQ(1, m_iFlag);
}

TEST_F(StandinDemoTest, TheClientReadsEveryProfileAsMeant) {
    for (const StandinDemoConnection &stWant : StandinDemoConnections()) {
        SCOPED_TRACE(stWant.pscUser);
        // The client names profiles in UTF-8; the request turns the name into GBK.
        int32_t iLinkType = 0;
        ASSERT_EQ(0u, CfmProfileSpecifyLink(stWant.pscName, &iLinkType, m_acKey, &m_iFlag));
        EXPECT_EQ(PROFILE_TYPE_SSL, iLinkType);

        SSLProfileRecord stProfile;
        std::memset(&stProfile, 0x5A, sizeof(stProfile));
        ASSERT_EQ(0u,
                  CfmProfileRead(stWant.pscName, PROFILE_TYPE_SSL, &stProfile, m_acKey, &m_iFlag));
        ASSERT_EQ(1, m_iFlag) << m_acKey;
        EXPECT_EQ(PROFILE_TYPE_SSL, stProfile.profileType);
        EXPECT_EQ(0, stProfile.reserved4);
        EXPECT_EQ(1, stProfile.reserved8);
        EXPECT_STREQ(stWant.pscDescription, stProfile.description);
        EXPECT_STREQ(stWant.pscServer, stProfile.serverAddress);
        EXPECT_EQ(static_cast<int32_t>(stWant.uiServerPort), stProfile.serverPort);
        EXPECT_EQ(0, stProfile.serverDelay);
        EXPECT_EQ(static_cast<int32_t>(STANDIN_DEMO_TUNNEL_MODE), stProfile.tunnelMode);
        EXPECT_EQ(static_cast<int32_t>(STANDIN_DEMO_AUTO_BEST), stProfile.autoBest);
        ASSERT_EQ(2, stProfile.gatewayCount);
        EXPECT_EQ(0, stProfile.defaultGateway);
        for (int32_t g = 0; g < stProfile.gatewayCount; ++g) {
            SCOPED_TRACE(g);
            EXPECT_STREQ(stWant.astGateways[g].pscAddress, stProfile.gateways[g].address);
            EXPECT_EQ(static_cast<int32_t>(stWant.astGateways[g].uiPort),
                      stProfile.gateways[g].port);
            EXPECT_EQ(0, stProfile.gateways[g].delay);
            EXPECT_EQ(0, stProfile.gateways[g].flag);
        }
        EXPECT_STREQ("", stProfile.gateways[2].address);
    }
}

}  // namespace
