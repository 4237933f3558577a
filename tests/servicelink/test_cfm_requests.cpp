// The configuration requests against the stand-in engine: the bytes each request sends (records
// turned for the wire, names and paths in GBK), what every reply code yields, how much of a reply
// is believed, and the failures that send nothing.
#include "servicelink/cfm_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/client_log.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/msg_keys.h"
#include "servicelink/support_cfm.h"

namespace {

// A name and a path whose GBK form differs from their UTF-8 form.
constexpr char kName[] = "\xE4\xB8\xAD\xE6\x96\x87.ini";
// The exact bytes the requests that convert names must send for kName: eight bytes with no
// trailing NUL, so a request whose payload is only the name has a payload length of 8. The ".ini"
// part stays the same in both forms.
const Bytes kNameGbk = {0xD6, 0xD0, 0xCE, 0xC4, '.', 'i', 'n', 'i'};
// A path with non-ASCII parts both in a directory and in the file name, so the conversion must
// handle more than one such run inside a single string.
constexpr char kPath[] = "/home/\xE6\xB5\x8B\xE8\xAF\x95/\xE5\xAF\xBC\xE5\x87\xBA.ini";
// The converted path is 19 bytes: 6 for "/home/", 4 for the directory, 1 for the slash, 4 for the
// file name and 4 for ".ini". The import request sends exactly these 19 bytes.
const Bytes kPathGbk = {'/', 'h',  'o',  'm',  'e',  '/', 0xB2, 0xE2, 0xCA, 0xD4,
                        '/', 0xB5, 0xBC, 0xB3, 0xF6, '.', 'i',  'n',  'i'};

// Builds the message key that a request writes into its key buffer. For example,
// Key("PROFILE_DELETE_SUCCESS") gives "/RETURN_CFM_MSGCODE/CFM_MSGCODE_PROFILE_DELETE_SUCCESS".
std::string Key(const char *pscName) {
    return std::string("/RETURN_CFM_MSGCODE/CFM_MSGCODE_") + pscName;
}

// Bytes of a C string without its terminating NUL, matching payloads that carry a text with no
// terminator, such as the unconverted name sent by the session read.
Bytes TextBytes(const char *pscText) {
    return Bytes(pscText, pscText + std::strlen(pscText));
}

// Joins two byte runs with no separator between them. The profile writes use it because their
// payload is the turned record followed directly by the GBK name.
Bytes Cat(Bytes vFirst, const Bytes &vSecond) {
    vFirst.insert(vFirst.end(), vSecond.begin(), vSecond.end());
    return vFirst;
}

// Every out-parameter, set to what no request may leave by accident.
struct Outs {
    // The key starts as kUntouched, and every record is prefilled so that Untouched can tell
    // whether a request wrote any byte of it. Both ints start at kUnset.
    Outs() {
        std::strcpy(acKey, kUntouched);
        Prefill(&stConfig);
        Prefill(&stSession);
        Prefill(&stSsl);
        Prefill(&stIpsec);
    }
    // Buffer of the size every request is given for the message key it reports.
    char acKey[MSG_KEY_BUF_LEN];
    int32_t iFlag = kUnset;
    int32_t iLinkType = kUnset;
    SystemConfig stConfig;
    SessionEntry stSession;
    SSLProfileRecord stSsl;
    IPSecProfileRecord stIpsec;
};

// Compares the whole records byte by byte, so padding and the bytes behind a text's NUL count as
// well. A request must reproduce the record exactly, not just its fields.
template <typename T>
bool Same(const T &stGot, const T &stWant) {
    return std::memcmp(&stGot, &stWant, sizeof(T)) == 0;
}

using Call = std::function<uint32_t(Outs &)>;
using Check = std::function<void(const Outs &)>;

// Every test starts with the link already connected, so requests reach the scripted engine and the
// engine records what it receives.
class CfmRequestTest : public LinkUpTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    // Number of packets the engine has received on the sync connection. Tests take it before and
    // after a call: a difference of one means one request was sent, no difference means nothing
    // was sent.
    size_t SyncCount() const { return m_stStandin.Packets(StandinConn::ENGINE_SYNC).size(); }
    // Gives an empty packet when nothing has arrived, so later checks fail on the content instead
    // of reading past an empty vector.
    StandinRecvPacket LastRequest() const {
        const std::vector<StandinRecvPacket> v = m_stStandin.Packets(StandinConn::ENGINE_SYNC);
        return v.empty() ? StandinRecvPacket() : v.back();
    }
    // Scripts the engine's answer to message code uiCode in the CFM module: one packet with
    // uiReplyCode and the given payload. It is set up before the call that sends uiCode.
    void Reply(uint32_t uiCode, uint32_t uiReplyCode, Bytes vPayload) {
        StandinPlan stPlan;
        stPlan.vPackets.push_back(StandinPacketOf(uiReplyCode, std::move(vPayload)));
        m_stStandin.Script(MSG_MODULE_CFM, uiCode, stPlan);
    }
    // Marks the log position now, so that later searches see only the lines written after this
    // point.
    static ClientLogSince LogMark() { return ClientLogSince(LinkAppData()); }
    // A call that must fail before anything goes to the engine, leaving what it was handed.
    void ExpectRefusedUnsent(const Call &fnCall, const char *pscModule, const std::string &strLog) {
        const ClientLogSince stLog = LogMark();
        // Counting before the call lets an equal count afterwards prove that the refused call sent
        // nothing.
        const size_t uvSent = SyncCount();
        Outs stOuts;
        // A return of 1 is the refusal; all the requests that reach the engine return 0, whatever
        // the engine answers.
        EXPECT_EQ(1u, fnCall(stOuts));
        EXPECT_EQ(uvSent, SyncCount());
        EXPECT_STREQ(kUntouched, stOuts.acKey);
        EXPECT_EQ(kUnset, stOuts.iFlag);
        EXPECT_EQ(kUnset, stOuts.iLinkType);
        // Each record still holding its prefill shows that the refusal did not half-fill any
        // out-parameter before failing.
        EXPECT_TRUE(Untouched(stOuts.stSsl) && Untouched(stOuts.stIpsec) &&
                    Untouched(stOuts.stConfig) && Untouched(stOuts.stSession));
        EXPECT_TRUE(stLog.HasLine(pscModule, "ERROR", strLog)) << stLog.Text();
    }
};

