#include "servicelink/ddm_log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "host/host_clock.h"
#include "host/host_crash.h"
#include "host/host_file.h"
#include "host/host_folder.h"
#include "host/host_thread.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_secure.h"
#include "platform/core/qel_sysmisc.h"
#include "servicelink/ddm_log_internal.h"

namespace {

constexpr char kProduct[] = "Norvane";
constexpr char kLogExt[] = ".log";
constexpr char kClientProcess[] = "NorvaneUI";
constexpr char kServiceProcess[] = "NorvanePromoteService";
constexpr char kUpdaterProcess[] = "NorvaneUpdate";
constexpr char kDefaultUser[] = "Admin";
// Marks the installation folder in a program path.
constexpr char kInstallMark[] = "Norvane/";
constexpr uint32_t kFolderMode = 0700;  // the log holds user names and addresses
constexpr size_t kUserNameLen = 64;
constexpr size_t kProgramPathLen = 256;
constexpr size_t kMakeDirLen = 255;
constexpr size_t kNumberTextMax = 15;
constexpr int32_t kNumberSpan = DDM_LOG_NUMBER_MAX + 1;                 // 0x10000000
constexpr int32_t kLowMark = DDM_LOG_KEEP_FILES - 1;                    // 19
constexpr int32_t kHighMark = DDM_LOG_NUMBER_MAX - DDM_LOG_KEEP_FILES;  // 268,435,435

const char *const kLevelNames[DDM_LOG_LEVEL_NUM] = {"DEBUG", "INFO", "WARN", "ERROR"};
const char *const kModuleNames[DDM_LOG_MOD_NUM] = {
    "UI",    "RPC",  "VUZA",  "UPDATE", "KELTA", "CAPI", "CADM",  "CPFM",  "CNEM",
    "IPSEC", "NETF", "CAUTH", "NETC",   "CEPS",  "VNIC", "ROUTE", "PROXY", "PAC",
    "FRAME", "CFM",  "CERT",  "IPSC",   "IKE",   "L2TP", "PPP",   "PREF",  "CAUZ"};

// The writer's process-wide state. Folders, names and the filter are set during start-up,
// before other threads log, and read without the lock; the file number only under it.
struct DdmLogContext {
    char acDumpDir[DDM_LOG_PATH_LEN];
    char acLogDir[DDM_LOG_PATH_LEN];
    char acProcess[DDM_LOG_NAME_LEN];
    char acUser[DDM_LOG_NAME_LEN];
    int32_t iFileNumber;
    OSAL_LOCK *puvLock;
};

DdmLogContext g_stDdmLog = {{}, {}, "NorvanePromoteService", "Admin", 0, nullptr};
std::atomic<uint8_t> g_aucFilter[DDM_LOG_MOD_NUM][DDM_LOG_LEVEL_NUM];

void ddmLogLock() {
    if (g_stDdmLog.puvLock != nullptr) {
        (void)QEL_LockLock(g_stDdmLog.puvLock);
    }
}

void ddmLogUnlock() {
    if (g_stDdmLog.puvLock != nullptr) {
        (void)QEL_LockUnlock(g_stDdmLog.puvLock);
    }
}

void ddmLogFilterSet(uint32_t uiLowestOn) {
    for (uint32_t m = 0; m < DDM_LOG_MOD_NUM; ++m) {
        for (uint32_t l = 0; l < DDM_LOG_LEVEL_NUM; ++l) {
            g_aucFilter[m][l].store(l >= uiLowestOn ? 1 : 0, std::memory_order_relaxed);
        }
    }
}

// Text joined piece by piece into a fixed buffer, with nothing but strlen, memcpy and memset
// (safe while a signal is handled, where the dump name is built) and without the format engine,
// which would cost the time, header and file name of every line as much as a system call.
class DdmLogText {
public:
    DdmLogText(char *pscBuf, size_t uiCap) : m_pscBuf(pscBuf), m_uiCap(uiCap) {
        m_pscBuf[0] = '\0';
    }

