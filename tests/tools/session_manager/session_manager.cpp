// The tests' X session manager (norvane-session-manager): a small XSMP session manager, as the
// desktops that log out through one (their own managers speak the same protocol), so that the
// end-to-end tests can save the session, with or without its end, and end it, as a desktop's
// logout does. See tests/xvfb/session_manager.h for the commands and their answers.
//
// It listens on local (Unix) connections only: its network id, the value of SESSION_MANAGER for
// the programs it manages, is the first answer ("ready <id>"). Clients are accepted without
// authentication (the tests' own programs, on their own machine).
#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE *g_pstAnswers = nullptr;

void Answer(const std::string &strLine) {
    std::fprintf(g_pstAnswers, "%s\n", strLine.c_str());
    std::fflush(g_pstAnswers);
}

struct Client {
    SmsConn pstSms = nullptr;
    IceConn pstIce = nullptr;
    std::string strId;
    bool bSaving = false;
    bool bGone = false;
};

std::vector<Client *> g_vClients;
std::vector<IceConn> g_vConns;  // every open connection, a client's or not yet one
// The command whose answer waits for the clients: "save" or "die"; empty for none.
std::string g_strWaiting;
bool g_bCancelled = false;
bool g_bFailed = false;
bool g_bWaitClient = false;

Client *Live() {
    for (Client *pstClient : g_vClients) {
        if (!pstClient->bGone) {
            return pstClient;
        }
    }
    return nullptr;
}

void AnswerWaitClient() {
    Client *pstClient = Live();
    if (g_bWaitClient && pstClient != nullptr && !pstClient->strId.empty()) {
        g_bWaitClient = false;
        Answer("client " + pstClient->strId);
    }
}

// The save is over once no client saves any more.
void AnswerSaveIfOver() {
    if (g_strWaiting != "save") {
        return;
    }
    for (Client *pstClient : g_vClients) {
        if (!pstClient->bGone && pstClient->bSaving) {
            return;
        }
    }
    g_strWaiting.clear();
    Answer(g_bCancelled ? "saved cancelled" : g_bFailed ? "saved failed" : "saved ok");
}

void AnswerDieIfOver() {
    if (g_strWaiting == "die" && Live() == nullptr) {
        g_strWaiting.clear();
        Answer("died");
    }
}

Status RegisterClient(SmsConn pstSms, SmPointer pvClient, char *pscPrevious) {
    auto *pstClient = static_cast<Client *>(pvClient);
    char *pscId = SmsGenerateClientID(pstSms);
    pstClient->strId = pscId != nullptr ? pscId : "";
    (void)SmsRegisterClientReply(pstSms, pscId);
    std::free(pscId);
    // A new client gets its first save at once, as the protocol asks of a manager.
    if (pscPrevious == nullptr) {
        pstClient->bSaving = true;
        SmsSaveYourself(pstSms, SmSaveLocal, False, SmInteractStyleNone, False);
    }
    std::free(pscPrevious);
    std::fprintf(stderr, "client registered: %s\n", pstClient->strId.c_str());
    return 1;
}

void InteractRequest(SmsConn pstSms, SmPointer, int) {
    SmsInteract(pstSms);
}

void InteractDone(SmsConn, SmPointer, Bool bCancelShutdown) {
    if (bCancelShutdown) {
        g_bCancelled = true;
        for (Client *pstClient : g_vClients) {
            if (!pstClient->bGone) {
                SmsShutdownCancelled(pstClient->pstSms);
            }
        }
    }
}

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void SaveYourselfPhase2Request(SmsConn pstSms, SmPointer) {
    SmsSaveYourselfPhase2(pstSms);
}

void SaveYourselfDone(SmsConn pstSms, SmPointer pvClient, Bool bSuccess) {
    auto *pstClient = static_cast<Client *>(pvClient);
    pstClient->bSaving = false;
    if (!bSuccess) {
        g_bFailed = true;
    }
    (void)pstSms;
    AnswerSaveIfOver();
    AnswerWaitClient();
}

