// A desktop's X session manager for the end-to-end tests: the tests' norvane-session-manager, a
// small XSMP manager on local connections. A program started with SESSION_MANAGER set to its
// network id (EnvironmentEdit()) registers with it as a desktop's programs do; the test then saves
// the session, with or without its end, and ends it, as a desktop's logout does.
//
//   SessionManager stManager;
//   ASSERT_TRUE(stManager.Start()) << stManager.Error();
//   stProgram.Start(stX.ProgramSpec({program}, {stManager.EnvironmentEdit(), ...}));
//   ASSERT_TRUE(stManager.WaitClient()) << stManager.Error();
//   EXPECT_EQ("saved ok", stManager.Command("save 1"));
//   EXPECT_EQ("died", stManager.Command("die"));
//
// The manager's commands, one line each on its standard input, each answered with one line:
//   wait-client   "client <id>" once a program has registered and answered its first save
//   save 0|1      saves every client's whole state with interaction allowed, as a checkpoint (0)
//                 or as the session's end (1); "saved ok" once all are done, "saved failed" when
//                 one reported a failure, "saved cancelled" when one cancelled the end (the
//                 desktop's logout then does not happen)
//   die           tells every client to end; "died" once all have closed their connections
//   quit          "bye", and the manager ends
// Unknown commands are answered "error: ...". It ends at the end of its input.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "xvfb/tray_host.h"

class SessionManager {
public:
    using Ms = std::chrono::milliseconds;

    // Starts the manager and waits until it listens; false, with Error() saying why.
    bool Start(Ms msBound = std::chrono::seconds(30));
    void Stop() { m_stManager.Stop(); }

    // "SESSION_MANAGER=<network id>": the edit that puts a program under this manager.
    std::string EnvironmentEdit() const { return "SESSION_MANAGER=" + m_strId; }

    // A client registered within the bound.
    bool WaitClient(Ms msBound = std::chrono::seconds(30));
    // Sends a command and returns its answer; "" when none came (Error() says why).
    std::string Command(const std::string &strLine, Ms msBound = std::chrono::seconds(60));

    const std::string &Error() const { return m_strError; }

private:
    CommandChild m_stManager;
    std::string m_strId;
    std::string m_strError;
};
