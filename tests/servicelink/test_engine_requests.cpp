// The requests of the login road, the tunnel, the host check, L2TP/IPSec and the update, against
// the stand-in engine and service: what goes on the wire, what each reply code yields, what the
// reply records hold, and how the requests survive short, unterminated, late and foreign replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/engine_requests.h"
#include "servicelink/link_overrides.h"
#include "servicelink/msg_keys.h"
#include "servicelink/support_cfm.h"

namespace {

// A payload the test writes field by field.
class Wire {
public:
    // Allocates the payload zero-filled, so any byte no setter writes stays 0 and a text shorter
    // than its field ends at the next zero. Callers keep each write inside the length given here.
    explicit Wire(size_t uvLen) : m_v(uvLen) {}
    // Writes the word through StandinPut32, the order the reply records below use by default. It
    // returns *this so a whole record can be built in one chained expression.
    Wire &Be32(size_t uvAt, uint32_t uiValue) {
        StandinPut32(m_v.data() + uvAt, uiValue);
        return *this;
    }
    // Lowest byte first: 0x01020304 at offset 0 becomes 04 03 02 01. Only the site list and the
    // certificate count are built this way, since the engine sends those words in the client's own
    // order.
    Wire &Le32(size_t uvAt, uint32_t uiValue) {
        for (int i = 0; i < 4; ++i) {
            m_v[uvAt + i] = static_cast<uint8_t>(uiValue >> (8 * i));
        }
        return *this;
    }
    // Copies exactly size() bytes and adds no terminator, so the end of a text comes from the zero
    // fill. A std::string built with an explicit length keeps embedded zeros, which LoginReply
    // relies on.
    Wire &Text(size_t uvAt, const std::string &strText) {
        std::memcpy(m_v.data() + uvAt, strText.data(), strText.size());
        return *this;
    }
    // Used to build texts with no terminator anywhere in their field, to check that the client
    // caps each copy at the field's size.
    Wire &Fill(size_t uvAt, size_t uvLen, uint8_t ucByte) {
        std::memset(m_v.data() + uvAt, ucByte, uvLen);
        return *this;
    }
    // The finished payload. StandinPacketOf wraps it as the reply body, or a case compares it with
    // what arrived.
    const std::vector<uint8_t> &Bytes() const { return m_v; }

private:
    std::vector<uint8_t> m_v;
};

// Every out-parameter a request may write, set to values a request must not leave by accident.
struct Outs {
    // Each out-parameter is prefilled so a check can tell a field the request wrote from one it
    // left alone. Untouched(x) is only meaningful for a record that went through Prefill here.
    Outs() {
        std::strcpy(acKey, kUntouched);
        Prefill(&stConf);
        Prefill(&aGateways);
        Prefill(&stLink);
        Prefill(&stLogin);
        Prefill(&stPlugin);
        Prefill(&stPolicy);
        Prefill(&stCert);
    }
    // Starts as the kUntouched text; expecting kUntouched afterwards means the request never wrote
    // a key.
    char acKey[MSG_KEY_BUF_LEN];
    // kUnset plays the same role for the result: an expected kUnset means the request did not set
    // it.
    int32_t iResult = kUnset;
    UIFIRST_CONNECT_CONF_S stConf;
    GatewayEntry aGateways[GATEWAY_MAX];
    LinkSelectInfo stLink;
    SslLoginReply stLogin;
    PluginLoginReply stPlugin;
    PasswordPolicy stPolicy;
    CertInfo stCert;
};

// The records the windows would hand over, with something in every field that is checked.
UISSL_FIRST_CONN FirstConn() {
    // Zero-initialised first, so every byte the request sends that is not set below is 0, and
    // BytesOf(st) can be compared with the payload byte for byte.
    UISSL_FIRST_CONN st = {};
    st.languageType = 1;
    std::strcpy(st.lastLoginAddress, "gw.example:443");
    st.autoBestInfo.enabled = 1;
    std::strcpy(st.autoBestInfo.entries[0].address, "10.0.0.1");
    st.autoBestInfo.entries[0].port = 443;
    st.autoBestInfo.count = 1;
    return st;
}

LinkSelectInfo LinkRequest() {
    // bestSwitch, address and port are set so a request that drops or reorders a field shows up in
    // the payload comparison.
    LinkSelectInfo st = {};
    st.bestSwitch = 1;
    std::strcpy(st.address, "10.0.0.2");
    st.port = 8443;
    return st;
}

SslLoginRequest LoginRequest() {
    // Every text field carries a distinct value, so a field copied into the wrong slot changes the
    // payload.
    SslLoginRequest st = {};
    st.loginType = 1;
    st.language = 2;
    std::strcpy(st.gatewayAddress, "10.0.0.2:8443");
    std::strcpy(st.userName, "alice");
    std::strcpy(st.password, "secret");
    std::strcpy(st.profileFileName, "office.ini");
    return st;
}

DynamicCodeRequest CodeRequest() {
    // Only the code is set; the request pads this record out to a larger payload, as vCodePayload
    // below shows.
    DynamicCodeRequest st = {};
    std::strcpy(st.dynamicCode, "123456");
    return st;
}

PwdModifyRequest PwdRequest() {
    PwdModifyRequest st = {};
    std::strcpy(st.oldPassword, "old-pw");
    std::strcpy(st.newPassword, "new-pw");
    return st;
}

// A 412-byte first-connect reply in wire order.
std::vector<uint8_t> FirstConnReply() {
    // Layout traced by the checks: words at 0, 4, 8 and 12; the gateway text from 16 to 144 (128
    // bytes); port, delay and flag at 144, 148 and 152; the client address from 156 to 412 (256
    // bytes). Those field sizes are why unterminated texts later measure 127 and 255.
    return Wire(412)
        .Be32(0, 2)
        .Be32(4, 1)
        .Be32(8, 0x1003C)
        .Be32(12, 0x50015)
        .Text(16, "best.example")
        .Be32(144, 10443)
        .Be32(148, 12)
        .Be32(152, 3)
        .Text(156, "https://best.example/client.pkg")
        .Bytes();
}

std::vector<uint8_t> LoginReply() {
    // Word 7 at offset 0 lands in unused[0], and the words at 16, 20 and 24 land in hostCheck,
    // cacheClear and pwdChangeAllowed. Bytes 28 to 31 (00 01 00 05) are read as two two-byte
    // values, high byte first, giving expiryAlarm 1 and expiryDays 5.
    return Wire(32)
        .Be32(0, 7)
        .Be32(16, 1)
        .Be32(20, 1)
        .Be32(24, 1)
        .Text(28, std::string("\x00\x01\x00\x05", 4))
        .Bytes();
}

std::vector<uint8_t> PluginReply() {
    // Two words, then text1 from 8 to 72 (64 bytes) and text2 from 72 to 1096 (1024 bytes). These
    // are the sizes the unterminated plug-in case checks.
    return Wire(1096).Be32(0, 0x01020304).Be32(4, 9).Text(8, "tok").Text(72, "portal").Bytes();
}

// A site list whose entries carry their words in the client's order, as the engine sends them.
std::vector<uint8_t> SiteListReply() {
    // 16 entries of 140 bytes make 2240 bytes. Each entry has a 128-byte address, then the port
    // (1000 + i) at +128, the delay (i) at +132 and the flag 1 at +136, so entry 15 reads site15,
    // 1015, 15.
    Wire stWire(16 * 140);
    for (uint32_t i = 0; i < 16; ++i) {
        stWire.Text(i * 140, "site" + std::to_string(i)).Le32(i * 140 + 128, 1000 + i);
        stWire.Le32(i * 140 + 132, i).Le32(i * 140 + 136, 1);
    }
    return stWire.Bytes();
}

std::vector<uint8_t> CertReply(uint32_t uiCount) {
    // 32 ids of 1024 bytes fill 0 to 32768, and 32 names of 132 bytes fill 32768 to 36992. The
    // count follows in the last four bytes. Only slots 0 and 1 get texts, whatever uiCount says.
    Wire stWire(36996);
    stWire.Text(0, "id-0").Text(1024, "id-1").Text(32768, "Alice").Text(32768 + 132, "Bob");
    return stWire.Le32(36992, uiCount).Bytes();
}

std::vector<uint8_t> PolicyReply() {
    // Seven words holding 10 through 16, in the order minLength to differFromUser, so a field read
    // from the wrong offset shows as an off-by-n value.
    Wire stWire(28);
    for (uint32_t i = 0; i < 7; ++i) {
        stWire.Be32(i * 4, 10 + i);
    }
    return stWire.Bytes();
}

class EngineRequestTest : public LinkUpTest {
protected:
    // Each test starts with the link already connected, so every request can go straight to the
    // engine's synchronous connection.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void TearDown() override {
        // Clears the free-disk override so that no later test inherits a figure one case set.
        unsetenv("NORVANE_TEST_FREE_DISK_BYTES");
        LinkUpTest::TearDown();
    }
    // The request the engine received last on its synchronous connection.
    StandinRecvPacket LastRequest() const {
        // An empty list gives a default packet, so the header checks below fail on their own
        // rather than reading past the end.
        const std::vector<StandinRecvPacket> v = m_stStandin.Packets(StandinConn::ENGINE_SYNC);
        return v.empty() ? StandinRecvPacket() : v.back();
    }
    // Counting before a call and waiting for one more is how a case tells its own request from
    // earlier ones.
    size_t SyncCount() const { return m_stStandin.Packets(StandinConn::ENGINE_SYNC).size(); }
};

