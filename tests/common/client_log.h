// The client's log for a test program: the runtime's allocator and the log writer with a private
// application-data folder, and what the log files hold read back as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "common/allocator_env.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/log_series.h"
#include "common/temp_dir.h"
#include "servicelink/ddm_log.h"

// Everything the client's log files below the application-data folder hold so far.
inline std::string ClientLogText(const std::string &strAppData) {
    return LogSeriesText(strAppData + "/Norvane/log", "Norvane_NorvaneUI_");
}

// Registered by a test program as
//   const ::testing::Environment *const g_pstEnv =
//       ::testing::AddGlobalTestEnvironment(new ClientLogEnv("tag"));
// The allocator, then the client's log in a temporary application-data folder named after the
// tag ("APPDATA" points there), removed at the end. A level from 0 to 3 is applied after the log
// writer's start (-1 keeps its default).
class ClientLogEnv : public ::testing::Environment {
public:
    explicit ClientLogEnv(const char *pscTag, int32_t iLevel = -1)
        : m_pscTag(pscTag), m_iLevel(iLevel) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AllocatorStart());
        ASSERT_TRUE(m_stDir.Create(m_pscTag));
        AppDataRef() = m_stDir.Dir();
        setenv("APPDATA", AppData().c_str(), 1);
        // The program's runtime folder (its lock files and sockets) then lies below it too.
        unsetenv("XDG_RUNTIME_DIR");
        ASSERT_EQ(DdmLogSetProcessName("NorvaneUI"), 0u);
        ASSERT_EQ(DdmLogInit(), 0u);
        if (m_iLevel >= 0) {
            ASSERT_EQ(DdmLogSetLevel(m_iLevel), 0u);
        }
    }
    void TearDown() override {
        CrashFilterRemove();
        m_stDir.Remove();
    }
    static const std::string &AppData() { return AppDataRef(); }

private:
    static std::string &AppDataRef() {
        static std::string s_strAppData;
        return s_strAppData;
    }
    const char *m_pscTag;
    int32_t m_iLevel;
    TempDir m_stDir;
};

// The log lines written since the object was made (in the folder of ClientLogEnv, or in the
// application-data folder given).
class ClientLogSince {
public:
    explicit ClientLogSince(std::string strAppData = ClientLogEnv::AppData())
        : m_strAppData(std::move(strAppData)), m_uvMark(ClientLogText(m_strAppData).size()) {}
    std::string Text() const { return ClientLogText(m_strAppData).substr(m_uvMark); }
    bool Has(const std::string &strText) const { return Text().find(strText) != std::string::npos; }
    // Whether a line of the module and level ("CFM", "ERROR") holds the text (which may itself
    // hold a line end).
    bool HasLine(const char *pscModule, const char *pscLevel, const std::string &strText) const {
        char acHead[32];
        std::snprintf(acHead, sizeof(acHead), "[ %-6s %-6s ", pscModule, pscLevel);
        const std::string strAll = Text();
        for (size_t uvAt = strAll.find(strText); uvAt != std::string::npos;
             uvAt = strAll.find(strText, uvAt + 1)) {
            const size_t uvLine = strAll.rfind('\n', uvAt);
            const size_t uvStart = uvLine == std::string::npos ? 0 : uvLine + 1;
            if (strAll.compare(uvStart, std::strlen(acHead), acHead) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    std::string m_strAppData;
    size_t m_uvMark;
};
