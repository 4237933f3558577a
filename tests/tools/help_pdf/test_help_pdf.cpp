// The user guide's generator as the build runs it: the PDF it writes (its pages counted from the
// file itself), its fall-back when the named font is missing, its failures, and the two guides it
// made for the program folder, where the client's help action opens them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_text.h"
#include "common/temp_dir.h"

namespace {

class QtCoreEnv : public ::testing::Environment {
public:
    void SetUp() override {
        static int s_iArgc = 1;
        static char s_acName[] = "norvane-test";
        static char *s_apscArgv[] = {s_acName, nullptr};
        static QCoreApplication *const s_pstApp = new QCoreApplication(s_iArgc, s_apscArgv);
        (void)s_pstApp;
    }
};
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtCoreEnv);

struct RunResult {
    int iExitCode = -1;
    bool bFinished = false;
    std::string strStderr;
};

RunResult RunGenerator(const QStringList &stArgs) {
    QProcess stProcess;
    QProcessEnvironment stEnv = QProcessEnvironment::systemEnvironment();
    stEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    stProcess.setProcessEnvironment(stEnv);
    stProcess.start(QStringLiteral(NORVANE_HELP_PDF_TOOL), stArgs);
    RunResult stResult;
    stResult.bFinished =
        stProcess.waitForFinished(-1) && stProcess.exitStatus() == QProcess::NormalExit;
    stResult.iExitCode = stProcess.exitCode();
    stResult.strStderr = stProcess.readAllStandardError().toStdString();
    return stResult;
}

// The page objects of the file and the page count its page tree declares; a PDF that a viewer
// opens has both, and they agree.
struct PdfPages {
    int iPageObjects = 0;
    int iDeclared = -1;
};