void Gone(Client *pstClient) {
    if (pstClient->bGone) {
        return;
    }
    pstClient->bGone = true;
    pstClient->bSaving = false;
    SmsCleanUp(pstClient->pstSms);
    std::fprintf(stderr, "client gone: %s\n", pstClient->strId.c_str());
    AnswerSaveIfOver();
    AnswerDieIfOver();
}

void CloseConnection(SmsConn, SmPointer pvClient, int iCount, char **ppscReasons) {
    auto *pstClient = static_cast<Client *>(pvClient);
    SmFreeReasons(iCount, ppscReasons);
    Gone(pstClient);
}

void SetProperties(SmsConn, SmPointer, int iCount, SmProp **ppstProps) {
    for (int i = 0; i < iCount; ++i) {
        SmFreeProperty(ppstProps[i]);
    }
    std::free(ppstProps);
}

void DeleteProperties(SmsConn, SmPointer, int iCount, char **ppscNames) {
    for (int i = 0; i < iCount; ++i) {
        std::free(ppscNames[i]);
    }
    std::free(ppscNames);
}

void GetProperties(SmsConn pstSms, SmPointer) {
    SmsReturnProperties(pstSms, 0, nullptr);
}

Status NewClient(SmsConn pstSms, SmPointer, unsigned long *pulMask, SmsCallbacks *pstCallbacks,
                 char **) {
    auto *pstClient = new Client;
    pstClient->pstSms = pstSms;
    pstClient->pstIce = SmsGetIceConnection(pstSms);
    g_vClients.push_back(pstClient);
    *pulMask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
               SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
               SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
               SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    pstCallbacks->register_client = {RegisterClient, pstClient};
    pstCallbacks->interact_request = {InteractRequest, pstClient};
    pstCallbacks->interact_done = {InteractDone, pstClient};
    pstCallbacks->save_yourself_request = {SaveYourselfRequest, pstClient};
    pstCallbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, pstClient};
    pstCallbacks->save_yourself_done = {SaveYourselfDone, pstClient};
    pstCallbacks->close_connection = {CloseConnection, pstClient};
    pstCallbacks->set_properties = {SetProperties, pstClient};
    pstCallbacks->delete_properties = {DeleteProperties, pstClient};
    pstCallbacks->get_properties = {GetProperties, pstClient};
    return 1;
}

Bool AnyHost(char *) {
    return True;
}

// A client that goes away is only forgotten (the default ends the whole manager).
void IgnoreIoError(IceConn) {}

// "save 0|1": a save of the whole state with interaction allowed, ending the session or not.
void Save(bool bShutdown) {
    g_strWaiting = "save";
    g_bCancelled = false;
    g_bFailed = false;
    for (Client *pstClient : g_vClients) {
        if (!pstClient->bGone) {
            pstClient->bSaving = true;
            SmsSaveYourself(pstClient->pstSms, SmSaveBoth, bShutdown ? True : False,
                            SmInteractStyleAny, False);
        }
    }
    AnswerSaveIfOver();
}

void Die() {
    g_strWaiting = "die";
    for (Client *pstClient : g_vClients) {
        if (!pstClient->bGone) {
            SmsDie(pstClient->pstSms);
        }
    }
    AnswerDieIfOver();
}

// One command line; false for "quit".
bool Command(const std::string &strLine) {
    if (strLine == "wait-client") {
        g_bWaitClient = true;
        AnswerWaitClient();
    } else if (strLine == "save 0" || strLine == "save 1") {
        Save(strLine == "save 1");
    } else if (strLine == "die") {
        Die();
    } else if (strLine == "quit") {
        Answer("bye");
        return false;
    } else {
        Answer("error: unknown command " + strLine);
    }
    return true;
}

