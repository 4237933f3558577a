// Socket addresses for tests that talk to themselves over the loopback interface.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <vector>

// 127.0.0.1 at usPort; port 0 lets the system pick a free one when bound.
inline sockaddr_in Loopback(uint16_t usPort) {
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return stAddr;
}

// A run of consecutive loopback ports kept from other test programs while the object lives, for a
// test of a program's search for a free port, since test programs run side by side. The run lies
// below the system's ephemeral ports, which connections and binds to port 0 draw from. Each port
// is bound exclusively first (so no other holder exists) and then marked SO_REUSEADDR: a
// program's listener that sets SO_REUSEADDR too still binds and listens there, while anyone else
// who binds without it is refused. First() is 0 when no free run was found.
class LoopbackPortRun {
public:
    explicit LoopbackPortRun(uint32_t uiCount) {
        std::random_device stSeed;
        std::mt19937 stRandom(stSeed());
        std::uniform_int_distribution<uint32_t> stStart(kLowest, kEphemeral - 1 - uiCount);
        for (int iTry = 0; iTry < 256 && m_usFirst == 0; ++iTry) {
            const uint32_t uiFirst = stStart(stRandom);
            for (uint32_t uiPort = uiFirst; uiPort < uiFirst + uiCount; ++uiPort) {
                const int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in stAddr = Loopback(static_cast<uint16_t>(uiPort));
                const int iOn = 1;
                if (iFd < 0 ||
                    bind(iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0 ||
                    setsockopt(iFd, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn)) != 0) {
                    if (iFd >= 0) {
                        close(iFd);
                    }
                    Release();
                    break;
                }
                m_vecFds.push_back(iFd);
            }
            if (m_vecFds.size() == uiCount) {
                m_usFirst = static_cast<uint16_t>(uiFirst);
            }
        }
    }
    ~LoopbackPortRun() { Release(); }
    LoopbackPortRun(const LoopbackPortRun &) = delete;
    LoopbackPortRun &operator=(const LoopbackPortRun &) = delete;
    uint16_t First() const { return m_usFirst; }

private:
    static constexpr uint32_t kLowest = 10000;
    static constexpr uint32_t kEphemeral = 32768;  // where the system's own range begins

    void Release() {
        for (int iFd : m_vecFds) {
            close(iFd);
        }
        m_vecFds.clear();
    }

    uint16_t m_usFirst = 0;
    std::vector<int> m_vecFds;
};