// uiModule and uiCode are both the header the request must carry and the key Reply uses to script
// the engine's answer. uiRet is the return value, iResult the expected result, and fnCheck
// inspects the record the request fills.
struct RequestCase {
    const char *pscName;
    uint32_t uiModule;
    uint32_t uiCode;
    std::vector<uint8_t> vRequest;  // the payload the engine must receive
    uint32_t uiReplyCode;
    std::vector<uint8_t> vReply;
    std::function<uint32_t(Outs &)> fnCall;
    uint32_t uiRet;
    int32_t iResult;
    const char *pscKey;  // kUntouched: the buffer as the caller left it
    std::function<void(const Outs &)> fnCheck;
};

TEST_F(EngineRequestTest, EveryRequestSendsItsRecordAndReadsItsReply) {
    const UISSL_FIRST_CONN stFirst = FirstConn();
    const LinkSelectInfo stLinkReq = LinkRequest();
    const SslLoginRequest stLogin = LoginRequest();
    const DynamicCodeRequest stCode = CodeRequest();
    const PwdModifyRequest stPwd = PwdRequest();
    // The expected payload is 1980 bytes, with the record at its start and zeros after it. This
    // matches the 1980-byte payload the dynamic-code request sends.
    std::vector<uint8_t> vCodePayload(1980);
    std::memcpy(vCodePayload.data(), &stCode, sizeof(stCode));
    const auto NoCheck = [](const Outs &) {};

    // Cases traced: 0x1000C gives result 9 and leaves stConf alone. Slot 0x1000F gives result 0
    // and an empty key. 0x10010, past the bound, gives MSG_KEY_DEFAULT and no result. The site
    // list copies its reply code itself into the result. 0x30000 picks the success key but no
    // result. Cache-clear mode 1 uses code 13 while modes 0 and 2 use 14. Tunnel start sends its
    // mode as four bytes, high first.
    const RequestCase astCases[] = {
        {"site preference success", 1, 4, BytesOf(stFirst), 0x10000, FirstConnReply(),
         [&](Outs &o) { return ProcessSitePref(&stFirst, &o.stConf, o.acKey, &o.iResult); }, 0, 1,
         "/RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_SUCCESS",
         [](const Outs &o) {
             // Each expectation follows an offset of FirstConnReply, so a shifted read shows as a
             // wrong field rather than a crash.
             EXPECT_EQ(2, o.stConf.cauthType);
             EXPECT_EQ(1, o.stConf.verification);
             EXPECT_EQ(0x1003C, o.stConf.versionMs);
             EXPECT_EQ(0x50015, o.stConf.versionLs);
             EXPECT_STREQ("best.example", o.stConf.bestGateway.address);
             EXPECT_EQ(10443, o.stConf.bestGateway.port);
             EXPECT_EQ(12, o.stConf.bestGateway.delay);
             EXPECT_EQ(3, o.stConf.bestGateway.flag);
             EXPECT_STREQ("https://best.example/client.pkg", o.stConf.newClientAddress);
         }},
        {"site preference needs proxy authentication", 1, 4, BytesOf(stFirst), 0x1000C,
         FirstConnReply(),
         [&](Outs &o) { return ProcessSitePref(&stFirst, &o.stConf, o.acKey, &o.iResult); }, 0, 9,
         "/RETURN_PREF_MSGCODE/PREF_MSGCODE_PROXY_NEED_AUTH_ERROR",
         [](const Outs &o) { EXPECT_TRUE(Untouched(o.stConf)); }},
        {"site preference, empty slot 15",
         1,
         4,
         BytesOf(stFirst),
         0x1000F,
         {},
         [&](Outs &o) { return ProcessSitePref(&stFirst, &o.stConf, o.acKey, &o.iResult); },
         0,
         0,
         "",
         NoCheck},
        {"site preference, index above the bound",
         1,
         4,
         BytesOf(stFirst),
         0x10010,
         {},
         [&](Outs &o) { return ProcessSitePref(&stFirst, &o.stConf, o.acKey, &o.iResult); },
         0,
         kUnset,
         MSG_KEY_DEFAULT,
         NoCheck},
        {"site list",
         1,
         19,
         {},
         0x10002,
         SiteListReply(),
         [](Outs &o) { return ProcessGetAllSiteInfo(o.acKey, &o.iResult, o.aGateways); },
         0,
         0x10002,
         "/RETURN_PREF_MSGCODE/PREF_MSGCODE_SITE_SUCCESS",
         [](const Outs &o) {
             // Entry 15 is the last of the 16, so reading it proves all 2240 bytes were used. The
             // flag of entry 0 checks the first entry too.
             EXPECT_STREQ("site15", o.aGateways[15].address);
             EXPECT_EQ(1015, o.aGateways[15].port);
             EXPECT_EQ(15, o.aGateways[15].delay);
             EXPECT_EQ(1, o.aGateways[0].flag);
         }},
        {"link selection success", 1, 18, BytesOf(stLinkReq), 0x10004,
         Wire(136).Be32(0, 1).Text(4, "chosen.example").Be32(132, 4433).Bytes(),
         [&](Outs &o) { return ProcessSslLinkSelect(&stLinkReq, o.acKey, &o.iResult, &o.stLink); },
         0, 1, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_LINKSEL_SUCCESS",
         [](const Outs &o) {
             // The request writes the reply's own values over its stLink, not the address and port
             // it sent.
             EXPECT_EQ(1, o.stLink.bestSwitch);
             EXPECT_STREQ("chosen.example", o.stLink.address);
             EXPECT_EQ(4433, o.stLink.port);
         }},
        {"link selection refused",
         1,
         18,
         BytesOf(stLinkReq),
         0x10005,
         {},
         [&](Outs &o) { return ProcessSslLinkSelect(&stLinkReq, o.acKey, &o.iResult, &o.stLink); },
         0,
         0,
         "/RETURN_PREF_MSGCODE/PREF_MSGCODE_LINKSEL_FAIL",
         [](const Outs &o) { EXPECT_TRUE(Untouched(o.stLink)); }},
        {"login success without payload",
         3,
         5,
         BytesOf(stLogin),
         0x20000,
         {},
         [&](Outs &o) { return ProcessSslLogin(&stLogin, o.acKey, &o.iResult, &o.stLogin); },
         0,
         1,
         "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_SUCCESS",
         [](const Outs &o) { EXPECT_TRUE(Untouched(o.stLogin)); }},
        {"login, first login", 3, 5, BytesOf(stLogin), 0x30006, LoginReply(),
         [&](Outs &o) { return ProcessSslLogin(&stLogin, o.acKey, &o.iResult, &o.stLogin); }, 0, 3,
         "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_USER_FIRST_LOGIN_ERROR",
         [](const Outs &o) {
             // unused[0] receives the word at offset 0, which shows the record is copied whole
             // from the reply's start.
             EXPECT_EQ(7, o.stLogin.unused[0]);
             EXPECT_EQ(1, o.stLogin.hostCheck);
             EXPECT_EQ(1, o.stLogin.cacheClear);
             EXPECT_EQ(1, o.stLogin.pwdChangeAllowed);
             EXPECT_EQ(1, o.stLogin.expiryAlarm);
             EXPECT_EQ(5, o.stLogin.expiryDays);
         }},
        {"login, device rejected",
         3,
         5,
         BytesOf(stLogin),
         0x3000C,
         {},
         [&](Outs &o) { return ProcessSslLogin(&stLogin, o.acKey, &o.iResult, &o.stLogin); },
         0,
         12,
         "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_DEVICEREJECT_ERROR",
         NoCheck},
        {"login, a module-3 code with the success index",
         3,
         5,
         BytesOf(stLogin),
         0x30000,
         {},
         [&](Outs &o) { return ProcessSslLogin(&stLogin, o.acKey, &o.iResult, &o.stLogin); },
         0,
         kUnset,
         "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_SUCCESS",
         NoCheck},
        {"plug-in login success", 3, 5, BytesOf(stLogin), 0x20000, PluginReply(),
         [&](Outs &o) { return ProcessPluginLogin(&stLogin, o.acKey, &o.iResult, &o.stPlugin); }, 0,
         1, "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_SUCCESS",
         [](const Outs &o) {
             // value1 0x01020304 checks that the word is read in the same order it was written,
             // not reversed.
             EXPECT_EQ(0x01020304u, o.stPlugin.value1);
             EXPECT_EQ(9u, o.stPlugin.value2);
             EXPECT_STREQ("tok", o.stPlugin.text1);
             EXPECT_STREQ("portal", o.stPlugin.text2);
         }},
        {"plug-in login, region result",
         3,
         5,
         BytesOf(stLogin),
         0x3000D,
         {},
         [&](Outs &o) { return ProcessPluginLogin(&stLogin, o.acKey, &o.iResult, &o.stPlugin); },
         0,
         0,
         "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_PLUGINREGLION_RESULT",
         NoCheck},
        {"dynamic code, weak expiry", 3, 17, vCodePayload, 0x30008, LoginReply(),
         [&](Outs &o) {
             // The dynamic-code reply shares the login record, so LoginReply's expiryDays of 5 is
             // what the check below expects.
             return ProcessSslSendDynamicCode(&stCode, o.acKey, &o.iResult, &o.stLogin);
         },
         0, 5, "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_USEREXPIREWEAK_ERROR",
         [](const Outs &o) { EXPECT_EQ(5, o.stLogin.expiryDays); }},
        {"certificate list of two", 3, 16, std::vector<uint8_t>(36996), 0x20000, CertReply(2),
         [](Outs &o) { return ProcessGetCertInfo(o.acKey, nullptr, &o.stCert); }, 0, kUnset,
         kUntouched,
         [](const Outs &o) {
             // With a count of 2, only slots 0 and 1 are copied. Slot 2 keeps its prefill byte
             // even though the reply carries zeros there.
             EXPECT_EQ(2, o.stCert.count);
             EXPECT_STREQ("id-1", o.stCert.ids[1]);
             EXPECT_STREQ("Bob", o.stCert.names[1]);
             EXPECT_EQ(kUntouchedByte, static_cast<uint8_t>(o.stCert.ids[2][0]));
         }},
        {"certificate list of none", 3, 16, std::vector<uint8_t>(36996), 0x20000, CertReply(0),
         [](Outs &o) { return ProcessGetCertInfo(o.acKey, nullptr, &o.stCert); }, 0, kUnset,
         kUntouched,
         [](const Outs &o) {
             // A count of 0 copies no slot at all, not even the first.
             EXPECT_EQ(0, o.stCert.count);
             EXPECT_EQ(kUntouchedByte, static_cast<uint8_t>(o.stCert.ids[0][0]));
         }},
        {"password changed", 3, 11, BytesOf(stPwd), 0x40000, PolicyReply(),
         [&](Outs &o) { return ProcessSslPwdModify(&stPwd, o.acKey, &o.iResult, &o.stPolicy); }, 0,
         1, kUntouched, [](const Outs &o) { EXPECT_TRUE(Untouched(o.stPolicy)); }},
        {"password too short", 3, 11, BytesOf(stPwd), 0x40002, PolicyReply(),
         [&](Outs &o) { return ProcessSslPwdModify(&stPwd, o.acKey, &o.iResult, &o.stPolicy); }, 0,
         kUnset, "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_LEN_ERROR",
         [](const Outs &o) {
             // Each policy field matches one word of PolicyReply in order. The same values appear
             // in the log line checked after the loop.
             EXPECT_EQ(10, o.stPolicy.minLength);
             EXPECT_EQ(11, o.stPolicy.maxLength);
             EXPECT_EQ(12, o.stPolicy.minDigits);
             EXPECT_EQ(13, o.stPolicy.minLetters);
             EXPECT_EQ(14, o.stPolicy.mixedCase);
             EXPECT_EQ(15, o.stPolicy.differFromOld);
             EXPECT_EQ(16, o.stPolicy.differFromUser);
         }},
        {"password change, index above the bound", 3, 11, BytesOf(stPwd), 0x4000E, PolicyReply(),
         [&](Outs &o) { return ProcessSslPwdModify(&stPwd, o.acKey, &o.iResult, &o.stPolicy); }, 0,
         kUnset, MSG_KEY_DEFAULT, [](const Outs &o) { EXPECT_TRUE(Untouched(o.stPolicy)); }},
        {"logout",
         3,
         8,
         {},
         0xA0000,
         {},
         [](Outs &o) { return ProcessSslLogout(o.acKey, &o.iResult); },
         0,
         1,
         "/RETURN_LOGOUT_MSGCODE/LOGOUT_MSGCODE_SUCESS",
         NoCheck},
        {"host check",
         8,
         12,
         {},
         0x50000,
         {},
         [](Outs &o) { return ProcessSslHostCheck(o.acKey, &o.iResult); },
         0,
         1,
         "/RETURN_EPS_MSGCODE/EPS_MSGCODE_HOSTCHECK_SUCCESS",
         NoCheck},
        {"host check, index above the bound",
         8,
         12,
         {},
         0x50004,
         {},
         [](Outs &o) { return ProcessSslHostCheck(o.acKey, &o.iResult); },
         0,
         kUnset,
         MSG_KEY_DEFAULT,
         NoCheck},
        {"cache clear after login",
         8,
         13,
         {},
         0x50002,
         {},
         [](Outs &o) { return ProcessSslCacheClear(1, o.acKey, &o.iResult); },
         0,
         1,
         "/RETURN_EPS_MSGCODE/EPS_MSGCODE_CACHECLEAN_SUCCESS",
         NoCheck},
        {"cache clear at logout",
         8,
         14,
         {},
         0x50003,
         {},
         [](Outs &o) { return ProcessSslCacheClear(0, o.acKey, &o.iResult); },
         0,
         kUnset,
         "/RETURN_EPS_MSGCODE/EPS_MSGCODE_CACHECLEAN_FAIL",
         NoCheck},
        {"cache clear, mode 2",
         8,
         14,
         {},
         0x50002,
         {},
         [](Outs &o) { return ProcessSslCacheClear(2, o.acKey, &o.iResult); },
         0,
         1,
         "/RETURN_EPS_MSGCODE/EPS_MSGCODE_CACHECLEAN_SUCCESS",
         NoCheck},
        {"tunnel start",
         5,
         10,
         {0, 0, 0, 2},
         0x70000,
         {},
         [](Outs &o) { return ProcessSslCnemStart(2, o.acKey, &o.iResult); },
         0,
         1,
         "/RETURN_CNEM_MSGCODE/CNEM_INDEX_START_SUCCESS",
         NoCheck},
        {"tunnel stop",
         5,
         20,
         {},
         0x70003,
         {},
         [](Outs &o) { return ProcessSslStopCnem(o.acKey, &o.iResult); },
         0,
         1,
         "/RETURN_CNEM_MSGCODE/CNEM_MSGCODE_NEM_STOP_SUCCESS",
         NoCheck},
        {"tunnel stop refused",
         5,
         20,
         {},
         0x70004,
         {},
         [](Outs &o) { return ProcessSslStopCnem(o.acKey, &o.iResult); },
         0,
         0,
         "/RETURN_CNEM_MSGCODE/CNEM_MSGCODE_NEM_STOP_FAIL",
         NoCheck},
        {"L2TP/IPSec logout",
         4,
         8,
         {},
         0xA0001,
         {},
         [](Outs &o) { return ProcessIpsecLogout(o.acKey, &o.iResult); },
         0,
         kUnset,
         "/RETURN_LOGOUT_MSGCODE/LOGOUT_MSGCODE_FAIL",
         NoCheck},
    };
    // Each case scripts its answer before calling, because the request waits for the reply inside
    // fnCall.
    for (const RequestCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        Reply(stCase.uiModule, stCase.uiCode, StandinPacketOf(stCase.uiReplyCode, stCase.vReply));
        // Taken after scripting and before the call, so the wait below counts only this case's
        // request.
        const size_t uvBefore = SyncCount();
        Outs stOuts;
        EXPECT_EQ(stCase.uiRet, stCase.fnCall(stOuts));
        // ASSERT rather than EXPECT: without the new packet, LastRequest would return an earlier
        // case's request and every later check would compare the wrong one.
        ASSERT_TRUE(m_stStandin.WaitPackets(StandinConn::ENGINE_SYNC, uvBefore + 1));
        const StandinRecvPacket stReq = LastRequest();
        // The header marks and connection type are the same for every request on this connection.
        EXPECT_EQ(2u, stReq.stHead.uiSrcMark);
        EXPECT_EQ(4u, stReq.stHead.uiDstMark);
        EXPECT_EQ(1u, stReq.stHead.uiConnType);
        EXPECT_EQ(stCase.uiModule, stReq.stHead.uiModule);
        EXPECT_EQ(stCase.uiCode, stReq.stHead.uiMsgCode);
        // The length field and the payload bytes are both checked, since a header can claim a
        // length that does not match what was sent.
        EXPECT_EQ(stCase.vRequest.size(), stReq.stHead.uiPayloadLen);
        EXPECT_TRUE(stCase.vRequest == stReq.vPayload);
        EXPECT_EQ(stCase.iResult, stOuts.iResult);
        EXPECT_STREQ(stCase.pscKey, stOuts.acKey);
        stCase.fnCheck(stOuts);
    }
    // The log accumulates over the loop. These lines come from the link-refused, first-login,
    // password-too-short (10 and 11 from PolicyReply) and tunnel-start cases.
    EXPECT_TRUE(LinkLogHolds("[Process ssl link select][pref link select failed]"));
    EXPECT_TRUE(LinkLogHolds("[Process ssl login][message is first login error]"));
    EXPECT_TRUE(
        LinkLogHolds("[Process ssl pwd modify][norvane ssl password modify return info, "
                     "min length is 10,max length is 11"));
    EXPECT_TRUE(
        LinkLogHolds("[Process ssl cnem start][norvane ssl cnem finish][message code is "
                     "0x70000]"));
}

