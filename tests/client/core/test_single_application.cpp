// The single-instance guard between real processes: a first start listens under the program
// file's name, a later start sees it, a name left behind by a killed or stuck copy is taken over,
// and a name that is not a socket is never removed.
//
// A process holds one application for good (see qt_app.h), and ctest runs every case in a process
// of its own but a plain run of the program does not: so each case first runs itself again as a
// child with a private runtime folder (XDG_RUNTIME_DIR, where the guard keeps its socket),
// application-data folder and TMPDIR, and only that child plays the case. The case may start
// further copies of the program, which run the same case in the role of a later start or of a copy
// that is killed.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/common/case_child.h"
#include "client/core/single_application.h"
#include "common/child_process.h"
#include "common/other_user.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"

namespace fs = std::filesystem;

namespace {

// "<role>:<report fd>:<hold fd>" in a child of this program; unset in the program ctest starts.
constexpr char kRoleVar[] = "NORVANE_TEST_SINGLE_APP_ROLE";
constexpr char kRoleCase[] = "case";      // plays the case: the first start
constexpr char kRoleLater[] = "later";    // a later start: reports what it found, then ends
constexpr char kRoleKilled[] = "killed";  // a start that reports and then waits to be killed

// Generous: the waits end as soon as what they wait for holds.
constexpr std::chrono::milliseconds kLimit = std::chrono::seconds(60);

SingleApplication *g_pstApp = nullptr;

// Builds this process's application; it lives until the process ends, as the one of qt_app.h.
SingleApplication *StartApp() {
    if (QCoreApplication::instance() != nullptr) {
        ADD_FAILURE() << "a process builds one application";
        return g_pstApp;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int s_iArgc = 1;
    static char s_acName[] = "norvane-test";
    static char *s_apscArgv[] = {s_acName, nullptr};
    g_pstApp = new SingleApplication(s_iArgc, s_apscArgv);
    return g_pstApp;
}

QLocalServer *ServerOf(SingleApplication *pstApp) {
    return pstApp->findChild<QLocalServer *>(QString(), Qt::FindDirectChildrenOnly);
}

// What a start found and became, in one line that failures print whole.
std::string Describe(SingleApplication *pstApp) {
    QLocalServer *pstServer = ServerOf(pstApp);
    return std::string("running=") + (pstApp->isRunning() ? "1" : "0") +
           " server=" + (pstServer != nullptr ? pstServer->serverName().toStdString() : "none") +
           " listening=" + (pstServer != nullptr && pstServer->isListening() ? "1" : "0");
}

std::string ProgramName() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

// The user's runtime folder of the program, as the case's child has it.
std::string RuntimeFolder() {
    const char *pscXdg = std::getenv("XDG_RUNTIME_DIR");
    return std::string(pscXdg != nullptr ? pscXdg : "") + "/Norvane";
}

// Where the guard of a program file's name keeps its socket (its server's name).
std::string SocketPath(const std::string &strName) {
    return RuntimeFolder() + "/" + strName;
}

// Every case starts with this: true when this process is done with the case (it ran it in a
// child, or played a later start), false in the child that plays it.
bool PlayedElsewhere() {
    const char *pscRole = std::getenv(kRoleVar);
    if (pscRole == nullptr) {
        TempDir stTmp("sa");
        if (!stTmp.Made()) {
            return true;
        }
        // A runtime folder as a desktop session makes it: the user's, nobody else's to enter.
        const std::string strRuntime = stTmp.Path("run");
        EXPECT_EQ(0, mkdir(strRuntime.c_str(), 0700));
        CaseChild stCase(kRoleVar, kRoleCase, false,
                         {"TMPDIR=" + stTmp.Dir(), "XDG_RUNTIME_DIR=" + strRuntime,
                          "APPDATA=" + stTmp.Path("appdata")});
        const std::string strReport = stCase.Report();
        EXPECT_TRUE(stCase.Finish()) << "the case failed in its own process: " << stCase.Status();
        // An empty report: the child never got to the case.
        EXPECT_EQ(strReport, kRoleCase);
        return true;
    }
    CaseChildRole stChildRole;
    if (!CaseChildRoleParse(pscRole, &stChildRole)) {
        ADD_FAILURE() << "bad role " << pscRole;
        return true;
    }
    const std::string &strRole = stChildRole.strRole;
    const int iReport = stChildRole.iReport;
    const int iHold = stChildRole.iHold;
    if (strRole == kRoleCase) {
        WriteReport(iReport, kRoleCase);
        return false;
    }
    WriteReport(iReport, Describe(StartApp()));
    if (strRole == kRoleKilled) {
        char cByte = 0;
        while (read(iHold, &cByte, 1) > 0) {
        }
    }
    return true;
}

// Counts the knocks the server took; connected after the application's own slot, so a knock is
// counted once the application has dealt with it.
class KnockCounter {
public:
    explicit KnockCounter(QLocalServer *pstServer) : m_pstServer(pstServer) {
        QObject::connect(pstServer, &QLocalServer::newConnection, &m_stContext,
                         [this] { ++m_iKnocks; });
    }
    // Every knock taken and its connection gone.
    bool AllServed(int iKnocks) const {
        return m_iKnocks == iKnocks && !m_pstServer->hasPendingConnections() &&
               m_pstServer->findChildren<QLocalSocket *>().isEmpty();
    }
    int Knocks() const { return m_iKnocks; }

private:
    QLocalServer *m_pstServer;
    int m_iKnocks = 0;
    QObject m_stContext;  // takes the connection down with the counter
};

// Knocks (connect, say the word if there is one, then close) and waits until the server dealt
// with it.
void KnockAndWaitServed(const std::string &strName, KnockCounter *pstCounter,
                        const char *pscWord = nullptr) {
    const int iBefore = pstCounter->Knocks();
    QLocalSocket stKnock;
    stKnock.connectToServer(QString::fromStdString(SocketPath(strName)));
    ASSERT_TRUE(stKnock.waitForConnected(static_cast<int>(kLimit.count())))
        << stKnock.errorString().toStdString();
    if (pscWord != nullptr) {
        stKnock.write(pscWord);
        ASSERT_TRUE(stKnock.waitForBytesWritten(static_cast<int>(kLimit.count())));
        stKnock.disconnectFromServer();
    } else {
        stKnock.abort();
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            Pump();
            return pstCounter->AllServed(iBefore + 1);
        },
        kLimit));
}

