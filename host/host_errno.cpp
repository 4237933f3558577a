/*
 * Keeps one error code per thread, starting at 0; each thread reads back only what it set itself.
 */
#include "host/host_errno.h"

namespace {
thread_local uint32_t t_uiLastError = 0;
}

void HostLastErrorSet(uint32_t uiCode) {
    t_uiLastError = uiCode;
}

uint32_t HostLastErrorGet(void) {
    return t_uiLastError;
}
