/*
 * Drives the tests' session manager through CommandChild: Start checks its first line, "ready
 * <id>", and keeps the id for EnvironmentEdit, while WaitClient and Command turn its answers into
 * results and leave failures in m_strError.
 */
#include "xvfb/session_manager.h"

bool SessionManager::Start(Ms msBound) {
    m_strError.clear();
    const std::optional<std::string> oReady =
        m_stManager.Start("the session manager", {NORVANE_SESSION_MANAGER_PROGRAM}, {}, msBound);
    if (!oReady || oReady->rfind("ready ", 0) != 0) {
        m_strError = "the session manager did not get ready: " +
                     (oReady ? "it said \"" + *oReady + "\"" : m_stManager.Error());
        return false;
    }
    // Six is the length of "ready ", so "ready abc" gives the id "abc".
    m_strId = oReady->substr(6);
    return true;
}

bool SessionManager::WaitClient(Ms msBound) {
    const std::string strAnswer = Command("wait-client", msBound);
    if (strAnswer.rfind("client ", 0) != 0) {
        // An empty answer means Command already stored why none came, so that reason is kept
        // rather than replaced.
        m_strError = "wait-client: " + (strAnswer.empty() ? m_strError : strAnswer);
        return false;
    }
    return true;
}

std::string SessionManager::Command(const std::string &strLine, Ms msBound) {
    m_strError.clear();
    const std::optional<std::string> oAnswer = m_stManager.Command(strLine, msBound);
    if (!oAnswer) {
        m_strError = m_stManager.Error();
        return std::string();
    }
    return *oAnswer;
}