// One reply to a request and what it must yield.
struct Answer {
    // The reply code the engine is scripted to send back.
    uint32_t uiCode;
    // The reply payload, already in the engine's byte order.
    Bytes vPayload;
    // The flag the request must leave afterwards; kUnset means the request must not write it.
    int32_t iFlag;
    // The key the request must write.
    std::string strKey;
    Check fnCheck;  // null: nothing more to look at
};

// The success answer, a refusal, and the two indexes at the edge of the configuration block; all
// but the success leave the flag at iNoFlag and pass fnUnfilled.
std::vector<Answer> Codes(Answer stOk, uint32_t uiRefusal, const char *pscRefusal, int32_t iNoFlag,
                          const Check &fnUnfilled) {
    // The 0xD001D answer yields the output-path key and the 0xD001E answer yields MSG_KEY_DEFAULT.
    // Each carries a one-word payload, so a request that reads a word from the payload would find
    // one there. Because every row built with Codes gets both answers, each request is checked on
    // the last named code and on the code after it.
    return {std::move(stOk),
            {uiRefusal, {}, iNoFlag, Key(pscRefusal), fnUnfilled},
            {0xD001D, Be32Bytes(1), iNoFlag, Key("PROFILE_OUTPUT_PATH_INVALID"), fnUnfilled},
            {0xD001E, Be32Bytes(1), iNoFlag, MSG_KEY_DEFAULT, fnUnfilled}};
}

