// The user guide's source text, a tiny markup that stays readable as plain text (UTF-8):
//   - the first non-blank line is the document's title;
//   - a line starting with "# " is a heading, one starting with "- " a bullet item (both markers
//     only count in the first column);
//   - any other line is running text, and a blank line ends a paragraph or an item;
//   - a line that follows a paragraph or an item directly continues it, so a long item may be
//     wrapped in the source, indented or not.
#ifndef NORVANE_TOOLS_HELP_PDF_HELP_MARKUP_H
#define NORVANE_TOOLS_HELP_PDF_HELP_MARKUP_H

#include <QString>
#include <QVector>

enum class HelpBlockKind { Title, Heading, Paragraph, Bullet };

struct HelpBlock {
    HelpBlockKind eKind;
    QString strText;
};

bool operator==(const HelpBlock &stA, const HelpBlock &stB);

// The blocks of the text in reading order. A continued line joins its block with one space,
// except where either side of the join is Chinese or Japanese script, which is written without
// spaces between words. Blocks with no text are left out.
QVector<HelpBlock> ParseHelpText(const QString &strText);

#endif
