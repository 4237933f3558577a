// The user guide's source markup: which lines become the title, headings, paragraphs and bullet
// items, and how a block written over several lines is joined again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/help_pdf/help_markup.h"

namespace {

struct MarkupCase {
    const char *pscName;
    const char *pscText;
    std::vector<HelpBlock> vExpected;
};

HelpBlock Title(const char *pscText) {
    return {HelpBlockKind::Title, QString::fromUtf8(pscText)};
}
HelpBlock Heading(const char *pscText) {
    return {HelpBlockKind::Heading, QString::fromUtf8(pscText)};
}
HelpBlock Para(const char *pscText) {
    return {HelpBlockKind::Paragraph, QString::fromUtf8(pscText)};
}
HelpBlock Item(const char *pscText) {
    return {HelpBlockKind::Bullet, QString::fromUtf8(pscText)};
}

std::string Describe(const QVector<HelpBlock> &vBlocks) {
    static const char *const kKinds[] = {"title", "heading", "paragraph", "bullet"};
    std::string strOut;
    for (const HelpBlock &stBlock : vBlocks) {
        strOut += std::string(kKinds[static_cast<int>(stBlock.eKind)]) + " [" +
                  stBlock.strText.toStdString() + "]\n";
    }
    return strOut;
}

void PrintTo(const MarkupCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

class HelpMarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(HelpMarkupTest, GivesTheBlocksInReadingOrder) {
    const MarkupCase &stCase = GetParam();
    const QVector<HelpBlock> vGot = ParseHelpText(QString::fromUtf8(stCase.pscText));
    const QVector<HelpBlock> vWant(stCase.vExpected.begin(), stCase.vExpected.end());
    EXPECT_EQ(vGot, vWant) << "got:\n" << Describe(vGot) << "wanted:\n" << Describe(vWant);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpMarkupTest,
    ::testing::Values(
        MarkupCase{"AllKinds",
                   "\n\nGuide\n# First\nText one.\n\n- a\n- b\n# Second\nText two.\n",
                   {Title("Guide"), Heading("First"), Para("Text one."), Item("a"), Item("b"),
                    Heading("Second"), Para("Text two.")}},
        // A blank line ends a paragraph; a line right after one continues it, as it does an
        // item, indented or not; the line after a list without a blank line stays in its item.
        MarkupCase{"ContinuedLines",
                   "T\nfirst line\n  second line\n\nnext paragraph\n- item\n  goes on\nand on\n",
                   {Title("T"), Para("first line second line"), Para("next paragraph"),
                    Item("item goes on and on")}},
        // Chinese is written without spaces, so a line joins Chinese text before or after it
        // without one.
        MarkupCase{"ChineseJoinsWithoutSpace",
                   "标题\n这是第一行\n这是第二行。\n\n使用 SOCKS5\n代理。\n\nLatin\n中文\n",
                   {Title("标题"), Para("这是第一行这是第二行。"), Para("使用 SOCKS5代理。"),
                    Para("Latin中文")}},
        // Markers count only in the first column and only with their space; empty headings and
        // items show nothing and end what came before them.
        MarkupCase{"MarkersOnlyAtLineStart",
                   "T\n#no heading\n -not an item\n# \nafter\n- \nlast\n",
                   {Title("T"), Para("#no heading -not an item"), Para("after"), Para("last")}},
        // A byte-order mark, Windows line ends and tabs are the editor's, not the text's.
        MarkupCase{"BomCrLfAndTabs",
                   "\xEF\xBB\xBFGuide\r\n\r\n# A\tB\r\nx\r\ny\r\n",
                   {Title("Guide"), Heading("A B"), Para("x y")}},
        MarkupCase{"Empty", "\n  \n", {}}),
    [](const ::testing::TestParamInfo<MarkupCase> &stInfo) { return stInfo.param.pscName; });

}  // namespace
