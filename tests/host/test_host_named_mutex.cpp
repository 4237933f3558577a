#include "host/host_named_mutex.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "common/env_guard.h"
#include "common/other_user.h"
#include "common/temp_dir.h"

namespace {

// The test program started again as a second process: creates the mutex named by its argument,
// reports the creation result (HOST_NAMED_MUTEX_*) and holds the mutex until released or killed.
constexpr char kChildVar[] = "NORVANE_TEST_NAMED_MUTEX_CHILD";

int32_t CreateAndHold(const char *pscName) {
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    return HostNamedMutexCreate(pscName, &hMutex);
}
const HoldingChildRole g_stChildRole(kChildVar, CreateAndHold);

// Every mutex of this run lives in a runtime folder of its own, which the children inherit. (A
// child ends in its role above, before this is made.)
class RuntimeFolderEnv : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(m_stDir.Create("mutex"));
        setenv("XDG_RUNTIME_DIR", m_stDir.Dir().c_str(), 1);
    }
    void TearDown() override { m_stDir.Remove(); }

private:
    TempDir m_stDir;
};
const ::testing::Environment *const g_pstRuntime =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnv);

// A second process running the child role.
class MutexChild : public HoldingChild {
public:
    explicit MutexChild(const std::string &strName) : HoldingChild(kChildVar, strName) {}
};

// Names no other test run meets.
std::string UniqueName(const char *pscTag) {
    return std::string("Global\\norvane-test-") + std::to_string(getpid()) + "-" + pscTag;
}

TEST(HostNamedMutex, SecondCreationInTheSameProcessFindsItAndCloseFreesIt) {
    const std::string strName = UniqueName("same");
    HostNamedMutex hFirst = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hFirst), HOST_NAMED_MUTEX_CREATED);
    EXPECT_NE(hFirst, HOST_NAMED_MUTEX_NONE);

    HostNamedMutex hSecond = 12345;
    EXPECT_EQ(HostNamedMutexCreate(strName.c_str(), &hSecond), HOST_NAMED_MUTEX_EXISTS);
    EXPECT_EQ(hSecond, HOST_NAMED_MUTEX_NONE);

    // Names are exact: another letter case is another mutex.
    std::string strOther = strName;
    strOther[0] = 'g';
    HostNamedMutex hOther = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strOther.c_str(), &hOther), HOST_NAMED_MUTEX_CREATED);

    EXPECT_EQ(HostNamedMutexClose(hFirst), 0);
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hSecond), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexClose(hSecond), 0);
    EXPECT_EQ(HostNamedMutexClose(hOther), 0);
}

TEST(HostNamedMutex, LongNamesStayDistinct) {
    // Longer than a socket address holds: two names that differ only at the end.
    const std::string strBase = UniqueName("long-") + std::string(300, 'x');
    const std::string strA = strBase + "A";
    const std::string strB = strBase + "B";
    HostNamedMutex hA = HOST_NAMED_MUTEX_NONE;
    HostNamedMutex hB = HOST_NAMED_MUTEX_NONE;
    HostNamedMutex hAgain = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strA.c_str(), &hA), HOST_NAMED_MUTEX_CREATED);
    ASSERT_EQ(HostNamedMutexCreate(strB.c_str(), &hB), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexCreate(strA.c_str(), &hAgain), HOST_NAMED_MUTEX_EXISTS);
    EXPECT_EQ(HostNamedMutexClose(hA), 0);
    EXPECT_EQ(HostNamedMutexClose(hB), 0);
}

TEST(HostNamedMutex, BadArgumentsFail) {
    HostNamedMutex hMutex = 7;
    EXPECT_EQ(HostNamedMutexCreate(nullptr, &hMutex), HOST_NAMED_MUTEX_FAILED);
    EXPECT_EQ(hMutex, HOST_NAMED_MUTEX_NONE);
    EXPECT_EQ(HostNamedMutexCreate("", &hMutex), HOST_NAMED_MUTEX_FAILED);
    EXPECT_EQ(HostNamedMutexCreate("x", nullptr), HOST_NAMED_MUTEX_FAILED);
    EXPECT_EQ(HostNamedMutexClose(HOST_NAMED_MUTEX_NONE), -1);
}

TEST(HostNamedMutex, AnotherProcessSeesTheHeldName) {
    const std::string strName = UniqueName("cross");
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_CREATED);
    {
        // The child is started while the name is held and must not inherit the holding.
        MutexChild stChild(strName);
        EXPECT_EQ(stChild.Result(), HOST_NAMED_MUTEX_EXISTS);
        EXPECT_EQ(HostNamedMutexClose(hMutex), 0);
        MutexChild stThird(strName);
        EXPECT_EQ(stThird.Result(), HOST_NAMED_MUTEX_CREATED);
    }
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexClose(hMutex), 0);
}

TEST(HostNamedMutex, NameIsFreedWhenTheHolderIsKilled) {
    const std::string strName = UniqueName("killed");
    MutexChild stChild(strName);
    ASSERT_EQ(stChild.Result(), HOST_NAMED_MUTEX_CREATED);
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    EXPECT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_EXISTS);

    stChild.Kill();
    ASSERT_EQ(HostNamedMutexCreate(strName.c_str(), &hMutex), HOST_NAMED_MUTEX_CREATED);
    EXPECT_EQ(HostNamedMutexClose(hMutex), 0);
}

