// What the client answers the browser plug-in, built without a window: the plug-in's login
// request, the login answer by outcome, the information record, the plug-in's proxy and the
// portal address.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "client/core/text_field.h"
#include "client/mainwindow/plugin_answers.h"

namespace {

using namespace PluginAnswers;

// Zero-fills the field, then copies at most N bytes. A text of N bytes or more fills the whole
// field with no terminator, which is how the cases below build fields "filled to their end".
template <size_t N>
void Put(char (&acField)[N], const std::string &strText) {
    std::memset(acField, 0, N);
    std::memcpy(acField, strText.data(), std::min(strText.size(), N));
}

// Reads up to the first zero byte, or all N bytes when there is none, so a field without a
// terminator gives its full contents and no read goes past the array.
template <size_t N>
std::string Field(const char (&acField)[N]) {
    return std::string(acField, strnlen(acField, N));
}

// Every field not set here is zero. The password has leading and trailing spaces so the request
// test can show that nothing trims it.
PluginArgs Args() {
    PluginArgs stArgs;
    std::memset(&stArgs, 0, sizeof(stArgs));
    Put(stArgs.loginAddress, "portal.example.com:8443");
    Put(stArgs.userName, "alice");
    Put(stArgs.password, " pass word ");
    return stArgs;
}

// Zeroed first, so an empty text here reads back as "" and nothing left over from the stack takes
// part in the comparisons.
PluginLoginReply Reply(int32_t iValue1, int32_t iValue2, const std::string &strText1,
                       const std::string &strText2) {
    PluginLoginReply stReply;
    std::memset(&stReply, 0, sizeof(stReply));
    stReply.value1 = iValue1;
    stReply.value2 = iValue2;
    Put(stReply.text1, strText1);
    Put(stReply.text2, strText2);
    return stReply;
}

TEST(PluginLoginRequestTest, TakesTheAddressUserAndPasswordAsTheyAreAndNothingElse) {
    struct Case {
        int iLanguageId;
        int32_t iLanguage;
    };
    // Language id to request word: 2052 gives 2, 1033 gives 1, and any other id (1031 here) gives
    // 0.
    for (const Case &stCase : {Case{2052, 2}, Case{1033, 1}, Case{1031, 0}}) {
        SCOPED_TRACE(stCase.iLanguageId);
        SslLoginRequest stRequest;
        // Filled with 0xAB so that any field FillLoginRequest leaves unwritten reads as nonzero.
        // The zero checks below therefore prove that each of these fields, and the reserved block,
        // is written.
        std::memset(&stRequest, 0xAB, sizeof(stRequest));
        FillLoginRequest(Args(), stCase.iLanguageId, &stRequest);
        EXPECT_EQ(stCase.iLanguage, stRequest.language);
        EXPECT_EQ(0, stRequest.deviceCaCheck);
        EXPECT_EQ(0, stRequest.authPage);
        EXPECT_EQ(0, stRequest.savePassword);
        EXPECT_EQ(0, stRequest.loginType);
        EXPECT_EQ("portal.example.com:8443", Field(stRequest.gatewayAddress));
        EXPECT_EQ("alice", Field(stRequest.userName));
        // Untrimmed: the plug-in's password is the user's.
        EXPECT_EQ(" pass word ", Field(stRequest.password));
        EXPECT_EQ("", Field(stRequest.certificate));
        EXPECT_EQ("", Field(stRequest.profileFileName));
        const std::vector<char> vecZero(sizeof(stRequest.reserved1812), 0);
        EXPECT_EQ(0, std::memcmp(vecZero.data(), stRequest.reserved1812, vecZero.size()));
    }
}

TEST(PluginLoginAnswerTest, EachOutcomeGivesItsAnswer) {
    // 1023 bytes, one short of the 1024 that counts as filling text2 below, so it still has its
    // terminator.
    const std::string strText2(1023, 'd');
    struct Case {
        const char *pscWhat;
        bool bAnswered;
        int32_t iStatus;
        PluginLoginReply stReply;
        QString strFailure;
        LoginOutcome eOutcome;
        int32_t iResult;
        std::string strMessage;
        std::string strText1;
    };
    // A success with both texts gives ANSWER_AND_STORE, result 0 and "success". No answer, or
    // status 0, gives ANSWER, result 1 and the failure text. A success whose text is empty or has
    // no terminator gives NO_ANSWER.
    const Case astCases[] = {
        {"success", true, 1, Reply(7, -3, "session-token", strText2), QString(),
         LoginOutcome::ANSWER_AND_STORE, 0, "success", "session-token"},
        {"no answer", false, 0, Reply(0, 0, "", ""), QStringLiteral("No reply."),
         LoginOutcome::ANSWER, 1, "No reply.", ""},
        {"refused, with what the engine sent", true, 0, Reply(4, 5, "t1", "t2"),
         QStringLiteral("Wrong password."), LoginOutcome::ANSWER, 1, "Wrong password.", "t1"},
        {"success without text 1", true, 1, Reply(7, 8, "", "detail"), QString(),
         LoginOutcome::NO_ANSWER, 0, "", ""},
        {"success without text 2", true, 1, Reply(7, 8, "token", ""), QString(),
         LoginOutcome::NO_ANSWER, 0, "", ""},
        // A field filled to its end without a terminator is too long for the plug-in's field.
        {"success with text 1 filling its field", true, 1, Reply(7, 8, std::string(64, 't'), "d"),
         QString(), LoginOutcome::NO_ANSWER, 0, "", ""},
        {"success with text 2 filling its field", true, 1,
         Reply(7, 8, "token", std::string(1024, 'd')), QString(), LoginOutcome::NO_ANSWER, 0, "",
         ""},
        {"success with 63 bytes of text 1", true, 1, Reply(7, 8, std::string(63, 't'), "d"),
         QString(), LoginOutcome::ANSWER_AND_STORE, 0, "success", std::string(63, 't')},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        PluginLoginAnswer stAnswer;
        // Poisoned, so the zero check on the message's tail below shows that the fill clears it
        // rather than inheriting it.
        std::memset(&stAnswer, 0xAB, sizeof(stAnswer));
        EXPECT_EQ(stCase.eOutcome, FillLoginAnswer(stCase.bAnswered, stCase.iStatus, stCase.stReply,
                                                   stCase.strFailure, &stAnswer));
        // With NO_ANSWER the answer's bytes are never checked, because no answer goes to the
        // plug-in.
        if (stCase.eOutcome == LoginOutcome::NO_ANSWER) {
            continue;
        }
        EXPECT_EQ(stCase.iResult, stAnswer.result);
        EXPECT_EQ(stCase.strMessage, Field(stAnswer.message));
        // The engine's reply is copied into the answer in the refused and no-answer cases too, not
        // only on success.
        EXPECT_EQ(stCase.stReply.value1, stAnswer.reply.value1);
        EXPECT_EQ(stCase.stReply.value2, stAnswer.reply.value2);
        EXPECT_EQ(stCase.strText1, Field(stAnswer.reply.text1));
        EXPECT_EQ(Field(stCase.stReply.text2), Field(stAnswer.reply.text2));
        // The message's field beyond its 63 bytes stays zero.
        const std::vector<char> vecZero(sizeof(stAnswer.message) - 63, 0);
        EXPECT_EQ(0, std::memcmp(vecZero.data(), stAnswer.message + 63, vecZero.size()));
    }
}

TEST(PluginLoginAnswerTest, ALongMessageKeepsItsFirst63BytesAtAWholeCharacter) {
    struct Case {
        QString strText;
        std::string strKept;
    };
    // 70 single-byte characters: the plain cut at 63 bytes.
    const std::string strAscii(70, 'a');
    // "连" is three bytes in UTF-8: 21 of them make 63 bytes, a leading byte shifts the cut.
    const QString strChinese = QString(30, QChar(0x8FDE));
    // Traced: 70 'a' keep 63. 30 × 3 = 90 bytes keep 21 characters, or 63 bytes. "a" plus 30
    // characters keeps 1 + 20 × 3 = 61 bytes, since a 21st would reach 64. Exactly 63 'b' stay
    // whole.
    const Case astCases[] = {
        {QString::fromStdString(strAscii), std::string(63, 'a')},
        {strChinese, QString(21, QChar(0x8FDE)).toUtf8().toStdString()},
        {QStringLiteral("a") + strChinese,
         ("a" + QString(20, QChar(0x8FDE))).toUtf8().toStdString()},
        {QString::fromStdString(std::string(63, 'b')), std::string(63, 'b')},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.strText.toStdString());
        PluginLoginAnswer stAnswer;
        // Answered with status 0 takes the failure path, so the message is the text given here.
        FillLoginAnswer(true, 0, Reply(0, 0, "", ""), stCase.strText, &stAnswer);
        EXPECT_EQ(stCase.strKept, Field(stAnswer.message));
    }
}

