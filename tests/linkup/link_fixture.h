// Tests that drive the service link: the runtime started once per test program (the log under a
// private application-data folder), the log searched for a text, and a loopback connection whose
// far end the test drives byte by byte.
#ifndef NORVANE_TESTS_LINKUP_LINK_FIXTURE_H
#define NORVANE_TESTS_LINKUP_LINK_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/qel_socket.h"
#include "servicelink/link_state.h"

// Starts the platform runtime as the client does (without the second of calibration), with
// "APPDATA" pointing at a folder of this test program. Once per program; aborts on failure.
void LinkRuntimeUp();
const std::string &LinkAppData();
// True when a log file of the client holds the text (the log is written before the call returns).
bool LinkLogHolds(const std::string &strText);

// The messages waiting in one of the link's queues (the read of the count must succeed), and
// whether a reader waits in it (a task or thread blocked in its read).
uint32_t LinkQueueCount(LinkQueue eQueue);
bool LinkQueueReaderWaits(LinkQueue eQueue);

// A connected loopback pair: the client's end opened by the link's own connect, the peer's end a
// plain descriptor the test writes and reads.
class LoopPair {
public:
    LoopPair();
    ~LoopPair();
    LoopPair(const LoopPair &) = delete;
    LoopPair &operator=(const LoopPair &) = delete;
    bool Ok() const { return m_iClient > 0 && m_iPeer >= 0; }
    QEL_SOCKET Client() const { return m_iClient; }
    int Peer() const { return m_iPeer; }
    // Writes all bytes from the peer's end, in pieces of uvChunk bytes with a short pause between
    // them (0: at once).
    bool PeerSend(const std::vector<uint8_t> &vecBytes, size_t uvChunk = 0) const;
    // Reads exactly uvLen bytes at the peer's end (bounded wait).
    std::vector<uint8_t> PeerRecv(size_t uvLen) const;
    void ClosePeer();

private:
    QEL_SOCKET m_iClient = 0;
    int m_iPeer = -1;
};

// A packet's bytes: the header's six words in big-endian order and the payload.
std::vector<uint8_t> PacketBytes(uint32_t uiSrc, uint32_t uiDst, uint32_t uiType, uint32_t uiModule,
                                 uint32_t uiCode, const std::vector<uint8_t> &vecPayload,
                                 uint32_t uiLengthWord);
std::vector<uint8_t> PacketBytes(uint32_t uiSrc, uint32_t uiDst, uint32_t uiType, uint32_t uiModule,
                                 uint32_t uiCode, const std::vector<uint8_t> &vecPayload = {});

#endif