    DdmLogText &Put(const char *pscText) { return PutBytes(pscText, std::strlen(pscText)); }
    // A literal (or a constant array holding exactly its text): its length is known, so the
    // copy needs no call.
    template <size_t N>
    DdmLogText &PutLit(const char (&acLiteral)[N]) {
        return PutBytes(acLiteral, N - 1);
    }
    // The text, then blanks up to the width ("%-6s").
    DdmLogText &PutPadded(const char *pscText, size_t uiWidth) {
        const size_t uiLen = std::strlen(pscText);
        PutBytes(pscText, uiLen);
        if (uiLen < uiWidth && Room(uiWidth - uiLen)) {
            std::memset(m_pscBuf + m_uiPos, ' ', uiWidth - uiLen);
            m_uiPos += uiWidth - uiLen;
        }
        return *this;
    }
    // Decimal, zero-filled to at least uiMinDigits digits ("%0Nu", at most 10 digits).
    DdmLogText &PutNumber(uint32_t uiValue, uint32_t uiMinDigits) {
        char acDigits[10];
        char *pcFirst = acDigits + sizeof(acDigits);
        do {
            *--pcFirst = static_cast<char>('0' + uiValue % 10);
            uiValue /= 10;
        } while (uiValue != 0 ||
                 (acDigits + sizeof(acDigits) - pcFirst < uiMinDigits && pcFirst > acDigits));
        return PutBytes(pcFirst, static_cast<size_t>(acDigits + sizeof(acDigits) - pcFirst));
    }
    DdmLogText &PutSigned(int32_t iValue) {
        if (iValue < 0) {
            PutBytes("-", 1);
        }
        const uint32_t uiMagnitude =
            iValue < 0 ? 0u - static_cast<uint32_t>(iValue) : static_cast<uint32_t>(iValue);
        return PutNumber(uiMagnitude, 1);
    }
    // Terminates the text: true, or false with an empty buffer when it did not fit (as the
    // bounded format functions leave it).
    bool Done() {
        if (!m_bFits) {
            m_pscBuf[0] = '\0';
            return false;
        }
        m_pscBuf[m_uiPos] = '\0';
        return true;
    }

private:
    // Whether uiLen more bytes and the terminator fit; once one piece did not, none does.
    bool Room(size_t uiLen) {
        if (m_bFits && uiLen >= m_uiCap - m_uiPos) {
            m_bFits = false;
        }
        return m_bFits;
    }
    DdmLogText &PutBytes(const char *pscText, size_t uiLen) {
        if (Room(uiLen)) {
            std::memcpy(m_pscBuf + m_uiPos, pscText, uiLen);
            m_uiPos += uiLen;
        }
        return *this;
    }

