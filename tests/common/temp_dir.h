// A temporary folder of one test (or one test program) that no parallel run shares, removed with
// everything in it when the object goes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

// The temporary folders this process made and has not removed yet. A test that runs the
// program's own exit (a death test's child ends through std::exit) never reaches the destructors
// of its fixture: what is left then goes at the process's exit. Only the process that made them
// removes them: a forked child shares its parent's folders, which the parent still uses.
class TempDirsLeft {
public:
    static void Add(const std::string &strDir) {
        TempDirsLeft &stLeft = Get();
        std::lock_guard<std::mutex> stLock(stLeft.m_stMutex);
        stLeft.m_setDirs.insert(strDir);
    }
    static void Drop(const std::string &strDir) {
        TempDirsLeft &stLeft = Get();
        std::lock_guard<std::mutex> stLock(stLeft.m_stMutex);
        stLeft.m_setDirs.erase(strDir);
    }
    // Removes them now: for a child that ends through std::_Exit, which runs no handler at exit.
    static void RemoveNow() { RemoveAtExit(); }

private:
    // Never destroyed: the handler at exit may run after static objects have gone.
    static TempDirsLeft &Get() {
        static TempDirsLeft *s_pstLeft = [] {
            auto *pstLeft = new TempDirsLeft;
            (void)std::atexit(RemoveAtExit);
            return pstLeft;
        }();
        return *s_pstLeft;
    }
    static void RemoveAtExit() {
        TempDirsLeft &stLeft = Get();
        std::lock_guard<std::mutex> stLock(stLeft.m_stMutex);
        if (getpid() != stLeft.m_iPid) {
            return;
        }
        for (const std::string &strDir : stLeft.m_setDirs) {
            std::error_code stErr;
            std::filesystem::remove_all(strDir, stErr);
        }
        stLeft.m_setDirs.clear();
    }

    std::mutex m_stMutex;
    std::set<std::string> m_setDirs;
    const pid_t m_iPid = getpid();
};

// Makes "<TMPDIR or /tmp>/nv-<tag>-XXXXXX", removed at the process's exit if nobody removed it
// before (TempDirsLeft::Drop once it is gone); empty when it could not be made.
inline std::string TempDirMake(const std::string &strTag) {
    const char *pscTmp = std::getenv("TMPDIR");
    std::string strTemplate =
        std::string(pscTmp != nullptr && pscTmp[0] != '\0' ? pscTmp : "/tmp") + "/nv-" + strTag +
        "-XXXXXX";
    if (mkdtemp(&strTemplate[0]) == nullptr) {
        return std::string();
    }
    TempDirsLeft::Add(strTemplate);
    return strTemplate;
}

class TempDir {
public:
    TempDir() = default;
    // Makes "<TMPDIR or /tmp>/nv-<tag>-XXXXXX"; Made() tells whether that worked.
    explicit TempDir(const char *pscTag) { Create(pscTag); }
    ~TempDir() { Remove(); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Makes a new folder (removing the one this object had); false when it could not be made.
    bool Create(const char *pscTag) {
        Remove();
        m_strDir = TempDirMake(pscTag);
        if (m_strDir.empty()) {
            ADD_FAILURE() << "cannot make a temporary folder nv-" << pscTag << "-XXXXXX";
            return false;
        }
        return true;
    }
    // Removes the folder and all it holds; a failure to do so fails the running test.
    void Remove() {
        if (m_strDir.empty()) {
            return;
        }
        std::error_code stErr;
        std::filesystem::remove_all(m_strDir, stErr);
        EXPECT_FALSE(stErr) << "cannot remove " << m_strDir << ": " << stErr.message();
        TempDirsLeft::Drop(m_strDir);
        m_strDir.clear();
    }

    bool Made() const { return !m_strDir.empty(); }
    const std::string &Dir() const { return m_strDir; }
    std::string Path(const std::string &strName) const { return m_strDir + "/" + strName; }

private:
    std::string m_strDir;
};

// A fixture whose every test has a temporary folder of its own, named after the test suite.
class TempDirTest : public ::testing::Test {
protected:
    // A fixture with more set-up calls this first: ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp()).
    void SetUp() override {
        const ::testing::TestInfo *pstInfo =
            ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised suite is named "<prefix>/<suite>", and a tag may not hold a "/".
        std::string strTag = pstInfo != nullptr ? pstInfo->test_suite_name() : "test";
        std::replace(strTag.begin(), strTag.end(), '/', '-');
        ASSERT_TRUE(m_stTmp.Create(strTag.c_str()));
        m_strDir = m_stTmp.Dir();
    }
    std::string Path(const std::string &strName) const { return m_stTmp.Path(strName); }

    std::string m_strDir;

private:
    TempDir m_stTmp;
};
