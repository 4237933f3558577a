// norvane-standin: the stand-in service and engine on their own, answering with the defaults, so
// that the client can be run and watched without the real peers.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/standin.h"
#include "standin/standin_demo.h"
#include "standin/standin_update.h"

namespace {

constexpr uint16_t DEFAULT_SERVICE_PORT = 29191;

const char *ConnName(StandinConn eConn) {
    switch (eConn) {
        case StandinConn::SERVICE:
            return "service";
        case StandinConn::ENGINE_SYNC:
            return "engine-sync";
        case StandinConn::ENGINE_ASYNC:
            return "engine-async";
        case StandinConn::ENGINE_OTHER:
            break;
    }
    return "engine-other";
}

void Usage(FILE *pstTo) {
    std::fprintf(pstTo,
                 "usage: norvane-standin [--service-port N] [--engine-port N] [--demo]\n"
                 "  Plays the background service (default port %u) and the VPN engine (default: a\n"
                 "  free port) on 127.0.0.1, answers every request with its default reply and\n"
                 "  prints one line per packet received. Ends on SIGINT, SIGTERM or end of input.\n"
                 "  N is 0 to 65535; 0 takes a free port.\n"
                 "  --demo: the engine starts with a settings record of three SSL VPN connections\n"
                 "  (\"Head office\", \"Branch lab\" and a Chinese-named one) and their profiles,\n"
                 "  instead of an empty record.\n",
                 DEFAULT_SERVICE_PORT);
}

bool ParsePort(const char *pscText, uint16_t *pusPort) {
    if (pscText == nullptr || *pscText < '0' || *pscText > '9') {
        return false;
    }
    errno = 0;
    char *pscEnd = nullptr;
    const unsigned long ulValue = std::strtoul(pscText, &pscEnd, 10);
    if (errno != 0 || *pscEnd != '\0' || ulValue > 65535) {
        return false;
    }
    *pusPort = static_cast<uint16_t>(ulValue);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    uint16_t usServicePort = DEFAULT_SERVICE_PORT;
    uint16_t usEnginePort = 0;
    bool bDemo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) {
            bDemo = true;
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return 0;
        }
        uint16_t *pusTarget = nullptr;
        if (std::strcmp(argv[i], "--service-port") == 0) {
            pusTarget = &usServicePort;
        } else if (std::strcmp(argv[i], "--engine-port") == 0) {
            pusTarget = &usEnginePort;
        }
        // A script that starts the stand-in with a wrong argument learns it from the status.
        if (pusTarget == nullptr || i + 1 >= argc || !ParsePort(argv[i + 1], pusTarget)) {
            Usage(stderr);
            return 2;
        }
        ++i;
    }

    // Blocked before the stand-in's thread exists, so that it inherits the mask and the signals
    // arrive only through the descriptor below.
    sigset_t stSignals;
    sigemptyset(&stSignals);
    sigaddset(&stSignals, SIGINT);
    sigaddset(&stSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stSignals, nullptr);
    const int iSignalFd = signalfd(-1, &stSignals, SFD_CLOEXEC);
    if (iSignalFd < 0) {
        std::fprintf(stderr, "norvane-standin: cannot watch for signals: %s\n",
                     std::strerror(errno));
        return 1;
    }

    Standin stStandin(usServicePort, usEnginePort, [bDemo](Standin &stPrepared) {
        if (bDemo) {
            StandinLoadDemo(stPrepared);
        }
    });
    if (!stStandin.Listening()) {
        std::fprintf(stderr,
                     "norvane-standin: cannot listen on 127.0.0.1 ports %u (service) and %u "
                     "(engine)\n",
                     usServicePort, usEnginePort);
        return 1;
    }
    stStandin.SetPacketObserver([](StandinConn eConn, const StandinRecvPacket &stPacket) {
        const PacketHead &st = stPacket.stHead;
        std::printf("%s src %" PRIu32 " dst %" PRIu32 " type %" PRIu32 " module %" PRIu32
                    " code 0x%" PRIx32 " len %" PRIu32 "\n",
                    ConnName(eConn), st.uiSrcMark, st.uiDstMark, st.uiConnType, st.uiModule,
                    st.uiMsgCode, st.uiPayloadLen);
        // What the real service would start the updater with.
        StandinUpdateStart stStart;
        if (eConn == StandinConn::SERVICE && StandinUpdateStartRead(stPacket, &stStart)) {
            std::printf("update start: updater %s list %s\n", stStart.strUpdaterPath.c_str(),
                        StandinUpdateList(stStart).c_str());
        }
        std::fflush(stdout);
    });
    std::printf("service port %u engine port %u\n", stStandin.ServicePort(),
                stStandin.EnginePort());
    std::fflush(stdout);

    for (;;) {
        pollfd astWatch[2] = {{STDIN_FILENO, POLLIN, 0}, {iSignalFd, POLLIN, 0}};
        if (poll(astWatch, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (astWatch[1].revents != 0) {
            break;
        }
        if ((astWatch[0].revents & POLLNVAL) != 0) {
            break;
        }
        if (astWatch[0].revents != 0) {
            char acInput[256];
            const ssize_t iGot = read(STDIN_FILENO, acInput, sizeof(acInput));
            if (iGot == 0 || (iGot < 0 && errno != EINTR && errno != EAGAIN)) {
                break;
            }
        }
    }
    close(iSignalFd);
    return 0;
}
