// Local, host-level services for the window code: the named mutexes that keep the client and the
// browser agent from running twice, the client's folders under the user's application data, the
// user's interface language reduced to the languages the client ships, the windows' log entry and
// the bounded memory and format functions. None of them talks to a peer.
//
// The mutex and folder functions belong to the GUI thread; ProcessWriteLog and the bounded
// functions may be called from any thread.
#ifndef NORVANE_SERVICELINK_LOCAL_HELPERS_H
#define NORVANE_SERVICELINK_LOCAL_HELPERS_H

#include <cstdint>

constexpr uint32_t PROCESS_PATH_LEN = 260;

// The three mutexes held while the client runs, in the order they are taken.
constexpr char PROCESS_CLIENT_MUTEX_1[] = "Global\\ZRTIEAgentControl";
constexpr char PROCESS_CLIENT_MUTEX_2[] = "Global\\ZRTClientMgrControl";
constexpr char PROCESS_CLIENT_MUTEX_3[] = "Global\\ZRTCMgrControl";
// The browser agent's mutex; the client takes it only to see whether an agent runs.
constexpr char PROCESS_BROWSER_MUTEX[] = "Global\\ZRT_FB_AgentControl";

// Result of ProcessClientEnableMutex and ProcessGetRuntimePath when the user's runtime folder (or a
// lock file in it) is there but not the user's alone: what is wrong is that folder, not another
// copy of the client.
constexpr uint32_t PROCESS_RUNTIME_DIR_REFUSED = 2;

// Takes the three client mutexes: 0 with all three held; 1 when one cannot be created or another
// instance holds it, PROCESS_RUNTIME_DIR_REFUSED when the runtime folder is refused; with none of
// the ones this call took kept.
uint32_t ProcessClientEnableMutex(void);
// Releases each held client mutex.
void ProcessClientDisableMutex(void);
// Takes the browser agent's mutex: 0 when this call created it (held until
// ProcessBrowserDisableMutex); 1 when it exists already or cannot be created.
uint32_t ProcessBrowserEnableMutex(void);
// Releases the browser agent's mutex if held.
void ProcessBrowserDisableMutex(void);

// The application-data folder into a buffer of PROCESS_PATH_LEN bytes: 0, or 1 (null buffer, or
// the folder is unknown or too long).
uint32_t ProcessGetAppDataPath(char *pscBuf);
// "<app data>/Norvane/config" in a static buffer rewritten by every call (copy it before the next
// call), or null when the folder is unknown or does not fit in PROCESS_PATH_LEN bytes.
const char *ProcessGetProfilePath(void);
// "<app data>/Norvane/log" into the buffer (cleared first): 0; 1 for a null buffer, an unknown
// application-data folder or a folder that does not fit (the buffer then stays empty).
uint32_t ProcessGetLogDir(char *pscBuf, uint32_t uiSize);
// The user's runtime folder of the program (HostRuntimeDirGet: its lock files and local sockets,
// out of every other account's reach), made if missing, into a buffer of PROCESS_PATH_LEN bytes:
// 0; PROCESS_RUNTIME_DIR_REFUSED with the refused folder in the buffer (empty when it does not
// fit); or 1 (null buffer, or no such folder can be had within the buffer).
uint32_t ProcessGetRuntimePath(char *pscBuf);
// The user's interface language as a language identifier, reduced to the client's languages:
// 1031, 1034, 1036, 1040, 1041, 1042, 1049, 2052, 2070 and 14337 stay, 3076 gives 1028, anything
// else 1033.
uint32_t ProcessGetUiLanguage(void);
// Writes the text literally (a "%" is just a character) as one log line of the module and level;
// always 0.
int32_t ProcessWriteLog(int32_t iModule, int32_t iLevel, const char *pscText);

// The runtime's bounded functions for the window code, with their results.
int32_t ProcessMemsetS(void *pvDest, int32_t iDestMax, int32_t iValue, int32_t iCount);
int32_t ProcessMemcpyS(void *pvDest, int32_t iDestMax, const void *pvSrc, int32_t iCount);
int32_t ProcessSprintfS(char *pscDest, int32_t iDestMax, const char *pscFormat, ...)
    __attribute__((format(printf, 3, 4)));

#endif