TEST_F(CfmRequestTest, EveryRequestSendsItsBytesAndReadsWhatEachCodeMeans) {
    // One request, with all the answers it is tried against.
    struct Row {
        const char *pscName;
        // The message code the request must carry in its header: 1 to 12 across the rows below.
        uint32_t uiCode;
        Bytes vRequest;  // the payload the engine must receive
        Call fnCall;
        std::vector<Answer> vAnswers;
    };
    const SystemConfig stConfig = SampleConfig();
    const SessionEntry stAscii = SampleSession("office.ini");
    // The session exactly as the engine must receive it after a write with the convert flag: the
    // sample entry with the GBK name bytes put directly in its name field.
    SessionEntry stSessionGbk = SampleSession("");
    std::memcpy(stSessionGbk.ProfileName, kNameGbk.data(), kNameGbk.size());
    const SSLProfileRecord stSsl = SampleSsl(3);
    const IPSecProfileRecord stIpsec = SampleIpsec(5);
    // The export payload is two fixed fields, not two bare texts: the GBK name at offset 0 in a
    // 133-byte field, then the GBK path at offset 133, up to a total of 393 bytes. Every byte not
    // covered by the texts is zero.
    Bytes vOutput(393);
    std::copy(kNameGbk.begin(), kNameGbk.end(), vOutput.begin());
    std::copy(kPathGbk.begin(), kPathGbk.end(), vOutput.begin() + 133);

    // The refusal checks below make sure a failed read leaves the out record exactly as prefilled.
    const Check fnNoConfig = [](const Outs &o) { EXPECT_TRUE(Untouched(o.stConfig)); };
    const Check fnNoSession = [](const Outs &o) { EXPECT_TRUE(Untouched(o.stSession)); };
    const Check fnNoSsl = [](const Outs &o) { EXPECT_TRUE(Untouched(o.stSsl)); };
    const Check fnNoIpsec = [](const Outs &o) { EXPECT_TRUE(Untouched(o.stIpsec)); };
    const Check fnSslRead = [&](const Outs &o) { EXPECT_TRUE(Same(o.stSsl, stSsl)); };
    const Check fnIpsecRead = [&](const Outs &o) { EXPECT_TRUE(Same(o.stIpsec, stIpsec)); };
    const Check fnNoLinkType = [](const Outs &o) { EXPECT_EQ(kUnset, o.iLinkType); };
    // Makes a check for one expected link type, so each answer can state the value it must hand
    // out.
    const auto fnLinkType = [](int32_t iWant) {
        return [iWant](const Outs &o) { EXPECT_EQ(iWant, o.iLinkType); };
    };
    // The records in the engine's byte order, with the words of 3 gateways and of 5 routes turned.
    // Each serves both as the bytes a write must send and as the payload of a read's success
    // reply.
    const Bytes vSslWire = Reversed(BytesOf(stSsl), SslWords(3));
    const Bytes vIpsecWire = Reversed(BytesOf(stIpsec), IpsecWords(5));

    std::vector<Row> vRows;
    // A settings write sends the whole settings record with its listed words turned. On a refusal
    // the flag stays kUnset and there is no record to check.
    vRows.push_back({"settings write", 1, Reversed(BytesOf(stConfig), ConfigWords()),
                     [&](Outs &o) { return CfmSystemConfigWrite(&stConfig, o.acKey, &o.iFlag); },
                     Codes({0xD0000, {}, 1, Key("SYSCONFIG_WRITE_SUCCESS"), nullptr}, 0xD0001,
                           "SYSCONFIG_WRITE_FAIL", kUnset, nullptr)});
    // A settings read sends an empty payload. Its success payload must come back in host order
    // equal to stConfig. Unlike the writes, a refusal writes 0 into the flag instead of leaving it
    // untouched.
    vRows.push_back({"settings read",
                     2,
                     {},
                     [](Outs &o) { return CfmSystemConfigRead(o.acKey, &o.iFlag, &o.stConfig); },
                     Codes({0xD0002, Reversed(BytesOf(stConfig), ConfigWords()), 1,
                            Key("SYSCONFIG_READ_SUCCESS"),
                            [&](const Outs &o) { EXPECT_TRUE(Same(o.stConfig, stConfig)); }},
                           0xD0003, "SYSCONFIG_READ_FAIL", 0, fnNoConfig)});
    // The caller passes the UTF-8 name with the convert flag 1, and the engine must receive the
    // GBK form held in stSessionGbk.
    vRows.push_back({"session write", 3, Reversed(BytesOf(stSessionGbk), SessionWords()),
                     [](Outs &o) {
                         // A fresh entry is built on every call, because the write converts the
                         // name inside the caller's own entry.
                         SessionEntry stEntry = SampleSession(kName);
                         return CfmSystemConfigWriteSession(&stEntry, 1, o.acKey, &o.iFlag);
                     },
                     Codes({0xD0004, {}, 1, Key("SYSCONFIG_WRITE_SESSION_SUCCESS"), nullptr},
                           0xD0005, "SYSCONFIG_WRITE_SESSION_FAIL", kUnset, nullptr)});
    // The session read sends the name's own bytes.
    vRows.push_back(
        {"session read", 4, TextBytes(kName),
         [](Outs &o) { return CfmSystemConfigReadSession(kName, o.acKey, &o.iFlag, &o.stSession); },
         Codes({0xD0006, Reversed(BytesOf(stAscii), SessionWords()), 1,
                Key("SYSCONFIG_READ_SESSION_SUCCESS"),
                [&](const Outs &o) { EXPECT_TRUE(Same(o.stSession, stAscii)); }},
               0xD0007, "SYSCONFIG_READ_SESSION_FAIL", 0, fnNoSession)});
    // Either write code counts, whatever the type.
    std::vector<Answer> vSslWrite =
        Codes({0xD0009, {}, 1, Key("PROFILE_WRITE_SSL_SUCCESS"), nullptr}, 0xD000A,
              "PROFILE_WRITE_SSL_FAIL", kUnset, nullptr);
    // The ipsec write's success code is also accepted here, and the key it writes is the ipsec
    // one, not the ssl one.
    vSslWrite.push_back({0xD000D, {}, 1, Key("PROFILE_WRITE_IPSEC_SUCCESS"), nullptr});
    // Message code 5: the turned ssl record, then the GBK name with no NUL after it.
    vRows.push_back({"ssl profile write", 5, Cat(vSslWire, kNameGbk),
                     [&](Outs &o) { return CfmProfileWrite(kName, 1, &stSsl, o.acKey, &o.iFlag); },
                     vSslWrite});
    std::vector<Answer> vIpsecWrite =
        Codes({0xD000D, {}, 1, Key("PROFILE_WRITE_IPSEC_SUCCESS"), nullptr}, 0xD000E,
              "PROFILE_WRITE_IPSEC_FAIL", kUnset, nullptr);
    vIpsecWrite.push_back({0xD0009, {}, 1, Key("PROFILE_WRITE_SSL_SUCCESS"), nullptr});
    // Message code 7 uses the same layout as the ssl write, with the ipsec record in front.
    vRows.push_back(
        {"ipsec profile write", 7, Cat(vIpsecWire, kNameGbk),
         [&](Outs &o) { return CfmProfileWrite(kName, 2, &stIpsec, o.acKey, &o.iFlag); },
         vIpsecWrite});
    // Either read code fills the record of the type asked for.
    std::vector<Answer> vSslRead =
        Codes({0xD000B, vSslWire, 1, Key("PROFILE_READ_SSL_SUCCESS"), fnSslRead}, 0xD000C,
              "PROFILE_READ_SSL_FAIL", kUnset, fnNoSsl);
    // The ipsec read's success code still fills the ssl record here, because the payload is the
    // ssl wire record and the type asked for was ssl.
    vSslRead.push_back({0xD000F, vSslWire, 1, Key("PROFILE_READ_IPSEC_SUCCESS"), fnSslRead});
    // An ssl read sends only the 8-byte GBK name, and its out record must come back equal to
    // stSsl.
    vRows.push_back({"ssl profile read", 6, kNameGbk,
                     [](Outs &o) { return CfmProfileRead(kName, 1, &o.stSsl, o.acKey, &o.iFlag); },
                     vSslRead});
    std::vector<Answer> vIpsecRead =
        Codes({0xD000F, vIpsecWire, 1, Key("PROFILE_READ_IPSEC_SUCCESS"), fnIpsecRead}, 0xD0010,
              "PROFILE_READ_IPSEC_FAIL", kUnset, fnNoIpsec);
    vIpsecRead.push_back({0xD000B, vIpsecWire, 1, Key("PROFILE_READ_SSL_SUCCESS"), fnIpsecRead});
    // An ipsec read uses message code 8 and the same name-only payload.
    vRows.push_back(
        {"ipsec profile read", 8, kNameGbk,
         [](Outs &o) { return CfmProfileRead(kName, 2, &o.stIpsec, o.acKey, &o.iFlag); },
         vIpsecRead});
    // The link type of an import is handed out whatever it is; only 1 and 2 are a success.
    std::vector<Answer> vImport =
        Codes({0xD0011, Be32Bytes(2), 1, Key("PROFILE_INPUT_SUCCESS"), fnLinkType(2)}, 0xD0012,
              "PROFILE_INPUT_FAIL", kUnset, fnNoLinkType);
    // A success code carrying link type 5 gives the success key and hands out 5, but leaves the
    // flag at kUnset.
    vImport.push_back({0xD0011, Be32Bytes(5), kUnset, Key("PROFILE_INPUT_SUCCESS"), fnLinkType(5)});
    // The too-big code gives its own key but hands out no link type, even though its payload
    // carries a word.
    vImport.push_back({0xD0013, Be32Bytes(1), kUnset, Key("PROFILE_INPUT_TOO_BIG"), fnNoLinkType});
    // An import sends only the 19-byte GBK path.
    vRows.push_back(
        {"profile import", 9, kPathGbk,
         [](Outs &o) { return CfmProfileInput(kPath, &o.iLinkType, o.acKey, &o.iFlag); }, vImport});
    // An export uses message code 10 with the 393-byte two-field payload built above.
    vRows.push_back({"profile export", 10, vOutput,
                     [](Outs &o) { return CfmProfileOutput(kPath, kName, o.acKey, &o.iFlag); },
                     Codes({0xD0014, {}, 1, Key("PROFILE_OUTPUT_SUCCESS"), nullptr}, 0xD0015,
                           "PROFILE_OUTPUT_FAIL", kUnset, nullptr)});
    // Any reply within the block hands out its link type; the key is the index's only for 1 and 2.
    vRows.push_back(
        {"link type",
         11,
         kNameGbk,
         [](Outs &o) { return CfmProfileSpecifyLink(kName, &o.iLinkType, o.acKey, &o.iFlag); },
         {{0xD0016, Be32Bytes(1), 1, Key("PROFILE_SPECIFY_SUCCESS"), fnLinkType(1)},
          {0xD0016, Be32Bytes(2), 1, Key("PROFILE_SPECIFY_SUCCESS"), fnLinkType(2)},
          {0xD0016, Be32Bytes(3), kUnset, Key("PROFILE_SPECIFY_FAIL"), fnLinkType(3)},
          {0xD001B, Be32Bytes(2), kUnset, Key("PROFILE_IS_NOT_EXIST"), fnLinkType(2)},
          {0xD001B, Be32Bytes(0), kUnset, Key("PROFILE_SPECIFY_FAIL"), fnLinkType(0)},
          {0xD001D, Be32Bytes(1), kUnset, Key("PROFILE_OUTPUT_PATH_INVALID"), fnLinkType(1)},
          {0xD001E, Be32Bytes(1), kUnset, MSG_KEY_DEFAULT, fnNoLinkType}}});
    // A delete uses message code 12 and sends only the GBK name.
    vRows.push_back({"profile delete", 12, kNameGbk,
                     [](Outs &o) { return CfmProfileDelete(kName, o.acKey, &o.iFlag); },
                     Codes({0xD0018, {}, 1, Key("PROFILE_DELETE_SUCCESS"), nullptr}, 0xD0019,
                           "PROFILE_DELETE_FAIL", kUnset, nullptr)});

    // Each answer is scripted just before its own call, so every call meets exactly the reply
    // meant for it.
    for (const Row &stRow : vRows) {
        for (const Answer &stAnswer : stRow.vAnswers) {
            SCOPED_TRACE(std::string(stRow.pscName) + " answered " +
                         std::to_string(stAnswer.uiCode));
            Reply(stRow.uiCode, stAnswer.uiCode, stAnswer.vPayload);
            Outs stOuts;
            const size_t uvSent = SyncCount();
            // Zero is required even for refusal codes: the engine's verdict shows only in the flag
            // and the key.
            ASSERT_EQ(0u, stRow.fnCall(stOuts));
            // Exactly one packet per call: no retries and no extra messages.
            ASSERT_EQ(uvSent + 1, SyncCount());
            const StandinRecvPacket stReq = LastRequest();
            // These four header values are the same for every CFM request in the table.
            EXPECT_EQ(2u, stReq.stHead.uiSrcMark);
            EXPECT_EQ(4u, stReq.stHead.uiDstMark);
            EXPECT_EQ(1u, stReq.stHead.uiConnType);
            EXPECT_EQ(9u, stReq.stHead.uiModule);
            EXPECT_EQ(stRow.uiCode, stReq.stHead.uiMsgCode);
            // The header length must match the payload actually sent, for example 8 for the
            // name-only requests.
            EXPECT_EQ(stRow.vRequest.size(), stReq.stHead.uiPayloadLen);
            EXPECT_TRUE(stRow.vRequest == stReq.vPayload);
            EXPECT_EQ(stAnswer.iFlag, stOuts.iFlag);
            // The key is compared as a C string, so it must be NUL-ended inside the buffer.
            EXPECT_EQ(stAnswer.strKey, stOuts.acKey);
            if (stAnswer.fnCheck) {
                stAnswer.fnCheck(stOuts);
            }
        }
    }
}