    char *m_pscBuf;
    size_t m_uiCap;
    size_t m_uiPos = 0;
    bool m_bFits = true;
};

// "<log folder>Norvane_<process>_<number>.log" into DDM_LOG_PATH_LEN bytes: 0, or 1 when it does
// not fit.
uint32_t ddmLogFileName(int32_t iNumber, char *pscFile) {
    DdmLogText stName(pscFile, DDM_LOG_PATH_LEN);
    stName.Put(g_stDdmLog.acLogDir)
        .PutLit(kProduct)
        .PutLit("_")
        .Put(g_stDdmLog.acProcess)
        .PutLit("_");
    stName.PutSigned(iNumber).PutLit(kLogExt);
    return stName.Done() ? 0 : 1;
}

// The current file's name, built again only when the number moves on or the folder or the
// process name changes (their setters forget it). Kept under the lock.
struct DdmLogCurrentName {
    char acFile[DDM_LOG_PATH_LEN];
    int32_t iNumber;
    bool bBuilt;
};
DdmLogCurrentName g_stCurrentName = {{}, 0, false};

void ddmLogNameForget() {
    g_stCurrentName.bBuilt = false;
}

// The name of the current file: null when it does not fit.
const char *ddmLogCurrentName() {
    if (!g_stCurrentName.bBuilt || g_stCurrentName.iNumber != g_stDdmLog.iFileNumber) {
        g_stCurrentName.iNumber = g_stDdmLog.iFileNumber;
        g_stCurrentName.bBuilt =
            ddmLogFileName(g_stCurrentName.iNumber, g_stCurrentName.acFile) == 0;
        if (!g_stCurrentName.bBuilt) {
            return nullptr;
        }
    }
    return g_stCurrentName.acFile;
}

// Opens the file for appending (created user-only), writes the text, closes: 0, or 1.
uint32_t ddmLogAppendText(const char *pscFile, const char *pscText, size_t uiLen) {
    int32_t iErr = 0;
    int32_t iFd = HostFileAppendOpen(pscFile, &iErr);
    if (iFd < 0) {
        return 1;
    }
    uint32_t uiResult = HostFdWriteAll(iFd, pscText, uiLen) == 0 ? 0 : 1;
    if (HostFdClose(iFd) != 0) {
        uiResult = 1;
    }
    return uiResult;
}

// Makes the folder unless it is one already; says nothing (the error file may be what it is for).
bool ddmLogQuietMakeDir(const char *pscPath) {
    return HostPathIsDir(pscPath) || HostDirMake(pscPath, kFolderMode) == 0 ||
           HostPathIsDir(pscPath);
}

// Nothing is ever written into the working folder, which belongs to whoever started the program:
// without a log folder (none was set, or the one set cannot be made), the lines and the error
// texts go to the log folder below the application-data folder, made here; false, and nothing to
// write to, when even that cannot be had.
bool ddmLogFolderEnsure() {
    if (g_stDdmLog.acLogDir[0] != '\0') {
        return true;
    }
    char acAppData[DDM_LOG_PATH_LEN];
    char acBase[DDM_LOG_PATH_LEN];
    char acLog[DDM_LOG_PATH_LEN];
    if (HostAppDataDirGet(acAppData, sizeof(acAppData)) != 0 || !ddmLogQuietMakeDir(acAppData) ||
        QEL_sprintf_s(acBase, sizeof(acBase), "%s/%s", acAppData, kProduct) < 0 ||
        !ddmLogQuietMakeDir(acBase) || QEL_sprintf_s(acLog, sizeof(acLog), "%s/log/", acBase) < 0 ||
        !ddmLogQuietMakeDir(acLog)) {
        return false;
    }
    ddmLogLock();
    if (g_stDdmLog.acLogDir[0] == '\0') {
        std::memcpy(g_stDdmLog.acLogDir, acLog, sizeof(acLog));
        ddmLogNameForget();
    }
    ddmLogUnlock();
    return true;
}

// The writer's own failure texts, unformatted, into "<log folder><pid>_LogInfo.log". No lock.
uint32_t ddmLogReportError(const char *pscFormat, ...) __attribute__((format(printf, 1, 2)));
uint32_t ddmLogReportError(const char *pscFormat, ...) {
    if (pscFormat == nullptr || !ddmLogFolderEnsure()) {
        return 1;
    }
    char acText[DDM_LOG_MSG_LEN];
    va_list args;
    va_start(args, pscFormat);
    (void)QEL_vsnprintf_s(acText, sizeof(acText), sizeof(acText), pscFormat, args);
    va_end(args);
    char acFile[DDM_LOG_PATH_LEN];
    if (QEL_sprintf_s(acFile, sizeof(acFile), "%s%ld_LogInfo%s", g_stDdmLog.acLogDir,
                      static_cast<long>(HostProcessIdGet()), kLogExt) < 0) {
        return 1;
    }
    return ddmLogAppendText(acFile, acText, std::strlen(acText));
}

// Copies a folder and ends it with "/": 0, or 1 (destination emptied) when it does not fit.
uint32_t ddmLogFolderCopy(char *pscDst, const char *pscDir) {
    size_t uiLen = std::strlen(pscDir);
    bool bSlash = uiLen > 0 && pscDir[uiLen - 1] == '/';
    if (uiLen + (bSlash ? 0 : 1) >= DDM_LOG_PATH_LEN) {
        pscDst[0] = '\0';
        return 1;
    }
    std::memcpy(pscDst, pscDir, uiLen);
    if (!bSlash) {
        pscDst[uiLen++] = '/';
    }
    pscDst[uiLen] = '\0';
    return 0;
}

uint32_t ddmLogUserProfileDir(char *pscDir) {
    char acAppData[DDM_LOG_PATH_LEN];
    char acBase[DDM_LOG_PATH_LEN];
    // The application-data folder itself may be missing on a fresh account.
    if (HostAppDataDirGet(acAppData, sizeof(acAppData)) != 0 || DdmLogMakeDir(acAppData) != 0 ||
        QEL_sprintf_s(acBase, sizeof(acBase), "%s/%s", acAppData, kProduct) < 0 ||
        DdmLogMakeDir(acBase) != 0 ||
        QEL_sprintf_s(pscDir, DDM_LOG_PATH_LEN, "%s/log", acBase) < 0) {
        pscDir[0] = '\0';
        return 1;
    }
    return 0;
}

void ddmLogAdvanceNumber() {
    int32_t iNext = (g_stDdmLog.iFileNumber >= DDM_LOG_NUMBER_MAX) ? 0 : g_stDdmLog.iFileNumber + 1;
    int32_t iOld = iNext - DDM_LOG_KEEP_FILES;
    if (iOld < 0) {
        iOld += kNumberSpan;
    }
    g_stDdmLog.iFileNumber = iNext;
    char acOld[DDM_LOG_PATH_LEN];
    if (ddmLogFileName(iOld, acOld) == 0) {
        (void)HostFileRemove(acOld);  // a missing file is no failure
    }
}

// Appends the finished line to the current file of the series, moving on to the next number
// while the current one is full. The caller holds the lock.
void ddmLogAppendLineLocked(const char *pscLine, size_t uiLen) {
    if (!ddmLogFolderEnsure()) {
        return;  // the line is lost
    }
    bool bFolderMade = false;
    // Every full file is followed by one that was just deleted, so this ends after at most the
    // kept files; the bound only matters when deleting fails.
    int32_t iAdvances = 0;
    for (;;) {
        const char *pscFile = ddmLogCurrentName();
        if (pscFile == nullptr) {
            return;
        }
        int32_t iErr = 0;
        int32_t iFd = HostFileAppendOpen(pscFile, &iErr);
        if (iFd < 0) {
            // A log folder deleted while the process runs is made again by the next line; when
            // it cannot be, the lines go to the log folder below the application-data folder
            // from then on.
            if (iErr == ENOENT && !bFolderMade) {
                bFolderMade = true;
                if (DdmLogMakeDir(g_stDdmLog.acLogDir) != 0) {
                    g_stDdmLog.acLogDir[0] = '\0';
                    ddmLogNameForget();
                    if (!ddmLogFolderEnsure()) {
                        return;
                    }
                }
                continue;
            }
            // Something other than a file under the current name (a pipe, a folder, a device)
            // is left as it is, and the series goes on in the next file, as after a full one.
            if (iErr == EINVAL && iAdvances <= DDM_LOG_KEEP_FILES) {
                (void)ddmLogReportError("[ddm log write failed][reason:%s is no regular file]\n",
                                        pscFile);
                ddmLogAdvanceNumber();
                ++iAdvances;
                continue;
            }
            return;  // the line is lost
        }
        // Read for every line, from the file just opened: other processes of the same series
        // (another copy of the program) grow it too, so no size we remember can be trusted.
        // A size that cannot be read counts as a file that is not full.
        uint64_t ullSize = 0;
        if (HostFdAppendSizeGet(iFd, &ullSize) == 0 && ullSize >= DDM_LOG_FULL_BYTES &&
            iAdvances <= DDM_LOG_KEEP_FILES) {
            (void)HostFdClose(iFd);
            ddmLogAdvanceNumber();
            ++iAdvances;
            continue;
        }
        (void)HostFdWriteAll(iFd, pscLine, uiLen);  // a line that cannot be written is lost
        (void)HostFdClose(iFd);
        return;
    }
}

// "<head>[<user>] <message>\r\n" into DDM_LOG_LINE_LEN bytes: its length, or -1 (and an empty
// line) when it does not fit. Joined piece by piece: this runs for every line.
int32_t ddmLogLineBuild(const char *pscHead, const char *pscMsg, char *pscLine) {
    const char *const apscParts[] = {pscHead, "[", g_stDdmLog.acUser, "] ", pscMsg, "\r\n"};
    size_t uiLen = 0;
    for (const char *pscPart : apscParts) {
        size_t uiPart = std::strlen(pscPart);
        if (uiLen + uiPart >= DDM_LOG_LINE_LEN) {
            pscLine[0] = '\0';
            return -1;
        }
        std::memcpy(pscLine + uiLen, pscPart, uiPart);
        uiLen += uiPart;
    }
    pscLine[uiLen] = '\0';
    return static_cast<int32_t>(uiLen);
}

// The runtime's diagnostic lines (already raised by one level): all of them are KELTA's.
void ddmLogKeltaSink(const char *, uint32_t uiLevel, const char *pscText) {
    (void)DdmLogPrint(DDM_LOG_MOD_KELTA, uiLevel, "[Kelta info]%s",
                      pscText != nullptr ? pscText : "");
}

}  // namespace