TEST(PluginLoginAnswerTest, TheStoredReplyIsWhatTheInformationRecordReports) {
    PluginArgs stArgs = Args();
    // StoreLoginReply keeps the reply's two words and two texts in the args. FillInfo then reads
    // the words and text1 back from there.
    StoreLoginReply(Reply(11, 22, "token", "detail"), &stArgs);
    EXPECT_EQ(11, stArgs.replyWord1);
    EXPECT_EQ(22, stArgs.replyWord2);
    EXPECT_EQ("token", Field(stArgs.replyText));
    EXPECT_EQ("detail", Field(stArgs.replyDetail));

    PluginInfoMessage stInfo;
    std::memset(&stInfo, 0xAB, sizeof(stInfo));
    FillInfo(stArgs, true, &stInfo);
    EXPECT_EQ(11, stInfo.value1);
    EXPECT_EQ(22, stInfo.value2);
    EXPECT_EQ("token", Field(stInfo.text1));
    EXPECT_EQ("alice", Field(stInfo.userName));
    EXPECT_EQ("portal.example.com:8443", Field(stInfo.gatewayAddress));
    EXPECT_EQ(1, stInfo.online);
    // The reserved words and blocks, and the args tail, must come out zero even though the record
    // was poisoned with 0xAB.
    EXPECT_EQ(0, stInfo.reserved1004);
    const std::vector<char> vecZero(sizeof(stInfo.reserved1008), 0);
    EXPECT_EQ(0, std::memcmp(vecZero.data(), stInfo.reserved1008, vecZero.size()));
    EXPECT_EQ(0, std::memcmp(vecZero.data(), stInfo.argsTail, sizeof(stInfo.argsTail)));
    EXPECT_EQ(0, std::memcmp(vecZero.data(), stInfo.reserved584, sizeof(stInfo.reserved584)));
    // The online word follows only the flag: 1 for true, 0 for false.
    FillInfo(stArgs, false, &stInfo);
    EXPECT_EQ(0, stInfo.online);
}