// A reply that brings less than its record, or texts without their end, must not make the client
// read or hand on more than arrived.
TEST_F(EngineRequestTest, ShortAndUnterminatedRepliesStayInsideWhatArrived) {
    const UISSL_FIRST_CONN stFirst = FirstConn();
    const LinkSelectInfo stLinkReq = LinkRequest();
    const SslLoginRequest stLogin = LoginRequest();
    const PwdModifyRequest stPwd = PwdRequest();
    struct Case {
        const char *pscName;
        uint32_t uiModule;
        uint32_t uiCode;
        uint32_t uiReplyCode;
        std::vector<uint8_t> vReply;
        std::function<uint32_t(Outs &)> fnCall;
        uint32_t uiRet;
        std::function<void(const Outs &)> fnCheck;
    };
    // Each reply is either one byte or more short of its record, or fills its texts with no zero.
    // Short records must leave the out-record untouched while the result from the reply code is
    // still set.
    const Case astCases[] = {
        {"site preference of 100 bytes", 1, 4, 0x10000, std::vector<uint8_t>(100, 0x41),
         [&](Outs &o) { return ProcessSitePref(&stFirst, &o.stConf, o.acKey, &o.iResult); }, 0,
         [](const Outs &o) {
             // 100 bytes is far below the 412-byte record: the result still comes from reply code
             // 0x10000, but stConf is not copied.
             EXPECT_EQ(1, o.iResult);
             EXPECT_TRUE(Untouched(o.stConf));
         }},
        {"site preference without terminators", 1, 4, 0x10000, Wire(412).Fill(0, 412, 'A').Bytes(),
         [&](Outs &o) { return ProcessSitePref(&stFirst, &o.stConf, o.acKey, &o.iResult); }, 0,
         [](const Outs &o) {
             // The fields hold 128 and 256 bytes, so a capped copy keeps the last byte for the
             // terminator, giving lengths 127 and 255.
             EXPECT_EQ(127u, std::strlen(o.stConf.bestGateway.address));
             EXPECT_EQ(255u, std::strlen(o.stConf.newClientAddress));
         }},
        {"site list of 2,239 bytes", 1, 19, 0x10002, std::vector<uint8_t>(2239, 0x41),
         [](Outs &o) { return ProcessGetAllSiteInfo(o.acKey, &o.iResult, o.aGateways); }, 0,
         [](const Outs &o) {
             // 2239 is one byte short of 16 entries of 140, and that single missing byte is enough
             // to refuse the whole list.
             EXPECT_EQ(0x10002, o.iResult);
             EXPECT_TRUE(Untouched(o.aGateways));
         }},
        {"site list without terminators", 1, 19, 0x10002, Wire(2240).Fill(0, 2240, 'S').Bytes(),
         [](Outs &o) { return ProcessGetAllSiteInfo(o.acKey, &o.iResult, o.aGateways); }, 0,
         [](const Outs &o) { EXPECT_EQ(127u, std::strlen(o.aGateways[15].address)); }},
        {"link selection of 135 bytes", 1, 18, 0x10004, std::vector<uint8_t>(135, 0x41),
         [&](Outs &o) { return ProcessSslLinkSelect(&stLinkReq, o.acKey, &o.iResult, &o.stLink); },
         0,
         [](const Outs &o) {
             // 135 is one short of the 136-byte link record.
             EXPECT_EQ(1, o.iResult);
             EXPECT_TRUE(Untouched(o.stLink));
         }},
        {"login reply of 31 bytes", 3, 5, 0x30006, std::vector<uint8_t>(31, 0x41),
         [&](Outs &o) { return ProcessSslLogin(&stLogin, o.acKey, &o.iResult, &o.stLogin); }, 0,
         [](const Outs &o) {
             // 31 is one short of LoginReply's 32 bytes; the result 3 still comes from the reply
             // code.
             EXPECT_EQ(3, o.iResult);
             EXPECT_TRUE(Untouched(o.stLogin));
         }},
        {"plug-in login reply of 1,000 bytes", 3, 5, 0x20000, std::vector<uint8_t>(1000, 0x41),
         [&](Outs &o) { return ProcessPluginLogin(&stLogin, o.acKey, &o.iResult, &o.stPlugin); }, 0,
         [](const Outs &o) { EXPECT_TRUE(Untouched(o.stPlugin)); }},
        // Handed on as they came, for the plug-in's answer to refuse a text without its end
        // rather than pass it on cut.
        {"plug-in login reply without terminators", 3, 5, 0x20000,
         Wire(1096).Fill(0, 1096, 'P').Bytes(),
         [&](Outs &o) { return ProcessPluginLogin(&stLogin, o.acKey, &o.iResult, &o.stPlugin); }, 0,
         [](const Outs &o) {
             // text1 and text2 are compared over their full 64 and 1024 bytes, because they carry
             // no terminator to stop at.
             EXPECT_EQ(std::string(64, 'P'), std::string(o.stPlugin.text1, 64));
             EXPECT_EQ(std::string(1024, 'P'), std::string(o.stPlugin.text2, 1024));
         }},
        {"password policy of 27 bytes", 3, 11, 0x40002, std::vector<uint8_t>(27, 0x41),
         [&](Outs &o) { return ProcessSslPwdModify(&stPwd, o.acKey, &o.iResult, &o.stPolicy); }, 0,
         [](const Outs &o) {
             // Only the policy record is refused for being 27 bytes, one short of 28; the key
             // chosen by the reply code is still written.
             EXPECT_TRUE(Untouched(o.stPolicy));
             EXPECT_STREQ("/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_LEN_ERROR",
                          o.acKey);
         }},
        {"certificate list without its count", 3, 16, 0x20000, std::vector<uint8_t>(36992),
         [](Outs &o) { return ProcessGetCertInfo(o.acKey, nullptr, &o.stCert); }, 1,
         [](const Outs &o) { EXPECT_TRUE(Untouched(o.stCert)); }},
        {"certificates without terminators", 3, 16, 0x20000,
         Wire(36996).Fill(0, 36992, 'C').Le32(36992, 32).Bytes(),
         [](Outs &o) { return ProcessGetCertInfo(o.acKey, nullptr, &o.stCert); }, 0,
         [](const Outs &o) {
             // 32 fills every slot. ids[31] and names[31] are the last ones, capped at 1023 and
             // 131 for fields of 1024 and 132 bytes.
             EXPECT_EQ(32, o.stCert.count);
             EXPECT_EQ(1023u, std::strlen(o.stCert.ids[31]));
             EXPECT_EQ(131u, std::strlen(o.stCert.names[31]));
         }},
    };
    // Unlike the first test, these cases check only what came back, not the request that went out.
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        Reply(stCase.uiModule, stCase.uiCode, StandinPacketOf(stCase.uiReplyCode, stCase.vReply));
        Outs stOuts;
        EXPECT_EQ(stCase.uiRet, stCase.fnCall(stOuts));
        stCase.fnCheck(stOuts);
    }
}

