// The configuration requests: the engine keeps the settings record and the connection profiles,
// and the client reads and writes them through these. Each is one exchange on the synchronous
// engine connection (see engine_requests.h for the results, the key buffer and the out-parameters
// the caller sets to 0 first). Records cross in the client's order with a fixed set of big-endian
// fields (cfm_convert.h); the write requests convert a copy, so the caller's record stays in host
// order. Names and paths are UTF-8 here and travel in GBK without a terminating NUL.
#ifndef NORVANE_SERVICELINK_CFM_REQUESTS_H
#define NORVANE_SERVICELINK_CFM_REQUESTS_H

#include <cstdint>

#include "servicelink/engine_records.h"

uint32_t CfmSystemConfigWrite(const SystemConfig *pstConfig, char *pscKey, int32_t *piFlag);
// The flag is cleared first; the record is filled only by a whole success reply.
uint32_t CfmSystemConfigRead(char *pscKey, int32_t *piFlag, SystemConfig *pstConfig);
// With iConvertName set, the entry's ProfileName is turned into GBK in the caller's entry first
// (a GBK name longer than 132 bytes leaves the field empty).
uint32_t CfmSystemConfigWriteSession(SessionEntry *pstSession, int32_t iConvertName, char *pscKey,
                                     int32_t *piFlag);
// The name goes as its bytes, unconverted. The flag is cleared first.
uint32_t CfmSystemConfigReadSession(const char *pscName, char *pscKey, int32_t *piFlag,
                                    SessionEntry *pstSession);
// iType: PROFILE_TYPE_SSL with an SSLProfileRecord, PROFILE_TYPE_IPSEC with an
// IPSecProfileRecord.
uint32_t CfmProfileWrite(const char *pscName, int32_t iType, const void *pvRecord, char *pscKey,
                         int32_t *piFlag);
// Fills the record (in host order) only from a success reply that holds it whole.
uint32_t CfmProfileRead(const char *pscName, int32_t iType, void *pvRecord, char *pscKey,
                        int32_t *piFlag);
// Imports the profile file at the path; the engine names the profile, the client learns its link
// type (the flag only for 1 or 2).
uint32_t CfmProfileInput(const char *pscPath, int32_t *piLinkType, char *pscKey, int32_t *piFlag);
uint32_t CfmProfileOutput(const char *pscPath, const char *pscName, char *pscKey, int32_t *piFlag);
uint32_t CfmProfileSpecifyLink(const char *pscName, int32_t *piLinkType, char *pscKey,
                               int32_t *piFlag);
uint32_t CfmProfileDelete(const char *pscName, char *pscKey, int32_t *piFlag);

// The same requests about a profile the engine already keeps a session for: the name goes as the
// uiLen bytes the engine stored (the session's ProfileName as read), unconverted, whatever their
// encoding. Converting them from UTF-8 would name another profile, or none.
uint32_t CfmStoredProfileRead(const char *pscStored, uint32_t uiLen, int32_t iType, void *pvRecord,
                              char *pscKey, int32_t *piFlag);
uint32_t CfmStoredProfileDelete(const char *pscStored, uint32_t uiLen, char *pscKey,
                                int32_t *piFlag);
uint32_t CfmStoredProfileWrite(const char *pscStored, uint32_t uiLen, int32_t iType,
                               const void *pvRecord, char *pscKey, int32_t *piFlag);
// The path is UTF-8 and travels in GBK, as for CfmProfileOutput.
uint32_t CfmStoredProfileOutput(const char *pscPath, const char *pscStored, uint32_t uiLen,
                                char *pscKey, int32_t *piFlag);
uint32_t CfmStoredProfileSpecifyLink(const char *pscStored, uint32_t uiLen, int32_t *piLinkType,
                                     char *pscKey, int32_t *piFlag);

#endif
