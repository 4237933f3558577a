// The byte-order converters of the configuration requests. The engine keeps the settings record
// and the profiles in the client's own (little-endian) order except for a fixed set of 32-bit
// fields, which travel big-endian; these turn exactly those fields, in place.
//
// Towards the engine the entries of a profile are turned while its count is still readable, and
// at most 16 gateways and 64 routes. From the engine a count above its bound (read as unsigned)
// is logged ("best gateway num error", "route num error") and the converter returns 1 at once:
// the fields up to and including the count are in host order, so the profile's own check can see
// and refuse the count, and the entries and the fields behind them stay as they came.
//
// Each returns 0, or 1 with the log line "Input NULL Pointer" for a null record.
#ifndef NORVANE_SERVICELINK_CFM_CONVERT_H
#define NORVANE_SERVICELINK_CFM_CONVERT_H

#include <cstdint>

#include "servicelink/engine_records.h"

uint32_t CfmSystemConfigHtonl(SystemConfig *pstConfig);
uint32_t CfmSystemConfigNtohl(SystemConfig *pstConfig);
uint32_t CfmSessionHtonl(SessionEntry *pstSession);
uint32_t CfmSessionNtohl(SessionEntry *pstSession);
uint32_t CfmSslProfileHtonl(SSLProfileRecord *pstProfile);
uint32_t CfmSslProfileNtohl(SSLProfileRecord *pstProfile);
uint32_t CfmIpsecProfileHtonl(IPSecProfileRecord *pstProfile);
uint32_t CfmIpsecProfileNtohl(IPSecProfileRecord *pstProfile);

#endif
