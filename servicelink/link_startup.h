// The service link's start-up, the service check and the end of the link. The start-up is the
// first thing the client runs: it starts the platform runtime, names the log and applies the
// client's log level, and creates the link's queues ("SEND", "FAST") and tasks ("RECV", "SEND").
// The service check then connects to the background service, asks it for the engine's port, opens
// the engine's synchronous and asynchronous connections, greets both and releases "RECV".
#ifndef NORVANE_SERVICELINK_LINK_STARTUP_H
#define NORVANE_SERVICELINK_LINK_STARTUP_H

#include <cstdint>

#include "platform/core/qel_socket.h"
#include "platform/sched/qel_task.h"
#include "servicelink/link_state.h"

// Outcomes of the service check.
enum LinkCheckState : uint32_t {
    LINK_CHECK_OTHER = 0,       // refused, or failed after the service answered
    LINK_CHECK_CONNECTED = 1,   // service and engine connected
    LINK_CHECK_NO_SERVICE = 2,  // the service cannot be reached
    LINK_CHECK_SANDBOXED = 3,   // in a user namespace that does not map root, the service's owner
                                // cannot be told (nothing was sent)
};

// The client program's name: the installation folder is the folder of a program of this name.
constexpr const char LINK_CLIENT_PROGRAM[] = "Norvane";
constexpr uint32_t LINK_QUEUE_LENGTH = 4096;
constexpr uint32_t LINK_QUEUE_MODE = 10;
// How long the shutdown waits for the link's tasks to end.
constexpr uint32_t LINK_SHUTDOWN_WAIT_MS = 2000;

// Results are 0 for success and 1 for failure unless stated otherwise.
uint32_t ProcessStartupInit(const char *pscProcessName);
uint32_t ProcessStartupSequence(const char *pscProcessName);
uint32_t UiInitializeLogfile(const char *pscProcessName);
uint32_t ProcessQueueInit(void);
uint32_t ProcessThreadInit(void);
// A queue of the link (LINK_QUEUE_LENGTH messages, LINK_QUEUE_MODE), its id kept: 0, or 1.
uint32_t LinkQueueCreate(const char *pscName, LinkQueue eQueue);
// A task of the link (PubTaskCreate), its id kept and its phase followed from before its creation
// (it may run at once): 0, or 1.
uint32_t LinkTaskCreate(const char *pscName, LinkTask eTask, QEL_TaskEntryFunc pfnEntry);
// The service check; *puiState is a LinkCheckState. A refusal by the service gives 0 with state 0
// and the refusal's key in pscKey (256 bytes).
uint32_t ProcessMainSocketConnectRpc(char *pscKey, uint32_t *puiState);
// The engine-port request on the service connection: the reply's code, and the port when the code
// is the success code.
uint32_t ProcessGetRemotePort(uint32_t *puiPort, uint32_t *puiMsgCode);
// The user name (32 bytes): 1 when it is empty or does not fit.
uint32_t ProcessGetLoginUser(char *pscBuf);
// The folder of the running program (260 bytes) when the program is the client: 1 (buffer empty)
// otherwise.
uint32_t ProcessGetInstallPath(char *pscBuf);
// The same from a given program path.
uint32_t ProcessInstallPathFromProgram(const char *pscProgram, char *pscBuf);
// After a logout reply: sets the socket's receive buffer size to 0 and back. This platform cannot
// discard bytes already received that way; the size read (which the system reports doubled) is
// restored halved.
uint32_t ProcessFlushRecvBuffer(QEL_SOCKET iSock);
// The end of the link: sets the exiting flag, breaks every connection (the plug-in channel's
// too), wakes the link's tasks and waits (bounded) for them to end.
void ProcessShutdown(void);

// Opens the synchronous engine connection again at the engine's announced port and greets it,
// after the link dropped it (ProcessEngineSyncDrop), its connect ending by the monotonic deadline
// (the request's own) with the thread's wait hook running meanwhile: 0; LINK_CONNECT_TIMED_OUT
// (with a log line) when the engine did not take the connection in time; or 1 (with a log line)
// when the link is lost or exiting, no port is known or the connection fails.
uint32_t ProcessEngineSyncReopen(uint64_t ullDeadlineMs);

// Test-only: after ProcessShutdown, removes the link's queues and forgets its state and the
// plug-in channel's, so that a test program can start the link and the channel again in the same
// process.
void ProcessLinkTestReset(void);

#endif
