/*
 * Builds the records the client exchanges with the browser plug-in: the SSL login request, the
 * login answer, the information record, the proxy read from the plug-in's text and the portal
 * address. FillLoginAnswer judges the engine's reply; on ANSWER_AND_STORE a caller keeps the reply
 * with StoreLoginReply, and FillInfo later reports those stored values. The request, answer and
 * information records are zeroed before they are filled, so a shorter text keeps a terminator from
 * those zeroes.
 */
#include "client/mainwindow/plugin_answers.h"

#include <algorithm>
#include <cstring>

#include "client/core/text_field.h"
#include "client/mainwindow/loginkey_records.h"

namespace PluginAnswers {

namespace {

constexpr int kProxyTypeNone = 0;
constexpr int kProxyTypeSocks5 = 2;
constexpr int kProxyTypeHttps = 3;

// A text copied with its length only: the zeroed record gives the terminator when the text is
// shorter than the field, and a text that fills its field goes without one.
template <size_t N, size_t M>
void CopyLength(char (&acTo)[N], const char (&acFrom)[M]) {
    // strnlen reads at most M bytes of the source, and the copy stops at N: a 6-byte text into a
    // 4-byte field copies 4 bytes and has no terminator.
    std::memcpy(acTo, acFrom, std::min(strnlen(acFrom, M), N));
}

// The reply's four values; a text that does not fit its field with its terminator (one that
// fills the reply's field without a terminator included) leaves the answer's field empty.
void CopyReply(const PluginLoginReply &stReply, PluginLoginReply *pstTo) {
    pstTo->value1 = stReply.value1;
    pstTo->value2 = stReply.value2;
    TextFieldCopy(pstTo->text1, TextFieldBytes(stReply.text1));
    TextFieldCopy(pstTo->text2, TextFieldBytes(stReply.text2));
}

// A result text the plug-in can be given: present, and ended inside its field.
template <size_t N>
bool ResultTextUsable(const char (&acText)[N]) {
    const size_t uvLength = strnlen(acText, N);
    // A length of 0 is an empty text, and a length of N means no terminator inside the field: with
    // N = 16, a length of 16 is refused and 15 is taken.
    return uvLength > 0 && uvLength < N;
}

// The message cut to what the plug-in takes, at a whole character.
void SetMessage(const QString &strText, PluginLoginAnswer *pstAnswer) {
    QByteArray baText = strText.toUtf8();
    if (static_cast<size_t>(baText.size()) > kLoginMessageMax) {
        int iKeep = static_cast<int>(kLoginMessageMax);
        // Only entered when the text is longer than 63 bytes, so at(63) exists. It steps back over
        // UTF-8 continuation bytes (10xxxxxx): if bytes 62 to 64 form one character, at(63) is a
        // continuation, at(62) is its lead byte, and the text is cut to 62 bytes.
        while (iKeep > 0 && (static_cast<unsigned char>(baText.at(iKeep)) & 0xC0) == 0x80) {
            --iKeep;
        }
        baText.truncate(iKeep);
    }
    TextFieldCopy(pstAnswer->message, baText);
}

}  // namespace

void FillLoginRequest(const PluginArgs &stArgs, int iLanguageId, SslLoginRequest *pstRequest) {
    std::memset(pstRequest, 0, sizeof(*pstRequest));
    pstRequest->language = LoginKeyRecords::LanguageField(iLanguageId);
    TextFieldCopy(pstRequest->gatewayAddress, TextFieldBytes(stArgs.loginAddress));
    TextFieldCopy(pstRequest->userName, TextFieldBytes(stArgs.userName));
    TextFieldCopy(pstRequest->password, TextFieldBytes(stArgs.password));
}

LoginOutcome FillLoginAnswer(bool bAnswered, int32_t iStatus, const PluginLoginReply &stReply,
                             const QString &strFailure, PluginLoginAnswer *pstAnswer) {
    std::memset(pstAnswer, 0, sizeof(*pstAnswer));
    // Both texts are checked before anything is copied, so NO_ANSWER leaves the answer all zero.
    if (bAnswered && iStatus == 1) {
        if (!ResultTextUsable(stReply.text1) || !ResultTextUsable(stReply.text2)) {
            return LoginOutcome::NO_ANSWER;
        }
        CopyReply(stReply, &pstAnswer->reply);
        pstAnswer->result = 0;
        SetMessage(QString::fromLatin1(kLoginSuccess), pstAnswer);
        return LoginOutcome::ANSWER_AND_STORE;
    }
    // A failure, including no answer at all, still copies whatever stReply holds, with result 1.
    CopyReply(stReply, &pstAnswer->reply);
    pstAnswer->result = 1;
    SetMessage(strFailure, pstAnswer);
    return LoginOutcome::ANSWER;
}

void StoreLoginReply(const PluginLoginReply &stReply, PluginArgs *pstArgs) {
    pstArgs->replyWord1 = stReply.value1;
    pstArgs->replyWord2 = stReply.value2;
    TextFieldCopy(pstArgs->replyText, TextFieldBytes(stReply.text1));
    TextFieldCopy(pstArgs->replyDetail, TextFieldBytes(stReply.text2));
}

void FillInfo(const PluginArgs &stArgs, bool bTunnelStarted, PluginInfoMessage *pstInfo) {
    std::memset(pstInfo, 0, sizeof(*pstInfo));
    pstInfo->value1 = stArgs.replyWord1;
    pstInfo->value2 = stArgs.replyWord2;
    // Unlike the login answer, a text that fills its field is copied whole here, with no
    // terminator.
    CopyLength(pstInfo->text1, stArgs.replyText);
    CopyLength(pstInfo->userName, stArgs.userName);
    CopyLength(pstInfo->gatewayAddress, stArgs.loginAddress);
    pstInfo->online = bTunnelStarted ? 1 : 0;
    // The assertion stops the build if the two tails differ in size, so the raw copy neither
    // overreads nor leaves bytes out.
    static_assert(sizeof(pstInfo->argsTail) == sizeof(stArgs.reserved), "the raw tail");
    std::memcpy(pstInfo->argsTail, stArgs.reserved, sizeof(pstInfo->argsTail));
}

Proxy ProxyFromText(const QByteArray &baText, int iCurrentType) {
    Proxy stProxy;
    const QString strText = QString::fromLocal8Bit(baText);
    if (strText == QLatin1String("NoProxy")) {
        stProxy.bNone = true;
        stProxy.iType = kProxyTypeNone;
        return stProxy;
    }
    const int iColon = strText.indexOf(QLatin1Char(':'));
    // Split at the first ':': "Socks5:host:1080" gives the word "Socks5" and the server
    // "host:1080". With no ':' the word and the server are both the whole text, and an unknown
    // word keeps iCurrentType.
    const QString strWord = iColon < 0 ? strText : strText.left(iColon);
    stProxy.strServer = iColon < 0 ? strText : strText.mid(iColon + 1);
    if (strWord == QLatin1String("Https")) {
        stProxy.iType = kProxyTypeHttps;
    } else if (strWord == QLatin1String("Socks5")) {
        stProxy.iType = kProxyTypeSocks5;
    } else {
        stProxy.iType = iCurrentType;
    }
    return stProxy;
}

QString PortalUrl(const QByteArray &baLoginAddress) {
    const QString strAddress = QString::fromLocal8Bit(baLoginAddress);
    const int iColon = strAddress.lastIndexOf(QLatin1Char(':'));
    const QString strHost = iColon < 0 ? strAddress : strAddress.left(iColon);
    return QStringLiteral("https://") + strHost + QStringLiteral("/index.html");
}

}  // namespace PluginAnswers
