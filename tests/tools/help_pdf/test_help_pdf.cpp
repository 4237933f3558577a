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

#include <filesystem>
#include <ostream>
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
