// A desktop's tray on a session bus of the test's own, for the end-to-end tests: a private
// dbus-daemon, and on it the tests' tray host (norvane-tray-host), which owns
// org.kde.StatusNotifierWatcher as the desktops that serve trays over D-Bus do. A Qt program
// started with the bus's address in its environment, while the host is there, puts its icon in this
// tray; the test then reads the icon's menu and picks its entries as a person does.
//
//   SessionBus stBus;
//   ASSERT_TRUE(stBus.Start()) << stBus.Error();     // or GTEST_SKIP() when
//   !SessionBus::Installed() TrayHost stTray; ASSERT_TRUE(stTray.Start(stBus)) << stTray.Error();
//   stProgram.Start(stX.ProgramSpec({program}, {stBus.EnvironmentEdit(), ...}));
//   ASSERT_TRUE(stTray.WaitForItem()) << stTray.Error();
//   ASSERT_TRUE(stTray.Click("About")) << stTray.Error();
//
// The host's commands, one line each on its standard input, each answered with one line (the
// helpers below send them and wait for the answers):
//   item          "item <bus name> <object path>" of the first registered icon, or "error: no item"
//   wait-item     the same answer, held until an icon has registered
//   menu          "menu" and, for each visible entry that is no separator (a submenu's entries
//                 after it), a tab and "+<label>" (enabled) or "-<label>" (disabled); the layout
//                 as the application serves it now
//   open          what the desktop does when the menu opens: AboutToShow(0), then the layout,
//                 kept as drawn; answered "opened" and the entries as for "menu"
//   click <label> picks the entry of that label (the mnemonic's "_" left out) from the menu as
//                 drawn (opening it first when it is not open): Event(id, "clicked"), then the
//                 menu's Event(0, "closed"); "clicked <label>" once the application has taken
//                 the click, or "error: no entry <label>", "error: entry <label> is disabled"
//   close         Event(0, "closed") when the menu is open; "closed"
//   tooltip       "tooltip <title>" of the icon's tooltip
//   asks          "asks <n>": how often anyone read the property IsStatusNotifierHostRegistered
//   away          the host leaves the bus (name released, items forgotten, no signal); "away"
//   back          it comes back (name owned, then StatusNotifierHostRegistered sent); "back"
//   quit          "bye", and the host ends
// Every answer that is no success begins with "error: ". The host writes "ready" once it owns the
// watcher's name, and ends at the end of its input.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "xvfb/xvfb_session.h"

// A session bus of the test's own: dbus-daemon with the session configuration on a socket in a
// temporary folder. Needs the program dbus-daemon (Debian package dbus-daemon).
class SessionBus {
public:
    using Ms = std::chrono::milliseconds;

    SessionBus() = default;
    // Stops the daemon (see Stop).
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // Whether dbus-daemon is there; a test without it skips, naming the package.
    static bool Installed();
    static constexpr const char *kMissing =
        "dbus-daemon is not installed (Debian package dbus-daemon): no session bus for the tray "
        "host";

    // Starts the daemon and waits until it names its address; false, with Error() saying why.
    bool Start(Ms msBound = std::chrono::seconds(30));
    // SIGTERM, a bounded wait, then SIGKILL; whether it ended without the SIGKILL.
    bool Stop();

    // The bus's address once started, else "".
    const std::string &Address() const { return m_strAddress; }
    // "DBUS_SESSION_BUS_ADDRESS=<address>", the edit that puts a program on this bus (after the
    // display's environment, which names none).
    std::string EnvironmentEdit() const;
    const std::string &Error() const { return m_strError; }

private:
    bool Fail(const std::string &strWhy);

    TempDir m_stTmp;
    ChildProcess m_stDaemon;
    std::string m_strAddress;
    std::string m_strError;
};

// A helper program of the tests that reads one command a line on its standard input and writes
// one answer a line into a file named by its first argument (the tray host, the session manager).
class CommandChild {
public:
    using Ms = std::chrono::milliseconds;

    CommandChild() = default;
    // Ends the program (see Stop).
    ~CommandChild();
    CommandChild(const CommandChild &) = delete;
    CommandChild &operator=(const CommandChild &) = delete;