// What the stand-in's store keeps is what a read gives back.
TEST_F(CfmRequestTest, WhatIsWrittenIsReadBackTheSame) {
    const SystemConfig stConfig = SampleConfig();
    SessionEntry stSession = SampleSession("office.ini");
    // The largest counts the records hold, 16 gateways and 64 routes, so the whole of each record
    // makes the round trip.
    const SSLProfileRecord stSsl = SampleSsl(16);
    const IPSecProfileRecord stIpsec = SampleIpsec(64);
    struct Case {
        const char *pscName;
        Call fnWrite;
        Call fnRead;
        Check fnCheck;
    };
    const Case astCases[] = {
        // The session first: the sample settings record fills all 16 session entries.
        {"session",
         [&](Outs &o) { return CfmSystemConfigWriteSession(&stSession, 0, o.acKey, &o.iFlag); },
         [](Outs &o) {
             return CfmSystemConfigReadSession("office.ini", o.acKey, &o.iFlag, &o.stSession);
         },
         [&](const Outs &o) { EXPECT_TRUE(Same(o.stSession, stSession)); }},
        {"settings", [&](Outs &o) { return CfmSystemConfigWrite(&stConfig, o.acKey, &o.iFlag); },
         [](Outs &o) { return CfmSystemConfigRead(o.acKey, &o.iFlag, &o.stConfig); },
         [&](const Outs &o) { EXPECT_TRUE(Same(o.stConfig, stConfig)); }},
        {"ssl profile", [&](Outs &o) { return CfmProfileWrite("a", 1, &stSsl, o.acKey, &o.iFlag); },
         [](Outs &o) { return CfmProfileRead("a", 1, &o.stSsl, o.acKey, &o.iFlag); },
         [&](const Outs &o) { EXPECT_TRUE(Same(o.stSsl, stSsl)); }},
        {"ipsec profile",
         [&](Outs &o) { return CfmProfileWrite("b", 2, &stIpsec, o.acKey, &o.iFlag); },
         [](Outs &o) { return CfmProfileRead("b", 2, &o.stIpsec, o.acKey, &o.iFlag); },
         [&](const Outs &o) { EXPECT_TRUE(Same(o.stIpsec, stIpsec)); }},
    };
    // Each write and each read gets fresh out-parameters, so the read cannot pass by finding
    // values left behind by the write.
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        Outs stWritten;
        ASSERT_EQ(0u, stCase.fnWrite(stWritten));
        EXPECT_EQ(1, stWritten.iFlag);
        Outs stRead;
        ASSERT_EQ(0u, stCase.fnRead(stRead));
        EXPECT_EQ(1, stRead.iFlag);
        stCase.fnCheck(stRead);
    }
}

