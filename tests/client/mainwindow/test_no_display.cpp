// Both programs started where there is no display (no DISPLAY, no WAYLAND_DISPLAY, no other
// platform asked for): each says so in one line naming the two variables and ends with status 1,
// and neither leaves a crash dump behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_text.h"
#include "common/temp_dir.h"

extern "C" const char *__lsan_default_suppressions();

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kLimit(60);

struct ProgramCase {
    const char *pscName;
    bool bUpdater;
};

void PrintTo(const ProgramCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

class NoDisplay : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(NoDisplay, OneLineNamesTheMissingDisplayStatusOneAndNoDump) {
    const ProgramCase &stCase = GetParam();
    TempDir stDir("norvane-nodisplay");
    ASSERT_TRUE(stDir.Made());
    // A copy of the program in a folder of its own, where the updater keeps its log and dumps.
    const std::string strBin = stDir.Path("bin");
    fs::create_directories(strBin);
    fs::create_directories(stDir.Path("appdata"));
    fs::create_directories(stDir.Path("tmp"));
    fs::copy(NORVANE_PROGRAM_DIR "/language", strBin + "/language", fs::copy_options::recursive);
    const std::string strProgram = strBin + "/" + stCase.pscName;
    fs::copy_file(std::string(NORVANE_PROGRAM_DIR "/") + stCase.pscName, strProgram);
    WriteAll(stDir.Path("lsan.supp"), __lsan_default_suppressions());

    ChildSpec stSpec;
    stSpec.vArgv = {strProgram};
    stSpec.vEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                   "APPDATA=" + stDir.Path("appdata"), "TMPDIR=" + stDir.Path("tmp"),
                   "LANG=C.UTF-8", "LC_ALL",
                   // Nothing listens there: the start must end before it looks for the service.
                   "NORVANE_TEST_SERVICE_PORT=1",
                   "NORVANE_TEST_MUTEX_SCOPE=nv-nodisplay-" + std::to_string(getpid()) + "-",
                   "LSAN_OPTIONS=suppressions=" + stDir.Path("lsan.supp")};
    stSpec.strOutput = stDir.Path("program.out");
    if (stCase.bUpdater) {
        // As the service starts it: the update list, naming an installer in the client's
        // private download folder, as argv[0].
        const std::string strFolder = stDir.Path("tmp/norvane-update-nodsp1");
        fs::create_directories(strFolder);
        chmod(strFolder.c_str(), 0700);
        const std::string strInstaller = strFolder + "/norvane.run";
        WriteAll(strInstaller, "#!/bin/sh\ntouch \"$0.ran\"\n");
        chmod(strInstaller.c_str(), 0700);
        stSpec.strArgv0 = strInstaller + ";https://gw.example.com/app/norvane.run;alice;y";
    }
    ChildProcess stChild;
    ASSERT_TRUE(stChild.Start(stSpec)) << stChild.Error();
    ASSERT_TRUE(stChild.WaitExit(kLimit)) << ReadAll(stSpec.strOutput);
    const std::string strOut = ReadAll(stSpec.strOutput);
    EXPECT_TRUE(stChild.ExitedWith(1)) << stChild.Describe() << "\n" << strOut;
    EXPECT_NE(std::string::npos,
              strOut.find(std::string(stCase.pscName) +
                          ": no display: neither DISPLAY nor WAYLAND_DISPLAY is set"))
        << strOut;
    EXPECT_EQ(1, std::count(strOut.begin(), strOut.end(), '\n')) << strOut;
    for (const fs::directory_entry &stEntry : fs::recursive_directory_iterator(stDir.Dir())) {
        EXPECT_NE(".dmp", stEntry.path().extension()) << stEntry.path();
        EXPECT_NE(".ran", stEntry.path().extension()) << stEntry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplay,
                         ::testing::Values(ProgramCase{"Norvane", false},
                                           ProgramCase{"NorvaneUpdate", true}),
                         [](const ::testing::TestParamInfo<ProgramCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

}  // namespace