// A listening socket that never takes a connection, its one-place queue already full: what the
// server of a copy that hangs looks like to a later start.
class StuckServer {
public:
    StuckServer() = default;
    void Open(const std::string &strPath) {
        sockaddr_un stAddr = {};
        stAddr.sun_family = AF_UNIX;
        if (strPath.size() >= sizeof(stAddr.sun_path)) {
            ADD_FAILURE() << "path too long: " << strPath;
            return;
        }
        std::memcpy(stAddr.sun_path, strPath.c_str(), strPath.size() + 1);
        const sockaddr *pstAddr = reinterpret_cast<const sockaddr *>(&stAddr);
        m_iListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_iListen, 0);
        ASSERT_EQ(bind(m_iListen, pstAddr, sizeof(stAddr)), 0) << std::strerror(errno);
        ASSERT_EQ(listen(m_iListen, 0), 0) << std::strerror(errno);
        m_iQueued = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(m_iQueued, 0);
        ASSERT_EQ(connect(m_iQueued, pstAddr, sizeof(stAddr)), 0) << std::strerror(errno);
        // The queue is full now: a further connection is refused for the moment.
        const int iProbe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(iProbe, 0);
        const int iResult = connect(iProbe, pstAddr, sizeof(stAddr));
        const int iErr = errno;
        close(iProbe);
        ASSERT_EQ(iResult, -1);
        ASSERT_EQ(iErr, EAGAIN) << std::strerror(iErr);
    }
    ~StuckServer() {
        if (m_iQueued >= 0) {
            close(m_iQueued);
        }
        if (m_iListen >= 0) {
            close(m_iListen);
        }
    }
    StuckServer(const StuckServer &) = delete;
    StuckServer &operator=(const StuckServer &) = delete;

private:
    int m_iListen = -1;
    int m_iQueued = -1;
};

std::string Listening(const std::string &strName) {
    return "running=0 server=" + SocketPath(strName) + " listening=1";
}

constexpr char kSeesRunning[] = "running=1 server=none listening=0";

TEST(SingleApplicationTest, FirstStartListensUnderTheProgramFileName) {
    if (PlayedElsewhere()) {
        return;
    }
    SingleApplication *pstApp = StartApp();
    const std::string strName = ProgramName();
    ASSERT_EQ(Describe(pstApp), Listening(strName));
    EXPECT_TRUE(fs::is_socket(SocketPath(strName)));
    // Not in the temporary folder, which every user shares.
    EXPECT_FALSE(fs::exists(QDir::tempPath().toStdString() + "/" + strName));
    KnockCounter stCounter(ServerOf(pstApp));
    int iShows = 0;
    QObject::connect(pstApp, &SingleApplication::showRequested, [&iShows] { ++iShows; });
    KnockAndWaitServed(strName, &stCounter);
    KnockAndWaitServed(strName, &stCounter);
    // A knock that says nothing, or something else, asks for no window.
    for (const char *pscWord : {"shoe\n", "sh"}) {
        KnockAndWaitServed(strName, &stCounter, pscWord);
    }
    EXPECT_EQ(0, iShows);
}