void DdmLogFormatTime(const HostCalendar *pstCal, char *pscTime) {
    // "%04u-%02u-%02u %02u:%02u:%02u.%06ld". Every reading of the clock has fields of these
    // widths, written digit by digit; anything wider takes the general way.
    if (pstCal->uiYear <= 9999 && pstCal->uiMonth <= 99 && pstCal->uiDay <= 99 &&
        pstCal->uiHour <= 99 && pstCal->uiMinute <= 99 && pstCal->uiSecond <= 99 &&
        pstCal->uiMilliSec <= 999999) {
        char *p = pscTime;
        auto putDigits = [&p](uint32_t uiValue, uint32_t uiDigits, char cAfter) {
            for (uint32_t i = uiDigits; i > 0; --i) {
                p[i - 1] = static_cast<char>('0' + uiValue % 10);
                uiValue /= 10;
            }
            p[uiDigits] = cAfter;
            p += uiDigits + 1;
        };
        putDigits(pstCal->uiYear, 4, '-');
        putDigits(pstCal->uiMonth, 2, '-');
        putDigits(pstCal->uiDay, 2, ' ');
        putDigits(pstCal->uiHour, 2, ':');
        putDigits(pstCal->uiMinute, 2, ':');
        putDigits(pstCal->uiSecond, 2, '.');
        putDigits(pstCal->uiMilliSec, 6, '\0');
        return;
    }
    DdmLogText stTime(pscTime, DDM_LOG_TIME_LEN);
    stTime.PutNumber(pstCal->uiYear, 4).PutLit("-").PutNumber(pstCal->uiMonth, 2).PutLit("-");
    stTime.PutNumber(pstCal->uiDay, 2).PutLit(" ").PutNumber(pstCal->uiHour, 2).PutLit(":");
    stTime.PutNumber(pstCal->uiMinute, 2).PutLit(":").PutNumber(pstCal->uiSecond, 2).PutLit(".");
    stTime.PutNumber(pstCal->uiMilliSec, 6);
    (void)stTime.Done();
}

void DdmLogFormatHead(uint32_t uiModule, uint32_t uiLevel, const char *pscTime, char *pscHead) {
    // "[ %-6s %-6s %s ]"
    DdmLogText stHead(pscHead, DDM_LOG_HEAD_LEN);
    stHead.PutLit("[ ").PutPadded(kModuleNames[uiModule], 6).PutLit(" ");
    stHead.PutPadded(kLevelNames[uiLevel], 6).PutLit(" ").Put(pscTime).PutLit(" ]");
    (void)stHead.Done();
}