PdfPages CountPages(const QByteArray &stPdf) {
    PdfPages stPages;
    // Byte for byte: the compressed streams hold zero bytes, where a plain conversion would stop.
    const QString strPdf = QString::fromLatin1(stPdf.constData(), stPdf.size());
    const QRegularExpression stPage(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
    for (auto stIt = stPage.globalMatch(strPdf); stIt.hasNext(); stIt.next()) {
        ++stPages.iPageObjects;
    }
    const QRegularExpression stCount(QStringLiteral("/Type\\s*/Pages\\b[^>]*?/Count\\s+(\\d+)"),
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch stMatch = stCount.match(strPdf);
    if (stMatch.hasMatch()) {
        stPages.iDeclared = stMatch.captured(1).toInt();
    }
    return stPages;
}

// A file that starts and ends as a PDF does, with its page count; -1 when it is not one.
int PdfPageCount(const std::string &strPath) {
    QFile stFile(QString::fromStdString(strPath));
    if (!stFile.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << strPath;
        return -1;
    }
    const QByteArray stPdf = stFile.readAll();
    EXPECT_TRUE(stPdf.startsWith("%PDF-")) << strPath;
    EXPECT_TRUE(stPdf.trimmed().endsWith("%%EOF")) << strPath;
    const PdfPages stPages = CountPages(stPdf);
    EXPECT_EQ(stPages.iPageObjects, stPages.iDeclared) << strPath;
    return stPdf.startsWith("%PDF-") ? stPages.iPageObjects : -1;
}

std::string ShortGuide() {
    return "Test Guide\n\n# Start\nA short paragraph that fits on the first page.\n\n- one item\n";
}

// About one and a half pages of one-line items.
std::string LongGuide() {
    std::string strText = "Test Guide\n\n# A long list\n";
    for (int i = 1; i <= 75; ++i) {
        strText += "- Item " + std::to_string(i) + " of the list.\n";
    }
    return strText;
}

struct GoodRun {
    const char *pscName;
    std::string (*pfnText)();
    const char *pscFont;
    int iPages;
    const char *pscWarning;
};

void PrintTo(const GoodRun &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

class HelpPdfRunTest : public TempDirTest, public ::testing::WithParamInterface<GoodRun> {};

TEST_P(HelpPdfRunTest, WritesAnA4PdfWithItsPages) {
    const GoodRun &stCase = GetParam();
    WriteAll(Path("guide.txt"), stCase.pfnText());
    QStringList stArgs;
    if (stCase.pscFont != nullptr) {
        stArgs << QStringLiteral("--font") << QString::fromUtf8(stCase.pscFont);
    }
    stArgs << QString::fromStdString(Path("guide.txt"))
           << QString::fromStdString(Path("guide.pdf"));

    const RunResult stRun = RunGenerator(stArgs);
    ASSERT_TRUE(stRun.bFinished) << stRun.strStderr;
    EXPECT_EQ(stRun.iExitCode, 0) << stRun.strStderr;
    EXPECT_EQ(PdfPageCount(Path("guide.pdf")), stCase.iPages);
    if (stCase.pscWarning != nullptr) {
        EXPECT_NE(stRun.strStderr.find(stCase.pscWarning), std::string::npos) << stRun.strStderr;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpPdfRunTest,
    ::testing::Values(GoodRun{"OnePage", ShortGuide, nullptr, 1, nullptr},
                      GoodRun{"TwoPages", LongGuide, nullptr, 2, nullptr},
                      // A missing font is no reason to ship no guide: the default one stands in.
                      GoodRun{"MissingFontFallsBack", ShortGuide, "No Such Family Here", 1,
                              "No Such Family Here"}),
    [](const ::testing::TestParamInfo<GoodRun> &stInfo) { return stInfo.param.pscName; });

// The decompressed streams of a PDF that hold only text: its pages' drawing instructions (the
// embedded fonts are binary).
std::vector<std::string> PageContents(const std::string &strPdf) {
    std::vector<std::string> vContents;
    for (size_t uvAt = strPdf.find("stream"); uvAt != std::string::npos;
         uvAt = strPdf.find("stream", uvAt + 1)) {
        size_t uvStart = uvAt + 6;
        if (strPdf.compare(uvStart, 2, "\r\n") == 0) {
            uvStart += 2;
        } else if (strPdf.compare(uvStart, 1, "\n") == 0) {
            uvStart += 1;
        } else {
            continue;  // "endstream"
        }
        const size_t uvEnd = strPdf.find("endstream", uvStart);
        if (uvEnd == std::string::npos) {
            break;
        }
        std::string strOut(1 << 20, '\0');
        uLongf ulOut = strOut.size();
        if (uncompress(reinterpret_cast<Bytef *>(&strOut[0]), &ulOut,
                       reinterpret_cast<const Bytef *>(strPdf.data() + uvStart),
                       uvEnd - uvStart) != Z_OK) {
            continue;
        }
        strOut.resize(ulOut);
        if (std::all_of(strOut.begin(), strOut.end(), [](char c) {
                return c == '\n' || c == '\r' || c == '\t' || (c >= ' ' && c <= '~');
            })) {
            vContents.push_back(strOut);
        }
        uvAt = uvEnd;
    }
    return vContents;
}

// A paragraph too long for one page, every word of it different, so that no two of its lines
// read the same.
std::string OneLongParagraph() {
    std::string strText = "Test Guide\n\n";
    for (int i = 1; i <= 1500; ++i) {
        strText += "w" + std::to_string(i) + (i % 12 == 0 ? "\n" : " ");
    }
    return strText + "\n";
}

// A text object of a page's drawing instructions: its font with size ("/F8 175") and its glyphs.
struct TextObject {
    std::string strFont;
    std::string strGlyphs;
};

std::vector<TextObject> TextObjects(const std::string &strContent) {
    std::vector<TextObject> vObjects;
    std::istringstream stLines(strContent);
    TextObject stObject;
    bool bIn = false;
    for (std::string strLine; std::getline(stLines, strLine);) {
        if (strLine == "BT") {
            bIn = true;
            stObject = TextObject();
        } else if (strLine == "ET" && bIn) {
            vObjects.push_back(stObject);
            bIn = false;
        } else if (bIn && strLine.find(" Tf") != std::string::npos) {
            stObject.strFont = strLine.substr(0, strLine.find(" Tf"));
        } else if (bIn) {
            for (size_t uvOpen = strLine.find('<'); uvOpen != std::string::npos;
                 uvOpen = strLine.find('<', uvOpen + 1)) {
                stObject.strGlyphs +=
                    strLine.substr(uvOpen, strLine.find('>', uvOpen) - uvOpen + 1);
            }
        }
    }
    return vObjects;
}

// The text objects of each page of the PDF file.
std::vector<std::vector<TextObject>> PagesText(const std::string &strPath) {
    std::vector<std::vector<TextObject>> vPages;
    for (const std::string &strContent : PageContents(ReadAll(strPath))) {
        vPages.push_back(TextObjects(strContent));
    }
    return vPages;
}

class HelpPdfPagesTest : public TempDirTest {
protected:
    // Writes the text as a guide and makes it a PDF; false when that failed.
    bool Make(const std::string &strText) {
        WriteAll(Path("guide.txt"), strText);
        const RunResult stRun = RunGenerator(
            {QString::fromStdString(Path("guide.txt")), QString::fromStdString(Path("guide.pdf"))});
        EXPECT_TRUE(stRun.bFinished && stRun.iExitCode == 0) << stRun.strStderr;
        return stRun.bFinished && stRun.iExitCode == 0;
    }
};

// The line at the foot of a page was also drawn, clipped out of sight, at the top of the next
// page: its text was in the file twice, so a search found it twice and a copy doubled it. Only
// the footer's title may repeat, once per page.
TEST_F(HelpPdfPagesTest, EveryLineIsWrittenOnOnePageOnly) {
    ASSERT_TRUE(Make(OneLongParagraph()));
    const int iPages = PdfPageCount(Path("guide.pdf"));
    ASSERT_GE(iPages, 2);

    const std::vector<std::vector<TextObject>> vPages = PagesText(Path("guide.pdf"));
    ASSERT_EQ(static_cast<int>(vPages.size()), iPages);
    std::map<std::string, int> mapSeen;
    for (const std::vector<TextObject> &vObjects : vPages) {
        for (const TextObject &stObject : vObjects) {
            EXPECT_FALSE(stObject.strGlyphs.empty());
            ++mapSeen[stObject.strFont + stObject.strGlyphs];
        }
    }
    int iRepeats = 0;
    for (const auto &stSeen : mapSeen) {
        iRepeats += stSeen.second - 1;
    }
    EXPECT_GT(mapSeen.size(), 60U);
    EXPECT_EQ(iRepeats, iPages - 1);
}

// Wherever the page break falls around a heading and the short paragraph below it, the heading
// never ends a page: the last text before the footer (its title and number, the page's last two
// text objects) is in the body's font, never in the larger one of the headings.
TEST_F(HelpPdfPagesTest, NoPageEndsWithAHeading) {
    for (int iItems = 30; iItems <= 44; ++iItems) {
        SCOPED_TRACE("items before the heading: " + std::to_string(iItems));
        std::string strText = "Test Guide\n\n";
        for (int i = 1; i <= iItems; ++i) {
            strText += "- Item " + std::to_string(i) + " of the list.\n";
        }
        strText +=
            "\n# A heading near the foot\nA paragraph long enough to take three lines: it "
            "goes on about nothing in particular for a while, so that a page break could fall "
            "between any two of its lines, and then it goes on a little more, and then it ends.\n";
        ASSERT_TRUE(Make(strText));

        const std::vector<std::vector<TextObject>> vPages = PagesText(Path("guide.pdf"));
        std::map<std::string, int> mapFonts;
        for (const std::vector<TextObject> &vObjects : vPages) {
            for (const TextObject &stObject : vObjects) {
                ++mapFonts[stObject.strFont];
            }
        }
        ASSERT_FALSE(mapFonts.empty());
        const std::string strBody = std::max_element(mapFonts.begin(), mapFonts.end(),
                                                     [](const auto &stA, const auto &stB) {
                                                         return stA.second < stB.second;
                                                     })
                                        ->first;
        for (size_t uvPage = 0; uvPage < vPages.size(); ++uvPage) {
            ASSERT_GE(vPages[uvPage].size(), 3U) << "page " << uvPage + 1;
            EXPECT_EQ(vPages[uvPage][vPages[uvPage].size() - 3].strFont, strBody)
                << "page " << uvPage + 1;
        }
    }
}

struct BadRun {
    const char *pscName;
    bool bInputExists;
    // Relative to the test's folder.
    const char *pscOutput;
    const char *pscMessage;
};

void PrintTo(const BadRun &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

class HelpPdfFailureTest : public TempDirTest, public ::testing::WithParamInterface<BadRun> {};

// A failed run says why and exits non-zero, and whatever stood at the output path stays as it was:
// the build must never take a truncated or stale guide for a fresh one.
TEST_P(HelpPdfFailureTest, FailsWithAMessageAndLeavesTheOutputAlone) {
    const BadRun &stCase = GetParam();
    if (stCase.bInputExists) {
        WriteAll(Path("guide.txt"), ShortGuide());
    }
    WriteAll(Path("old.pdf"), "the guide of an earlier build");
    ASSERT_TRUE(QFile::exists(QString::fromStdString(Path("folder"))) ||
                std::filesystem::create_directory(Path("folder")));

    const RunResult stRun = RunGenerator({QString::fromStdString(Path("guide.txt")),
                                          QString::fromStdString(Path(stCase.pscOutput))});
    ASSERT_TRUE(stRun.bFinished) << stRun.strStderr;
    EXPECT_EQ(stRun.iExitCode, 1) << stRun.strStderr;
    EXPECT_NE(stRun.strStderr.find(stCase.pscMessage), std::string::npos) << stRun.strStderr;
    EXPECT_NE(stRun.strStderr.find(stCase.bInputExists ? stCase.pscOutput : "guide.txt"),
              std::string::npos)
        << stRun.strStderr;
    EXPECT_EQ(ReadAll(Path("old.pdf")), "the guide of an earlier build");
    EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
    EXPECT_FALSE(std::filesystem::exists(Path("no/such/guide.pdf")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpPdfFailureTest,
    ::testing::Values(BadRun{"MissingInput", false, "old.pdf", "cannot read"},
                      BadRun{"OutputFolderMissing", true, "no/such/guide.pdf", "cannot write"},
                      // Only the final rename can fail here, after the whole PDF was written.
                      BadRun{"OutputIsAFolder", true, "folder", "cannot write"}),
    [](const ::testing::TestParamInfo<BadRun> &stInfo) { return stInfo.param.pscName; });

// The fonts a PDF names, in the order they appear.
std::vector<std::string> FontNames(const std::string &strPdf) {
    std::vector<std::string> vNames;
    const QRegularExpression stFont(QStringLiteral("/BaseFont\\s*/([A-Za-z0-9+_-]+)"));
    const QString strText = QString::fromLatin1(strPdf.data(), static_cast<int>(strPdf.size()));
    for (auto stIt = stFont.globalMatch(strText); stIt.hasNext();) {
        vNames.push_back(stIt.next().captured(1).toStdString());
    }
    return vNames;
}

// The guides the build put beside the programs: complete PDFs of one to three pages with their
// fonts embedded. The Chinese one is set in the font named for it throughout: Qt would otherwise
// take Chinese glyphs from whatever font has them and set the Latin text in another.
TEST(ShippedHelpTest, BothGuidesAreCompleteWithTheirFonts) {
    for (const char *pscLang : {"en", "zh"}) {
        SCOPED_TRACE(pscLang);
        const std::string strPath =
            std::string(NORVANE_PROGRAM_DIR "/help/norvane_") + pscLang + ".pdf";
        ASSERT_TRUE(std::filesystem::exists(strPath)) << strPath;
        const int iPages = PdfPageCount(strPath);
        EXPECT_GE(iPages, 1);
        EXPECT_LE(iPages, 3);
        const std::string strPdf = ReadAll(strPath);
        EXPECT_NE(strPdf.find("/FontFile2"), std::string::npos) << "no embedded font";
        const std::vector<std::string> vFonts = FontNames(strPdf);
        EXPECT_FALSE(vFonts.empty());
        if (std::string(pscLang) == "zh") {
            for (const std::string &strFont : vFonts) {
                EXPECT_EQ(strFont, "WenQuanYiZenHei")
                    << "the Chinese guide is not set in WenQuanYi Zen Hei (fonts-wqy-zenhei)";
            }
        }
    }
}

}  // namespace
