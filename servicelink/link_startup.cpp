/*
 * Brings the client end of the link up and takes it down again. The start-up sequence names the
 * log, starts the runtime, sets the log level from sysconfig.ini, loads the overrides, clears the
 * state, and then creates the SEND and FAST queues and the RECV and SEND tasks, in that order.
 * ProcessMainSocketConnectRpc connects to the service, asks it for the engine's port, and opens
 * the engine's sync and async connections, after which it lets RECV start. ProcessEngineSyncReopen
 * opens the sync connection again on the stored port. ProcessShutdown marks the process as
 * exiting, closes the sockets, wakes and deletes what the tasks wait on, and waits for the tasks
 * until one shared deadline.
 */
#include "servicelink/link_startup.h"

#include <cstring>
#include <initializer_list>

#include "host/host_clock.h"
#include "host/host_folder.h"
#include "platform/core/osal_task.h"
#include "platform/core/qel_format.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/qel_platform.h"
#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_task.h"
#include "servicelink/ddm_log.h"
#include "servicelink/ini_file.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_state.h"
#include "servicelink/local_helpers.h"
#include "servicelink/msg_keys.h"
#include "servicelink/packet.h"
#include "servicelink/plugin_channel.h"
#include "servicelink/recv_task.h"

namespace {

constexpr uint32_t kEnginePortTotal = PACKET_HEAD_LEN + ENGINE_PORT_REQ_PAYLOAD_LEN;  // 316
// 259 bytes hold at most 258 characters, which is under the 260-character limit IniLoad places on
// a path.
constexpr uint32_t kIniPathLen = 259;

// The greeting is a head-only packet that names the connection's type. It is sent only while the
// socket can be held; if the hold fails, nothing is sent and no error is reported.
void SendGreeting(QEL_SOCKET iSock, uint32_t uiConnType) {
    uint8_t aucGreeting[PACKET_HEAD_LEN];
    (void)PubBuildHead(aucGreeting, CONNECT_MARK_UI, CONNECT_MARK_VUZA, uiConnType, MSG_MODULE_PREF,
                       MSG_CODE_GREETING, PACKET_HEAD_LEN);
    if (ProcessConnectHoldSocket(iSock) == 0) {
        (void)PubSendPacket(iSock, aucGreeting, PACKET_HEAD_LEN);
        ProcessConnectRelease(iSock);
    }
}

bool TaskStillRuns(LinkTask eTask) {
    const LinkTaskPhase ePhase = LinkTaskPhaseGet(eTask);
    // CREATED counts as running because LinkTaskCreate sets it before the task exists, so a task
    // that has not yet started is still waited for.
    return ePhase == LINK_TASK_CREATED || ePhase == LINK_TASK_RUNNING;
}

// Whether every one of the tasks has ended (or never was) before the monotonic deadline.
bool WaitTasks(std::initializer_list<LinkTask> lstTasks, uint64_t ullEnd) {
    for (;;) {
        bool bRunning = false;
        for (LinkTask eTask : lstTasks) {
            bRunning = bRunning || TaskStillRuns(eTask);
        }
        if (!bRunning) {
            return true;
        }
        // The deadline is checked only after a pass has found a running task, so tasks that have
        // all ended give true even after the deadline.
        if (HostClockMonoMs() >= ullEnd) {
            return false;
        }
        (void)OSAL_TaskDelay(2);
    }
}

// The check's state after a connect to the service or the engine failed: a program of another
// account there means the service is not there; a sandbox that cannot tell says so; a service or
// engine that does not take the connection in time is a time-out, as a reply that does not come.
uint32_t ConnectFailedState(uint32_t uiConnect, bool bService) {
    switch (uiConnect) {
        case LINK_CONNECT_REFUSED:
            return LINK_CHECK_NO_SERVICE;
        case LINK_CONNECT_SANDBOXED:
            return LINK_CHECK_SANDBOXED;
        case LINK_CONNECT_TIMED_OUT:
            return LINK_CHECK_OTHER;
        default:
            // Any other failure depends on the peer: the same failure gives LINK_CHECK_NO_SERVICE
            // on the service connect but LINK_CHECK_OTHER on an engine connect.
            return bService ? LINK_CHECK_NO_SERVICE : LINK_CHECK_OTHER;
    }
}

// Each connect of the check ends within the reply wait, as its requests do.
uint64_t ConnectDeadline() {
    // Each connect gets a fresh deadline. With the default 40000 ms, the service connect and the
    // two engine connects may together take up to 120 s.
    return HostClockMonoMs() + LinkReplyWaitMs();
}

void DeleteQueue(LinkQueue eQueue) {
    const uint32_t uiQueueId = LinkQueueIdGet(eQueue);
    // Id 0 means there is no queue. Zeroing the id after deletion makes a second call do nothing,
    // so shutdown and the test reset may both run.
    if (uiQueueId != 0) {
        (void)QEL_V1QueueDelete(uiQueueId);
        LinkQueueIdSet(eQueue, 0);
    }
}

}  // namespace

