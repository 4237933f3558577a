/*
 * Holds the runtime's diagnostic hooks and the thread's last error. The last error lives in the
 * host layer: QEL_ErrnoSet and QEL_ErrnoGet only forward to it. The print and data-report hooks
 * start at their defaults and can be replaced but never cleared, while the secure-error hook may
 * be set to null. The default print hook formats a line and hands it to the sink set by
 * qelKeltaSinkSet. That sink is read and written atomically, so it can be installed while other
 * threads print.
 */
#include "platform/core/qel_errno.h"

#include <atomic>
#include <cstdio>

#include "host/host_errno.h"
#include "platform/core/qel_format.h"

QEL_PrintHook g_pfnQelPrintHook = OSAL_PrintDefault;
QEL_DataReportHook g_pfnQelDataReportHook = OSAL_DataReportDefault;
QEL_SecureErrHook g_pfnQelSecureErrHook = nullptr;

namespace {
std::atomic<QEL_KeltaSink> g_pfnKeltaSink{nullptr};
constexpr size_t kPrintBufSize = 1024;
constexpr uint32_t kMaxPrintLevel = 3;
}  // namespace

uint32_t QEL_ErrnoSet(uint32_t uiCode) {
    HostLastErrorSet(uiCode);
    // Always succeeds, whatever the code.
    return 0;
}

uint32_t QEL_ErrnoGet(void) {
    return HostLastErrorGet();
}

void QEL_LogRecord(uint32_t, uint16_t, uint16_t, const char *, uint16_t, const char *, ...) {}

void OSAL_PrintDefault(uint32_t uiLevel, uint16_t, uint16_t, const char *, uint16_t,
                       const char *pscFormat, ...) {
    // Levels 0 to 3 pass and all others are dropped. A level-2 error reaches the sink as log level
    // 3.
    if (uiLevel > kMaxPrintLevel || pscFormat == nullptr) {
        return;
    }
    char acText[kPrintBufSize];
    va_list args;
    va_start(args, pscFormat);
    // A text that does not fit whole comes back empty, never cut.
    QEL_vsnprintf_s(acText, kPrintBufSize, kPrintBufSize, pscFormat, args);
    va_end(args);
    // Terminates the text whatever the formatter left in the buffer.
    acText[kPrintBufSize - 1] = '\0';
    // The acquire load pairs with the release store in qelKeltaSinkSet.
    QEL_KeltaSink pfnSink = g_pfnKeltaSink.load(std::memory_order_acquire);
    if (pfnSink != nullptr) {
        pfnSink("KELTA", uiLevel + 1, acText);
    }
}

// The partitions and handles call the print hook without a null test, so null is refused.
uint32_t OSAL_PrintHookReg(QEL_PrintHook pfnHook) {
    if (pfnHook == nullptr) {
        return QEL_EINVAL;
    }
    g_pfnQelPrintHook = pfnHook;
    return 0;
}

void OSAL_DataReportDefault(uint32_t, uint16_t, uint16_t, const char *, uint16_t, const void *,
                            uint32_t) {}

uint32_t OSAL_DataReportHookReg(QEL_DataReportHook pfnHook) {
    if (pfnHook == nullptr) {
        return QEL_EINVAL;
    }
    g_pfnQelDataReportHook = pfnHook;
    return 0;
}

// No null test here, so null clears the hook.
uint32_t QEL_SecureErrHookReg(QEL_SecureErrHook pfnHook) {
    g_pfnQelSecureErrHook = pfnHook;
    return 0;
}

int32_t QEL_ShowPrint(void *, const char *, ...) {
    return 0;
}

void qelKeltaSinkSet(QEL_KeltaSink pfnSink) {
    g_pfnKeltaSink.store(pfnSink, std::memory_order_release);
}
