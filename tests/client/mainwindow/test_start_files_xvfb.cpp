// The real program on a display, its settings file or the current file of its log replaced by a
// pipe, a folder or a file of 1 GB (sparse: it takes no disk): the window comes, the memory stays
// near what a normal start takes, the program says what it passed over, and the thing is left
// as it was.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/fifo_rescue.h"
#include "common/file_stand_in.h"
#include "common/peak_memory.h"
#include "program_on_display.h"

namespace {

using namespace display_test;
namespace fs = std::filesystem;

// Far below the file of 1 GB, far above what one start differs from the next.
constexpr uint64_t kMoreThanNormalKb = 100 * 1024;

struct StartFileCase {
    const char *pscName;
    const char *pscFile;  // below the application data; null: a normal start
    FileStandIn eThing;
    const char *pscLine;  // in the log; null: none asked for
};

class StartFiles : public ProgramOnADisplay {
protected:
    // A normal start, then each stand-in for the settings file or for the current log file: one
    // test each, so that neither runs as long as both.
    void StartEach(bool bLogFile);
};

void StartFiles::StartEach(bool bLogFile) {
    const std::string strSettings = "Norvane/sysconfig.ini";
    const std::string strLog = "Norvane/log/Norvane_NorvaneUI_0.log";
    const std::string strSkipped = "[ini load failed][reason:" + m_stDir.Path(strSettings);
    const StartFileCase astCases[] = {
        {"a normal start", nullptr, FileStandIn::kNone, nullptr},
        {"settings as a pipe", strSettings.c_str(), FileStandIn::kPipe, " is no regular file]"},
        {"settings as a folder", strSettings.c_str(), FileStandIn::kFolder, " is no regular file]"},
        {"settings of 1 GB", strSettings.c_str(), FileStandIn::kHugeFile,
         " is larger than 1048576 bytes]"},
        {"the current log file as a pipe", strLog.c_str(), FileStandIn::kPipe, nullptr},
        {"the current log file as a folder", strLog.c_str(), FileStandIn::kFolder, nullptr},
        {"the current log file of 1 GB", strLog.c_str(), FileStandIn::kHugeFile, nullptr},
    };
    uint64_t ullNormalKb = 0;
    for (const StartFileCase &stCase : astCases) {
        if (stCase.pscFile != nullptr && (stCase.pscFile == strLog.c_str()) != bLogFile) {
            continue;
        }
        SCOPED_TRACE(stCase.pscName);
        fs::remove_all(m_stDir.Path("Norvane"));
        const std::string strPath = stCase.pscFile != nullptr ? m_stDir.Path(stCase.pscFile) : "";
        ASSERT_TRUE(FileStandInPlace(strPath, stCase.eThing, "[GLOBAL]\nClientLogLevel=1\n"));
        {
            // A reader or a writer that waits for the pipe's other end would wait for good; with
            // them, the test goes on to fail on what the program did with the pipe.
            std::unique_ptr<FifoEnds> pstPipe;
            if (stCase.eThing == FileStandIn::kPipe) {
                pstPipe = std::make_unique<FifoEnds>(strPath);
                ASSERT_TRUE(pstPipe->Open());
            }
            ASSERT_NO_FATAL_FAILURE(Start(false));
            const std::optional<XvfbWindow> oWindow = WaitMainWindow();
            ASSERT_TRUE(oWindow) << Describe();
            ASSERT_TRUE(WaitFor([&] { return LogHolds("[MainUI start][MainUI show]"); }, kLimit))
                << Describe();
            const uint64_t ullPeakKb = PeakResidentKb(m_stProgram.Pid());
            ASSERT_GT(ullPeakKb, 0u);
            if (stCase.eThing == FileStandIn::kNone) {
                ullNormalKb = ullPeakKb;
                EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("start_files_normal_xvfb"),
                                             oWindow->Rect()))
                    << m_stX.Error();
            } else {
                EXPECT_LT(ullPeakKb, ullNormalKb + kMoreThanNormalKb)
                    << "a normal start peaks at " << ullNormalKb << " kB";
            }
            if (stCase.eThing == FileStandIn::kPipe && stCase.pscFile == strSettings.c_str()) {
                EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("start_files_settings_pipe_xvfb"),
                                             oWindow->Rect()))
                    << m_stX.Error();
            }
            if (stCase.pscLine != nullptr) {
                EXPECT_TRUE(LogHolds(strSkipped + stCase.pscLine)) << Describe();
            }
            ASSERT_TRUE(m_stProgram.Stop()) << Describe();
            if (pstPipe != nullptr) {
                EXPECT_EQ(0u, pstPipe->BytesWritten()) << "the log's lines went into the pipe";
            }
        }
        EXPECT_TRUE(FileStandInUnchanged(strPath, stCase.eThing));
    }
}

TEST_F(StartFiles, WhatStandsForTheSettingsFileNeverHoldsTheWindowBackNorFillsTheMemory) {
    StartEach(false);
}

TEST_F(StartFiles, WhatStandsForTheCurrentLogFileNeverHoldsTheWindowBackNorFillsTheMemory) {
    StartEach(true);
}

}  // namespace
