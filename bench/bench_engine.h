// What the benchmarks of the service link set up first: the platform runtime started (the nominal
// tick base, the log in a temporary folder of its own as the client's), and a synchronous
// connection to the stand-in engine that has greeted it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_platform.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet.h"
#include "standin/standin.h"

class BenchRuntime {
public:
    // Whether the runtime started; else a line on standard error says why.
    bool Start(const char *pscName) {
        m_strDir = std::string("/tmp/nv_bench_") + pscName + "_XXXXXX";
        if (mkdtemp(m_strDir.data()) == nullptr) {
            std::perror("mkdtemp");
            m_strDir.clear();
            return false;
        }
        setenv("APPDATA", m_strDir.c_str(), 1);
        (void)DdmLogSetProcessName("NorvaneUI");
        (void)QEL_CpuTickBaseHookReg(NominalBase);
        if (QEL_PlatformStart() != 0) {
            std::fprintf(stderr, "the platform runtime did not start\n");
            return false;
        }
        return true;
    }
    // Removes the log's folder. The runtime's threads never end, so the program leaves with
    // _exit after this, and no destructor would run.
    void End() {
        if (!m_strDir.empty()) {
            std::error_code stErr;
            std::filesystem::remove_all(m_strDir, stErr);
            m_strDir.clear();
        }
    }

    // Connects to the stand-in's engine port and greets it as the synchronous connection.
    static bool ConnectEngine(const Standin &stStandin, QEL_SOCKET *piSock) {
        uint8_t aucGreeting[PACKET_HEAD_LEN];
        (void)PubBuildHead(aucGreeting, 2, 4, 1, 1, MSG_CODE_GREETING, PACKET_HEAD_LEN);
        if (PubConnectLocalUntil(stStandin.EnginePort(), UINT64_MAX, nullptr, piSock) !=
                PubConnectEnd::CONNECTED ||
            PubSendPacket(*piSock, aucGreeting, PACKET_HEAD_LEN) != PACKET_HEAD_LEN) {
            std::fprintf(stderr, "cannot reach the stand-in engine\n");
            return false;
        }
        return true;
    }

private:
    static uint32_t NominalBase(void) { return 10000000; }

    std::string m_strDir;
};
