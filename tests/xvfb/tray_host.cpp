/*
 * Runs the tray tests' helpers as child processes. SessionBus starts dbus-daemon and reads the bus
 * address it writes into a pipe. CommandChild drives a one-line-per-command helper: it writes each
 * command to the helper's standard input and polls an answers file for the reply. TrayHost builds
 * on CommandChild, starting the tray host on a running bus and turning its answers into booleans,
 * counts and menu entries. Each object clears its m_strError at the start of a call, and Fail sets
 * it.
 */
#include "xvfb/tray_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_text.h"
#include "common/wait_for.h"

namespace {

using Clock = std::chrono::steady_clock;

// The daemon and the host get this long to end before they are killed.
constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(10);

}  // namespace

SessionBus::~SessionBus() {
    Stop();
}

bool SessionBus::Installed() {
    return !ProgramPath("dbus-daemon").empty();
}

bool SessionBus::Fail(const std::string &strWhy) {
    m_strError = strWhy;
    return false;
}

bool SessionBus::Start(Ms msBound) {
    m_strError.clear();
    if (m_stDaemon.Running()) {
        return Fail("the bus is already running at " + m_strAddress);
    }
    if (!Installed()) {
        return Fail(kMissing);
    }
    // The folder is made once and kept, so a restart reuses it.
    if (!m_stTmp.Made() && !m_stTmp.Create("bus")) {
        return Fail("cannot make the bus's temporary folder");
    }
    // The daemon writes its address here once it takes connections.
    int aiAddress[2];
    // The write end's number goes on the daemon's command line and into viKeep, so dbus-daemon
    // writes its address there. O_CLOEXEC keeps both ends out of any other child.
    if (pipe2(aiAddress, O_CLOEXEC) != 0) {
        return Fail(std::string("pipe: ") + std::strerror(errno));
    }
    ChildSpec stSpec;
    stSpec.vArgv = {"dbus-daemon",
                    "--session",
                    "--nofork",
                    "--nopidfile",
                    "--address=unix:path=" + m_stTmp.Path("bus"),
                    "--print-address=" + std::to_string(aiAddress[1])};
    stSpec.strOutput = m_stTmp.Path("dbus-daemon.log");
    stSpec.viKeep = {aiAddress[1]};
    const bool bStarted = m_stDaemon.Start(stSpec);
    // This process must drop its own copy of the write end. Otherwise read would never see end of
    // file when the daemon dies, and only the bound could end the loop below.
    close(aiAddress[1]);
    if (!bStarted) {
        close(aiAddress[0]);
        return Fail("cannot start dbus-daemon: " + m_stDaemon.Error());
    }
    std::string strAddress;
    bool bEnded = false;
    const Clock::time_point tEnd = Clock::now() + msBound;
    // Reads until a full line arrives, the pipe reaches end of file, or the bound passes. A signal
    // (EINTR) only starts another round.
    while (!bEnded && strAddress.find('\n') == std::string::npos) {
        // The time left is taken again on each round, so the total wait stays within msBound. With
        // a 30000 ms bound and 12000 ms gone, poll gets 18000.
        const auto msLeft = std::chrono::duration_cast<Ms>(tEnd - Clock::now()).count();
        if (msLeft <= 0) {
            break;
        }
        pollfd stPoll = {aiAddress[0], POLLIN, 0};
        const int iReady = poll(&stPoll, 1, static_cast<int>(msLeft));
        if (iReady < 0 && errno != EINTR) {
            break;
        }
        if (iReady <= 0) {
            continue;
        }
        char acBuf[256];
        const ssize_t iGot = read(aiAddress[0], acBuf, sizeof(acBuf));
        if (iGot > 0) {
            strAddress.append(acBuf, static_cast<size_t>(iGot));
        } else if (iGot == 0 || errno != EINTR) {
            bEnded = true;
        }
    }
    close(aiAddress[0]);
    const size_t uvEnd = strAddress.find('\n');
    // A newline at position 0 is an empty first line, which names no address.
    if (uvEnd == std::string::npos || uvEnd == 0) {
        // The daemon is stopped before returning, so a failed start does not leave it running.
        m_stDaemon.Stop(kStopGrace);
        return Fail(
            std::string("dbus-daemon ") +
            (bEnded ? "ended without naming its address" : "did not name its address in time") +
            " (" + m_stDaemon.Describe() + "); its output:\n" +
            ReadAll(m_stTmp.Path("dbus-daemon.log")));
    }
    m_strAddress = strAddress.substr(0, uvEnd);
    return true;
}

