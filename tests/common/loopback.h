// Socket addresses for tests that talk to themselves over the loopback interface.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

// 127.0.0.1 at usPort; port 0 lets the system pick a free one when bound.
inline sockaddr_in Loopback(uint16_t usPort) {
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return stAddr;
}