// A count the certificate record cannot hold is never handed on.
TEST_F(EngineRequestTest, CertificateCountsOutsideTheRecordAreRefused) {
    // 33 is one past the 32 slots CertReply lays out; the other two values have the top bit set.
    for (uint32_t uiCount : {33u, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(uiCount);
        Reply(3, 16, StandinPacketOf(0x20000, CertReply(uiCount)));
        Outs stOuts;
        EXPECT_EQ(1u, ProcessGetCertInfo(stOuts.acKey, nullptr, &stOuts.stCert));
        EXPECT_EQ(0, stOuts.stCert.count);
        // The first id keeping its prefill byte shows that no entry was copied before the count
        // was refused.
        EXPECT_EQ(kUntouchedByte, static_cast<uint8_t>(stOuts.stCert.ids[0][0]));
    }
    EXPECT_TRUE(LinkLogHolds("[Process get cert info][ui Get cert num error!]"));
}

TEST_F(EngineRequestTest, LogoutsSkipWhatIsNotTheirReply) {
    struct Case {
        const char *pscName;
        uint32_t uiModule;
        std::function<uint32_t(Outs &)> fnCall;
        const char *pscSkipped;
    };
    // Both logouts use module-specific codes but the same reply code 0xA0000 and the same success
    // key.
    const Case astCases[] = {
        {"SSL VPN", 3, [](Outs &o) { return ProcessSslLogout(o.acKey, &o.iResult); },
         "[Process ssl logout][ssl logout received the message code is 0x80006]"},
        {"L2TP/IPSec", 4, [](Outs &o) { return ProcessIpsecLogout(o.acKey, &o.iResult); },
         "[Process ipsec logout][ipsec logout receive message code is 0x80006]"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinPacket stReply = StandinPacketOf(0xA0000);
        // The foreign packets are sent ahead of the reply on the same connection. The logout must
        // log and pass over each until 0xA0000 arrives.
        stReply.vForeign = {StandinPacketOf(0x8000B), StandinPacketOf(0x80006)};
        Reply(stCase.uiModule, 8, stReply);
        Outs stOuts;
        EXPECT_EQ(0u, stCase.fnCall(stOuts));
        EXPECT_EQ(1, stOuts.iResult);
        EXPECT_STREQ("/RETURN_LOGOUT_MSGCODE/LOGOUT_MSGCODE_SUCESS", stOuts.acKey);
        EXPECT_TRUE(LinkLogHolds(stCase.pscSkipped));
    }
    // Nothing of the skipped packets is left to be taken for the next request's reply.
    Outs stOuts;
    // The host check gets its own scripted reply and result 1, which shows no skipped packet
    // remained queued on the connection.
    EXPECT_EQ(0u, ProcessSslHostCheck(stOuts.acKey, &stOuts.iResult));
    EXPECT_EQ(1, stOuts.iResult);
}

TEST_F(EngineRequestTest, LogoutWhoseConnectionBreaksWhileSkippingFails) {
    StandinPlan stPlan;
    // The engine sends one foreign packet and then closes, so the logout's skip loop reaches a
    // broken connection instead of its reply.
    stPlan.eAction = StandinAction::CLOSE_AFTER;
    stPlan.vPackets.push_back(StandinPacketOf(0x8000B));
    m_stStandin.Script(3, 8, stPlan);
    Outs stOuts;
    // The failure returns 1 and writes neither the result nor the key.
    EXPECT_EQ(1u, ProcessSslLogout(stOuts.acKey, &stOuts.iResult));
    EXPECT_EQ(kUnset, stOuts.iResult);
    EXPECT_STREQ(kUntouched, stOuts.acKey);
    EXPECT_TRUE(LinkLogHolds("[Process ssl logout][ui ssl receive failed!]"));
}

// A request that gave up leaves its reply on the way; the next request must not take it.
TEST_F(EngineRequestTest, ALateReplyIsNeverTakenForTheNextRequests) {
    struct Case {
        const char *pscName;
        uint32_t uiModule;
        uint32_t uiCode;
        std::function<uint32_t(Outs &)> fnGiveUp;
        uint32_t uiLateCode;
    };
    const SslLoginRequest stLogin = LoginRequest();
    const Case astCases[] = {
        {"login", 3, 5,
         [&](Outs &o) { return ProcessSslLogin(&stLogin, o.acKey, &o.iResult, &o.stLogin); },
         0x20000},
        {"host check", 8, 12, [](Outs &o) { return ProcessSslHostCheck(o.acKey, &o.iResult); },
         0x50000},
    };
    const PwdModifyRequest stPwd = PwdRequest();
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        // ReplyWait shortens how long a request waits, and NoReply scripts silence, so the call
        // below gives up.
        ReplyWait(300);
        NoReply(stCase.uiModule, stCase.uiCode);
        Outs stGaveUp;
        EXPECT_EQ(1u, stCase.fnGiveUp(stGaveUp));
        // Whatever the request was to fill stays as the caller prepared it.
        EXPECT_EQ(kUnset, stGaveUp.iResult);
        EXPECT_STREQ(kUntouched, stGaveUp.acKey);
        EXPECT_TRUE(Untouched(stGaveUp.stLogin));

        // The normal wait is restored before the late reply, so the later requests do not give up
        // themselves.
        ReplyWait(kWaitMs);
        // The reply comes late, on a connection the request has given up.
        (void)m_stStandin.SendEvent(StandinConn::ENGINE_SYNC, stCase.uiLateCode);
        Reply(3, 11, StandinPacketOf(0x40002, PolicyReply()));
        Outs stOuts;
        // The password change must read its scripted 0x40002. The LEN_ERROR key and minLength 10
        // prove it did not take the late packet.
        EXPECT_EQ(0u, ProcessSslPwdModify(&stPwd, stOuts.acKey, &stOuts.iResult, &stOuts.stPolicy));
        EXPECT_EQ(kUnset, stOuts.iResult);
        EXPECT_STREQ("/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_LEN_ERROR",
                     stOuts.acKey);
        EXPECT_EQ(10, stOuts.stPolicy.minLength);

        Outs stNext;
        // A second request after the late one also gets its own reply.
        EXPECT_EQ(0u, ProcessSslHostCheck(stNext.acKey, &stNext.iResult));
        EXPECT_EQ(1, stNext.iResult);
    }
    // A login that gives up on its reply is logged as a failed send.
    EXPECT_TRUE(LinkLogHolds("[Process ssl login][norvane ssl login packet send failed!]"));
}

// A request that gave up costs the next one nothing but a fresh connection, even when the late
// reply never comes.
TEST_F(EngineRequestTest, AGivenUpRequestLeavesTheNextAFreshConnection) {
    // The host check gives up, and no late reply is ever sent.
    ReplyWait(300);
    NoReply(8, 12);
    Outs stGaveUp;
    EXPECT_EQ(1u, ProcessSslHostCheck(stGaveUp.acKey, &stGaveUp.iResult));
    // Taken after the give-up, so the +1 below counts exactly one new connection for the tunnel
    // start.
    const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
    ReplyWait(kWaitMs);
    Outs stOuts;
    EXPECT_EQ(0u, ProcessSslCnemStart(0, stOuts.acKey, &stOuts.iResult));
    EXPECT_EQ(1, stOuts.iResult);
    EXPECT_EQ(uiAccepts + 1, m_stStandin.AcceptCount(StandinListener::ENGINE));
}

// The engine's first answer is the reply, whatever its kind; when it is of another kind the
// request's own may still come, so its connection goes and nothing of it answers the next one.
TEST_F(EngineRequestTest, AReplyOfAnotherKindIsTakenAndItsConnectionGiven) {
    // The foreign 0x70000 is sent before 0x50000, so the host check's first answer is a tunnel
    // code.
    StandinPacket stReply = StandinPacketOf(0x50000);
    stReply.vForeign = {StandinPacketOf(0x70000)};
    Reply(8, 12, stReply);
    const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
    Outs stHostCheck;
    EXPECT_EQ(0u, ProcessSslHostCheck(stHostCheck.acKey, &stHostCheck.iResult));
    // The host check takes that packet as its reply but sets no result from it, and logs that it
    // belongs to no request.
    EXPECT_EQ(kUnset, stHostCheck.iResult);
    Reply(5, 10, StandinPacketOf(0x70001));
    Outs stOuts;
    // The tunnel start reads its own 0x70001 (START_FAIL, no result) and not the host check's
    // 0x50000 still on the old connection. The extra accept shows that connection was replaced.
    EXPECT_EQ(0u, ProcessSslCnemStart(0, stOuts.acKey, &stOuts.iResult));
    EXPECT_EQ(kUnset, stOuts.iResult);
    EXPECT_STREQ("/RETURN_CNEM_MSGCODE/CNEM_MSGCODE_START_FAIL", stOuts.acKey);
    EXPECT_EQ(uiAccepts + 1, m_stStandin.AcceptCount(StandinListener::ENGINE));
    EXPECT_TRUE(LinkLogHolds("[Process ssl host check][the reply taken belongs to no request"));
}

TEST_F(EngineRequestTest, NullArgumentsFailWithTheirTextAndSendNothing) {
    struct Case {
        std::function<uint32_t()> fnCall;
        const char *pscText;  // null: the request has no text of its own
    };
    // One Outs is shared by all cases, so the final checks show that no failing call wrote the
    // result or the key.
    Outs o;
    const UISSL_FIRST_CONN stFirst = FirstConn();
    const SslLoginRequest stLogin = LoginRequest();
    const Case astCases[] = {
        {[&] { return ProcessSitePref(&stFirst, nullptr, o.acKey, &o.iResult); },
         "[Process site pref][invalid parameter!]"},
        {[&] { return ProcessGetAllSiteInfo(o.acKey, &o.iResult, nullptr); },
         "[Process get all site info][get all site info failed][Reason:Invalid Paramtar]"},
        {[&] { return ProcessSslLinkSelect(nullptr, o.acKey, &o.iResult, &o.stLink); },
         "[Process ssl link select][invalid parameter!]"},
        {[&] { return ProcessSslLogin(&stLogin, o.acKey, nullptr, &o.stLogin); },
         "[Process ssl login][invalid parameter!]"},
        {[&] { return ProcessPluginLogin(&stLogin, nullptr, &o.iResult, &o.stPlugin); },
         "[Process plugin login][invalid parameter!]"},
        {[&] { return ProcessSslSendDynamicCode(nullptr, o.acKey, &o.iResult, &o.stLogin); },
         "[Process ssl send dynamic code][invalid parameter!]"},
        {[&] { return ProcessGetCertInfo(nullptr, nullptr, &o.stCert); },
         "[Process get cert info][invalid parameter!]"},
        {[&] { return ProcessSslPwdModify(nullptr, o.acKey, &o.iResult, &o.stPolicy); },
         "[Process ssl pwd modify][invalid parameter!]"},
        {[&] { return ProcessSslLogout(o.acKey, nullptr); },
         "[Process ssl logout][invalid parameter!]"},
        {[&] { return ProcessSslHostCheck(nullptr, &o.iResult); }, nullptr},
        {[&] { return ProcessSslCacheClear(1, o.acKey, nullptr); }, nullptr},
        {[&] { return ProcessSslCnemStart(0, nullptr, &o.iResult); },
         "[Process ssl cnem start][invalid parameter!]"},
        {[&] { return ProcessSslStopCnem(o.acKey, nullptr); },
         "[Process ssl stop cnem][invalid parameter!]"},
        {[&] { return ProcessIpsecLogin(nullptr); }, "[Process ipsec login][invalid parameter!]"},
        {[&] {
             int32_t iDone = 0;
             return ProcessIpsecLoginReceive(o.acKey, nullptr, &iDone);
         },
         "[Process ipsec login recvive][invalid parameter!]"},
        {[&] { return ProcessIpsecLogout(nullptr, &o.iResult); },
         "[Process ipsec logout][invalid parameter!]"},
        {[&] { return ProcessUpdateStart(nullptr, 809); }, nullptr},
    };
    // Only the engine's synchronous connection is counted; the update request uses the service
    // connection.
    const size_t uvBefore = SyncCount();
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscText != nullptr ? stCase.pscText : "(no text)");
        // Each call has exactly one null argument and must refuse with 1.
        EXPECT_EQ(1u, stCase.fnCall());
        // Three requests log no text of their own, so for them only the return value and the
        // absence of a request are checked.
        if (stCase.pscText != nullptr) {
            EXPECT_TRUE(LinkLogHolds(stCase.pscText));
        }
    }
    EXPECT_EQ(uvBefore, SyncCount());
    EXPECT_EQ(kUnset, o.iResult);
    EXPECT_STREQ(kUntouched, o.acKey);
}

