// The README's order: scripts/run builds, then `cmake --install` installs from that build. Every
// file the install takes from the build folder must be one that the targets scripts/run builds
// make (ninja's own graph says which); and the install of this build puts both programs, their
// files, the desktop entries and the icons in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_text.h"
#include "common/run_tool.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuild = NORVANE_BUILD_DIR;

std::vector<std::string> Lines(const std::string &strText) {
    std::vector<std::string> vLines;
    std::istringstream stIn(strText);
    for (std::string strLine; std::getline(stIn, strLine);) {
        if (!strLine.empty()) {
            vLines.push_back(strLine);
        }
    }
    return vLines;
}

// Every path below the build folder that the install scripts name: what the install copies.
std::set<std::string> InstalledFromBuild() {
    std::set<std::string> setPaths;
    const std::regex stQuoted(
        "\"" + std::regex_replace(kBuild, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "/([^\"$]+)\"");
    for (const fs::directory_entry &stEntry : fs::recursive_directory_iterator(kBuild)) {
        if (stEntry.path().filename() != "cmake_install.cmake") {
            continue;
        }
        const std::string strScript = ReadAll(stEntry.path().string());
        for (std::sregex_iterator it(strScript.begin(), strScript.end(), stQuoted), end; it != end;
             ++it) {
            const std::string strPath = (*it)[1];
            // The install scripts of the folders themselves are no files it installs.
            if (strPath.find("cmake_install.cmake") == std::string::npos &&
                strPath.find("install_manifest") == std::string::npos) {
                setPaths.insert(strPath);
            }
        }
    }
    return setPaths;
}

TEST(InstallAfterRun, EveryFileTheInstallTakesIsMadeByWhatScriptsRunBuilds) {
    if (!fs::exists(kBuild + "/build.ninja")) {
        GTEST_SKIP() << "the build folder is not a Ninja build; the graph cannot be asked";
    }
    TempDir stDir("install-run");
    ASSERT_TRUE(stDir.Made());
    const std::string strTargets = stDir.Path("targets");
    ASSERT_EQ(0, RunTool({"bash", "-c",
                          "source \"$1/scripts/common.sh\" && printf '%s\\n' \"${RUN_TARGETS[@]}\"",
                          "bash", NORVANE_SOURCE_DIR},
                         strTargets))
        << ReadAll(strTargets);
    const std::vector<std::string> vTargets = Lines(ReadAll(strTargets));
    ASSERT_FALSE(vTargets.empty()) << "scripts/common.sh names no RUN_TARGETS";

    // Every file of the graph below the targets, as the build's manifest names it (relative to
    // the build folder, or absolute).
    std::vector<std::string> vArgv = {"ninja", "-C", kBuild, "-t", "graph"};
    vArgv.insert(vArgv.end(), vTargets.begin(), vTargets.end());
    const std::string strGraph = stDir.Path("graph");
    ASSERT_EQ(0, RunTool(vArgv, strGraph)) << ReadAll(strGraph);
    std::set<std::string> setBuilt;
    const std::string strDot = ReadAll(strGraph);
    const std::regex stLabel("label=\"([^\"]+)\"");
    for (std::sregex_iterator it(strDot.begin(), strDot.end(), stLabel), end; it != end; ++it) {
        const std::string strNode = (*it)[1];
        setBuilt.insert(strNode.rfind(kBuild + "/", 0) == 0 ? strNode.substr(kBuild.size() + 1)
                                                            : strNode);
    }

    const std::set<std::string> setInstalled = InstalledFromBuild();
    ASSERT_FALSE(setInstalled.empty());
    for (const std::string &strPath : setInstalled) {
        // A folder installed whole is made when the files in it are.
        const auto it = setBuilt.lower_bound(strPath);
        const bool bMade =
            it != setBuilt.end() && (*it == strPath || it->rfind(strPath + "/", 0) == 0);
        EXPECT_TRUE(bMade) << strPath << " is installed, but building " << ReadAll(strTargets)
                           << "does not make it";
    }
    for (const char *pscProgram : {"bin/Norvane", "bin/NorvaneUpdate"}) {
        EXPECT_EQ(1u, setInstalled.count(pscProgram)) << pscProgram;
    }
}

TEST(InstallAfterRun, TheInstallPutsTheProgramsEntriesAndIconsInPlace) {
    TempDir stDir("install-prefix");
    ASSERT_TRUE(stDir.Made());
    const std::string strPrefix = stDir.Path("prefix");
    const std::string strOut = stDir.Path("install.out");
    ASSERT_EQ(0, RunTool({"cmake", "--install", kBuild, "--prefix", strPrefix}, strOut))
        << ReadAll(strOut);
    const std::string strLibexec = strPrefix + "/libexec/norvane/";
    for (const char *pscProgram : {"Norvane", "NorvaneUpdate"}) {
        struct stat stInfo;
        ASSERT_EQ(0, stat((strLibexec + pscProgram).c_str(), &stInfo)) << pscProgram;
        EXPECT_TRUE(S_ISREG(stInfo.st_mode) && (stInfo.st_mode & S_IXUSR) != 0) << pscProgram;
    }
    for (const char *pscFile :
         {"language/language.ini", "language/1033/l_UILabel.ini", "language/2052/l_UILabel.ini",
          "help/norvane_en.pdf", "help/norvane_zh.pdf"}) {
        EXPECT_TRUE(fs::is_regular_file(strLibexec + pscFile)) << pscFile;
    }
    for (const char *pscEntry : {"Norvane.desktop", "NorvaneUpdate.desktop"}) {
        const std::string strEntry = strPrefix + "/share/applications/" + pscEntry;
        ASSERT_TRUE(fs::is_regular_file(strEntry)) << pscEntry;
        const std::string strProgram = strLibexec + fs::path(pscEntry).stem().string();
        EXPECT_NE(std::string::npos, ReadAll(strEntry).find("Exec=" + strProgram))
            << ReadAll(strEntry);
        const std::string strCheck = stDir.Path("validate.out");
        EXPECT_EQ(0, RunTool({"desktop-file-validate", strEntry}, strCheck)) << ReadAll(strCheck);
    }
    for (const char *pscSize : {"16x16", "32x32", "48x48"}) {
        EXPECT_TRUE(fs::is_regular_file(strPrefix + "/share/icons/hicolor/" + pscSize +
                                        "/apps/norvane.png"))
            << pscSize;
    }
}

}  // namespace
