// Both programs started where there is no display they can draw on (no DISPLAY, no
// WAYLAND_DISPLAY, no other platform asked for; a DISPLAY that no X server serves; only a Wayland
// display named): each says so in one line naming the display or what is missing, ends with
// status 1, and neither leaves a crash dump behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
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

struct DisplayCase {
    const char *pscName;
    const char *pscDisplay;  // DISPLAY, null: unset
    const char *pscWayland;  // WAYLAND_DISPLAY, null: unset
    const char *pscSays;     // what the one line says after the program's name
    const char *pscNever;    // what it must not say; null for nothing
};

void PrintTo(const DisplayCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

const DisplayCase kDisplays[] = {
    {"unset", nullptr, nullptr, ": no display: neither DISPLAY nor WAYLAND_DISPLAY is set",
     nullptr},
    // A display number no X server serves (a gone server, a stale remote session).
    {"gone", ":65123", nullptr, ": cannot reach the display :65123", nullptr},
    {"wayland_only", nullptr, "wayland-0", ": no display: DISPLAY is not set",
     "WAYLAND_DISPLAY is not set"},
};

class NoDisplay : public ::testing::TestWithParam<std::tuple<ProgramCase, DisplayCase>> {};

TEST_P(NoDisplay, OneLineNamesTheDisplayStatusOneAndNoDump) {
    const ProgramCase &stCase = std::get<0>(GetParam());
    const DisplayCase &stDisplay = std::get<1>(GetParam());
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
    stSpec.vEnv = {stDisplay.pscDisplay != nullptr ? std::string("DISPLAY=") + stDisplay.pscDisplay
                                                   : std::string("DISPLAY"),
                   stDisplay.pscWayland != nullptr
                       ? std::string("WAYLAND_DISPLAY=") + stDisplay.pscWayland
                       : std::string("WAYLAND_DISPLAY"),
                   "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "APPDATA=" + stDir.Path("appdata"),
                   "TMPDIR=" + stDir.Path("tmp"), "LANG=C.UTF-8", "LC_ALL",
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
    EXPECT_EQ(0u, strOut.find(std::string(stCase.pscName) + stDisplay.pscSays)) << strOut;
    if (stDisplay.pscNever != nullptr) {
        EXPECT_EQ(std::string::npos, strOut.find(stDisplay.pscNever)) << strOut;
    }
    EXPECT_EQ(1, std::count(strOut.begin(), strOut.end(), '\n')) << strOut;
    for (const fs::directory_entry &stEntry : fs::recursive_directory_iterator(stDir.Dir())) {
        EXPECT_NE(".dmp", stEntry.path().extension()) << stEntry.path();
        EXPECT_NE(".ran", stEntry.path().extension()) << stEntry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NoDisplay,
    ::testing::Combine(::testing::Values(ProgramCase{"Norvane", false},
                                         ProgramCase{"NorvaneUpdate", true}),
                       ::testing::ValuesIn(kDisplays)),
    [](const ::testing::TestParamInfo<std::tuple<ProgramCase, DisplayCase>> &stInfo) {
        return std::string(std::get<0>(stInfo.param).pscName) + "_" +
               std::get<1>(stInfo.param).pscName;
    });

// The command lines that end before anything starts (no display needed): the usage on standard
// output with status 0, or a plug-in mode start without the plug-in's five arguments refused on
// standard error with status 2, before the program looks for a display, a service or a copy of
// itself; nothing of it runs on.
struct ArgumentsCase {
    const char *pscName;
    std::vector<std::string> vArgs;
    int iStatus;
    bool bOnStderr;
};

void PrintTo(const ArgumentsCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

class CommandLine : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLine, EndsWithTheUsageBeforeAnythingStarts) {
    const ArgumentsCase &stCase = GetParam();
    TempDir stDir("norvane-args");
    ASSERT_TRUE(stDir.Made());
    fs::create_directories(stDir.Path("appdata"));
    WriteAll(stDir.Path("lsan.supp"), __lsan_default_suppressions());
    ChildSpec stSpec;
    // Standard output and error apart, each in its file.
    stSpec.vArgv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$NV_OUT\" 2>\"$NV_ERR\"",
                    NORVANE_PROGRAM_DIR "/Norvane"};
    stSpec.vArgv.insert(stSpec.vArgv.end(), stCase.vArgs.begin(), stCase.vArgs.end());
    stSpec.vEnv = {"DISPLAY",
                   "WAYLAND_DISPLAY",
                   "QT_QPA_PLATFORM",
                   "XDG_RUNTIME_DIR",
                   "APPDATA=" + stDir.Path("appdata"),
                   "LANG",
                   "LC_ALL",
                   "NV_OUT=" + stDir.Path("out"),
                   "NV_ERR=" + stDir.Path("err"),
                   "NORVANE_TEST_SERVICE_PORT=1",
                   "LSAN_OPTIONS=suppressions=" + stDir.Path("lsan.supp")};
    ChildProcess stChild;
    ASSERT_TRUE(stChild.Start(stSpec)) << stChild.Error();
    ASSERT_TRUE(stChild.WaitExit(kLimit));
    EXPECT_TRUE(stChild.ExitedWith(stCase.iStatus)) << stChild.Describe();
    const std::string strUsage = ReadAll(stDir.Path(stCase.bOnStderr ? "err" : "out"));
    const std::string strOther = ReadAll(stDir.Path(stCase.bOnStderr ? "out" : "err"));
    EXPECT_NE(std::string::npos,
              strUsage.find("Norvane -p <browser> <gateway address> <update option> <browser "
                            "language> <proxy>"))
        << strUsage;
    EXPECT_EQ("", strOther);
    // Nothing started: no log, no runtime folder below the application data.
    EXPECT_TRUE(fs::is_empty(stDir.Path("appdata")));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(ArgumentsCase{"help", {"--help"}, 0, false},
                      ArgumentsCase{"h", {"-h"}, 0, false},
                      ArgumentsCase{"p_alone", {"-p"}, 2, true},
                      ArgumentsCase{"p_with_two", {"-p", "/usr/bin/browser", "gw:443"}, 2, true}),
    [](const ::testing::TestParamInfo<ArgumentsCase> &stInfo) {
        return std::string(stInfo.param.pscName);
    });

}  // namespace