uint32_t ProcessStartupInit(const char *pscProcessName) {
    return ProcessStartupSequence(pscProcessName);
}

// The steps stop at the first failure and return 1. Nothing done by earlier steps is undone.
uint32_t ProcessStartupSequence(const char *pscProcessName) {
    // Named before the runtime's start initialises the log writer, so that its first folder is
    // already this program's own (for the client, the one below the application-data folder),
    // never one beside the program or the working folder.
    (void)DdmLogSetProcessName(pscProcessName);
    if (QEL_PlatformStart() != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process start up init][qel start failed!]");
        return 1;
    }
    if (UiInitializeLogfile(pscProcessName) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process star tup init][vuza logfile name failed!]");
        return 1;
    }
    // Loaded after the log file is set up, so that its lines reach the log, and before the queues
    // and tasks, so that the ports and waits are in place before any link traffic.
    LinkOverridesLoad();
    ProcessStateClear();
    if (ProcessQueueInit() != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process star tup init][ui queue init failed!]");
        return 1;
    }
    if (ProcessThreadInit() != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process star tup init][ui thread init failed!]");
        return 1;
    }
    return 0;
}

uint32_t UiInitializeLogfile(const char *pscProcessName) {
    if (DdmLogSetProcessName(pscProcessName) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[UI initialize logfile][VUZA logfile name failed!]");
        return 1;
    }
    char acAppData[PROCESS_PATH_LEN] = {};
    char acIni[kIniPathLen] = {};
    // The settings file is <application data>/Norvane/sysconfig.ini. An application-data folder
    // that cannot be found, or a path that cannot be formatted, fails the start-up.
    if (ProcessGetAppDataPath(acAppData) != 0 ||
        QEL_sprintf_s(acIni, sizeof(acIni), "%s/%s/%s", acAppData, "Norvane", "sysconfig.ini") <
            0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[UI initialize logfile][Get appdata path failed!path is %s]", acAppData);
        return 1;
    }
    // IniGetLogLevel leaves 1 when the key is absent. A level outside 0 to 3 (for example 7) is
    // not applied: the writer keeps its own level, though the log line says 1.
    int32_t iLevel = 1;
    (void)IniGetLogLevel(acIni, &iLevel);
    if (iLevel >= 0 && iLevel <= 3) {
        (void)DdmLogSetLevel(iLevel);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[UI initialize logfile][Set log level is %d]", iLevel);
    } else {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[UI initialize logfile][Set log level is 1]");
    }
    return 0;
}

uint32_t ProcessQueueInit(void) {
    // A failed SEND stops before FAST is created. A failed FAST leaves SEND in place.
    if (LinkQueueCreate("SEND", LINK_QUEUE_SEND) != 0 ||
        LinkQueueCreate("FAST", LINK_QUEUE_FAST) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process queue init][fail to create message queue]");
        return 1;
    }
    return 0;
}

uint32_t ProcessThreadInit(void) {
    // RECV is created first. If SEND then fails, RECV is left as it is.
    if (LinkTaskCreate("RECV", LINK_TASK_RECV, ProcessReceiveThread) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process thread init][create emergency process failed!]");
        return 1;
    }
    if (LinkTaskCreate("SEND", LINK_TASK_SEND, ProcessSendThread) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process thread init][pub thread create failed!]");
        return 1;
    }
    return 0;
}

uint32_t LinkQueueCreate(const char *pscName, LinkQueue eQueue) {
    uint32_t uiQueueId = 0;
    // The id is stored only on success, so a failed creation leaves the slot at whatever it held.
    if (QEL_V1QueueCreate(pscName, LINK_QUEUE_LENGTH, LINK_QUEUE_MODE, &uiQueueId) != 0) {
        return 1;
    }
    LinkQueueIdSet(eQueue, uiQueueId);
    return 0;
}

