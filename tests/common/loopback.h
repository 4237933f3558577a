// Socket addresses for tests that talk to themselves over the loopback interface.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// 127.0.0.1 at usPort; port 0 lets the system pick a free one when bound.
inline sockaddr_in Loopback(uint16_t usPort) {
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return stAddr;
}

// The first of uiCount consecutive loopback ports that nothing is bound to now, or 0. Tests that
// need a program's port search to move on run it on such a run of ports instead of its fixed one,
// since test programs run side by side.
inline uint16_t FreeLoopbackPorts(uint32_t uiCount) {
    for (int iTry = 0; iTry < 64; ++iTry) {
        // The system's choice of a free port is the start; the ports after it are tried in turn.
        const int iProbe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in stAddr = Loopback(0);
        socklen_t uiLen = sizeof(stAddr);
        if (iProbe < 0) {
            return 0;
        }
        const bool bBound =
            bind(iProbe, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) == 0 &&
            getsockname(iProbe, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) == 0;
        close(iProbe);
        const uint32_t uiFirst = ntohs(stAddr.sin_port);
        if (!bBound || uiFirst + uiCount - 1 > 65535) {
            continue;
        }
        bool bFree = true;
        for (uint32_t uiPort = uiFirst; uiPort < uiFirst + uiCount && bFree; ++uiPort) {
            const int iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in stPort = Loopback(static_cast<uint16_t>(uiPort));
            bFree =
                iFd >= 0 && bind(iFd, reinterpret_cast<sockaddr *>(&stPort), sizeof(stPort)) == 0;
            if (iFd >= 0) {
                close(iFd);
            }
        }
        if (bFree) {
            return static_cast<uint16_t>(uiFirst);
        }
    }
    return 0;
}
