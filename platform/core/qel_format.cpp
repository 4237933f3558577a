// Provisional: the C library stands in until the runtime's own engines replace this file.
#include "platform/core/qel_format.h"

#include <cstdio>

int32_t QEL_vsnprintf_s(char *strDest, size_t destMax, size_t count, const char *format,
                        va_list argList) {
    if (strDest == nullptr || destMax == 0 || format == nullptr) {
        return -1;
    }
    size_t lim = count < destMax ? count + 1 : destMax;
    int n = vsnprintf(strDest, lim, format, argList);
    if (n < 0 || static_cast<size_t>(n) >= lim) {
        strDest[0] = '\0';
        return -1;
    }
    return n;
}

int32_t QEL_vsprintf_s(char *strDest, size_t destMax, const char *format, va_list argList) {
    return QEL_vsnprintf_s(strDest, destMax, destMax, format, argList);
}

int32_t QEL_sprintf_s(char *strDest, size_t destMax, const char *format, ...) {
    va_list a;
    va_start(a, format);
    int32_t r = QEL_vsprintf_s(strDest, destMax, format, a);
    va_end(a);
    return r;
}

int32_t QEL_snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...) {
    va_list a;
    va_start(a, format);
    int32_t r = QEL_vsnprintf_s(strDest, destMax, count, format, a);
    va_end(a);
    return r;
}

int32_t QEL_sscanf_s(const char *buffer, const char *format, ...) {
    if (buffer == nullptr || format == nullptr || buffer[0] == '\0') {
        return -1;
    }
    va_list a;
    va_start(a, format);
    int r = vsscanf(buffer, format, a);
    va_end(a);
    return r < 0 ? -1 : r;
}
