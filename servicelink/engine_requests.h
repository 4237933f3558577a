// The requests of the SSL VPN login road, the tunnel, the host check, the L2TP/IPSec login and
// the update, as the windows call them on the GUI thread. Each blocks until its reply or its wait
// runs out.
//
// A request returns 0 once a reply arrived, whatever its code, and 1 when none could be had (a
// null argument, no engine connection, no memory, a failed send or receive, a time-out). Its
// outcome goes to the result or flag out-parameter, which the caller sets to 0 first; codes a
// request does not list leave it alone. The key buffer (MSG_KEY_BUF_LEN bytes) receives the
// reply's message key. A request that fails leaves every out-parameter as the caller set it.
//
// Reply records are read only when the payload holds them whole; a shorter payload counts as
// none. Every text read from a reply ends inside its field, except the plug-in login's two
// result texts (ProcessPluginLogin).
#ifndef NORVANE_SERVICELINK_ENGINE_REQUESTS_H
#define NORVANE_SERVICELINK_ENGINE_REQUESTS_H

#include <cstdint>

#include "servicelink/engine_records.h"

// The client's own version, compared with the one the gateway offers.
constexpr char LINK_CLIENT_VERSION[] = "1.60.5.20";
// The free space the new client's package needs: more than this many bytes (200 MiB or more).
constexpr uint64_t LINK_DISK_NEEDED_ABOVE = 209715199u;

// ---- Login and account ----

uint32_t ProcessSitePref(const UISSL_FIRST_CONN *pstRequest, UIFIRST_CONNECT_CONF_S *pstReply,
                         char *pscKey, int32_t *piResult);
// piCode receives 0x10002 for the site list's success code; the 16 entries are copied as they
// arrive (no byte-order conversion) whatever the code.
uint32_t ProcessGetAllSiteInfo(char *pscKey, int32_t *piCode, GatewayEntry *pstEntries);
uint32_t ProcessSslLinkSelect(const LinkSelectInfo *pstRequest, char *pscKey, int32_t *piResult,
                              LinkSelectInfo *pstReply);
uint32_t ProcessSslLogin(const SslLoginRequest *pstRequest, char *pscKey, int32_t *piResult,
                         SslLoginReply *pstReply);
// The reply's two texts are handed on as the engine sent them, with no terminator written in: a
// text that fills its field did not end inside it. Read them within their fields.
uint32_t ProcessPluginLogin(const SslLoginRequest *pstRequest, char *pscKey, int32_t *piResult,
                            PluginLoginReply *pstReply);
uint32_t ProcessSslSendDynamicCode(const DynamicCodeRequest *pstRequest, char *pscKey,
                                   int32_t *piResult, SslLoginReply *pstReply);
// pvFirst is only tested for null; pvSecond is not read. A count outside 0 to 32 stores 0 and
// gives 1.
uint32_t ProcessGetCertInfo(const void *pvFirst, const void *pvSecond, CertInfo *pstInfo);
uint32_t ProcessSslPwdModify(const PwdModifyRequest *pstRequest, char *pscKey, int32_t *piFlag,
                             PasswordPolicy *pstPolicy);
// Waits the logout wait for the first packet, then for ever for the logout reply, skipping
// whatever else the engine sends meanwhile.
uint32_t ProcessSslLogout(char *pscKey, int32_t *piFlag);
// The first 32 bytes of a login reply into the record, in host order.
void SupportSslLoginNtohl(const uint8_t *pucPayload, SslLoginReply *pstReply);

// ---- Tunnel, host check, L2TP/IPSec ----

uint32_t ProcessSslHostCheck(char *pscKey, int32_t *piFlag);
// Mode 1 is the clearing after a login (code 13); any other mode the one at logout (code 14).
uint32_t ProcessSslCacheClear(int32_t iMode, char *pscKey, int32_t *piFlag);
uint32_t ProcessSslCnemStart(int32_t iTunnelMode, char *pscKey, int32_t *piFlag);
uint32_t ProcessSslStopCnem(char *pscKey, int32_t *piFlag);
// Sends the login and returns; the engine then reports the connection's progress.
uint32_t ProcessIpsecLogin(const IpsecLoginRequest *pstRequest);
// Reads one status of the L2TP/IPSec login: done 1 when connected; continue 1 and done 0 while
// more statuses follow; continue 0 when the login failed at the step the key names.
uint32_t ProcessIpsecLoginReceive(char *pscKey, int32_t *piContinue, int32_t *piDone);
uint32_t ProcessIpsecLogout(char *pscKey, int32_t *piFlag);

// ---- Update and local checks ----

// 1 when the gateway's version (MS, LS words) is newer than LINK_CLIENT_VERSION, else 0.
int32_t ProcessUpdateCheck(uint32_t uiGatewayMs, uint32_t uiGatewayLs);
// Hands the update record to the background service (uiSize bytes and a NUL); no reply.
uint32_t ProcessUpdateStart(const void *pvRecord, uint32_t uiSize);
// 1 when the folder the new client is downloaded into has more than LINK_DISK_NEEDED_ABOVE bytes
// free, 0 otherwise or when the free space cannot be read.
int32_t ProcessEnoughDisk(void);
// Always 1: the 64-bit package is always chosen.
int32_t ProcessCheckWin64(void);
// Stands where the options dialog would otherwise touch the start-with-the-system setting.
void *ProcessStartUpStub(int32_t iFlag);
// The system proxy for the proxy dialog: 0 with the text ("Socks5:host" or "Https:host", empty
// when the system uses none), the port and found 1; 1 with found 0 when the setting cannot be
// read. pvReserved is only tested for null.
uint32_t ProcessGetProxyServerInfo(char *pscText, int32_t iSize, uint16_t *pusPort,
                                   const void *pvReserved, int32_t *piFound);

#endif
