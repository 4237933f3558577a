// Text conversions between the client's UTF-8 and the engine's GBK (through UCS-2), and small
// converters between numbers and address text.
//
// GBK text: bytes below 0x80 are ASCII; a byte of 0x80 or above starts a two-byte code read with
// its first byte high. UCS-2 text: 16-bit units of the Basic Multilingual Plane; where a step
// measures UCS-2 in bytes, the units are stored low byte first.
//
// Every conversion returns 0 on success and 1 on failure and writes what it produced (bytes or
// units) to its last argument, also on failure.
#ifndef NORVANE_PLATFORM_CORE_QEL_CODEPAGE_H
#define NORVANE_PLATFORM_CORE_QEL_CODEPAGE_H

#include <cstdint>

// Converts uiSrcLen bytes of UTF-8 to a new GBK string (terminated, zero-filled, from QEL_Malloc;
// the caller releases it with QEL_Free). 1 for a null argument, *ppscOut not null on entry,
// uiSrcLen 0, no memory, or text that is malformed or holds a character outside the tables; on
// failure *ppscOut stays null and nothing stays allocated.
uint32_t QEL_Utf8ToGbk(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut, uint32_t *puiOutLen);
// Converts uiSrcLen bytes of GBK to a new UTF-8 string, as above. uiSrcLen 0 is 0 with nothing
// done (*ppscOut stays null).
uint32_t QEL_GbkToUtf8(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut, uint32_t *puiOutLen);

// UTF-8 to UCS-2 units. 1 for a null argument, 2 x uiDstUnits below uiSrcLen, a malformed
// sequence (stray continuation byte, bad continuation, overlong form, a sequence cut off by the
// end of the input, surrogate code points, four-byte sequences) or more input than room. NUL
// bytes are skipped.
uint32_t QEL_Utf8ToUcs2(const char *pscSrc, uint32_t uiSrcLen, uint16_t *pusDst,
                        uint32_t uiDstUnits, uint32_t *puiOutUnits);
// UCS-2 units to UTF-8 (one to three bytes per unit; a 0 unit gives a 0 byte). 1 for a null
// argument or uiDstLen below 3 x uiSrcUnits.
uint32_t QEL_Ucs2ToUtf8(const uint16_t *pusSrc, uint32_t uiSrcUnits, char *pscDst,
                        uint32_t uiDstLen, uint32_t *puiOutLen);
// GBK to UCS-2 stored low byte first in pucDst (uiDstLen and *puiOutLen in bytes). 1 for a null
// argument, a code not in the table, a lead byte without its second byte, or no room.
uint32_t QEL_GbkToUnicode(const char *pscSrc, uint32_t uiSrcLen, uint8_t *pucDst, uint32_t uiDstLen,
                          uint32_t *puiOutLen);
// UCS-2 (uiSrcLen bytes, low byte first) to GBK. 1 for a null argument, an odd byte count, a
// unit not in the table, or no room.
uint32_t QEL_UnicodeToGbk(const uint8_t *pucSrc, uint32_t uiSrcLen, char *pscDst, uint32_t uiDstLen,
                          uint32_t *puiOutLen);

// Table lookups; 0 when the code is not in the table.
uint16_t QEL_GetUnicodeByGbk(uint32_t uiGbk);
uint16_t QEL_GetGbkByUnicode(uint32_t uiUnicode);

// Address and number text.

// Writes the address (most significant byte first) as "a.b.c.d" into a 16-byte buffer and
// returns the buffer; a null buffer is returned unchanged.
char *QEL_IpToStr(uint32_t uiAddr, char *pscBuf);
// Dotted decimal text (exactly four parts of 0..255) to an address, most significant byte first:
// 0, or -1 with *puiAddr untouched.
int32_t QEL_StrToIpv4(const char *pscText, uint32_t *puiAddr);
// IPv6 text (at most 39 characters, blanks around it ignored, "::" at most once, no embedded
// IPv4 form) to eight 16-bit groups, first group first: 0, or -1.
int32_t QEL_Inet6Pton(const char *pscText, uint16_t *pusGroups);
// One hexadecimal field: 0 and the value, or -1 with the value 0; -1 for null arguments.
int32_t QEL_HexStrToUl(const char *pscText, uint32_t *puiValue);
// 1 for 0-9, a-f and A-F, else 0.
int32_t QEL_IsHexDigit(int32_t iChar);
// Overwrites trailing spaces and tabs with zeros and returns a pointer past the leading ones;
// null and the empty string are returned unchanged.
char *QEL_StrTrimBlank(char *pscText);
// "%d" into a 12-byte buffer: 0, or 22 for a null buffer or a failed format.
uint32_t QEL_IntToStr(int32_t iValue, char *pscBuf);
// The value in base 2 to 16 (digits 0-9, A-F), most significant first, terminated; the buffer
// needs 33 bytes for base 2. Nothing happens for a null buffer or another base.
void QEL_UintToRadixStr(uint32_t uiValue, char *pscBuf, uint32_t uiBase);

#endif