TEST(PluginInfoTest, TextsFillTheirFieldsWithoutATerminatorAndAreCutToThem) {
    PluginArgs stArgs;
    std::memset(&stArgs, 0, sizeof(stArgs));
    // A user name that fills its field, and a login address longer than the record's field.
    Put(stArgs.userName, std::string(384, 'u'));
    // 140 bytes here, but the record's gateway field holds 128, so the copy must be cut there and
    // must not spill into the next field.
    Put(stArgs.loginAddress, std::string(140, 'h'));
    Put(stArgs.replyText, std::string(64, 't'));
    // 0x5A is ASCII 'Z'. argsTail reading 32 'Z' below shows it is copied from the args' reserved
    // bytes.
    std::memset(stArgs.reserved, 0x5A, sizeof(stArgs.reserved));
    PluginInfoMessage stInfo;
    FillInfo(stArgs, false, &stInfo);
    EXPECT_EQ(std::string(384, 'u'), std::string(stInfo.userName, sizeof(stInfo.userName)));
    EXPECT_EQ(std::string(128, 'h'),
              std::string(stInfo.gatewayAddress, sizeof(stInfo.gatewayAddress)));
    EXPECT_EQ(std::string(64, 't'), std::string(stInfo.text1, sizeof(stInfo.text1)));
    // The fields after them are untouched by the texts.
    EXPECT_EQ(0, stInfo.reserved584[0]);
    EXPECT_EQ(0, stInfo.online);
    EXPECT_EQ(std::string(32, 'Z'), std::string(stInfo.argsTail, sizeof(stInfo.argsTail)));
}

// "NoProxy", matched exactly, means no proxy. "Socks5:" gives type 2 and "Https:" gives 3, and the
// server is everything after the first colon, so "[fe80::1]" keeps its own colons. An unknown word
// ("Ftp:") keeps the current type but still drops the prefix. Without a colon the whole text is
// the server; "Socks5" alone still picks type 2, while "noproxy" or an empty text keeps the
// current type.
TEST(PluginProxyTest, TheTypeWordBeforeTheFirstColonChoosesTheType) {
    struct Case {
        const char *pscText;
        int iCurrent;
        bool bNone;
        int iType;
        const char *pscServer;
    };
    const Case astCases[] = {
        {"NoProxy", 3, true, 0, ""},
        {"Socks5:proxy.lan", 0, false, 2, "proxy.lan"},
        {"Https:proxy.lan", 0, false, 3, "proxy.lan"},
        {"Https:[fe80::1]", 0, false, 3, "[fe80::1]"},
        {"Ftp:proxy.lan", 4, false, 4, "proxy.lan"},
        {"Socks5", 1, false, 2, "Socks5"},
        {"proxy.lan", 1, false, 1, "proxy.lan"},
        {"", 1, false, 1, ""},
        {"noproxy", 1, false, 1, "noproxy"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscText);
        const Proxy stProxy = ProxyFromText(QByteArray(stCase.pscText), stCase.iCurrent);
        EXPECT_EQ(stCase.bNone, stProxy.bNone);
        EXPECT_EQ(stCase.iType, stProxy.iType);
        EXPECT_EQ(QString::fromLatin1(stCase.pscServer), stProxy.strServer);
    }
}

TEST(PortalUrlTest, TheHostOfTheLoginAddressWithoutItsPort) {
    struct Case {
        const char *pscAddress;
        const char *pscUrl;
    };
    const Case astCases[] = {
        {"portal.example.com:8443", "https://portal.example.com/index.html"},
        {"10.1.2.3:443", "https://10.1.2.3/index.html"},
        {"portal.example.com", "https://portal.example.com/index.html"},
        {"[fe80::1]:443", "https://[fe80::1]/index.html"},
    };
    for (const Case &stCase : astCases) {
        EXPECT_EQ(QString::fromLatin1(stCase.pscUrl), PortalUrl(QByteArray(stCase.pscAddress)));
    }
}

}  // namespace
