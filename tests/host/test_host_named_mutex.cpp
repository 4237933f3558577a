#include "host/host_named_mutex.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/child_process.h"

namespace {

// The test program started again as a second process: creates the mutex named by its argument,
// reports the creation result (HOST_NAMED_MUTEX_*) and holds the mutex until released or killed.
constexpr char kChildVar[] = "NORVANE_TEST_NAMED_MUTEX_CHILD";

int32_t CreateAndHold(const char *pscName) {
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    return HostNamedMutexCreate(pscName, &hMutex);
}
const HoldingChildRole g_stChildRole(kChildVar, CreateAndHold);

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

}  // namespace