TEST_F(EngineRequestTest, IpsecLoginFollowsTheStatusesOnTheSynchronousConnection) {
    struct Step {
        uint32_t uiRet;
        int32_t iContinue;
        int32_t iDone;
        const char *pscKey;
    };
    struct Case {
        const char *pscName;
        std::vector<uint32_t> vCodes;
        std::vector<Step> vSteps;
    };
    const Case astCases[] = {
        {"connects",
         {0x80000, 0x80006, 0x8002F},
         {{0, 1, 0, "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP1_OK"},
          {0, 1, 0, "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK"},
          {0, 1, 1, "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_CONNECT_SUCCESS"}}},
        {"fails at step 2",
         {0x80000, 0x80007},
         {{0, 1, 0, "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP1_OK"},
          {0, 0, 0, "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_ERR"}}},
        {"an index beyond the statuses", {0x80030}, {{0, kUnset, 0, MSG_KEY_DEFAULT}}},
        {"a status of another module", {0x70000}, {{1, kUnset, 0, kUntouched}}},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        // The statuses queued here are sent back one per receive call, after the login request
        // arrives.
        m_stStandin.SetIpsecStatusCodes(stCase.vCodes);
        IpsecLoginRequest stRequest = {};
        std::strcpy(stRequest.gatewayAddress, "lns.example");
        std::strcpy(stRequest.userName, "bob");
        // Counting logins by module 4 and code 5 ignores any greeting on a fresh connection, which
        // a plain packet count would include.
        const size_t uvLogins = Requests(4, 5).size();
        ASSERT_EQ(0u, ProcessIpsecLogin(&stRequest));
        // A connection the last case left open goes first: the login may follow a greeting.
        ASSERT_TRUE(WaitFor([&] { return Requests(4, 5).size() == uvLogins + 1; }));
        const StandinRecvPacket stSent = LastRequest();
        EXPECT_EQ(4u, stSent.stHead.uiModule);
        EXPECT_EQ(5u, stSent.stHead.uiMsgCode);
        // The login payload is the whole 1932-byte record, compared byte for byte on the next
        // line.
        EXPECT_EQ(1932u, stSent.stHead.uiPayloadLen);
        EXPECT_TRUE(BytesOf(stRequest) == stSent.vPayload);
        for (const Step &stStep : stCase.vSteps) {
            Outs stOuts;
            int32_t iDone = kUnset;
            // Each call reads one status. iResult says whether to keep receiving, and iDone
            // becomes 1 only on CONNECT_SUCCESS; a step error stops with 0 and 0.
            EXPECT_EQ(stStep.uiRet,
                      ProcessIpsecLoginReceive(stOuts.acKey, &stOuts.iResult, &iDone));
            EXPECT_EQ(stStep.iContinue, stOuts.iResult);
            EXPECT_EQ(stStep.iDone, iDone);
            EXPECT_STREQ(stStep.pscKey, stOuts.acKey);
        }
    }
    // The [0x7] line comes from the 0x70000 case, which returns 1 and leaves the key untouched.
    EXPECT_TRUE(LinkLogHolds("[Process ipsec login recvive][ui receive error message type][0x7]"));
    EXPECT_TRUE(LinkLogHolds("[Process ipsec login][norvane ipsec login send finish!]"));
}

