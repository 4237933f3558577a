// Status words, module identifiers, the thread's last error and the runtime's diagnostic sinks.
#ifndef NORVANE_PLATFORM_CORE_QEL_ERRNO_H
#define NORVANE_PLATFORM_CORE_QEL_ERRNO_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// General status codes (below 0x10000).
enum : uint32_t {
    QEL_OK = 0,
    QEL_ENOMEM = 12,
    QEL_ECLOSE = 14,
    QEL_EOSFAIL = 16,
    QEL_EINVAL = 22,
    QEL_ERANGE = 34,
    QEL_EOVERFLOW = 74,
    QEL_ETIMEOUT = 109,
    QEL_ERROR = 0xFFFFFFFFu,  // -1: an OS call or socket wrapper failed
};

// Module identifiers: the high half of a module status code.
enum : uint16_t {
    QEL_MID_TASK = 0x2001,
    QEL_MID_SM = 0x2002,
    QEL_MID_QUEUE = 0x2005,
    QEL_MID_RELTMRKNL = 0x2006,
    QEL_MID_CPUTICK = 0x203B,
    QEL_MID_SYSTIME = 0x203C,
    QEL_MID_YRX_MEM = 0x209D,
    QEL_MID_HANDLE = 0x2102,
    QEL_MID_DLMEM = 0x210C,
    QEL_MID_DLMALLOC = 0x210C,
    QEL_MID_MEMPT = 0x2118,
    QEL_MID_MEMPT_EXT = 0x2118,
    QEL_MID_RESCB = 0x211C,
    QEL_MID_TICK = 0x211F,
    QEL_MID_YRX_TIMER = 0x2125,
    QEL_MID_OSAL_CPUTICK = 0x212F,
    QEL_MID_Q_TASK = 0x2198,
    QEL_MID_OS_SEMA = 0,
};

// Diagnostic levels.
enum : uint32_t {
    QEL_LEVEL_DEBUG = 0,
    QEL_LEVEL_WARNING = 1,
    QEL_LEVEL_ERROR = 2,
};

constexpr uint32_t QEL_MakeCode(uint16_t usModule, uint16_t usNumber) {
    return (static_cast<uint32_t>(usModule) << 16) | usNumber;
}

uint32_t QEL_ErrnoSet(uint32_t uiCode);
uint32_t QEL_ErrnoGet(void);

// The diagnostic record sink: deliberately empty, so reports sent here leave no trace.
void QEL_LogRecord(uint32_t uiLevel, uint16_t usErrno, uint16_t usModule, const char *pscFile,
                   uint16_t usLine, const char *pscFormat, ...)
    __attribute__((format(printf, 6, 7)));

// The print hook and its default.
typedef void (*QEL_PrintHook)(uint32_t uiLevel, uint16_t usErrno, uint16_t usModule,
                              const char *pscFile, uint16_t usLine, const char *pscFormat, ...);
void OSAL_PrintDefault(uint32_t uiLevel, uint16_t usErrno, uint16_t usModule, const char *pscFile,
                       uint16_t usLine, const char *pscFormat, ...)
    __attribute__((format(printf, 6, 7)));
uint32_t OSAL_PrintHookReg(QEL_PrintHook pfnHook);
extern QEL_PrintHook g_pfnQelPrintHook;

// The data-report hook: called without a null test, so its setter refuses null.
typedef void (*QEL_DataReportHook)(uint32_t uiLevel, uint16_t usErrno, uint16_t usModule,
                                   const char *pscFile, uint16_t usLine, const void *pvData,
                                   uint32_t uiDataLen);
void OSAL_DataReportDefault(uint32_t uiLevel, uint16_t usErrno, uint16_t usModule,
                            const char *pscFile, uint16_t usLine, const void *pvData,
                            uint32_t uiDataLen);
uint32_t OSAL_DataReportHookReg(QEL_DataReportHook pfnHook);
extern QEL_DataReportHook g_pfnQelDataReportHook;

// The error hook of the bounded functions: (reporting function, status, message, length).
typedef void (*QEL_SecureErrHook)(const void *pvFunc, uint32_t uiCode, const char *pscMsg,
                                  uint32_t uiMsgLen);
uint32_t QEL_SecureErrHookReg(QEL_SecureErrHook pfnHook);
extern QEL_SecureErrHook g_pfnQelSecureErrHook;

// Output of the runtime's "show" listings: prints nothing.
int32_t QEL_ShowPrint(void *pvTarget, const char *pscFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Where OSAL_PrintDefault delivers its finished line: (log module, log level, text) with the
// log level already raised by one. Until the log writer installs itself the line is dropped;
// tests install a capture here to read the runtime's reports.
typedef void (*QEL_KeltaSink)(const char *pscModule, uint32_t uiLogLevel, const char *pscText);
void qelKeltaSinkSet(QEL_KeltaSink pfnSink);

// The module identifier a report names: the code's own module, else the reporter's.
constexpr uint16_t qelReportModule(uint32_t uiCode, uint16_t usOwnModule) {
    return uiCode > 0xFFFFu ? static_cast<uint16_t>(uiCode >> 16) : usOwnModule;
}

// Reports a failure the runtime's way: the code becomes the thread's last error, and one
// level-2 record goes to the given sink (QEL_LogRecord or g_pfnQelPrintHook) with a text that
// begins "[KELTA-<function>]:". The format's further arguments follow the function name.
#define QEL_REPORT(sink, pscFile, usOwnModule, uiCode, pscFmt, ...) \
    QEL_REPORT_FOR(sink, __func__, pscFile, usOwnModule, uiCode, pscFmt, ##__VA_ARGS__)

// QEL_REPORT in the name of the given function: for a check that reports on behalf of the
// function that called it, and for a start-up body that reports under the start-up's name.
#define QEL_REPORT_FOR(sink, pscFunc, pscFile, usOwnModule, uiCode, pscFmt, ...)               \
    do {                                                                                       \
        const uint32_t uiReportCode_ = (uiCode);                                               \
        QEL_ErrnoSet(uiReportCode_);                                                           \
        sink(QEL_LEVEL_ERROR, static_cast<uint16_t>(uiReportCode_ & 0xFFFFu),                  \
             qelReportModule(uiReportCode_, (usOwnModule)), (pscFile),                         \
             static_cast<uint16_t>(__LINE__), "[KELTA-%s]:" pscFmt, (pscFunc), ##__VA_ARGS__); \
    } while (0)

#endif