bool SessionBus::Stop() {
    // The address is cleared even when SIGKILL was needed, so TrayHost::Start refuses a bus that
    // was stopped.
    const bool bClean = m_stDaemon.Stop(kStopGrace);
    m_strAddress.clear();
    return bClean;
}

std::string SessionBus::EnvironmentEdit() const {
    return "DBUS_SESSION_BUS_ADDRESS=" + m_strAddress;
}

CommandChild::~CommandChild() {
    Stop();
}

std::optional<std::string> CommandChild::Fail(const std::string &strWhy) {
    m_strError = strWhy;
    return std::nullopt;
}

std::string CommandChild::Diagnostics() const {
    return m_stTmp.Made() ? ReadAll(m_stTmp.Path("output.log")) : std::string();
}

std::optional<std::string> CommandChild::Start(const char *pscWhat, std::vector<std::string> vArgv,
                                               std::vector<std::string> vEnv, Ms msBound) {
    m_strError.clear();
    m_strWhat = pscWhat;
    if (m_stChild.Running()) {
        return Fail(m_strWhat + " is already running");
    }
    if (!m_stTmp.Made() && !m_stTmp.Create("command")) {
        return Fail("cannot make the temporary folder of " + m_strWhat);
    }
    // The offset of answers already taken restarts at 0, so reading begins at the start of the
    // file.
    m_strAnswers = m_stTmp.Path("answers");
    m_uvTaken = 0;
    ChildSpec stSpec;
    stSpec.vArgv = std::move(vArgv);
    // The answers path goes right after the program name, as its first argument. vArgv must
    // therefore hold at least the program.
    stSpec.vArgv.insert(stSpec.vArgv.begin() + 1, m_strAnswers);
    stSpec.vEnv = std::move(vEnv);
    stSpec.strOutput = m_stTmp.Path("output.log");
    // The child's standard input stays open with this object, so that Command can write to it and
    // Stop can close it.
    stSpec.bHoldInput = true;
    if (!m_stChild.Start(stSpec)) {
        return Fail("cannot start " + m_strWhat + ": " + m_stChild.Error());
    }
    // The first answer is the readiness line, which the caller checks.
    return NextAnswer(msBound);
}

void CommandChild::Stop() {
    // Closing the input lets the helper end at end of input. SIGKILL follows only after
    // kStopGrace.
    m_stChild.CloseInput();
    if (!m_stChild.WaitExit(kStopGrace)) {
        m_stChild.Kill();
    }
}

std::optional<std::string> CommandChild::NextAnswer(Ms msBound) {
    std::string strLine;
    // Each poll re-reads the whole file and takes the first complete line at or after m_uvTaken,
    // while a partial line waits. With "ready\nmenu\t+About\n" and m_uvTaken 6, the line is
    // "menu\t+About" and m_uvTaken becomes 18.
    const bool bGot = WaitFor(
        [&] {
            const std::string strAll = ReadAll(m_strAnswers);
            const size_t uvEnd = strAll.find('\n', m_uvTaken);
            if (uvEnd == std::string::npos) {
                return false;
            }
            strLine = strAll.substr(m_uvTaken, uvEnd - m_uvTaken);
            m_uvTaken = uvEnd + 1;
            return true;
        },
        msBound);
    if (!bGot) {
        return Fail("no answer from " + m_strWhat + " within " + std::to_string(msBound.count()) +
                    " ms (" + m_stChild.Describe() + "); its output:\n" + Diagnostics());
    }
    return strLine;
}

std::optional<std::string> CommandChild::Command(const std::string &strLine, Ms msBound) {
    m_strError.clear();
    // An embedded newline would send two commands for one awaited answer, and every later answer
    // would then pair with the wrong command.
    if (strLine.find('\n') != std::string::npos) {
        return Fail("a command is one line: " + strLine);
    }
    // A failed write means the helper no longer reads its input, so no answer could come.
    if (!m_stChild.WriteInput(strLine + "\n")) {
        return Fail(m_strWhat + " takes no commands (" + m_stChild.Describe() + "); its output:\n" +
                    Diagnostics());
    }
    return NextAnswer(msBound);
}

bool TrayHost::Fail(const std::string &strWhy) {
    m_strError = strWhy;
    return false;
}