TEST_F(EngineRequestTest, AMissingStatusEndsTheLoginAttempt) {
    ReplyWait(300);
    // No status is queued, so the short wait runs out on the first receive.
    m_stStandin.SetIpsecStatusCodes({});
    IpsecLoginRequest stRequest = {};
    ASSERT_EQ(0u, ProcessIpsecLogin(&stRequest));
    Outs stOuts;
    int32_t iDone = kUnset;
    // The failed receive returns 1, sets iDone to 0 and leaves the result unset.
    EXPECT_EQ(1u, ProcessIpsecLoginReceive(stOuts.acKey, &stOuts.iResult, &iDone));
    EXPECT_EQ(0, iDone);
    EXPECT_EQ(kUnset, stOuts.iResult);
    EXPECT_TRUE(LinkLogHolds("[Process ipsec login recvive][ui recv packet failed!]"));
}

TEST_F(EngineRequestTest, UpdateStartHandsTheRecordToTheServiceWithoutWaiting) {
    UpdateStartRecord stRecord = {};
    std::strcpy(stRecord.updaterPath, "/opt/norvane/NorvaneUpdate");
    std::strcpy(stRecord.installerPath, "/tmp/client.pkg");
    std::strcpy(stRecord.userName, "alice");
    stRecord.pluginFlag = 'Y';
    const size_t uvBefore = m_stStandin.Packets(StandinConn::SERVICE).size();
    // Returns 0 with no reply scripted: the update request sends and does not wait for an answer.
    EXPECT_EQ(0u, ProcessUpdateStart(&stRecord, sizeof(stRecord)));
    ASSERT_TRUE(m_stStandin.WaitPackets(StandinConn::SERVICE, uvBefore + 1));
    const StandinRecvPacket stSent = m_stStandin.Packets(StandinConn::SERVICE).back();
    EXPECT_EQ(2u, stSent.stHead.uiSrcMark);
    EXPECT_EQ(1u, stSent.stHead.uiDstMark);
    EXPECT_EQ(2u, stSent.stHead.uiConnType);
    EXPECT_EQ(1u, stSent.stHead.uiModule);
    EXPECT_EQ(0x1000Eu, stSent.stHead.uiMsgCode);
    // 810 is the record followed by one extra zero byte, as vWant builds below.
    EXPECT_EQ(810u, stSent.stHead.uiPayloadLen);
    std::vector<uint8_t> vWant = BytesOf(stRecord);
    vWant.push_back(0);
    EXPECT_TRUE(vWant == stSent.vPayload);
    const std::vector<uint8_t> vBytes = m_stStandin.Bytes(StandinConn::SERVICE);
    // 834 is 24 bytes more than the 810-byte payload, so the raw stream must hold at least the
    // payload plus 24 bytes besides it.
    EXPECT_GE(vBytes.size(), 834u);
}

