#include "tools/help_pdf/help_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <cmath>

namespace {

constexpr qreal kMarginSideMm = 20.0;
constexpr qreal kMarginTopMm = 20.0;
// The footer sits in the bottom margin, below a thin rule.
constexpr qreal kMarginBottomMm = 22.0;
constexpr qreal kFooterRuleMm = 12.0;

constexpr qreal kTitlePt = 20.0;
constexpr qreal kHeadingPt = 14.0;
constexpr qreal kBodyPt = 10.5;
constexpr qreal kFooterPt = 8.5;

const QColor kAccent(0x1f, 0x4e, 0x79);
const QColor kFooterGrey(0x70, 0x70, 0x70);

// Lengths on the page: the painter and the page size count in the writer's device pixels, while
// the text layout takes block margins and indents in the screen's logical pixels and scales them
// to the device by a factor of its own (the screen's resolution against the writer's). The factor
// is read back from the layout of an empty document with a known margin.
class Units {
public:
    explicit Units(QPdfWriter *pstWriter) : m_dDpi(pstWriter->resolution()) {
        QTextDocument stProbe;
        stProbe.documentLayout()->setPaintDevice(pstWriter);
        stProbe.setDocumentMargin(kProbeMargin);
        stProbe.documentLayout()->documentSize();
        const QTextLayout *pstLayout = stProbe.begin().layout();
        const qreal dScaled = pstLayout != nullptr ? pstLayout->position().y() : 0;
        m_dLayoutScale = dScaled > 0 ? dScaled / kProbeMargin : 1;
    }
    qreal Mm(qreal dMm) const { return dMm * m_dDpi / 25.4; }
    qreal LayoutMm(qreal dMm) const { return Mm(dMm) / m_dLayoutScale; }

private:
    static constexpr qreal kProbeMargin = 100;
    qreal m_dDpi;
    qreal m_dLayoutScale = 1;
};

QFont BaseFont(const QString &strFamily, qreal dPoints, bool bBold) {
    QFont stFont = strFamily.isEmpty() ? QGuiApplication::font() : QFont(strFamily);
    stFont.setPointSizeF(dPoints);
    stFont.setBold(bBold);
    return stFont;
}

// Builds the document: every block a text block of its own, consecutive items one bullet list.
// Fills psetHeadings with the block numbers of the title and the headings.
void FillDocument(QTextDocument &stDoc, const QVector<HelpBlock> &vBlocks, const QString &strFamily,
                  const Units &stUnits, QSet<int> *psetHeadings) {
    QTextCursor stCursor(&stDoc);
    QTextList *pstList = nullptr;
    bool bFirst = true;
    for (const HelpBlock &stBlock : vBlocks) {
        QTextBlockFormat stFormat;
        QTextCharFormat stChars;
        switch (stBlock.eKind) {
            case HelpBlockKind::Title:
                stFormat.setBottomMargin(stUnits.LayoutMm(6));
                stChars.setFont(BaseFont(strFamily, kTitlePt, true));
                stChars.setForeground(kAccent);
                break;
            case HelpBlockKind::Heading:
                stFormat.setTopMargin(stUnits.LayoutMm(5));
                stFormat.setBottomMargin(stUnits.LayoutMm(1.5));
                stChars.setFont(BaseFont(strFamily, kHeadingPt, true));
                stChars.setForeground(kAccent);
                break;
            case HelpBlockKind::Paragraph:
                stFormat.setTopMargin(stUnits.LayoutMm(1.5));
                stFormat.setBottomMargin(stUnits.LayoutMm(1.5));
                stFormat.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
                stChars.setFont(BaseFont(strFamily, kBodyPt, false));
                break;
            case HelpBlockKind::Bullet:
                stFormat.setTopMargin(stUnits.LayoutMm(0.8));
                stFormat.setBottomMargin(stUnits.LayoutMm(0.8));
                stFormat.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
                stChars.setFont(BaseFont(strFamily, kBodyPt, false));
                break;
        }
        if (bFirst) {
            stCursor.setBlockFormat(stFormat);
            stCursor.setBlockCharFormat(stChars);
            bFirst = false;
        } else {
            stCursor.insertBlock(stFormat, stChars);
        }
        if (stBlock.eKind == HelpBlockKind::Bullet) {
            if (pstList == nullptr) {
                QTextListFormat stListFormat;
                stListFormat.setStyle(QTextListFormat::ListDisc);
                stListFormat.setIndent(1);
                pstList = stCursor.createList(stListFormat);
            } else {
                pstList->add(stCursor.block());
            }
        } else {
            pstList = nullptr;
        }
        if (stBlock.eKind == HelpBlockKind::Title || stBlock.eKind == HelpBlockKind::Heading) {
            psetHeadings->insert(stCursor.blockNumber());
        }
        stCursor.insertText(stBlock.strText, stChars);
    }
}

// The layout starts the first line of a page exactly at the page's top, where the arithmetic may
// land a hair above; half a device pixel of slack puts it on its page.
constexpr qreal kPageEdgeSlack = 0.5;

int PageOfLine(const QTextBlock &stBlock, int iLine, qreal dPageHeight) {
    const QTextLayout *pstLayout = stBlock.layout();
    if (pstLayout == nullptr || iLine < 0 || iLine >= pstLayout->lineCount()) {
        return -1;
    }
    const qreal dY = pstLayout->position().y() + pstLayout->lineAt(iLine).y();
    return static_cast<int>(std::floor((dY + kPageEdgeSlack) / dPageHeight));
}

// The longest paragraph or item that moves whole to the next page rather than leave a single line
// on either side of a page break.
constexpr int kMaxLinesMovedWhole = 4;

// Whether the block should start on a new page: a title or heading whose text starts on the next
// page, or a short block that a page break would split leaving one line alone.
bool BetterOnNextPage(const QTextBlock &stBlock, bool bHeading, qreal dPageHeight) {
    const int iLines = stBlock.layout() != nullptr ? stBlock.layout()->lineCount() : 0;
    // The document's first block has no earlier page to leave.
    if (iLines == 0 || !stBlock.previous().isValid()) {
        return false;
    }
    const int iFirstPage = PageOfLine(stBlock, 0, dPageHeight);
    if (bHeading) {
        const QTextBlock stNext = stBlock.next();
        return stNext.isValid() &&
               PageOfLine(stNext, 0, dPageHeight) > PageOfLine(stBlock, iLines - 1, dPageHeight);
    }
    if (iLines > kMaxLinesMovedWhole ||
        PageOfLine(stBlock, iLines - 1, dPageHeight) == iFirstPage) {
        return false;
    }
    int iOnFirstPage = 1;
    while (iOnFirstPage < iLines && PageOfLine(stBlock, iOnFirstPage, dPageHeight) == iFirstPage) {
        ++iOnFirstPage;
    }
    return iOnFirstPage == 1 || iLines - iOnFirstPage == 1;
}

// The layout breaks pages between any two lines, so it may leave a heading at the foot of a page
// with its text on the next, or one line of a paragraph alone. The first such block from the top
// moves to the next page, together with the headings right above it, and the layout is looked at
// again, since that move shifts all that follows.
void KeepTogether(QTextDocument &stDoc, const QSet<int> &setHeadings) {
    const qreal dPageHeight = stDoc.pageSize().height();
    const auto Moved = [](const QTextBlock &stBlock) {
        return (stBlock.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) != 0;
    };
    for (int iRound = 0; iRound < stDoc.blockCount(); ++iRound) {
        QTextBlock stBlock = stDoc.begin();
        while (stBlock.isValid() &&
               (Moved(stBlock) ||
                !BetterOnNextPage(stBlock, setHeadings.contains(stBlock.blockNumber()),
                                  dPageHeight))) {
            stBlock = stBlock.next();
        }
        if (!stBlock.isValid()) {
            return;
        }
        for (QTextBlock stAbove = stBlock.previous();
             stAbove.isValid() && stAbove.previous().isValid() &&
             setHeadings.contains(stAbove.blockNumber()) && !Moved(stAbove);
             stAbove = stAbove.previous()) {
            stBlock = stAbove;
        }
        QTextBlockFormat stFormat = stBlock.blockFormat();
        stFormat.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(stBlock).setBlockFormat(stFormat);
    }
}

// Draws the lines that lie on the page, each with its bullet when it opens a list item. The
// document layout's own drawing would serve, but it also draws the line just above the area it
// is asked for: clipped away on paper, that line's text would still be in the file on both pages
// (found twice by a search, copied twice).
void DrawPage(QPainter &stPainter, const QTextDocument &stDoc, int iPage, QPaintDevice *pstDevice) {
    const qreal dPageHeight = stDoc.pageSize().height();
    stPainter.save();
    stPainter.translate(0, -iPage * dPageHeight);
    for (QTextBlock stBlock = stDoc.begin(); stBlock.isValid(); stBlock = stBlock.next()) {
        const QTextLayout *pstLayout = stBlock.layout();
        for (int iLine = 0; pstLayout != nullptr && iLine < pstLayout->lineCount(); ++iLine) {
            if (PageOfLine(stBlock, iLine, dPageHeight) != iPage) {
                continue;
            }
            const QTextLine stLine = pstLayout->lineAt(iLine);
            stPainter.setPen(Qt::black);
            stLine.draw(&stPainter, pstLayout->position());
            if (iLine == 0 && stBlock.textList() != nullptr) {
                // A disc a third of the line spacing wide, a space's width before the text and
                // centred on the line's height, as Qt draws a list's disc.
                const QFontMetricsF stMetrics(stBlock.charFormat().font(), pstDevice);
                const qreal dSize = stMetrics.lineSpacing() / 3;
                const QPointF stStart = pstLayout->position() + stLine.position();
                const QRectF stDisc(stStart.x() - dSize - stMetrics.horizontalAdvance(' '),
                                    stStart.y() + (stMetrics.height() - dSize) / 2, dSize, dSize);
                stPainter.setPen(Qt::NoPen);
                stPainter.setBrush(Qt::black);
                stPainter.drawEllipse(stDisc);
                stPainter.setBrush(Qt::NoBrush);
            }
        }
    }
    stPainter.restore();
}

}  // namespace

