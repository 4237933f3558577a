/*
 * Checks the texts the profile form takes as a server address or port, and tidies a dotted IPv4
 * text. isAddress accepts a dotted IPv4 address, a bare run of digits or a host name;
 * isIpv4Address and isHostName are its two halves. The two patterns are built once, in
 * function-local statics, and every call shares them.
 */
#include "client/profiles/profileinfoui.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// Without the Unicode-properties option "\d" is an ASCII digit: an address of other digits
// would reach the engine as bytes it cannot read as one.
const QRegularExpression &DottedAddress() {
    static const QRegularExpression s_stPattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)")));
    return s_stPattern;
}

// A numeric address as the engine also takes it.
const QRegularExpression &DigitsOnly() {
    // The count may be zero, so the empty text matches here and isIpv4Address accepts it.
    static const QRegularExpression s_stPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{0,127}")));
    return s_stPattern;
}

// The longest host name accepted, in UTF-16 units.
constexpr int kHostNameMax = 63;

bool IsAsciiLetter(QChar cChar) {
    const char16_t usCode = cChar.unicode();
    return (usCode >= u'A' && usCode <= u'Z') || (usCode >= u'a' && usCode <= u'z');
}

bool IsAsciiDigit(QChar cChar) {
    const char16_t usCode = cChar.unicode();
    return usCode >= u'0' && usCode <= u'9';
}

bool IsHostNameInner(QChar cChar) {
    return IsAsciiLetter(cChar) || IsAsciiDigit(cChar) || cChar == QLatin1Char('-') ||
           cChar == QLatin1Char('.') || cChar == QLatin1Char('/') || cChar == QLatin1Char(':');
}

}  // namespace

bool ProfileInfoUI::isIpv4Address(const QString &strText) {
    return isDottedIpv4Address(strText) || DigitsOnly().match(strText).hasMatch();
}

bool ProfileInfoUI::isDottedIpv4Address(const QString &strText) {
    return DottedAddress().match(strText).hasMatch();
}

bool ProfileInfoUI::isHostName(const QString &strText) {
    if (strText.isEmpty() || strText.size() > kHostNameMax) {
        return false;
    }
    if (strText.front() == QLatin1Char('-') || strText.back() == QLatin1Char('-')) {
        return false;
    }
    // Only the inner characters are tested; the first and last are held only to not being '-'.
    for (int i = 1; i < strText.size() - 1; ++i) {
        if (!IsHostNameInner(strText.at(i))) {
            return false;
        }
    }
    // The last label tells a name from a dotted address: "10.1.1.1" is none.
    const QString strLast = strText.split(QLatin1Char('.'), Qt::KeepEmptyParts).last();
    // Example: "vpn.example.com" ends in "com" and passes; "host." ends in an empty label and
    // fails.
    return std::any_of(strLast.begin(), strLast.end(), IsAsciiLetter);
}

bool ProfileInfoUI::isAddress(const QString &strText) {
    return isIpv4Address(strText) || isHostName(strText);
}

bool ProfileInfoUI::isPortText(const QString &strText) {
    constexpr int kPortHighest = 65535;
    constexpr int kPortDigits = 5;
    // Up to five ASCII digits, so "00080" reads as 80 and passes, while "0" and "99999" fail the
    // range test.
    if (strText.isEmpty() || strText.size() > kPortDigits ||
        !std::all_of(strText.begin(), strText.end(), [](QChar cChar) {
            return cChar >= QLatin1Char('0') && cChar <= QLatin1Char('9');
        })) {
        return false;
    }
    const int iPort = strText.toInt();
    return iPort >= 1 && iPort <= kPortHighest;
}

void ProfileInfoUI::normalizeIpv4Text(QString &strText) {
    QStringList lstParts = strText.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (QString &strPart : lstParts) {
        if (strPart.isEmpty() || strPart == QLatin1String("00") ||
            strPart == QLatin1String("000")) {
            strPart = QStringLiteral("0");
        }
    }
    strText = lstParts.join(QLatin1Char('.'));
}
