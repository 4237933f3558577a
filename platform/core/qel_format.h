// Bounded formatted output and input.
//
// The output functions write printf-style text into a buffer of destMax bytes and return the
// number of characters written (terminator not counted), or -1. On -1 the destination holds an
// empty string, except that the snprintf forms with count < destMax keep the first count
// characters when the text was merely too long. The dialect is the runtime's own:
//   - e/E always print a three-digit exponent ("1.234500e+003"); rounding is half-up on the
//     decimal digits ("%.0f" of 0.5 is "1");
//   - %p prints at least eight upper-case hexadecimal digits, no prefix unless "#" is given;
//   - a null string prints "(null)"; %n, %a and %A are refused (-1);
//   - size letters: hh, h, l (native long; wide for c and s), ll, L, q, I64, I32 (32-bit),
//     z, t, j (pointer-sized), w (wide), F and N (ignored); "I" directly before d, i, o, u, x or
//     X keeps the default size, anywhere else it ends the directive and is printed as text;
//   - %C and %S are wide unless h is given; wide text is the platform's wchar_t;
//   - %Z prints a QEL_COUNTED_STRING (narrow, or wide with w or l).
//
// QEL_sscanf_s reads by a scanf-style format. Every c, s and [ destination is followed by its
// size as an unsigned int (characters, terminator included for s and [); a field that does not
// fit leaves an empty string and ends the scan. The compiler's scanf check does not know these
// size arguments, so a call that uses c, s or [ has to silence -Wformat locally. Returns the
// number of fields assigned, or -1 (null or empty input, null format, null destination, input
// that ended before anything matched, an unknown directive that does not match the input).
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

// The record that %Z prints: usLength bytes of text at pvBuffer (wide characters with %wZ).
struct QEL_COUNTED_STRING {
    uint16_t usLength;
    uint16_t usMaxLength;
    void *pvBuffer;
};

#endif
