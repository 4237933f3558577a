// A temporary folder of one test (or one test program) that no parallel run shares, removed with
// everything in it when the object goes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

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
        const char *pscTmp = std::getenv("TMPDIR");
        std::string strTemplate =
            std::string(pscTmp != nullptr && pscTmp[0] != '\0' ? pscTmp : "/tmp") + "/nv-" +
            pscTag + "-XXXXXX";
        if (mkdtemp(&strTemplate[0]) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder from " << strTemplate;
            return false;
        }
        m_strDir = strTemplate;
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