uint32_t DdmLogDumpNameBuild(const char *pscDir, uint32_t uiPid, uint32_t uiHour, uint32_t uiMinute,
                             uint32_t uiSecond, char *pscName) {
    // "%spid_%ul_time_%02u_%02u_%02u.dmp"
    DdmLogText stName(pscName, DDM_LOG_PATH_LEN);
    stName.Put(pscDir).PutLit("pid_").PutNumber(uiPid, 1).PutLit("l_time_").PutNumber(uiHour, 2);
    stName.PutLit("_").PutNumber(uiMinute, 2).PutLit("_").PutNumber(uiSecond, 2).PutLit(".dmp");
    return stName.Done() ? 0 : 1;
}

uint32_t DdmLogMakeDir(const char *pscPath) {
    if (pscPath == nullptr) {
        return 1;
    }
    if (pscPath[0] == '\0') {
        return 0;
    }
    char acPath[kMakeDirLen];
    if (QEL_strcpy_s(acPath, sizeof(acPath), pscPath) != 0) {
        return 1;
    }
    size_t uiLen = std::strlen(acPath);
    if (uiLen > 1 && acPath[uiLen - 1] == '/') {
        acPath[uiLen - 1] = '\0';
    }
    ddmLogLock();
    // Another process may create it at the same moment: what counts is that it exists.
    bool bOk =
        HostPathIsDir(acPath) || HostDirMake(acPath, kFolderMode) == 0 || HostPathIsDir(acPath);
    ddmLogUnlock();
    if (!bOk) {
        (void)ddmLogReportError("[ddm log init failed][reason:mkdir %s failed]\n", pscPath);
        return 1;
    }
    return 0;
}

uint32_t DdmLogDirFromProgramPath(const char *pscPath, char *pscDir) {
    if (pscPath == nullptr || pscDir == nullptr) {
        return 1;
    }
    char acPath[DDM_LOG_PATH_LEN];
    if (QEL_strcpy_s(acPath, sizeof(acPath), pscPath) != 0) {
        return 1;
    }
    const char *pscMark = nullptr;
    for (const char *p = std::strstr(acPath, kInstallMark); p != nullptr;
         p = std::strstr(p + 1, kInstallMark)) {
        pscMark = p;
    }
    if (pscMark != nullptr) {
        acPath[(pscMark - acPath) + sizeof(kInstallMark) - 1] = '\0';
        return QEL_sprintf_s(pscDir, DDM_LOG_PATH_LEN, "%slog", acPath) < 0 ? 1 : 0;
    }
    (void)ddmLogReportError("[ddm log init failed][reason:%s find %s fail]\n", pscPath,
                            kInstallMark);
    char *pscSlash = std::strrchr(acPath, '/');
    if (pscSlash == nullptr) {
        return 1;
    }
    *pscSlash = '\0';
    return QEL_sprintf_s(pscDir, DDM_LOG_PATH_LEN, "%s/log", acPath) < 0 ? 1 : 0;
}

uint32_t DdmLogGetDefaultDir(char *pscDir) {
    if (pscDir == nullptr) {
        return 1;
    }
    if (std::strcmp(g_stDdmLog.acProcess, kServiceProcess) != 0 &&
        std::strcmp(g_stDdmLog.acProcess, kUpdaterProcess) != 0) {
        if (ddmLogUserProfileDir(pscDir) != 0) {
            return 1;
        }
    } else {
        char acProgram[kProgramPathLen];
        if (HostProgramPathGet(acProgram, sizeof(acProgram)) != 0 || acProgram[0] == '\0') {
            pscDir[0] = '\0';
            return 1;
        }
        if (DdmLogDirFromProgramPath(acProgram, pscDir) != 0) {
            return 1;
        }
    }
    if (DdmLogMakeDir(pscDir) != 0) {
        pscDir[0] = '\0';
        return 1;
    }
    return 0;
}

void DdmLogStartScanBegin(DdmLogStartScan *pstScan, const char *pscProcess) {
    pstScan->pscProcess = pscProcess;
    pstScan->iFirst = DDM_LOG_NUMBER_MAX;
    pstScan->iLast = 0;
    pstScan->iLowMax = 0;
    pstScan->iHighMin = DDM_LOG_NUMBER_MAX;
}