// The updater's knock says "exit": the client is asked to end, its window is not. Another
// account cannot even reach the socket: the runtime folder is the user's alone.
TEST(SingleApplicationTest, TheUpdatersKnockAsksTheClientToEndAndOnlyTheUserReachesIt) {
    if (PlayedElsewhere()) {
        return;
    }
    SingleApplication *pstApp = StartApp();
    const std::string strName = ProgramName();
    KnockCounter stCounter(ServerOf(pstApp));
    int iShows = 0;
    int iExits = 0;
    QObject::connect(pstApp, &SingleApplication::showRequested, [&iShows] { ++iShows; });
    QObject::connect(pstApp, &SingleApplication::exitRequested, [&iExits] { ++iExits; });
    for (const char *pscWord : {"exit\n", "exi", "exit"}) {
        SCOPED_TRACE(pscWord);
        KnockAndWaitServed(strName, &stCounter, pscWord);
    }
    EXPECT_EQ(1, iExits);
    EXPECT_EQ(0, iShows);
    if (!OtherUserPossible()) {
        std::printf("[ SKIPPED  ] another account's knock: %s\n", kOtherUserSkip);
        return;
    }
    // Only the runtime folder itself keeps the other account out.
    ASSERT_EQ(0, chmod(fs::path(std::getenv("XDG_RUNTIME_DIR")).parent_path().c_str(), 0755));
    const std::string strSocket = SocketPath(strName);
    OtherUserChild stOther([&strSocket] {
        const int iSock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un stAddr = {};
        stAddr.sun_family = AF_UNIX;
        std::memcpy(stAddr.sun_path, strSocket.c_str(), strSocket.size() + 1);
        const int iResult =
            connect(iSock, reinterpret_cast<const sockaddr *>(&stAddr), sizeof(stAddr));
        const int iErr = iResult == 0 ? 0 : errno;
        close(iSock);
        return iErr;
    });
    EXPECT_EQ(EACCES, stOther.Result());
    EXPECT_EQ(1, iExits);
}

TEST(SingleApplicationTest, LaterStartsInOtherProcessesSeeTheFirstWhichServesThem) {
    if (PlayedElsewhere()) {
        return;
    }
    SingleApplication *pstApp = StartApp();
    ASSERT_EQ(Describe(pstApp), Listening(ProgramName()));
    KnockCounter stCounter(ServerOf(pstApp));
    // Each later start asks for the first one's window.
    int iShows = 0;
    QObject::connect(pstApp, &SingleApplication::showRequested, [&iShows] { ++iShows; });
    for (int iStart = 1; iStart <= 2; ++iStart) {
        CaseChild stLater(kRoleVar, kRoleLater, false);
        EXPECT_EQ(stLater.Report(), kSeesRunning) << "later start " << iStart;
        EXPECT_TRUE(stLater.Finish()) << "later start " << iStart;
        EXPECT_TRUE(WaitFor(
            [&] {
                Pump();
                return stCounter.AllServed(iStart);
            },
            kLimit))
            << "later start " << iStart << ": knocks " << stCounter.Knocks();
        EXPECT_EQ(iStart, iShows);
    }
    EXPECT_EQ(Describe(pstApp), Listening(ProgramName()));
}

TEST(SingleApplicationTest, KnockThatNeverClosesIsDroppedAndTheFirstGoesOn) {
    if (PlayedElsewhere()) {
        return;
    }
    SingleApplication *pstApp = StartApp();
    const std::string strName = ProgramName();
    KnockCounter stCounter(ServerOf(pstApp));
    QLocalSocket stLingering;
    stLingering.connectToServer(QString::fromStdString(SocketPath(strName)));
    ASSERT_TRUE(stLingering.waitForConnected(static_cast<int>(kLimit.count())));
    // Never writes, never closes: the server gives up on it and closes its end.
    EXPECT_TRUE(WaitFor(
        [&] {
            Pump();
            return stLingering.state() == QLocalSocket::UnconnectedState;
        },
        kLimit));
    EXPECT_TRUE(stCounter.AllServed(1));
    KnockAndWaitServed(strName, &stCounter);
    EXPECT_EQ(Describe(pstApp), Listening(strName));
}

