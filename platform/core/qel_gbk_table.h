// The two constant GBK tables: the complete two-byte area of the GB 18030 (2005) mapping.
#ifndef NORVANE_PLATFORM_CORE_QEL_GBK_TABLE_H
#define NORVANE_PLATFORM_CORE_QEL_GBK_TABLE_H

#include <cstdint>

// First byte 0x81..0xFE, second byte 0x40..0xFE without 0x7F: 126 x 190 codes.
constexpr uint32_t QEL_GBK_PAIR_NUM = 23940;

struct QelCodePair {
    uint16_t usKey;    // the member the table is sorted by
    uint16_t usValue;  // the member it gives
};

// (GBK code with its first byte high, Unicode code point), sorted by GBK code.
extern const QelCodePair g_astQelGbkToUnicode[QEL_GBK_PAIR_NUM];
// The same pairs swapped: (Unicode code point, GBK code), sorted by code point.
extern const QelCodePair g_astQelUnicodeToGbk[QEL_GBK_PAIR_NUM];

#endif
