// The log writer ("ddm log"): one rotating series of text files per process name, a filter by
// module and level, one line per call with a header (module, level, local time), the user name and
// the message, and one lock around each write. It also installs the crash-dump handler.
//
// Files (all in the log folder, readable by the user only, in folders only the user can enter;
// nothing is ever written into the working folder: without a log folder, or when the one set cannot
// be made, the log folder below the application-data folder takes its place):
//   Norvane_<process>_<number>.log    the log lines; a file of 1,047,552 bytes or more is full,
//                                     the next line goes to the next number (0 to 268,435,455,
//                                     then 0 again) and the file 20 numbers back is deleted
//   <pid>_LogInfo.log                 the writer's own failure texts
//   pid_<pid>l_time_HH_MM_SS.dmp      a crash dump (in the dump folder)
//
// Results are 0 for success and 1 for failure unless stated otherwise. Any thread may log.
#ifndef NORVANE_SERVICELINK_DDM_LOG_H
#define NORVANE_SERVICELINK_DDM_LOG_H

#include <cstdint>

// Levels.
enum : uint32_t {
    DDM_LOG_DEBUG = 0,
    DDM_LOG_INFO = 1,
    DDM_LOG_WARN = 2,
    DDM_LOG_ERROR = 3,
    DDM_LOG_LEVEL_NUM = 4,
};

// Modules (the names in the lines are the same without the prefix).
enum : uint32_t {
    DDM_LOG_MOD_UI = 0,
    DDM_LOG_MOD_RPC = 1,
    DDM_LOG_MOD_VUZA = 2,
    DDM_LOG_MOD_UPDATE = 3,
    DDM_LOG_MOD_KELTA = 4,
    DDM_LOG_MOD_CAPI = 5,
    DDM_LOG_MOD_CADM = 6,
    DDM_LOG_MOD_CPFM = 7,
    DDM_LOG_MOD_CNEM = 8,
    DDM_LOG_MOD_IPSEC = 9,
    DDM_LOG_MOD_NETF = 10,
    DDM_LOG_MOD_CAUTH = 11,
    DDM_LOG_MOD_NETC = 12,
    DDM_LOG_MOD_CEPS = 13,
    DDM_LOG_MOD_VNIC = 14,
    DDM_LOG_MOD_ROUTE = 15,
    DDM_LOG_MOD_PROXY = 16,
    DDM_LOG_MOD_PAC = 17,
    DDM_LOG_MOD_FRAME = 18,
    DDM_LOG_MOD_CFM = 19,
    DDM_LOG_MOD_CERT = 20,
    DDM_LOG_MOD_IPSC = 21,
    DDM_LOG_MOD_IKE = 22,
    DDM_LOG_MOD_L2TP = 23,
    DDM_LOG_MOD_PPP = 24,
    DDM_LOG_MOD_PREF = 25,
    DDM_LOG_MOD_CAUZ = 26,
    DDM_LOG_MOD_NUM = 27,
};

// Creates the lock (once), sets the default log and dump folders, installs the crash handler,
// reads the user name, lets INFO and above through for every module, and routes the runtime's
// diagnostic lines here (module KELTA). 1 only when the lock cannot be created (nothing is
// logged then).
uint32_t DdmLogInit(void);
// Stores the process name (at most 254 characters). "NorvaneUI" also moves the folders to the
// user's application-data folder ("<app data>/Norvane/log") and continues the numbering after the
// files already there. 1 for null.
uint32_t DdmLogSetProcessName(const char *pscName);
// 0 writes everything, 1 drops DEBUG, 2 keeps WARN and ERROR, 3 keeps ERROR only; other values:
// 1, filter unchanged.
uint32_t DdmLogSetLevel(int32_t iLevel);
// Appends one line when the filter lets it through. 1 for a null format or an index out of
// range; 0 otherwise, also when the line is filtered out or cannot be written.
uint32_t DdmLogPrint(uint32_t uiModule, uint32_t uiLevel, const char *pscFormat, ...)
    __attribute__((format(printf, 3, 4)));
// Sets the log folder ("/" added when missing). Null: 1. Empty: the log folder below the
// application-data folder from the next write on, 0.
uint32_t DdmLogSetDir(const char *pscDir);
// Sets the dump folder when the text names an existing folder; otherwise 1 and no change.
uint32_t DdmLogSetDumpDir(const char *pscDir);
// Sets the user name written into every line; 1 for null.
uint32_t DdmLogSetUser(const char *pscUser);
// Sets the user name, creates the base folder and its "log" below it, makes that the log and dump
// folder and continues the numbering there. 1 for a null or empty name or a folder that cannot
// be created.
uint32_t DdmLogSetUserDir(const char *pscUser, const char *pscBaseDir);
// The filter byte (1 lets lines through); 0 for indexes out of range.
uint8_t DdmLogGetFilter(uint32_t uiModule, uint32_t uiLevel);
// Copies uiModules rows of uiLevels on/off bytes (rows of DDM_LOG_LEVEL_NUM bytes) into the
// filter. A module count above 26 or a level count above 3 is refused (1, with an ERROR line).
uint32_t DdmLogSetFilterTable(const uint8_t (*pacTable)[DDM_LOG_LEVEL_NUM], uint32_t uiModules,
                              uint32_t uiLevels);
// Appends "<head>[<user>] <message>\r\n" to the file.
uint32_t DdmLogWriteLineForward(const char *pscFile, const char *pscHead, const char *pscMsg);

// An entry of a lookup table; the table ends with a negative key.
struct DdmLogLookupEntry {
    uint32_t uiWord;
    int32_t iKey;
    char acText[12];
};
// The text of the first entry with the key; null for a null table or no match.
const char *DdmLogLookup(int32_t iKey, const DdmLogLookupEntry *pstTable);

uint32_t DdmLogGetProcessId(void);
uint32_t DdmLogGetThreadId(void);

// The crash handler: on a fatal signal writes "pid_<pid>l_time_HH_MM_SS.dmp" into the dump folder,
// then the signal's default action ends the process.
uint32_t CrashFilterInstall(void);
uint32_t CrashFilterRemove(void);
// The filter itself, called on the faulting thread (async-signal-safe); returns 1.
int32_t qelCrashDumpFilter(int32_t iSignal, const void *pvFaultAddr);

uint32_t HookNoop(void);
uint32_t HookNoop2(void);

#endif