// A success whose payload falls short of the record counts as one without a payload, and every
// text a record brings ends inside its field.
TEST_F(CfmRequestTest, RecordsAreTakenOnlyWholeAndWithTheirTextsEnded) {
    struct Case {
        const char *pscName;
        uint32_t uiCode;
        uint32_t uiReplyCode;
        // The record's size in bytes: 11560 for the settings, 676 for a session, 3320 for an ssl
        // profile and 2556 for an ipsec profile.
        uint32_t uiLen;
        // As in the main table, the settings and session reads write 0 into the flag on a reply
        // they do not take, while the profile reads leave it at kUnset.
        int32_t iNoFlag;  // the flag after a short reply
        Call fnCall;
        std::function<const void *(const Outs &)> fnRecord;
        // Where each text field of the record lies and how long it is.
        std::vector<CfmText> vTexts;
    };
    const Case astCases[] = {
        {"settings", 2, 0xD0002, 11560, 0,
         [](Outs &o) { return CfmSystemConfigRead(o.acKey, &o.iFlag, &o.stConfig); },
         [](const Outs &o) -> const void * { return &o.stConfig; }, ConfigTexts()},
        {"session", 4, 0xD0006, 676, 0,
         [](Outs &o) { return CfmSystemConfigReadSession("s", o.acKey, &o.iFlag, &o.stSession); },
         [](const Outs &o) -> const void * { return &o.stSession; }, SessionTexts()},
        {"ssl profile", 6, 0xD000B, 3320, kUnset,
         [](Outs &o) { return CfmProfileRead("p", 1, &o.stSsl, o.acKey, &o.iFlag); },
         [](const Outs &o) -> const void * { return &o.stSsl; }, SslTexts()},
        {"ipsec profile", 8, 0xD000F, 2556, kUnset,
         [](Outs &o) { return CfmProfileRead("p", 2, &o.stIpsec, o.acKey, &o.iFlag); },
         [](const Outs &o) -> const void * { return &o.stIpsec; }, IpsecTexts()},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        // One byte short of the record, for example 675 bytes for a session. The call still
        // returns 0, but the reply counts as carrying no record.
        Reply(stCase.uiCode, stCase.uiReplyCode, Bytes(stCase.uiLen - 1, 'A'));
        Outs stShort;
        ASSERT_EQ(0u, stCase.fnCall(stShort));
        EXPECT_EQ(stCase.iNoFlag, stShort.iFlag);
        const uint8_t *pucShort = static_cast<const uint8_t *>(stCase.fnRecord(stShort));
        // Every byte of the record still holding the prefill shows that the short payload was not
        // partly copied.
        EXPECT_TRUE(std::all_of(pucShort, pucShort + stCase.uiLen,
                                [](uint8_t uc) { return uc == kUntouchedByte; }));

        // Nothing but letters: no text ends before its field does.
        Reply(stCase.uiCode, stCase.uiReplyCode, Bytes(stCase.uiLen, 'A'));
        Outs stWhole;
        ASSERT_EQ(0u, stCase.fnCall(stWhole));
        EXPECT_EQ(1, stWhole.iFlag);
        const uint8_t *pucWhole = static_cast<const uint8_t *>(stCase.fnRecord(stWhole));
        for (const CfmText &stText : stCase.vTexts) {
            SCOPED_TRACE(stText.uiAt);
            // For a field at offset 10 with length 32, byte 40 must still be 'A' and byte 41 must
            // be 0. The text keeps all but its last byte, and that byte becomes the terminator.
            EXPECT_EQ('A', pucWhole[stText.uiAt + stText.uiLen - 2]);
            EXPECT_EQ(0, pucWhole[stText.uiAt + stText.uiLen - 1]);
        }
    }
}