void DdmLogStartScanAdd(DdmLogStartScan *pstScan, const char *pscName, bool bIsDir) {
    if (bIsDir || pscName == nullptr || pstScan->pscProcess == nullptr) {
        return;
    }
    // Exactly "Norvane_<process>_<digits>.log": other series, error files and dumps are skipped.
    const size_t uiProductLen = sizeof(kProduct) - 1;
    const size_t uiProcessLen = std::strlen(pstScan->pscProcess);
    const char *p = pscName;
    if (std::strncmp(p, kProduct, uiProductLen) != 0 || p[uiProductLen] != '_') {
        return;
    }
    p += uiProductLen + 1;
    if (std::strncmp(p, pstScan->pscProcess, uiProcessLen) != 0 || p[uiProcessLen] != '_') {
        return;
    }
    p += uiProcessLen + 1;
    size_t uiDigits = 0;
    int64_t llNumber = 0;
    while (p[uiDigits] >= '0' && p[uiDigits] <= '9') {
        if (++uiDigits > kNumberTextMax) {
            return;
        }
        llNumber = llNumber * 10 + (p[uiDigits - 1] - '0');
    }
    if (uiDigits == 0 || std::strcmp(p + uiDigits, kLogExt) != 0 || llNumber > DDM_LOG_NUMBER_MAX) {
        return;
    }
    int32_t iNumber = static_cast<int32_t>(llNumber);
    if (iNumber > pstScan->iLast) {
        pstScan->iLast = iNumber;
    }
    if (iNumber < pstScan->iFirst) {
        pstScan->iFirst = iNumber;
    }
    if (iNumber <= kLowMark && iNumber > pstScan->iLowMax) {
        pstScan->iLowMax = iNumber;
    }
    if (iNumber > kHighMark && iNumber < pstScan->iHighMin) {
        pstScan->iHighMin = iNumber;
    }
}

void DdmLogStartScanEnd(DdmLogStartScan *pstScan, int32_t *piFirst, int32_t *piLast) {
    // The series has wrapped round (its highest number is there) or is still young (0 is there):
    // its newest file is the highest of the low numbers.
    if (pstScan->iLast == DDM_LOG_NUMBER_MAX || pstScan->iFirst == 0) {
        pstScan->iLast = pstScan->iLowMax;
        pstScan->iFirst = pstScan->iHighMin - kNumberSpan;
    }
    *piFirst = pstScan->iFirst;
    *piLast = pstScan->iLast;
}

namespace {
bool ddmLogScanVisit(const char *pscName, bool bIsDir, void *pvCtx) {
    DdmLogStartScanAdd(static_cast<DdmLogStartScan *>(pvCtx), pscName, bIsDir);
    return true;
}
}  // namespace

uint32_t DdmLogFindStartNumber(const char *pscProcess, int32_t *piFirst, int32_t *piLast) {
    DdmLogStartScan stScan;
    DdmLogStartScanBegin(&stScan, pscProcess);
    if (HostDirScan(g_stDdmLog.acLogDir, ddmLogScanVisit, &stScan) != 0) {
        *piFirst = DDM_LOG_NUMBER_MAX;
        *piLast = 0;
        return 1;
    }
    DdmLogStartScanEnd(&stScan, piFirst, piLast);
    return 0;
}

uint32_t DdmLogSetDir(const char *pscDir) {
    if (pscDir == nullptr) {
        (void)ddmLogReportError("[ddm log init failed][reason:dir is NULL]\n");
        return 1;
    }
    if (pscDir[0] == '\0') {
        g_stDdmLog.acLogDir[0] = '\0';
        ddmLogNameForget();
        (void)ddmLogReportError("[ddm log init failed][reason:dir is empty]\n");
        return 0;
    }
    (void)ddmLogFolderCopy(g_stDdmLog.acLogDir, pscDir);
    ddmLogNameForget();
    return 0;
}

uint32_t DdmLogSetDumpDir(const char *pscDir) {
    if (pscDir == nullptr || pscDir[0] == '\0' || !HostPathIsDir(pscDir)) {
        return 1;
    }
    char acDir[DDM_LOG_PATH_LEN];
    if (ddmLogFolderCopy(acDir, pscDir) != 0) {
        return 1;
    }
    std::memcpy(g_stDdmLog.acDumpDir, acDir, sizeof(acDir));
    return 0;
}

namespace {

// Points the log files and the crash dumps at pscDir and goes on with the numbering of the files
// the process left there; gives the number the log continues at.
int32_t ddmLogDirTake(const char *pscDir) {
    (void)DdmLogSetDir(pscDir);
    (void)DdmLogSetDumpDir(pscDir);
    int32_t iFirst = 0;
    int32_t iLast = 0;
    ddmLogLock();
    (void)DdmLogFindStartNumber(g_stDdmLog.acProcess, &iFirst, &iLast);
    g_stDdmLog.iFileNumber = iLast;
    ddmLogUnlock();
    return iLast;
}

}  // namespace

uint32_t DdmLogSetUser(const char *pscUser) {
    if (pscUser == nullptr) {
        return 1;
    }
    (void)QEL_strcpy_s(g_stDdmLog.acUser, sizeof(g_stDdmLog.acUser), pscUser);
    return 0;
}