uint32_t LinkTaskCreate(const char *pscName, LinkTask eTask, QEL_TaskEntryFunc pfnEntry) {
    // Marked before the creation: the task may run and mark itself before the call returns.
    LinkTaskPhaseSet(eTask, LINK_TASK_CREATED);
    uint32_t uiTaskId = 0;
    if (PubTaskCreate(pscName, 0, pfnEntry, &uiTaskId) != 0) {
        // Put back to NONE so that WaitTasks does not wait for a task that never existed.
        LinkTaskPhaseSet(eTask, LINK_TASK_NONE);
        return 1;
    }
    LinkTaskIdSet(eTask, uiTaskId);
    return 0;
}

uint32_t ProcessMainSocketConnectRpc(char *pscKey, uint32_t *puiState) {
    if (pscKey == nullptr || puiState == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process main socket connect RPC][invalid parameter!]");
        return 1;
    }
    *puiState = LINK_CHECK_OTHER;
    QEL_SOCKET iService = QEL_INVALID_SOCKET;
    // The service connection is registered under the RPC mark and the async type.
    // ProcessGetRemotePort finds it again through those marks.
    uint32_t uiConnect = ProcessConnectService(LinkServicePort(), CONNECT_MARK_RPC,
                                               CONNECT_TYPE_ASYNC, ConnectDeadline(), &iService);
    if (uiConnect != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process main socket connect RPC][ui can't connect RPC!]");
        *puiState = ConnectFailedState(uiConnect, true);
        return 1;
    }
    uint32_t uiPort = 0;
    uint32_t uiMsgCode = 0;
    if (ProcessGetRemotePort(&uiPort, &uiMsgCode) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process main socket connect RPC][ui get remote port failed!]");
        // The service connection is closed only here. On every later path it stays open.
        ProcessConnectClose(iService);
        return 1;
    }
    // A reply other than the engine port is not an error: its key is copied for the caller and 0
    // is returned, with the state still LINK_CHECK_OTHER.
    if (MsgCodeIndex(uiMsgCode) != MsgCodeIndex(MSG_CODE_ENGINE_PORT)) {
        MsgCodeKeyCopy(MsgCodeKeyGet(MSG_KEYS_PREF, uiMsgCode), pscKey);
        return 0;
    }
    // The port arrives as a 32-bit value, so anything outside 1 to 65535 is refused before the
    // narrowing.
    if (uiPort == 0 || uiPort > 65535) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process main socket connect RPC][engine port %u is not a port!]",
                          uiPort);
        return 1;
    }
    const uint16_t usPort = static_cast<uint16_t>(uiPort);
    // Stored before the engine connects, so ProcessEngineSyncReopen can reuse it even if these
    // connects fail.
    LinkEnginePortSet(usPort);
    QEL_SOCKET iSync = QEL_INVALID_SOCKET;
    uiConnect = ProcessConnectService(usPort, CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC,
                                      ConnectDeadline(), &iSync);
    if (uiConnect != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process main socket connect RPC][ui can't connect VUZA!]");
        *puiState = ConnectFailedState(uiConnect, false);
        return 1;
    }
    SendGreeting(iSync, CONNECT_TYPE_SYNC);
    QEL_SOCKET iAsync = QEL_INVALID_SOCKET;
    uiConnect = ProcessConnectService(usPort, CONNECT_MARK_VUZA, CONNECT_TYPE_ASYNC,
                                      ConnectDeadline(), &iAsync);
    if (uiConnect != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process main socket connect RPC][ui can't connect VUZA!]");
        *puiState = ConnectFailedState(uiConnect, false);
        // The sync connection, already greeted, is closed when the async one cannot be opened.
        ProcessConnectClose(iSync);
        return 1;
    }
    SendGreeting(iAsync, CONNECT_TYPE_ASYNC);
    (void)QEL_EventSend(LinkTaskIdGet(LINK_TASK_RECV), LINK_RECV_START_EVENT);
    *puiState = LINK_CHECK_CONNECTED;
    return 0;
}