TEST(EngineLocalChecks, VersionComparison) {
    // A plain TEST has no fixture, so the runtime is brought up here before any request or log
    // check.
    LinkRuntimeUp();
    struct Case {
        uint32_t uiMs;
        uint32_t uiLs;
        int32_t iNeeded;
    };
    // The log lines show a local version of 0x1003C/0x50014. With equal MS, only a gateway LS
    // above 0x50014 gives 1. A lower MS gives 0 even with the largest LS, and a higher MS gives 1
    // even with LS 0.
    const Case astCases[] = {
        {0x1003C, 0x50015, 1},    {0x1003C, 0x50014, 0}, {0x1003C, 0x50013, 0},
        {0x1003B, 0xFFFFFFFF, 0}, {0x1003D, 0, 1},       {0xFFFFFFFF, 0, 1},
        {0, 0xFFFFFFFF, 0},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(testing::Message() << std::hex << stCase.uiMs << " " << stCase.uiLs);
        EXPECT_EQ(stCase.iNeeded, ProcessUpdateCheck(stCase.uiMs, stCase.uiLs));
    }
    EXPECT_TRUE(
        LinkLogHolds("[Process update][MS:local version is 0001003c ,gateway version is "
                     "0001003c.]"));
    EXPECT_TRUE(LinkLogHolds("[Process update][LS:00050014 < 00050015,need to update]"));
}