// The name's file must be the user's own file: a link in its place, or a file another account
// made while the folder was open to it (and may hold a lock on), is refused, never taken for a
// copy that runs; so is a runtime folder that is not the user's alone.
TEST(HostNamedMutex, AFileOrFolderThatIsNotTheUsersAloneIsRefused) {
    const std::string strName = UniqueName("refused");
    char acPath[PATH_MAX];
    ASSERT_EQ(0, HostNamedMutexPathGet(strName.c_str(), acPath, sizeof(acPath)));
    const std::string strPath = acPath;
    const std::string strFolder = std::filesystem::path(strPath).parent_path().string();
    const std::string strTarget = strFolder + "/target";
    ASSERT_EQ(0, close(open(strTarget.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)));
    struct Case {
        const char *pscWhat;
        bool bOnlyRoot;
        std::function<void()> fnMake;
        std::function<void()> fnUndo;
    };
    const Case astCases[] = {
        {"a link in place of the file", false,
         [&] { ASSERT_EQ(0, symlink(strTarget.c_str(), strPath.c_str())); },
         [&] { ASSERT_EQ(0, unlink(strPath.c_str())); }},
        {"a folder in place of the file", false,
         [&] { ASSERT_EQ(0, mkdir(strPath.c_str(), 0700)); },
         [&] { ASSERT_EQ(0, rmdir(strPath.c_str())); }},
        {"a file of another account", true,
         [&] {
             ASSERT_EQ(0, close(open(strPath.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666)));
             ASSERT_EQ(0, chown(strPath.c_str(), kOtherUid, kOtherGid));
         },
         [&] { ASSERT_EQ(0, unlink(strPath.c_str())); }},
        {"a runtime folder others may write", false,
         [&] { ASSERT_EQ(0, chmod(strFolder.c_str(), 0777)); },
         [&] { ASSERT_EQ(0, chmod(strFolder.c_str(), 0700)); }},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        if (stCase.bOnlyRoot && !OtherUserPossible()) {
            std::printf("skipped \"%s\": %s\n", stCase.pscWhat, kOtherUserSkip);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(stCase.fnMake());
        HostNamedMutex hMutex = 7;
        EXPECT_EQ(HOST_NAMED_MUTEX_REFUSED, HostNamedMutexCreate(strName.c_str(), &hMutex));
        EXPECT_EQ(HOST_NAMED_MUTEX_NONE, hMutex);
        ASSERT_NO_FATAL_FAILURE(stCase.fnUndo());
    }
    // The user's own file again: taken.
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HOST_NAMED_MUTEX_CREATED, HostNamedMutexCreate(strName.c_str(), &hMutex));
    EXPECT_EQ(0, HostNamedMutexClose(hMutex));
    EXPECT_EQ(0, unlink(strTarget.c_str()));
}

// A folder the other account owns, for its own runtime folder.
std::string OtherUsersFolder(const TempDir &stDir, const char *pscName) {
    const std::string strPath = stDir.Path(pscName);
    EXPECT_EQ(0, mkdir(strPath.c_str(), 0700));
    EXPECT_EQ(0, chown(strPath.c_str(), kOtherUid, kOtherGid));
    return strPath;
}

class HostNamedMutexOtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OtherUserPossible()) {
            GTEST_SKIP() << kOtherUserSkip;
        }
        ASSERT_TRUE(m_stDir.Create("other-user"));
        // The other account must reach its folders below this one.
        ASSERT_EQ(0, chmod(m_stDir.Dir().c_str(), 0755));
    }
    TempDir m_stDir;
};

TEST_F(HostNamedMutexOtherUser, CannotTakeOrHoldThisUsersName) {
    const std::string strName = UniqueName("squat");
    char acPath[PATH_MAX];
    ASSERT_EQ(0, HostNamedMutexPathGet(strName.c_str(), acPath, sizeof(acPath)));
    const std::string strPath = acPath;
    const std::string strFolder = std::filesystem::path(strPath).parent_path().string();
    // The squatter knows where this user's name lives and tries whatever it can: lock the file,
    // make it, or put a file of its own into the folder.
    OtherUserChild stSquatter([&]() -> int32_t {
        const int iFd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (iFd >= 0 && flock(iFd, LOCK_EX | LOCK_NB) == 0) {
            return 1;  // holds it, and keeps it until released
        }
        const int iOwn = open((strFolder + "/planted").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        return iOwn >= 0 ? 2 : 0;
    });
    EXPECT_EQ(0, stSquatter.Result());
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HOST_NAMED_MUTEX_CREATED, HostNamedMutexCreate(strName.c_str(), &hMutex));
    EXPECT_EQ(0, HostNamedMutexClose(hMutex));
}

TEST_F(HostNamedMutexOtherUser, EachUserHoldsTheSameNameForHimself) {
    const std::string strName = UniqueName("both");
    // The other user's runtime folder is one of its own (inherited XDG_RUNTIME_DIR is this user's,
    // which it may not enter: it falls back to its application-data folder, given here).
    const std::string strOtherAppData = OtherUsersFolder(m_stDir, "appdata");
    OtherUserChild stOther([&]() -> int32_t {
        setenv("APPDATA", strOtherAppData.c_str(), 1);
        HostNamedMutex hOther = HOST_NAMED_MUTEX_NONE;
        return HostNamedMutexCreate(strName.c_str(), &hOther);
    });
    ASSERT_EQ(HOST_NAMED_MUTEX_CREATED, stOther.Result());
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    ASSERT_EQ(HOST_NAMED_MUTEX_CREATED, HostNamedMutexCreate(strName.c_str(), &hMutex));
    // And this user's own second taker is still refused.
    HostNamedMutex hSecond = HOST_NAMED_MUTEX_NONE;
    EXPECT_EQ(HOST_NAMED_MUTEX_EXISTS, HostNamedMutexCreate(strName.c_str(), &hSecond));
    EXPECT_EQ(0, HostNamedMutexClose(hMutex));
}

}  // namespace
