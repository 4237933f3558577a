// The UI context: its state before start-up sets anything, and the two bounded copies (the
// plug-in arguments and the best gateway), checked at the record's byte offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "client/core/uicontext.h"

namespace {

// The context is one per process: the defaults test comes first in this file (and ctest runs
// every test in a process of its own); the others start from a held record they clear.
PluginArgs *HeldArgs() {
    PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
    memset(pstArgs, 0, sizeof(*pstArgs));
    return pstArgs;
}

const uint8_t *BytesOf(const PluginArgs *pstArgs) {
    return reinterpret_cast<const uint8_t *>(pstArgs);
}

std::string FieldText(const PluginArgs *pstArgs, size_t uvOffset, size_t uvWidth) {
    const char *pscField = reinterpret_cast<const char *>(BytesOf(pstArgs) + uvOffset);
    return std::string(pscField, strnlen(pscField, uvWidth));
}

int32_t FieldWord(const PluginArgs *pstArgs, size_t uvOffset) {
    int32_t iWord = 0;
    memcpy(&iWord, BytesOf(pstArgs) + uvOffset, sizeof(iWord));
    return iWord;
}

TEST(UIContextTest, BeforeStartUpTheContextIsOfflineWithNothingSet) {
    UIContext *pstCtx = UIContext::instance();
    EXPECT_EQ(0, pstCtx->systemType());
    EXPECT_EQ(0, pstCtx->linkType());
    EXPECT_FALSE(pstCtx->isOnline());
    EXPECT_TRUE(pstCtx->isDisconnected());
    EXPECT_TRUE(pstCtx->isLatestVersion());
    EXPECT_EQ(0, pstCtx->pluginMode());
    EXPECT_EQ(0, pstCtx->pluginRequestType());
    EXPECT_FALSE(pstCtx->isDisconnecting());
    EXPECT_FALSE(pstCtx->isFirstLogin());
    EXPECT_EQ(-1, pstCtx->spareIndex());
    const PluginArgs stZero{};
    EXPECT_EQ(0, memcmp(&stZero, pstCtx->pluginArgs(), sizeof(stZero)));
    const GatewayEntry stNoGateway{};
    EXPECT_EQ(0, memcmp(&stNoGateway, pstCtx->bestGateway(), sizeof(stNoGateway)));
}

struct ArgText {
    const char *pscName;
    size_t uvOffset;
    size_t uvWidth;
};

// The six texts start-up fills, at their offsets in the record.
const ArgText kArgTexts[] = {
    {"browserDir", 0, 1024}, {"loginAddress", 1024, 144}, {"userName", 1168, 384},
    {"password", 1552, 128}, {"updateOption", 1680, 16},  {"proxyAddress", 3052, 128},
};

void PrintTo(const ArgText &stField, std::ostream *pstOut) {
    *pstOut << stField.pscName;
}

class PluginArgTextTest : public ::testing::TestWithParam<ArgText> {};

TEST_P(PluginArgTextTest, TextThatFitsIsCopiedAndOneTooLongLeavesTheFieldEmpty) {
    const ArgText &stField = GetParam();
    PluginArgs stSource{};
    char *pscSource = reinterpret_cast<char *>(&stSource) + stField.uvOffset;

    // width - 1 bytes and the terminator fit.
    memset(pscSource, 'a', stField.uvWidth - 1);
    UIContext::instance()->setPluginArgs(&stSource);
    const PluginArgs *pstHeld = UIContext::instance()->pluginArgs();
    EXPECT_EQ(std::string(stField.uvWidth - 1, 'a'),
              FieldText(pstHeld, stField.uvOffset, stField.uvWidth));

    // A full field has no room for its terminator: empty, never a cut copy; nothing around it
    // is touched.
    memset(pscSource, 'b', stField.uvWidth);
    UIContext::instance()->setPluginArgs(&stSource);
    EXPECT_EQ("", FieldText(pstHeld, stField.uvOffset, stField.uvWidth));
    for (const ArgText &stOther : kArgTexts) {
        if (stOther.uvOffset != stField.uvOffset) {
            EXPECT_EQ("", FieldText(pstHeld, stOther.uvOffset, stOther.uvWidth)) << stOther.pscName;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, PluginArgTextTest, ::testing::ValuesIn(kArgTexts),
                         [](const ::testing::TestParamInfo<ArgText> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

TEST(UIContextTest, PluginArgsTakeTheIntegersAndKeepTheLoginReplyAndReservedBytes) {
    PluginArgs *pstHeld = HeldArgs();
    // What the plug-in login and the plug-in thread stored earlier.
    strcpy(pstHeld->replyText, "ticket");
    strcpy(pstHeld->replyDetail, "detail");
    strcpy(pstHeld->verifyCode, "1234");
    pstHeld->reserved[0] = 7;

    PluginArgs stSource{};
    strcpy(stSource.loginAddress, "vpn.example.test:443");
    stSource.browserLanguage = 2;
    stSource.replyWord1 = 11;
    stSource.replyWord2 = 12;
    stSource.iProxyPort = 8080;
    strcpy(stSource.replyText, "other");
    UIContext::instance()->setPluginArgs(&stSource);

    EXPECT_EQ("vpn.example.test:443", FieldText(pstHeld, 1024, 144));
    EXPECT_EQ(2, FieldWord(pstHeld, 1696));
    EXPECT_EQ(11, FieldWord(pstHeld, 1700));
    EXPECT_EQ(12, FieldWord(pstHeld, 1704));
    EXPECT_EQ(8080, FieldWord(pstHeld, 3180));
    EXPECT_EQ("ticket", FieldText(pstHeld, 1708, 64));
    EXPECT_EQ("detail", FieldText(pstHeld, 1772, 1024));
    EXPECT_EQ("1234", FieldText(pstHeld, 2796, 256));
    EXPECT_EQ(7, BytesOf(pstHeld)[3184]);
}

TEST(UIContextTest, BestGatewayTakesNumbersAlwaysAndTheAddressOnlyWhenItFits) {
    GatewayEntry stSource{};
    stSource.port = 443;
    stSource.delay = 35;
    stSource.flag = 1;
    memset(stSource.address, 'g', 127);
    UIContext::instance()->setBestGateway(&stSource);
    GatewayEntry *pstBest = UIContext::instance()->bestGateway();
    EXPECT_EQ(std::string(127, 'g'), std::string(pstBest->address));

    // 128 bytes with no terminator: the address is emptied, the numbers still copied.
    memset(stSource.address, 'h', sizeof(stSource.address));
    stSource.port = 8443;
    stSource.delay = 12;
    stSource.flag = 0;
    UIContext::instance()->setBestGateway(&stSource);
    EXPECT_EQ("", std::string(pstBest->address));
    EXPECT_EQ(8443, pstBest->port);
    EXPECT_EQ(12, pstBest->delay);
    EXPECT_EQ(0, pstBest->flag);
}

}  // namespace