bool TrayHost::Start(const SessionBus &stBus, std::vector<std::string> vEnv, Ms msBound) {
    m_strError.clear();
    // An empty address means the bus was never started or has been stopped.
    if (stBus.Address().empty()) {
        return Fail("the session bus is not running");
    }
    // No display: the host needs none, and a display's platform would only slow its start.
    std::vector<std::string> vAll = {stBus.EnvironmentEdit(), "QT_QPA_PLATFORM=offscreen"};
    vAll.insert(vAll.end(), vEnv.begin(), vEnv.end());
    const std::optional<std::string> oReady =
        m_stHost.Start("the tray host", {NORVANE_TRAY_HOST_PROGRAM}, vAll, msBound);
    // Only the exact line "ready" counts; any other answer, such as "error: ...", fails. The host
    // is stopped so a failed start leaves nothing running.
    if (!oReady || *oReady != "ready") {
        const std::string strWhy = oReady ? "it said \"" + *oReady + "\"" : m_stHost.Error();
        m_stHost.Stop();
        return Fail("the tray host did not get ready: " + strWhy + "; its output:\n" +
                    Diagnostics());
    }
    return true;
}

std::optional<std::string> TrayHost::Command(const std::string &strLine, Ms msBound) {
    m_strError.clear();
    std::optional<std::string> oAnswer = m_stHost.Command(strLine, msBound);
    if (!oAnswer) {
        // An answer beginning "error: " is still returned as an answer, with Error() left empty.
        m_strError = m_stHost.Error();
    }
    return oAnswer;
}

bool TrayHost::Expect(const std::string &strCommand, const std::string &strAnswer) {
    const std::optional<std::string> oAnswer = Command(strCommand);
    if (!oAnswer) {
        return false;
    }
    if (*oAnswer != strAnswer) {
        return Fail(strCommand + ": " + *oAnswer);
    }
    return true;
}

bool TrayHost::WaitForItem(Ms msBound) {
    const std::optional<std::string> oAnswer = Command("wait-item", msBound);
    if (!oAnswer) {
        return false;
    }
    if (oAnswer->rfind("item ", 0) != 0) {
        return Fail("wait-item: " + *oAnswer);
    }
    return true;
}

std::optional<std::vector<TrayEntry>> TrayHost::Entries(const std::string &strCommand,
                                                        const std::string &strAnswer) {
    const std::optional<std::string> oAnswer = Command(strCommand);
    if (!oAnswer) {
        return std::nullopt;
    }
    // The answer must be strAnswer alone or strAnswer followed by a tab. "menus" is refused for
    // "menu", and so is any "error: " answer.
    if (oAnswer->compare(0, strAnswer.size(), strAnswer) != 0 ||
        (oAnswer->size() > strAnswer.size() && (*oAnswer)[strAnswer.size()] != '\t')) {
        Fail(strCommand + ": " + *oAnswer);
        return std::nullopt;
    }
    std::vector<TrayEntry> vEntries;
    size_t uvAt = strAnswer.size();
    // Each tab starts a field whose first character gives the state and whose remainder is the
    // label. "opened\t+About\t-Quit" gives About enabled and Quit disabled. Empty fields between
    // two tabs are skipped, and any first character other than '+' reads as disabled.
    while (uvAt < oAnswer->size()) {
        const size_t uvFrom = uvAt + 1;  // after the tab
        size_t uvEnd = oAnswer->find('\t', uvFrom);
        if (uvEnd == std::string::npos) {
            uvEnd = oAnswer->size();
        }
        if (uvEnd > uvFrom) {
            TrayEntry stEntry;
            stEntry.bEnabled = (*oAnswer)[uvFrom] == '+';
            stEntry.strLabel = oAnswer->substr(uvFrom + 1, uvEnd - uvFrom - 1);
            vEntries.push_back(stEntry);
        }
        uvAt = uvEnd;
    }
    return vEntries;
}

std::optional<std::vector<TrayEntry>> TrayHost::Menu() {
    // The two commands differ in their prefix: "menu" is answered "menu", but "open" is answered
    // "opened".
    return Entries("menu", "menu");
}

std::optional<std::vector<TrayEntry>> TrayHost::Open() {
    return Entries("open", "opened");
}

bool TrayHost::Click(const std::string &strLabel) {
    // The host echoes the label on success, so any other answer, error lines included, goes into
    // Error().
    return Expect("click " + strLabel, "clicked " + strLabel);
}

bool TrayHost::Away() {
    return Expect("away", "away");
}

bool TrayHost::Back() {
    return Expect("back", "back");
}

int TrayHost::HostAsks() {
    const std::optional<std::string> oAnswer = Command("asks");
    if (!oAnswer || oAnswer->rfind("asks ", 0) != 0) {
        if (oAnswer) {
            Fail("asks: " + *oAnswer);
        }
        return -1;
    }
    // The count starts after the five characters of "asks ": "asks 3" gives 3. atoi gives 0 for
    // text that is no number.
    return std::atoi(oAnswer->c_str() + 5);
}
