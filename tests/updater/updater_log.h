// NorvaneUpdate's log for its tests: the files of its series in a log folder read back as text,
// a line looked for by module and level, and a log writer of the test's own process that writes
// into a private folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/allocator_env.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/log_series.h"
#include "common/temp_dir.h"
#include "servicelink/ddm_log.h"

// Everything the files of the updater's series ("Norvane_NorvaneUpdate_<n>.log") in the folder
// hold.
inline std::string UpdaterLogText(const std::string &strDir) {
    return LogSeriesText(strDir, "Norvane_NorvaneUpdate_");
}

// Whether a line of the module and level ("UPDATE", "WARN") holds the text.
inline bool LogHasLine(const std::string &strLog, const char *pscModule, const char *pscLevel,
                       const std::string &strText) {
    char acHead[32];
    std::snprintf(acHead, sizeof(acHead), "[ %-6s %-6s ", pscModule, pscLevel);
    for (size_t uvAt = strLog.find(strText); uvAt != std::string::npos;
         uvAt = strLog.find(strText, uvAt + 1)) {
        const size_t uvLine = strLog.rfind('\n', uvAt);
        const size_t uvStart = uvLine == std::string::npos ? 0 : uvLine + 1;
        if (strLog.compare(uvStart, std::strlen(acHead), acHead) == 0) {
            return true;
        }
    }
    return false;
}

// Registered by a test program as
//   const ::testing::Environment *const g_pstLog =
//       ::testing::AddGlobalTestEnvironment(new UpdaterLogEnv);
// The allocator, then the log writer naming the updater's series in a private application-data
// folder ("APPDATA" points there); the lines land in Dir().
class UpdaterLogEnv : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AllocatorStart());
        ASSERT_TRUE(m_stAppData.Create("updater-log"));
        setenv("APPDATA", m_stAppData.Dir().c_str(), 1);
        // The client's name puts the folder below the application data, away from the test
        // program's own folder, which parallel tests share.
        ASSERT_EQ(DdmLogSetProcessName("NorvaneUI"), 0u);
        ASSERT_EQ(DdmLogInit(), 0u);
        ASSERT_EQ(DdmLogSetProcessName("NorvaneUpdate"), 0u);
        DirRef() = m_stAppData.Dir() + "/Norvane/log";
    }
    void TearDown() override {
        CrashFilterRemove();
        m_stAppData.Remove();
    }
    static const std::string &Dir() { return DirRef(); }
    static std::string Text() { return UpdaterLogText(Dir()); }

private:
    static std::string &DirRef() {
        static std::string s_strDir;
        return s_strDir;
    }
    TempDir m_stAppData;
};