uint32_t DdmLogSetUserDir(const char *pscUser, const char *pscBaseDir) {
    if (pscUser == nullptr || pscUser[0] == '\0' || pscBaseDir == nullptr) {
        return 1;
    }
    (void)DdmLogSetUser(pscUser);
    char acDir[kMakeDirLen + 1];
    if (DdmLogMakeDir(pscBaseDir) != 0 ||
        QEL_sprintf_s(acDir, sizeof(acDir), "%s/log", pscBaseDir) < 0 ||
        DdmLogMakeDir(acDir) != 0) {
        return 1;
    }
    const int32_t iLast = ddmLogDirTake(acDir);
    (void)DdmLogPrint(DDM_LOG_MOD_KELTA, DDM_LOG_INFO,
                      "[ddm log init][%s ,ddm log set user  succeed, start log number is %d]",
                      acDir, iLast);
    return 0;
}

uint32_t DdmLogSetProcessName(const char *pscName) {
    if (pscName == nullptr) {
        return 1;
    }
    (void)QEL_strcpy_s(g_stDdmLog.acProcess, sizeof(g_stDdmLog.acProcess), pscName);
    ddmLogNameForget();
    if (std::strcmp(pscName, kClientProcess) != 0) {
        return 0;
    }
    char acDir[DDM_LOG_PATH_LEN];
    (void)DdmLogGetDefaultDir(acDir);
    const int32_t iLast = ddmLogDirTake(acDir);
    (void)DdmLogPrint(DDM_LOG_MOD_KELTA, DDM_LOG_INFO,
                      "[ddm log init][%s, start log number is %d, pid is %d]", pscName, iLast,
                      static_cast<int32_t>(HostProcessIdGet()));
    return 0;
}

uint32_t DdmLogSetLevel(int32_t iLevel) {
    if (iLevel < 0 || iLevel >= static_cast<int32_t>(DDM_LOG_LEVEL_NUM)) {
        return 1;
    }
    ddmLogFilterSet(static_cast<uint32_t>(iLevel));
    return 0;
}

uint8_t DdmLogGetFilter(uint32_t uiModule, uint32_t uiLevel) {
    if (uiModule >= DDM_LOG_MOD_NUM || uiLevel >= DDM_LOG_LEVEL_NUM) {
        return 0;
    }
    return g_aucFilter[uiModule][uiLevel].load(std::memory_order_relaxed);
}

uint32_t DdmLogSetFilterTable(const uint8_t (*pacTable)[DDM_LOG_LEVEL_NUM], uint32_t uiModules,
                              uint32_t uiLevels) {
    if (pacTable == nullptr) {
        return 1;
    }
    if (uiModules > DDM_LOG_MOD_NUM - 1 || uiLevels > DDM_LOG_LEVEL_NUM - 1) {
        (void)DdmLogPrint(DDM_LOG_MOD_KELTA, DDM_LOG_ERROR,
                          "[ddm log filter failed][reason:filter is too large]");
        return 1;
    }
    for (uint32_t m = 0; m < uiModules; ++m) {
        for (uint32_t l = 0; l < uiLevels; ++l) {
            g_aucFilter[m][l].store(pacTable[m][l] != 0 ? 1 : 0, std::memory_order_relaxed);
        }
    }
    return 0;
}

uint32_t DdmLogWriteLineForward(const char *pscFile, const char *pscHead, const char *pscMsg) {
    if (pscFile == nullptr || pscHead == nullptr || pscMsg == nullptr) {
        return 1;
    }
    char acLine[DDM_LOG_LINE_LEN];
    int32_t iLen = ddmLogLineBuild(pscHead, pscMsg, acLine);
    if (iLen < 0) {
        return 1;
    }
    return ddmLogAppendText(pscFile, acLine, static_cast<size_t>(iLen));
}