// A stored profile whose count the record cannot hold is still handed over, its count readable,
// for the profile's own check to refuse.
TEST_F(CfmRequestTest, AProfileWithACountBeyondItsRecordIsReadForItsCheck) {
    struct Case {
        const char *pscName;
        uint32_t uiCode;
        uint32_t uiReplyCode;
        Bytes vHost;
        std::vector<uint32_t> vFront;
        Call fnCall;
        std::function<Bytes(const Outs &)> fnRecord;
        const char *pscLog;
    };
    const Case astCases[] = {
        {"17 gateways", 6, 0xD000B, BytesOf(SampleSsl(17)), SslFrontWords(),
         [](Outs &o) { return CfmProfileRead(kName, 1, &o.stSsl, o.acKey, &o.iFlag); },
         [](const Outs &o) { return BytesOf(o.stSsl); }, "best gateway num error"},
        {"65 routes", 8, 0xD000F, BytesOf(SampleIpsec(65)), IpsecFrontWords(),
         [](Outs &o) { return CfmProfileRead(kName, 2, &o.stIpsec, o.acKey, &o.iFlag); },
         [](const Outs &o) { return BytesOf(o.stIpsec); }, "route num error"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        const ClientLogSince stLog = LogMark();
        // Only the words up to and including the count are turned in the reply, which is how the
        // engine would send such a record. Turning them back must give exactly vHost.
        Reply(stCase.uiCode, stCase.uiReplyCode, Reversed(stCase.vHost, stCase.vFront));
        Outs stOuts;
        ASSERT_EQ(0u, stCase.fnCall(stOuts));
        // The reply is still taken as a success. Refusing the out-of-range count is left to the
        // profile's own check, and the converter only logs it.
        EXPECT_EQ(1, stOuts.iFlag);
        EXPECT_TRUE(stCase.vHost == stCase.fnRecord(stOuts));
        EXPECT_TRUE(stLog.HasLine("CADM", "ERROR", stCase.pscLog)) << stLog.Text();
    }
}

// With the convert flag the caller's entry carries the GBK name afterwards, and sends it; a GBK
// name that does not fit with its NUL leaves the field empty.
TEST_F(CfmRequestTest, SessionWriteTurnsTheNameIntoGbkInTheCallersEntry) {
    struct Case {
        const char *pscName;
        // The caller's bytes are copied into the name field. The sample entry was built with an
        // empty name, so every byte behind them stays zero.
        Bytes vName;  // the caller's field, at most 133 bytes, zero behind
        int32_t iConvert;
        Bytes vWant;  // the field afterwards and on the wire, zero behind
    };
    // 132 bytes plus the NUL fill the 133-byte field exactly. At 133 bytes there is no room for
    // the NUL, so the field is emptied.
    const Bytes vFits(132, 'n');
    const Bytes vFull(133, 'n');
    const Case astCases[] = {
        {"chinese", TextBytes(kName), 1, kNameGbk},
        {"chinese, not converted", TextBytes(kName), 0, TextBytes(kName)},
        {"132 bytes", vFits, 1, vFits},
        {"133 bytes, no room for the NUL", vFull, 1, {}},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        SessionEntry stEntry = SampleSession("");
        std::memcpy(stEntry.ProfileName, stCase.vName.data(), stCase.vName.size());
        // The expected field is padded with zeros to the full 133 bytes, so any byte left behind
        // the new name would fail the check.
        Bytes vWant(133);
        std::copy(stCase.vWant.begin(), stCase.vWant.end(), vWant.begin());
        Outs stOuts;
        ASSERT_EQ(0u, CfmSystemConfigWriteSession(&stEntry, stCase.iConvert, stOuts.acKey,
                                                  &stOuts.iFlag));
        EXPECT_EQ(1, stOuts.iFlag);
        EXPECT_TRUE(vWant == Bytes(stEntry.ProfileName, stEntry.ProfileName + 133));
        const Bytes vSent = LastRequest().vPayload;
        // A session write sends the whole 676-byte entry, and the name field lies at bytes 156 to
        // 288 of it.
        ASSERT_EQ(676u, vSent.size());
        EXPECT_TRUE(vWant == Bytes(vSent.begin() + 156, vSent.begin() + 156 + 133));
    }
}

TEST_F(CfmRequestTest, NamesThatCannotBeConvertedAreNotSent) {
    // The name is refused at conversion, before any packet is built.
    const char kBad[] = "bad\xF0\x9F\x98\x80.ini";  // a character beyond the GBK tables
    const SSLProfileRecord stSsl = SampleSsl(1);
    struct Case {
        Call fnCall;
        std::string strLog;
    };
    // Every call gets its own log tag. The export is tried with a bad name and, separately, with a
    // bad path, so both of its texts are checked.
    const Case astCases[] = {
        {[&](Outs &o) { return CfmProfileWrite(kBad, 1, &stSsl, o.acKey, &o.iFlag); },
         "[Cfm profile write][utf8toGBK failed][" + std::string(kBad) + "]"},
        {[&](Outs &o) { return CfmProfileRead(kBad, 1, &o.stSsl, o.acKey, &o.iFlag); },
         "[Cfm profile read][utf8toGBK failed][" + std::string(kBad) + "]"},
        {[&](Outs &o) { return CfmProfileInput(kBad, &o.iLinkType, o.acKey, &o.iFlag); },
         "[Cfm profile input][utf8toGBK failed][" + std::string(kBad) + "]"},
        {[&](Outs &o) { return CfmProfileOutput(kPath, kBad, o.acKey, &o.iFlag); },
         "[Cfm profile output][utf8toGBK failed][" + std::string(kBad) + "]"},
        {[&](Outs &o) { return CfmProfileOutput(kBad, kName, o.acKey, &o.iFlag); },
         "[Cfm profile output][utf8toGBK failed][" + std::string(kBad) + "]"},
        {[&](Outs &o) { return CfmProfileSpecifyLink(kBad, &o.iLinkType, o.acKey, &o.iFlag); },
         "[Cfm profile specify link][utf8toGBK failed][" + std::string(kBad) + "]"},
        {[&](Outs &o) { return CfmProfileDelete(kBad, o.acKey, &o.iFlag); },
         "[Cfm profile delete][utf8toGBK failed][" + std::string(kBad) + "]"},
        {[&](Outs &o) {
             SessionEntry stEntry = SampleSession(kBad);
             return CfmSystemConfigWriteSession(&stEntry, 1, o.acKey, &o.iFlag);
         },
         "[cfm sysConfig writeSession][Utf8toGBK failed][" + std::string(kBad) + "]"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.strLog);
        // Conversion failures are logged under the CFM module, whereas argument failures go under
        // UI.
        ExpectRefusedUnsent(stCase.fnCall, "CFM", stCase.strLog);
    }
}

// A name that fills its whole field is logged as far as the field goes, never with what follows.
TEST_F(CfmRequestTest, AnUnconvertibleSessionNameIsLoggedWithinItsField) {
    SessionEntry stEntry = SampleSession("");
    // A name field with no NUL anywhere in it, followed by a user name field that is also full. A
    // log that read past the name would run into the fields behind it.
    std::memset(stEntry.ProfileName, 0xFF, sizeof(stEntry.ProfileName));
    std::memset(stEntry.UserName, 'u', sizeof(stEntry.UserName));
    std::strcpy(stEntry.Password, "pw-secret");
    const ClientLogSince stLog = LogMark();
    ExpectRefusedUnsent(
        [&](Outs &o) { return CfmSystemConfigWriteSession(&stEntry, 1, o.acKey, &o.iFlag); }, "CFM",
        "[cfm sysConfig writeSession][Utf8toGBK failed][" + std::string(133, '\xFF') + "]");
    // The password, which lies further on in the entry, must never reach the log.
    EXPECT_FALSE(stLog.Has("pw-secret"));
}

TEST_F(CfmRequestTest, ProfileTypesOtherThanSslAndIpsecSendNothing) {
    const SSLProfileRecord stSsl = SampleSsl(1);
    // Profile type 3 is neither 1 (ssl) nor 2 (ipsec). The write refuses it under the UI module
    // and sends nothing.
    ExpectRefusedUnsent(
        [&](Outs &o) { return CfmProfileWrite(kName, 3, &stSsl, o.acKey, &o.iFlag); }, "UI",
        "[Cfm profile write][profile type is invalid]");
    // The refused write also leaves a second line in the link log.
    EXPECT_TRUE(LinkLogHolds("[Cfm profile write][profile wirte failed]"));
    ExpectRefusedUnsent(
        [](Outs &o) { return CfmProfileRead(kName, 3, &o.stSsl, o.acKey, &o.iFlag); }, "UI",
        "[Cfm profile read][profile type is invalid\r\n]");
}

// A link type reply without its word is no answer at all.
TEST_F(CfmRequestTest, ALinkTypeReplyWithoutItsWordFails) {
    struct Case {
        const char *pscName;
        uint32_t uiCode;
        uint32_t uiReplyCode;
        Call fnCall;
    };
    const Case astCases[] = {
        {"link type", 11, 0xD0016,
         [](Outs &o) { return CfmProfileSpecifyLink(kName, &o.iLinkType, o.acKey, &o.iFlag); }},
        {"import", 9, 0xD0011,
         [](Outs &o) { return CfmProfileInput(kPath, &o.iLinkType, o.acKey, &o.iFlag); }},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        // A payload of two bytes is shorter than the four-byte word holding the link type.
        Reply(stCase.uiCode, stCase.uiReplyCode, {0x00, 0x01});
        Outs stOuts;
        // Unlike the answers in the main table, this call returns 1, and neither the flag, the
        // link type nor the key is written.
        EXPECT_EQ(1u, stCase.fnCall(stOuts));
        EXPECT_EQ(kUnset, stOuts.iFlag);
        EXPECT_EQ(kUnset, stOuts.iLinkType);
        EXPECT_STREQ(kUntouched, stOuts.acKey);
    }
}

TEST_F(CfmRequestTest, NullArgumentsFailWithTheirTextAndSendNothing) {
    const SystemConfig stConfig = SampleConfig();
    SessionEntry stSession = SampleSession("s");
    const SSLProfileRecord stSsl = SampleSsl(1);
    struct Case {
        const char *pscLog;
        Call fnCall;
    };
    // Every function logs one text for any null argument, whichever argument it is.
    const char *const kWrite = "[Cfm system config write][invalid parameter!]";
    const char *const kRead = "[Cfm system config read][invalid parameter!]";
    const char *const kSessionWrite = "[Cfm system config write session][invalid parameter!]";
    const char *const kSessionRead = "[Cfm system config read session][invalid parameter!]";
    const char *const kProfileWrite = "[Cfm profile write][input null pointer]";
    const char *const kProfileRead = "[Cfm profile read][input null Pointer\r\n]";
    const char *const kInput = "[Cfm profile input][input null pointer]";
    const char *const kOutput = "[Cfm profile output][input null pointer\r\n]";
    const char *const kSpecify = "[Cfm profile specify link][input null pointer]";
    const char *const kDelete = "[Cfm profile delete][input null pointer\r\n]";
    const Case astCases[] = {
        {kWrite, [](Outs &o) { return CfmSystemConfigWrite(nullptr, o.acKey, &o.iFlag); }},
        {kWrite, [&](Outs &o) { return CfmSystemConfigWrite(&stConfig, nullptr, &o.iFlag); }},
        {kWrite, [&](Outs &o) { return CfmSystemConfigWrite(&stConfig, o.acKey, nullptr); }},
        {kRead, [](Outs &o) { return CfmSystemConfigRead(nullptr, &o.iFlag, &o.stConfig); }},
        {kRead, [](Outs &o) { return CfmSystemConfigRead(o.acKey, nullptr, &o.stConfig); }},
        {kRead, [](Outs &o) { return CfmSystemConfigRead(o.acKey, &o.iFlag, nullptr); }},
        {kSessionWrite,
         [](Outs &o) { return CfmSystemConfigWriteSession(nullptr, 1, o.acKey, &o.iFlag); }},
        {kSessionWrite,
         [&](Outs &o) { return CfmSystemConfigWriteSession(&stSession, 1, nullptr, &o.iFlag); }},
        {kSessionWrite,
         [&](Outs &o) { return CfmSystemConfigWriteSession(&stSession, 1, o.acKey, nullptr); }},
        {kSessionRead,
         [](Outs &o) {
             return CfmSystemConfigReadSession(nullptr, o.acKey, &o.iFlag, &o.stSession);
         }},
        {kSessionRead,
         [](Outs &o) { return CfmSystemConfigReadSession("s", nullptr, &o.iFlag, &o.stSession); }},
        {kSessionRead,
         [](Outs &o) { return CfmSystemConfigReadSession("s", o.acKey, nullptr, &o.stSession); }},
        {kSessionRead,
         [](Outs &o) { return CfmSystemConfigReadSession("s", o.acKey, &o.iFlag, nullptr); }},
        {kProfileWrite,
         [&](Outs &o) { return CfmProfileWrite(nullptr, 1, &stSsl, o.acKey, &o.iFlag); }},
        {kProfileWrite,
         [](Outs &o) { return CfmProfileWrite(kName, 1, nullptr, o.acKey, &o.iFlag); }},
        {kProfileWrite,
         [&](Outs &o) { return CfmProfileWrite(kName, 1, &stSsl, nullptr, &o.iFlag); }},
        {kProfileWrite,
         [&](Outs &o) { return CfmProfileWrite(kName, 1, &stSsl, o.acKey, nullptr); }},
        {kProfileRead,
         [](Outs &o) { return CfmProfileRead(nullptr, 1, &o.stSsl, o.acKey, &o.iFlag); }},
        {kProfileRead,
         [](Outs &o) { return CfmProfileRead(kName, 1, nullptr, o.acKey, &o.iFlag); }},
        {kProfileRead,
         [](Outs &o) { return CfmProfileRead(kName, 1, &o.stSsl, nullptr, &o.iFlag); }},
        {kProfileRead,
         [](Outs &o) { return CfmProfileRead(kName, 1, &o.stSsl, o.acKey, nullptr); }},
        {kInput, [](Outs &o) { return CfmProfileInput(nullptr, &o.iLinkType, o.acKey, &o.iFlag); }},
        {kInput, [](Outs &o) { return CfmProfileInput(kPath, nullptr, o.acKey, &o.iFlag); }},
        {kInput, [](Outs &o) { return CfmProfileInput(kPath, &o.iLinkType, nullptr, &o.iFlag); }},
        {kInput, [](Outs &o) { return CfmProfileInput(kPath, &o.iLinkType, o.acKey, nullptr); }},
        {kOutput, [](Outs &o) { return CfmProfileOutput(nullptr, kName, o.acKey, &o.iFlag); }},
        {kOutput, [](Outs &o) { return CfmProfileOutput(kPath, nullptr, o.acKey, &o.iFlag); }},
        {kOutput, [](Outs &o) { return CfmProfileOutput(kPath, kName, nullptr, &o.iFlag); }},
        {kOutput, [](Outs &o) { return CfmProfileOutput(kPath, kName, o.acKey, nullptr); }},
        {kSpecify,
         [](Outs &o) { return CfmProfileSpecifyLink(nullptr, &o.iLinkType, o.acKey, &o.iFlag); }},
        {kSpecify,
         [](Outs &o) { return CfmProfileSpecifyLink(kName, nullptr, o.acKey, &o.iFlag); }},
        {kSpecify,
         [](Outs &o) { return CfmProfileSpecifyLink(kName, &o.iLinkType, nullptr, &o.iFlag); }},
        {kSpecify,
         [](Outs &o) { return CfmProfileSpecifyLink(kName, &o.iLinkType, o.acKey, nullptr); }},
        {kDelete, [](Outs &o) { return CfmProfileDelete(nullptr, o.acKey, &o.iFlag); }},
        {kDelete, [](Outs &o) { return CfmProfileDelete(kName, nullptr, &o.iFlag); }},
        {kDelete, [](Outs &o) { return CfmProfileDelete(kName, o.acKey, nullptr); }},
    };
    // The index goes into the trace because the log texts repeat across cases. Each case must be
    // refused under UI, send nothing and leave the out-parameters as prefilled.
    for (size_t i = 0; i < sizeof(astCases) / sizeof(astCases[0]); ++i) {
        SCOPED_TRACE(std::string(astCases[i].pscLog) + " #" + std::to_string(i));
        ExpectRefusedUnsent(astCases[i].fnCall, "UI", astCases[i].pscLog);
    }
}

}  // namespace