TEST(SingleApplicationTest, NameLeftByAKilledCopyIsTakenOver) {
    if (PlayedElsewhere()) {
        return;
    }
    const std::string strName = ProgramName();
    {
        CaseChild stKilled(kRoleVar, kRoleKilled, true);
        ASSERT_EQ(stKilled.Report(), Listening(strName));
        stKilled.Kill();
    }
    ASSERT_TRUE(fs::is_socket(SocketPath(strName))) << "the killed copy left no socket";
    SingleApplication *pstApp = StartApp();
    ASSERT_EQ(Describe(pstApp), Listening(strName));
    KnockCounter stCounter(ServerOf(pstApp));
    KnockAndWaitServed(strName, &stCounter);
}

TEST(SingleApplicationTest, NameOfAServerThatNeverTakesTheKnockIsTakenOver) {
    if (PlayedElsewhere()) {
        return;
    }
    const std::string strName = ProgramName();
    ASSERT_EQ(0, mkdir(RuntimeFolder().c_str(), 0700));
    StuckServer stStuck;
    ASSERT_NO_FATAL_FAILURE(stStuck.Open(SocketPath(strName)));
    SingleApplication *pstApp = StartApp();
    ASSERT_EQ(Describe(pstApp), Listening(strName));
    KnockCounter stCounter(ServerOf(pstApp));
    KnockAndWaitServed(strName, &stCounter);
}

TEST(SingleApplicationTest, ProgramUnderAnotherFileNameDoesNotSeeTheFirst) {
    if (PlayedElsewhere()) {
        return;
    }
    SingleApplication *pstApp = StartApp();
    KnockCounter stCounter(ServerOf(pstApp));
    // Not in the temporary folder itself, where the file would hold the copy's own name.
    const fs::path stBin = fs::path(QDir::tempPath().toStdString()) / "bin";
    const fs::path stOther = stBin / "norvane-other";
    fs::create_directory(stBin);
    fs::copy_file("/proc/self/exe", stOther);
    CaseChild stLater(kRoleVar, kRoleLater, false, {}, stOther.string());
    EXPECT_EQ(stLater.Report(), Listening("norvane-other"));
    EXPECT_TRUE(stLater.Finish());
    EXPECT_EQ(stCounter.Knocks(), 0);
    EXPECT_EQ(Describe(pstApp), Listening(ProgramName()));
}

// What holds the server's name, or keeps it from being made, when the first start comes.
struct BlockedName {
    const char *pscWhat;
    // Prepares the temporary folder; the path of what must still be there afterwards, if any.
    std::string (*pfnPrepare)(const std::string &strSocketPath);
};

std::string PrepareFile(const std::string &strPath) {
    std::ofstream(strPath) << "not a socket\n";
    return strPath;
}

std::string PrepareFolder(const std::string &strPath) {
    fs::create_directory(strPath);
    return strPath;
}

// A runtime folder whose path leaves no room for the name in a socket address: listening fails
// with an error other than a taken name.
std::string PrepareLongRuntimeFolder(const std::string &) {
    const std::string strLong = QDir::tempPath().toStdString() + "/" + std::string(110, 'd');
    EXPECT_EQ(0, mkdir(strLong.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", strLong.c_str(), 1);
    return std::string();
}

class SingleApplicationBlockedTest : public ::testing::TestWithParam<BlockedName> {};

// No listening server, but a running program, and nothing of someone else's removed.
TEST_P(SingleApplicationBlockedTest, FirstStartRunsUnguardedAndRemovesNothing) {
    if (PlayedElsewhere()) {
        return;
    }
    const std::string strName = ProgramName();
    ASSERT_EQ(0, mkdir(RuntimeFolder().c_str(), 0700));
    const std::string strKept = GetParam().pfnPrepare(SocketPath(strName));
    SingleApplication *pstApp = StartApp();
    EXPECT_FALSE(pstApp->isRunning());
    ASSERT_NE(ServerOf(pstApp), nullptr);
    EXPECT_FALSE(ServerOf(pstApp)->isListening());
    if (!strKept.empty()) {
        EXPECT_TRUE(fs::exists(strKept));
        if (fs::is_regular_file(strKept)) {
            std::ifstream stIn(strKept);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stIn), {}), "not a socket\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SingleApplicationBlockedTest,
    ::testing::Values(BlockedName{"File", PrepareFile}, BlockedName{"Folder", PrepareFolder},
                      BlockedName{"LongRuntimeFolder", PrepareLongRuntimeFolder}),
    [](const ::testing::TestParamInfo<BlockedName> &stInfo) {
        return std::string(stInfo.param.pscWhat);
    });

}  // namespace
