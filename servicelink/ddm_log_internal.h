// Internal steps of the log writer, open to its tests.
#ifndef NORVANE_SERVICELINK_DDM_LOG_INTERNAL_H
#define NORVANE_SERVICELINK_DDM_LOG_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "host/host_clock.h"

constexpr size_t DDM_LOG_PATH_LEN = 260;
constexpr size_t DDM_LOG_NAME_LEN = 256;
constexpr size_t DDM_LOG_HEAD_LEN = 128;
constexpr size_t DDM_LOG_TIME_LEN = 32;
constexpr size_t DDM_LOG_MSG_LEN = 1024;
constexpr size_t DDM_LOG_LINE_LEN = 1280;
// A file of this many bytes or more is full (1023 x 1024).
constexpr uint64_t DDM_LOG_FULL_BYTES = 1023u * 1024u;
constexpr int32_t DDM_LOG_NUMBER_MAX = 0x0FFFFFFF;  // 268,435,455, then 0 again
constexpr int32_t DDM_LOG_KEEP_FILES = 20;

// Start-number scan: feed it every entry of the log folder, in any order.
struct DdmLogStartScan {
    const char *pscProcess;
    int32_t iFirst;
    int32_t iLast;
    int32_t iLowMax;
    int32_t iHighMin;
};
void DdmLogStartScanBegin(DdmLogStartScan *pstScan, const char *pscProcess);
// Counts "Norvane_<process>_<number>.log" (a file, number 0 to 268,435,455); others are skipped.
void DdmLogStartScanAdd(DdmLogStartScan *pstScan, const char *pscName, bool bIsDir);
// The numbers seen, with a wrapped or young series resolved (first may then be negative).
void DdmLogStartScanEnd(DdmLogStartScan *pstScan, int32_t *piFirst, int32_t *piLast);
// Scans the log folder for the process's files: 0, or 1 when the folder cannot be listed
// (*piLast 0).
uint32_t DdmLogFindStartNumber(const char *pscProcess, int32_t *piFirst, int32_t *piLast);

// The default folder for the current process name (260 bytes): "<app data>/Norvane/log" for the
// client, the "log" folder of the installation for the service and the updater. Created; 0, or 1
// with an empty folder.
uint32_t DdmLogGetDefaultDir(char *pscDir);
// The installation's log folder from a program path: after the last "Norvane/" when there is one,
// else beside the program. 0, or 1 (no "/" in the path: the destination is left unchanged).
uint32_t DdmLogDirFromProgramPath(const char *pscPath, char *pscDir);
// Creates the last level of the folder (user-only) unless it exists as a folder: 0, or 1.
uint32_t DdmLogMakeDir(const char *pscPath);

// "%04u-%02u-%02u %02u:%02u:%02u.%06ld" of the reading (milliseconds in six digits).
void DdmLogFormatTime(const HostCalendar *pstCal, char *pscTime);
// "[ %-6s %-6s %s ]" of the module, the level and the time text.
void DdmLogFormatHead(uint32_t uiModule, uint32_t uiLevel, const char *pscTime, char *pscHead);
// "pid_%ul_time_%02u_%02u_%02u.dmp" after the folder, without the C library (usable while a
// signal is handled): 0, or 1 when it does not fit in DDM_LOG_PATH_LEN bytes.
uint32_t DdmLogDumpNameBuild(const char *pscDir, uint32_t uiPid, uint32_t uiHour, uint32_t uiMinute,
                             uint32_t uiSecond, char *pscName);

// Test hooks: the current file number, the current folders, and a return to the state of a
// process that never called DdmLogInit (the lock, once created, stays).
int32_t DdmLogFileNumberGet(void);
void DdmLogFileNumberSet(int32_t iNumber);
const char *DdmLogDirGet(void);
const char *DdmLogDumpDirGet(void);
void DdmLogStateReset(void);

#endif
