#include "tools/help_pdf/help_markup.h"

#include <QStringList>

namespace {

// Scripts written without spaces between words: CJK radicals and symbols, kana, the unified
// ideographs and their extensions, compatibility ideographs, vertical and full-width forms.
bool WrittenWithoutSpaces(uint uiCode) {
    return (uiCode >= 0x2E80 && uiCode <= 0x9FFF) || (uiCode >= 0xF900 && uiCode <= 0xFAFF) ||
           (uiCode >= 0xFE30 && uiCode <= 0xFE4F) || (uiCode >= 0xFF00 && uiCode <= 0xFFEF) ||
           (uiCode >= 0x20000 && uiCode <= 0x3FFFF);
}

uint FirstCode(const QString &strText) {
    if (strText.size() >= 2 && strText[0].isHighSurrogate() && strText[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(strText[0], strText[1]);
    }
    return strText.isEmpty() ? 0 : strText[0].unicode();
}

uint LastCode(const QString &strText) {
    const int iSize = strText.size();
    if (iSize >= 2 && strText[iSize - 2].isHighSurrogate() && strText[iSize - 1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(strText[iSize - 2], strText[iSize - 1]);
    }
    return strText.isEmpty() ? 0 : strText[iSize - 1].unicode();
}

void Continue(QString &strText, const QString &strMore) {
    if (!strText.isEmpty() && !WrittenWithoutSpaces(LastCode(strText)) &&
        !WrittenWithoutSpaces(FirstCode(strMore))) {
        strText += QLatin1Char(' ');
    }
    strText += strMore;
}

}  // namespace

bool operator==(const HelpBlock &stA, const HelpBlock &stB) {
    return stA.eKind == stB.eKind && stA.strText == stB.strText;
}

QVector<HelpBlock> ParseHelpText(const QString &strText) {
    QString strAll = strText;
    if (strAll.startsWith(QChar(0xFEFF))) {
        strAll.remove(0, 1);
    }
    strAll.replace(QLatin1Char('\t'), QLatin1Char(' '));

    QVector<HelpBlock> vBlocks;
    bool bTitleSeen = false;
    // Whether the last block may still grow: a paragraph or an item not yet ended by a blank line.
    bool bOpen = false;
    // An empty heading or item ends what came before it but shows nothing.
    const auto Add = [&vBlocks, &bOpen](HelpBlockKind eKind, const QString &strBlock) {
        bOpen = false;
        if (!strBlock.isEmpty()) {
            vBlocks.append(HelpBlock{eKind, strBlock});
            bOpen = eKind == HelpBlockKind::Paragraph || eKind == HelpBlockKind::Bullet;
        }
    };
    for (QString strLine : strAll.split(QLatin1Char('\n'))) {
        if (strLine.endsWith(QLatin1Char('\r'))) {
            strLine.chop(1);
        }
        const QString strTrimmed = strLine.trimmed();
        if (strTrimmed.isEmpty()) {
            bOpen = false;
        } else if (!bTitleSeen) {
            bTitleSeen = true;
            Add(HelpBlockKind::Title, strTrimmed);
        } else if (strLine.startsWith(QLatin1String("# "))) {
            Add(HelpBlockKind::Heading, strLine.mid(2).trimmed());
        } else if (strLine.startsWith(QLatin1String("- "))) {
            Add(HelpBlockKind::Bullet, strLine.mid(2).trimmed());
        } else if (bOpen) {
            Continue(vBlocks.last().strText, strTrimmed);
        } else {
            Add(HelpBlockKind::Paragraph, strTrimmed);
        }
    }
    return vBlocks;
}
