// The user guide laid out on A4 pages and written as PDF with Qt's own writer: the title, the
// headings, the paragraphs and bullet items wrapped to the text width and broken across pages
// (a heading never stays alone at the foot of a page, and a short paragraph or item never leaves
// a single line on either side of a break), and a footer with the title and the page number on
// every page. Needs a QGuiApplication for the fonts.
#ifndef NORVANE_TOOLS_HELP_PDF_HELP_PDF_H
#define NORVANE_TOOLS_HELP_PDF_HELP_PDF_H

#include <QString>
#include <QVector>

#include "tools/help_pdf/help_markup.h"

class QIODevice;

// Writes the blocks to the device, which must be open for writing, in the font family given
// (Qt's default font when empty). The number of pages written, or 0 when the PDF writer could
// not start or make a page.
int WriteHelpPdf(const QVector<HelpBlock> &vBlocks, const QString &strFontFamily,
                 QIODevice *pstDevice);

#endif
