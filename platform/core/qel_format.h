// Bounded formatted output and input.
#ifndef NORVANE_PLATFORM_CORE_QEL_FORMAT_H
#define NORVANE_PLATFORM_CORE_QEL_FORMAT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

int32_t QEL_sprintf_s(char *strDest, size_t destMax, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int32_t QEL_vsprintf_s(char *strDest, size_t destMax, const char *format, va_list argList)
    __attribute__((format(printf, 3, 0)));
int32_t QEL_snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t QEL_vsnprintf_s(char *strDest, size_t destMax, size_t count, const char *format,
                        va_list argList) __attribute__((format(printf, 4, 0)));

int32_t QEL_sscanf_s(const char *buffer, const char *format, ...)
    __attribute__((format(scanf, 2, 3)));

#endif