// Messages of one connection: a client that is gone is forgotten, and so is its connection.
void Serve(IceConn pstIce) {
    const IceProcessMessagesStatus eStatus = IceProcessMessages(pstIce, nullptr, nullptr);
    if (eStatus != IceProcessMessagesIOError) {
        return;
    }
    for (Client *pstClient : g_vClients) {
        if (pstClient->pstIce == pstIce && !pstClient->bGone) {
            Gone(pstClient);
        }
    }
    for (auto it = g_vConns.begin(); it != g_vConns.end(); ++it) {
        if (*it == pstIce) {
            g_vConns.erase(it);
            break;
        }
    }
    IceSetShutdownNegotiation(pstIce, False);
    (void)IceCloseConnection(pstIce);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || (g_pstAnswers = std::fopen(argv[1], "w")) == nullptr) {
        std::fprintf(stderr, "usage: norvane-session-manager <answers file>\n");
        return 2;
    }
    char acError[256] = {};
    IceSetIOErrorHandler(IgnoreIoError);
    if (!SmsInitialize("norvane-tests", "1", NewClient, nullptr, AnyHost, sizeof(acError),
                       acError)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", acError);
        return 1;
    }
    int iListeners = 0;
    IceListenObj *ppstListeners = nullptr;
    if (!IceListenForConnections(&iListeners, &ppstListeners, sizeof(acError), acError)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", acError);
        return 1;
    }
    std::string strId;
    std::vector<IceListenObj> vLocal;
    for (int i = 0; i < iListeners; ++i) {
        char *pscId = IceGetListenConnectionString(ppstListeners[i]);
        const std::string strThis = pscId != nullptr ? pscId : "";
        std::free(pscId);
        IceSetHostBasedAuthProc(ppstListeners[i], AnyHost);
        if (strThis.rfind("local/", 0) == 0) {
            vLocal.push_back(ppstListeners[i]);
            if (strId.empty()) {
                strId = strThis;
            }
        } else {
            // Only the machine's own programs are managed: no network listener stays open.
            (void)shutdown(IceGetListenConnectionNumber(ppstListeners[i]), SHUT_RDWR);
        }
    }
    if (strId.empty()) {
        std::fprintf(stderr, "no local listener\n");
        return 1;
    }
    Answer("ready " + strId);

    std::string strInput;
    bool bRun = true;
    while (bRun) {
        std::vector<pollfd> vPoll;
        vPoll.push_back({STDIN_FILENO, POLLIN, 0});
        for (IceListenObj pstListener : vLocal) {
            vPoll.push_back({IceGetListenConnectionNumber(pstListener), POLLIN, 0});
        }
        const std::vector<IceConn> vConns = g_vConns;
        for (IceConn pstIce : vConns) {
            vPoll.push_back({IceConnectionNumber(pstIce), POLLIN, 0});
        }
        if (poll(vPoll.data(), vPoll.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (vPoll[0].revents != 0) {
            char acBuf[512];
            const ssize_t iGot = read(STDIN_FILENO, acBuf, sizeof(acBuf));
            if (iGot <= 0) {
                break;  // the end of the input ends the manager
            }
            strInput.append(acBuf, static_cast<size_t>(iGot));
            for (size_t uvEnd; bRun && (uvEnd = strInput.find('\n')) != std::string::npos;) {
                const std::string strLine = strInput.substr(0, uvEnd);
                strInput.erase(0, uvEnd + 1);
                bRun = Command(strLine);
            }
        }
        for (size_t i = 0; i < vLocal.size(); ++i) {
            if (vPoll[1 + i].revents == 0) {
                continue;
            }
            IceAcceptStatus eAccept;
            IceConn pstIce = IceAcceptConnection(vLocal[i], &eAccept);
            if (pstIce != nullptr && eAccept == IceAcceptSuccess) {
                g_vConns.push_back(pstIce);
            }
        }
        for (size_t i = 0; i < vConns.size(); ++i) {
            if (vPoll[1 + vLocal.size() + i].revents == 0) {
                continue;
            }
            Serve(vConns[i]);
        }
    }
    return 0;
}