uint32_t ProcessEngineSyncReopen(uint64_t ullDeadlineMs) {
    const uint16_t usPort = LinkEnginePortGet();
    // Port 0 means no connect check has ever reached the engine.
    if (ProcessExitingGet() || LinkLostGet() || usPort == 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process engine sync reopen][the link is gone, nothing opened]");
        return 1;
    }
    QEL_SOCKET iSync = QEL_INVALID_SOCKET;
    const uint32_t uiConnect =
        ProcessConnectService(usPort, CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, ullDeadlineMs, &iSync);
    if (uiConnect != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process engine sync reopen][ui can't connect VUZA!]");
        // A time-out is passed up as such only while the process is not exiting, so a caller can
        // retry it. Exiting during a timed-out connect gives 1.
        return uiConnect == LINK_CONNECT_TIMED_OUT && !ProcessExitingGet() ? LINK_CONNECT_TIMED_OUT
                                                                           : 1u;
    }
    SendGreeting(iSync, CONNECT_TYPE_SYNC);
    // A shutdown or a loss that came meanwhile may have broken the table before this was in it.
    if (ProcessExitingGet() || LinkLostGet()) {
        ProcessConnectClose(iSync);
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process engine sync reopen][engine connection opened again, fd is %d]",
                      iSync);
    return 0;
}

uint32_t ProcessGetRemotePort(uint32_t *puiPort, uint32_t *puiMsgCode) {
    if (puiPort == nullptr || puiMsgCode == nullptr) {
        return 1;
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (ProcessConnectHold(CONNECT_MARK_RPC, CONNECT_TYPE_ASYNC, &iSock) != 0) {
        return 1;
    }
    uint8_t *pucRequest = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, kEnginePortTotal + 1));
    if (pucRequest == nullptr) {
        ProcessConnectRelease(iSock);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get remote port][malloc failed!]");
        return 1;
    }
    // Zeroing the request means the unused bytes of the user and path fields are sent as zeros,
    // and a failed lookup sends an empty field.
    std::memset(pucRequest, 0, kEnginePortTotal + 1);
    (void)PubBuildHead(pucRequest, CONNECT_MARK_UI, CONNECT_MARK_RPC, CONNECT_TYPE_ASYNC,
                       MSG_MODULE_PREF, MSG_CODE_GET_ENGINE_PORT, kEnginePortTotal);
    char *pscPayload = reinterpret_cast<char *>(pucRequest + PACKET_HEAD_LEN);
    (void)ProcessGetLoginUser(pscPayload);
    (void)ProcessGetInstallPath(pscPayload + ENGINE_PORT_REQ_USER_LEN);

    uint8_t *pucReply = nullptr;
    uint32_t uiReplyLen = 0;
    const uint32_t uiRet = PubSyncSendRecv(iSock, pucRequest, kEnginePortTotal, &pucReply,
                                           &uiReplyLen, LinkReplyWaitMs());
    // The connection is released and the request freed before the result is checked, so both paths
    // give them back.
    ProcessConnectRelease(iSock);
    (void)QEL_Free(pucRequest);
    if (uiRet != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get remote port][norvane ui get remote port packet send "
                          "failed!]");
        return 1;
    }
    const PacketHead stHead = PubHeadGet(pucReply);
    uint32_t uiResult = 0;
    if (MsgCodeModule(stHead.uiMsgCode) != MSG_MODULE_PREF) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get remote port][message code is not pref!]");
        uiResult = 1;
    } else if (stHead.uiMsgCode == MSG_CODE_ENGINE_PORT && stHead.uiPayloadLen < 4) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get remote port][reply of %u bytes holds no port!]",
                          stHead.uiPayloadLen);
        uiResult = 1;
    } else {
        if (stHead.uiMsgCode == MSG_CODE_ENGINE_PORT) {
            *puiPort = PubGetBe32(pucReply + PACKET_HEAD_LEN);
        }
        *puiMsgCode = stHead.uiMsgCode;
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[Process get remote port][norvane ui get remote port, message code is "
                          "0x%x]",
                          stHead.uiMsgCode);
    }
    (void)QEL_Free(pucReply);
    return uiResult;
}

uint32_t ProcessGetLoginUser(char *pscBuf) {
    if (pscBuf == nullptr) {
        return 1;
    }
    // An empty user name counts as a failure, and the buffer is left empty.
    if (HostUserNameGet(pscBuf, ENGINE_PORT_REQ_USER_LEN) != 0 || pscBuf[0] == '\0') {
        pscBuf[0] = '\0';
        return 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process get login user][login user is %s]",
                      pscBuf);
    return 0;
}