int WriteHelpPdf(const QVector<HelpBlock> &vBlocks, const QString &strFontFamily,
                 QIODevice *pstDevice) {
    QString strTitle;
    for (const HelpBlock &stBlock : vBlocks) {
        if (stBlock.eKind == HelpBlockKind::Title) {
            strTitle = stBlock.strText;
        }
    }

    QPdfWriter stWriter(pstDevice);
    stWriter.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                                       QPageLayout::Millimeter));
    stWriter.setTitle(strTitle);
    stWriter.setCreator(QStringLiteral("Norvane"));
    const Units stUnits(&stWriter);

    // Every length below is in the writer's device pixels, so the layout measures text exactly
    // as the PDF will hold it.
    const qreal dPageWidth = stWriter.width();
    const qreal dPageHeight = stWriter.height();
    const QRectF stBody(stUnits.Mm(kMarginSideMm), stUnits.Mm(kMarginTopMm),
                        dPageWidth - 2 * stUnits.Mm(kMarginSideMm),
                        dPageHeight - stUnits.Mm(kMarginTopMm) - stUnits.Mm(kMarginBottomMm));

    QTextDocument stDoc;
    stDoc.documentLayout()->setPaintDevice(&stWriter);
    stDoc.setDefaultFont(BaseFont(strFontFamily, kBodyPt, false));
    QTextOption stOption;
    // A path or address longer than the line still breaks rather than running off the page.
    stOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    stDoc.setDefaultTextOption(stOption);
    stDoc.setDocumentMargin(0);
    stDoc.setIndentWidth(stUnits.LayoutMm(6));
    stDoc.setPageSize(stBody.size());
    QSet<int> setHeadings;
    FillDocument(stDoc, vBlocks, strFontFamily, stUnits, &setHeadings);
    KeepTogether(stDoc, setHeadings);
    const int iPages = stDoc.pageCount();

    QPainter stPainter;
    if (!stPainter.begin(&stWriter)) {
        return 0;
    }
    const QFont stFooterFont = BaseFont(strFontFamily, kFooterPt, false);
    const QFontMetricsF stFooterMetrics(stFooterFont, &stWriter);
    const qreal dFooterRule = dPageHeight - stUnits.Mm(kFooterRuleMm);
    const QRectF stFooter(stBody.left(), dFooterRule + stUnits.Mm(1.5), stBody.width(),
                          stFooterMetrics.height());
    for (int iPage = 0; iPage < iPages; ++iPage) {
        if (iPage > 0 && !stWriter.newPage()) {
            stPainter.end();
            return 0;
        }
        stPainter.save();
        stPainter.translate(stBody.topLeft());
        DrawPage(stPainter, stDoc, iPage, &stWriter);
        stPainter.restore();

        stPainter.setPen(QPen(kFooterGrey, stUnits.Mm(0.2)));
        stPainter.drawLine(QPointF(stBody.left(), dFooterRule),
                           QPointF(stBody.right(), dFooterRule));
        stPainter.setFont(stFooterFont);
        const QString strNumber = QStringLiteral("%1 / %2").arg(iPage + 1).arg(iPages);
        const qreal dNumberWidth = stFooterMetrics.horizontalAdvance(strNumber);
        stPainter.drawText(stFooter, Qt::AlignRight | Qt::AlignVCenter, strNumber);
        stPainter.drawText(
            stFooter.adjusted(0, 0, -dNumberWidth - stUnits.Mm(8), 0),
            Qt::AlignLeft | Qt::AlignVCenter,
            stFooterMetrics.elidedText(strTitle, Qt::ElideRight,
                                       stFooter.width() - dNumberWidth - stUnits.Mm(8)));
    }
    return stPainter.end() ? iPages : 0;
}