    // Starts vArgv (the answers file added as its first argument) with vEnv's edits, named
    // pscWhat in messages, and takes its first answer: nullopt when none came within the bound
    // (Error() says why).
    std::optional<std::string> Start(const char *pscWhat, std::vector<std::string> vArgv,
                                     std::vector<std::string> vEnv, Ms msBound);
    // Closes its input (it ends there), a bounded wait, then SIGKILL.
    void Stop();
    bool Running() { return m_stChild.Running(); }
    // Sends one command line and waits for its answer; nullopt when none came within the bound.
    std::optional<std::string> Command(const std::string &strLine, Ms msBound);

    const std::string &Error() const { return m_strError; }
    // What the program wrote on its standard output and error, for failure messages.
    std::string Diagnostics() const;

private:
    std::optional<std::string> Fail(const std::string &strWhy);
    // The next answer line not yet taken.
    std::optional<std::string> NextAnswer(Ms msBound);

    std::string m_strWhat;
    TempDir m_stTmp;
    ChildProcess m_stChild;
    std::string m_strAnswers;
    size_t m_uvTaken = 0;
    std::string m_strError;
};

// An entry of the icon's menu as the host reads it.
struct TrayEntry {
    std::string strLabel;
    bool bEnabled = true;
};

// The tests' tray host on a SessionBus.
class TrayHost {
public:
    using Ms = std::chrono::milliseconds;

    TrayHost() = default;
    // Ends the host (see Stop).
    ~TrayHost() = default;
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    // Starts the host on the bus, with vEnv's edits of the environment, and waits until it owns
    // the watcher's name; false, with Error() saying why.
    bool Start(const SessionBus &stBus, std::vector<std::string> vEnv = {},
               Ms msBound = std::chrono::seconds(30));
    // Closes its input (it ends there), a bounded wait, then SIGKILL.
    void Stop() { m_stHost.Stop(); }
    bool Running() { return m_stHost.Running(); }

    // Sends one command line and waits for its answer; nullopt when none came within the bound
    // (Error() says so, with the host's diagnostics). An "error: " answer is an answer.
    std::optional<std::string> Command(const std::string &strLine,
                                       Ms msBound = std::chrono::seconds(30));

    // An icon registered (at once when one has): whether one did within the bound.
    bool WaitForItem(Ms msBound = std::chrono::seconds(30));
    // The icon menu's entries as the application serves them now ("menu"), or as the desktop
    // draws them when it opens the menu ("open"); nullopt on an error (see Error()).
    std::optional<std::vector<TrayEntry>> Menu();
    std::optional<std::vector<TrayEntry>> Open();
    // Picks the entry; whether the application took the click (else Error() holds the answer).
    bool Click(const std::string &strLabel);
    // The host leaves the bus / comes back; whether it answered so.
    bool Away();
    bool Back();
    // How often the host's presence was asked for ("asks"); -1 on an error.
    int HostAsks();

    // The last failure: the answer that was no success, or why there was none.
    const std::string &Error() const { return m_strError; }
    // What the host wrote on its standard error, for failure messages.
    std::string Diagnostics() const { return m_stHost.Diagnostics(); }

private:
    bool Fail(const std::string &strWhy);
    std::optional<std::vector<TrayEntry>> Entries(const std::string &strCommand,
                                                  const std::string &strAnswer);
    bool Expect(const std::string &strCommand, const std::string &strAnswer);

    CommandChild m_stHost;
    std::string m_strError;
};

// A desktop whose tray lives on the session bus: a private display, a session bus of its own and
// the tests' tray host on it, started in that order. A test without dbus-daemon skips first
// (SessionBus::Installed()).
struct TrayBusDesktop {
    // Whether all three started; else Error() names the one that did not, and why.
    bool Start() {
        if (!stX.Start()) {
            m_strError = "display: " + stX.Error();
        } else if (!stBus.Start()) {
            m_strError = "session bus: " + stBus.Error();
        } else if (!stTray.Start(stBus)) {
            m_strError = "tray host: " + stTray.Error();
        } else {
            return true;
        }
        return false;
    }
    const std::string &Error() const { return m_strError; }

    XvfbSession stX;
    SessionBus stBus;
    TrayHost stTray;

private:
    std::string m_strError;
};