uint32_t ProcessInstallPathFromProgram(const char *pscProgram, char *pscBuf) {
    if (pscBuf == nullptr) {
        return 1;
    }
    pscBuf[0] = '\0';
    const char *pscSlash = pscProgram != nullptr ? std::strrchr(pscProgram, '/') : nullptr;
    // The program path must end in "/" followed by LINK_CLIENT_PROGRAM, and the install path is
    // the folder before that slash. "/a/b/" plus the program name gives "/a/b"; a program directly
    // under "/" gives an empty path with result 0.
    if (pscSlash == nullptr || std::strcmp(pscSlash + 1, LINK_CLIENT_PROGRAM) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get install path][get install path failed]");
        return 1;
    }
    const size_t uvLen = static_cast<size_t>(pscSlash - pscProgram);
    // The folder must leave room for the terminating NUL inside the request's path field.
    if (uvLen >= ENGINE_PORT_REQ_PATH_LEN) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get install path][get install path failed]");
        return 1;
    }
    std::memcpy(pscBuf, pscProgram, uvLen);
    pscBuf[uvLen] = '\0';
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process get install path][install path is %s]", pscBuf);
    return 0;
}

uint32_t ProcessGetInstallPath(char *pscBuf) {
    char acProgram[4096] = {};
    if (HostProgramPathGet(acProgram, sizeof(acProgram)) != 0) {
        // An empty path has no slash, so ProcessInstallPathFromProgram then fails.
        acProgram[0] = '\0';
    }
    return ProcessInstallPathFromProgram(acProgram, pscBuf);
}

uint32_t ProcessFlushRecvBuffer(QEL_SOCKET iSock) {
    int32_t iSize = 0;
    uint32_t uiLen = sizeof(iSize);
    if (QEL_Getsockopt(iSock, SOL_SOCKET, SO_RCVBUF, &iSize, &uiLen) != 0) {
        return 1;
    }
    const int32_t iZero = 0;
    // The size is set to 0 and then to half the size read, so a read of 212992 restores 106496.
    // The second set runs even if the first one failed, and the result is 0 only when both
    // succeed.
    const int32_t iRestore = iSize / 2;
    const int32_t iRet1 = QEL_Setsockopt(iSock, SOL_SOCKET, SO_RCVBUF, &iZero, sizeof(iZero));
    const int32_t iRet2 = QEL_Setsockopt(iSock, SOL_SOCKET, SO_RCVBUF, &iRestore, sizeof(iRestore));
    return iRet1 == 0 && iRet2 == 0 ? 0 : 1;
}

void ProcessShutdown(void) {
    // Set first, so that ProcessEngineSyncReopen and the other paths that check it refuse new
    // connections while the rest of the shutdown runs.
    ProcessExitingSet();
    ProcessSocketClose();
    ProcessPluginSocketClose();
    // The tasks run their entries only in a started runtime; otherwise there is nothing to await.
    const bool bStarted = QEL_TaskStartFlagGet() != 0;
    // One deadline serves both waits, so the whole shutdown waits at most LINK_SHUTDOWN_WAIT_MS,
    // not that much per wait.
    const uint64_t ullEnd = HostClockMonoMs() + LINK_SHUTDOWN_WAIT_MS;
    // "PLUG" is brief; once it has ended, the plug-in channel's queues, tasks and listener exist
    // and can be woken.
    if (bStarted) {
        (void)WaitTasks({LINK_TASK_PLUG}, ullEnd);
    }
    PluginChannelWake();
    // "RECV" may still wait for its start; "SEND" and "PLUS" wait on their queues, which deleting
    // wakes.
    if (TaskStillRuns(LINK_TASK_RECV) && LinkTaskIdGet(LINK_TASK_RECV) != 0) {
        (void)QEL_EventSend(LinkTaskIdGet(LINK_TASK_RECV), LINK_RECV_START_EVENT);
    }
    DeleteQueue(LINK_QUEUE_SEND);
    DeleteQueue(LINK_QUEUE_PLUS);
    // A task still running at the deadline is only logged, and the shutdown returns either way.
    if (bStarted &&
        !WaitTasks({LINK_TASK_RECV, LINK_TASK_SEND, LINK_TASK_PLUG, LINK_TASK_PLUR, LINK_TASK_PLUS},
                   ullEnd)) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[Process shutdown][link tasks still running]");
    }
}

// Unlike the shutdown, this reset also deletes the FAST and PLUF queues, then resets the plug-in
// and link state.
void ProcessLinkTestReset(void) {
    DeleteQueue(LINK_QUEUE_SEND);
    DeleteQueue(LINK_QUEUE_FAST);
    DeleteQueue(LINK_QUEUE_PLUS);
    DeleteQueue(LINK_QUEUE_PLUF);
    PluginStateTestReset();
    LinkStateTestReset();
}