uint32_t DdmLogPrint(uint32_t uiModule, uint32_t uiLevel, const char *pscFormat, ...) {
    if (pscFormat == nullptr || uiModule >= DDM_LOG_MOD_NUM || uiLevel >= DDM_LOG_LEVEL_NUM) {
        return 1;
    }
    if (g_aucFilter[uiModule][uiLevel].load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    // Everything is formatted before the lock is taken.
    HostCalendar stNow = {};
    (void)HostClockLocalGet(&stNow);
    char acTime[DDM_LOG_TIME_LEN];
    char acLine[DDM_LOG_LINE_LEN];
    DdmLogFormatTime(&stNow, acTime);
    int32_t iLen = -1;
    va_list args;
    va_start(args, pscFormat);
    const size_t uiUser = std::strlen(g_stDdmLog.acUser);
    if (uiUser + (DDM_LOG_HEAD_LEN - 1) + 3 + (DDM_LOG_MSG_LEN - 1) + 2 < DDM_LOG_LINE_LEN) {
        // Whatever the message, the line fits: it is joined in place, the message formatted
        // straight into it. A message of 1024 characters or more is written empty, never cut.
        DdmLogFormatHead(uiModule, uiLevel, acTime, acLine);
        size_t uiPos = std::strlen(acLine);
        acLine[uiPos++] = '[';
        std::memcpy(acLine + uiPos, g_stDdmLog.acUser, uiUser);
        uiPos += uiUser;
        acLine[uiPos++] = ']';
        acLine[uiPos++] = ' ';
        (void)QEL_vsnprintf_s(acLine + uiPos, DDM_LOG_MSG_LEN, DDM_LOG_MSG_LEN, pscFormat, args);
        uiPos += std::strlen(acLine + uiPos);
        acLine[uiPos++] = '\r';
        acLine[uiPos++] = '\n';
        acLine[uiPos] = '\0';
        iLen = static_cast<int32_t>(uiPos);
    } else {
        // A user name long enough to push a long message past the line's end.
        char acHead[DDM_LOG_HEAD_LEN];
        char acMsg[DDM_LOG_MSG_LEN];
        DdmLogFormatHead(uiModule, uiLevel, acTime, acHead);
        (void)QEL_vsnprintf_s(acMsg, sizeof(acMsg), sizeof(acMsg), pscFormat, args);
        iLen = ddmLogLineBuild(acHead, acMsg, acLine);
    }
    va_end(args);
    if (iLen <= 0) {
        return 0;
    }
    ddmLogLock();
    ddmLogAppendLineLocked(acLine, static_cast<size_t>(iLen));
    ddmLogUnlock();
    return 0;
}

uint32_t DdmLogInit(void) {
    if (g_stDdmLog.puvLock == nullptr) {
        g_stDdmLog.puvLock = QEL_LockCreate();
        if (g_stDdmLog.puvLock == nullptr) {
            return 1;
        }
    }
    char acDir[DDM_LOG_PATH_LEN];
    (void)DdmLogGetDefaultDir(acDir);
    (void)DdmLogSetDir(acDir);
    (void)CrashFilterInstall();
    (void)DdmLogSetDumpDir(acDir);
    char acUser[DDM_LOG_NAME_LEN - 1];
    if (HostUserNameGet(acUser, sizeof(acUser)) == 0) {
        (void)DdmLogSetUser(acUser);
    }
    ddmLogFilterSet(DDM_LOG_INFO);
    qelKeltaSinkSet(ddmLogKeltaSink);
    return 0;
}

const char *DdmLogLookup(int32_t iKey, const DdmLogLookupEntry *pstTable) {
    if (pstTable == nullptr) {
        return nullptr;
    }
    for (; pstTable->iKey >= 0; ++pstTable) {
        if (pstTable->iKey == iKey) {
            return pstTable->acText;
        }
    }
    return nullptr;
}

uint32_t DdmLogGetProcessId(void) {
    return HostProcessIdGet();
}

uint32_t DdmLogGetThreadId(void) {
    return HostThreadSysIdGet();
}

int32_t qelCrashDumpFilter(int32_t iSignal, const void *pvFaultAddr) {
    uint32_t uiHour = 0;
    uint32_t uiMinute = 0;
    uint32_t uiSecond = 0;
    HostCrashLocalTimeGet(&uiHour, &uiMinute, &uiSecond);
    char acName[DDM_LOG_PATH_LEN];
    if (DdmLogDumpNameBuild(g_stDdmLog.acDumpDir, HostProcessIdGet(), uiHour, uiMinute, uiSecond,
                            acName) == 0) {
        (void)HostCrashDumpWrite(acName, iSignal, pvFaultAddr);
    }
    return 1;
}

namespace {
void ddmLogCrashHandler(int32_t iSignal, const void *pvFaultAddr) {
    (void)qelCrashDumpFilter(iSignal, pvFaultAddr);
}
}  // namespace

uint32_t CrashFilterInstall(void) {
    (void)HostCrashHandlerInstall(ddmLogCrashHandler);
    return 0;
}

uint32_t CrashFilterRemove(void) {
    (void)HostCrashHandlerRemove();
    return 0;
}

uint32_t HookNoop(void) {
    return 0;
}

uint32_t HookNoop2(void) {
    return 0;
}

int32_t DdmLogFileNumberGet(void) {
    ddmLogLock();
    int32_t iNumber = g_stDdmLog.iFileNumber;
    ddmLogUnlock();
    return iNumber;
}

void DdmLogFileNumberSet(int32_t iNumber) {
    ddmLogLock();
    g_stDdmLog.iFileNumber = iNumber;
    ddmLogUnlock();
}

const char *DdmLogDirGet(void) {
    return g_stDdmLog.acLogDir;
}

const char *DdmLogDumpDirGet(void) {
    return g_stDdmLog.acDumpDir;
}

void DdmLogStateReset(void) {
    qelKeltaSinkSet(nullptr);
    ddmLogFilterSet(DDM_LOG_LEVEL_NUM);  // no level is that high: every line is dropped
    ddmLogLock();
    g_stDdmLog.acDumpDir[0] = '\0';
    g_stDdmLog.acLogDir[0] = '\0';
    (void)QEL_strcpy_s(g_stDdmLog.acProcess, sizeof(g_stDdmLog.acProcess), kServiceProcess);
    (void)QEL_strcpy_s(g_stDdmLog.acUser, sizeof(g_stDdmLog.acUser), kDefaultUser);
    g_stDdmLog.iFileNumber = 0;
    ddmLogNameForget();
    ddmLogUnlock();
}
