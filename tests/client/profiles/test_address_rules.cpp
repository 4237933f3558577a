// The two address rules of the profile editor and the clean-up of a dotted address, as tables of
// the texts a user types.
#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "client/profiles/profileinfoui.h"

namespace {

struct RuleCase {
    QString strText;
    bool bAccepted;
};

// Labels for the failure messages; QString does not print itself.
std::string Shown(const QString &strText) {
    return "\"" + strText.toStdString() + "\" (" + std::to_string(strText.size()) + " chars)";
}

TEST(AddressRulesTest, Ipv4RuleTakesDottedAddressesAndDigitTexts) {
    const RuleCase kCases[] = {
        {QStringLiteral("1.2.3.4"), true},
        {QStringLiteral("010.001.000.255"), true},  // leading zeros in every part
        {QStringLiteral("255.255.255.255"), true},
        {QStringLiteral("0.0.0.0"), true},
        {QStringLiteral("00.0.0.00"), true},
        {QStringLiteral("7"), true},
        {QString(127, QLatin1Char('9')), true},
        {QString(), true},  // the digit rule matches the empty text
        {QStringLiteral("256.1.1.1"), false},
        {QStringLiteral("1.2.3.256"), false},
        {QStringLiteral("1.2.3"), false},
        {QStringLiteral("1.2.3.4.5"), false},
        {QStringLiteral("1.2.3.4."), false},
        {QStringLiteral("1..3.4"), false},
        {QStringLiteral("0001.2.3.4"), false},
        {QString(128, QLatin1Char('9')), false},
        {QStringLiteral(" 1.2.3.4"), false},  // the whole text must match
        {QStringLiteral("1.2.3.4 "), false},
        {QStringLiteral("1.2.3.4\n"), false},
        {QStringLiteral("-1"), false},
        {QStringLiteral("1.2.3.x"), false},
        {QStringLiteral("vpn.example.test"), false},
        // Digits of other scripts are no address the engine can read.
        {QString::fromUtf8("\xD9\xA1.\xD9\xA2.\xD9\xA3.\xD9\xA4"), false},  // Arabic-Indic
        {QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92"), false},             // full-width 1 2
    };
    for (const RuleCase &stCase : kCases) {
        EXPECT_EQ(stCase.bAccepted, ProfileInfoUI::isIpv4Address(stCase.strText))
            << Shown(stCase.strText);
    }
}

TEST(AddressRulesTest, HostNameRuleWantsALetterInTheLastLabelAndPlainInnerCharacters) {
    const QString str63 = QString(59, QLatin1Char('a')) + QStringLiteral(".com");
    const QString str64 = QString(60, QLatin1Char('a')) + QStringLiteral(".com");
    ASSERT_EQ(63, str63.size());
    const RuleCase kCases[] = {
        {QStringLiteral("vpn.example.test"), true},
        {QStringLiteral("a"), true},
        {QStringLiteral("localhost"), true},
        {str63, true},
        {str64, false},
        {QString(), false},
        {QStringLiteral("-vpn.example.test"), false},
        {QStringLiteral("vpn.example.test-"), false},
        {QStringLiteral("-"), false},
        {QStringLiteral("vpn-1.my-site.test"), true},
        // The first and last characters are tested for "-" only.
        {QStringLiteral("_vpn.example.test"), true},
        {QStringLiteral("vpn.example.tes_"), true},
        {QStringLiteral("vpn_gw.example.test"), false},
        {QStringLiteral("vpn gw.example.test"), false},
        {QString::fromUtf8("v\xC3\xA9.example.test"), false},  // é inside
        {QStringLiteral("vpn.example.test."), false},          // the last label is empty
        {QStringLiteral("10.1.1.1"), false},
        {QStringLiteral("vpn.example.123"), false},
        {QStringLiteral("123.example.test"), true},
        {QStringLiteral("10.1.1.a1"), true},
        // The scheme and a port pass ("/" and ":" are inner characters); the gateway list strips
        // the scheme itself.
        {QStringLiteral("https://vpn.example.test"), true},
        {QStringLiteral("vpn.example.test:443"), true},
        {QStringLiteral("vpn.example.test/x"), true},
        {QStringLiteral("a..b"), true},
    };
    for (const RuleCase &stCase : kCases) {
        EXPECT_EQ(stCase.bAccepted, ProfileInfoUI::isHostName(stCase.strText))
            << Shown(stCase.strText);
    }
}

TEST(AddressRulesTest, CleanUpTurnsEmptyAndAllZeroPartsIntoZero) {
    const struct {
        QString strIn;
        QString strOut;
    } kCases[] = {
        {QStringLiteral("10.00.000.1"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("192.168..1"), QStringLiteral("192.168.0.1")},
        {QStringLiteral("10..0.1"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("1.2.3.4."), QStringLiteral("1.2.3.4.0")},
        {QStringLiteral(".1.2.3"), QStringLiteral("0.1.2.3")},
        {QStringLiteral("..."), QStringLiteral("0.0.0.0")},
        {QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")},
        {QStringLiteral("01.02.03.04"), QStringLiteral("01.02.03.04")},
        {QStringLiteral("010.001.0000.255"), QStringLiteral("010.001.0000.255")},
        {QStringLiteral("vpn.example.test"), QStringLiteral("vpn.example.test")},
        {QString(), QStringLiteral("0")},
        {QStringLiteral("00"), QStringLiteral("0")},
        {QStringLiteral("000"), QStringLiteral("0")},
        {QStringLiteral("0000"), QStringLiteral("0000")},
        {QStringLiteral("42"), QStringLiteral("42")},
    };
    for (const auto &stCase : kCases) {
        QString strText = stCase.strIn;
        ProfileInfoUI::normalizeIpv4Text(strText);
        EXPECT_EQ(stCase.strOut, strText) << Shown(stCase.strIn);
    }
}

}  // namespace
