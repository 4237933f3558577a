// Sets or clears an environment variable for the life of the object, then puts back what was
// there (or clears it again).
#pragma once

#include <cstdlib>
#include <string>

class EnvGuard {
public:
    // A null pscValue clears the variable.
    EnvGuard(const char *pscName, const char *pscValue) : m_strName(pscName) {
        const char *pscOld = std::getenv(pscName);
        m_bHad = pscOld != nullptr;
        if (m_bHad) {
            m_strOld = pscOld;
        }
        if (pscValue != nullptr) {
            setenv(pscName, pscValue, 1);
        } else {
            unsetenv(pscName);
        }
    }
    ~EnvGuard() {
        if (m_bHad) {
            setenv(m_strName.c_str(), m_strOld.c_str(), 1);
        } else {
            unsetenv(m_strName.c_str());
        }
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    std::string m_strName;
    std::string m_strOld;
    bool m_bHad = false;
};