TEST(EngineLocalChecks, FreeSpaceNeedsTwoHundredMebibytes) {
    LinkRuntimeUp();
    struct Case {
        const char *pscBytes;
        int32_t iEnough;
    };
    // 209715200 is 200 × 1048576; one byte less gives 0. The largest 64-bit value must still count
    // as enough.
    const Case astCases[] = {
        {"209715200", 1}, {"209715199", 0}, {"0", 0}, {"18446744073709551615", 1}};
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscBytes);
        setenv("NORVANE_TEST_FREE_DISK_BYTES", stCase.pscBytes, 1);
        // The override is read at load time, so each new figure needs LinkOverridesLoad before
        // ProcessEnoughDisk sees it.
        LinkOverridesLoad();
        EXPECT_EQ(stCase.iEnough, ProcessEnoughDisk());
    }
    unsetenv("NORVANE_TEST_FREE_DISK_BYTES");
    // Reloads with the variable gone, so the next call measures the real free space.
    LinkOverridesLoad();
    // The real figure of this machine's temporary folder: whatever it is, an answer.
    const int32_t iReal = ProcessEnoughDisk();
    EXPECT_TRUE(iReal == 0 || iReal == 1);
    // These three calls have no engine involvement; each is checked only for its fixed answer and
    // its log line.
    EXPECT_EQ(1, ProcessCheckWin64());
    EXPECT_TRUE(LinkLogHolds("[WIN][ 64bit ]"));
    EXPECT_EQ(nullptr, ProcessStartUpStub(1));
}

}  // namespace
