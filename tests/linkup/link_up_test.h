// A test of the whole link: a stand-in service and engine on free ports, the link started against
// them with short waits, and everything ended and forgotten after the test.
#ifndef NORVANE_TESTS_LINKUP_LINK_UP_TEST_H
#define NORVANE_TESTS_LINKUP_LINK_UP_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/loopback.h"
#include "standin/standin.h"

class LinkUpTest : public ::testing::Test {
protected:
    // The reply wait the link uses in these tests.
    static constexpr uint32_t kWaitMs = 3000;

    void SetUp() override;
    void TearDown() override;
    // The service check; ASSERTs that it connected.
    void Connect();
    // The payloads of the requests of one module and code the engine received, in order.
    std::vector<std::vector<uint8_t>> Requests(uint32_t uiModule, uint32_t uiCode) const;
    // The same for the configuration requests (module 9).
    std::vector<std::vector<uint8_t>> CfmRequests(uint32_t uiCode) const;
    // The packets of "FAST" now waiting.
    uint32_t FastCount() const;
    // Waits until "FAST" holds a packet and decodes it: its event type (99 when the decoding
    // failed).
    uint32_t NextUrgentType() const;
    // How the stand-in engine answers the requests of one module and code from now on: with this
    // packet, or not at all.
    void Reply(uint32_t uiModule, uint32_t uiCode, StandinPacket stPacket);
    void NoReply(uint32_t uiModule, uint32_t uiCode);
    // The link's reply wait from now on.
    static void ReplyWait(uint32_t uiMs);
    // The link's logout wait from now on (back to the link's own after the test).
    static void LogoutWait(uint32_t uiMs);
    // Frees what "FAST" holds, as its reader would.
    void DrainFast() const;

    Standin m_stStandin;
};

// The link up and connected (the service check passed).
class ConnectedLinkTest : public LinkUpTest {
protected:
    void SetUp() override;
};

// The link up, with the browser plug-in channel's first port on a run of free loopback ports
// (the channel moves on to the next when one is taken).
class PluginLinkUpTest : public LinkUpTest {
protected:
    static constexpr uint32_t kPortRun = 4;

    // Also connects the link (the service check).
    void SetUp() override;
    void TearDown() override;
    // After the channel's start: waits until "PLUG" has set it up (the listener is open, or the
    // start has failed); whether it came to that.
    static bool WaitChannelSetUp();

    LoopbackPortRun m_stPorts{kPortRun};
    uint16_t m_usFirst = 0;
};

#endif
