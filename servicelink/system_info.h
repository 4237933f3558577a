// The machine's network and system state for a fault report: four text files written into a
// folder next to the log files that go into the report.
//
//   netcard_info.txt         the network interfaces: "ip -d address show"
//   route_info.txt           every routing table: "ip route show table all"
//   operate_system_info.txt  the system's product name, CR LF, the kernel's build (no line break
//                            at the end), from the settings store (host/host_settings.h)
//   proxy_info.txt           the browser version line, then the proxy description
//                            (ProxyWriteInfoFile), which replaces it whenever the proxy discovery
//                            succeeds
//
// Each file is readable and writable by its owner alone, whatever the process's mask and the mode
// of a file of that name found there. The commands run without a shell, each once per
// collection; each is awaited for at most SYSINFO_COMMAND_LIMIT_MS and ended when it overruns, so
// each file holds exactly one complete output. The command program is found in $PATH, then in
// /usr/sbin and /sbin.
//
// No path may be longer than SYSINFO_PATH_MAX characters: a longer one is refused before anything
// is touched. Failures are logged under the module UI at ERROR where a text is given below.
// Results are 0 for success and 1 for failure unless stated otherwise. Called on the windows'
// thread.
#ifndef NORVANE_SERVICELINK_SYSTEM_INFO_H
#define NORVANE_SERVICELINK_SYSTEM_INFO_H

#include <cstdint>

constexpr uint32_t SYSINFO_PATH_MAX = 260;
constexpr uint32_t SYSINFO_PATH_BUF = SYSINFO_PATH_MAX + 1;
constexpr uint32_t SYSINFO_COMMAND_LIMIT_MS = 10000;

// The whole collection into the folder: SysInfoCollect, then SysInfoWriteFiles, with the folder
// in canonical form; 0 once they ran, whatever each step gave (each logs its own failure). 1 for
// a null folder; a folder longer than SYSINFO_PATH_MAX characters or one that cannot be put in
// canonical form: "[Set system info failed][reason:get valid file path error]" and 1.
int32_t SetSystemInfo(const char *pscFolder);
// route_info.txt and netcard_info.txt by the appending commands (each file emptied first), then
// proxy_info.txt. 1 only for a null folder.
uint32_t SysInfoCollect(const char *pscFolder);
// operate_system_info.txt. The route table and the interfaces are not asked for again here: the
// collection already ran each command once, into a file emptied before, so a command that cannot
// start leaves an empty file rather than an older report's output. 1 only for a null folder.
uint32_t SysInfoWriteFiles(const char *pscFolder);

// Run the command replacing the file. A null path or one too long: "[Get interface list
// failed][reason:invalid file path length]" / "[Get route list failed][reason:invalid file path
// length]" and 1. 1 also when the command cannot start or overruns.
uint32_t SysInfoGetInterfaceList(const char *pscPath);
uint32_t SysInfoGetRouteList(const char *pscPath);
// With uiKeep 0 the file is emptied first; then the command runs appending to it. 1 (no text) for
// a null path or one too long, and when the command cannot start or overruns.
uint32_t SysInfoAppendIpconfig(const char *pscPath, uint32_t uiKeep);
uint32_t SysInfoAppendRoutePrint(const char *pscPath, uint32_t uiKeep);

// Writes operate_system_info.txt at the path (in canonical form). Texts: "[Get OS info
// failed][reason:get valid file path error]" (a path too long or not canonical), "[Process get OS
// info][get os info failed][reason: file open failed]", "... regedit open failed]", "...
// productName read failed]", "[Process get OS info][get os info, current build read failed]". The
// file keeps what was written before a failure. 0 when both values were written.
uint32_t ProcessGetOsInfo(const char *pscPath);
// Replaces the file with the browser's version; the browser key does not exist on this system, so
// the file holds "get ie info failed \n\r" and the result is 1. With the key: "Version" (at most
// 257 bytes) is written unless it begins with "9.11." (then nothing is); when it cannot be read,
// "svcVersion" is. 1 also for a null path or one too long.
uint32_t SysInfoGetIeVersion(const char *pscPath);
// Creates the file (user-only) or empties it; 1 for a null path, one too long, or a failure.
uint32_t SysInfoCreateEmptyFile(const char *pscPath);
// Runs the command line, split at blanks and tabs into the program and its arguments (no shell),
// waits for its end within the bound and discards its output. 1 when it cannot be started (also
// for a null or blank line), else 0.
uint32_t SysInfoRunCommand(const char *pscCommand);
// Appends the source file to the destination (opened for appending, created user-only when
// missing) in blocks of 4096 bytes, each written under a write lock on the range it takes at the
// destination's end. 1 when the copy ran; 0 when either file cannot be opened or a path is null or
// too long.
uint32_t SysInfoAppendFile(const char *pscDest, const char *pscSrc);
// The client's log folder (the log writer's "<app data>/Norvane/log") into the destination. An
// unknown or empty user name, or one longer than 63 characters, gives an empty text and 1; so
// does a folder that does not fit.
uint32_t SysInfoGetUserLogDir(char *pscDest, uint32_t uiSize);

// The code-page conversions of the runtime, unchanged (platform/core/qel_codepage.h).
uint32_t ProcessUtf8ToGbk(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut,
                          uint32_t *puiOutLen);
uint32_t ProcessGbkToUtf8(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut,
                          uint32_t *puiOutLen);

// The path in canonical form, worked out from its text alone: repeated "/" become one, "."
// parts go, ".." takes away the part before it (at the root it stays at the root; a relative path
// keeps the ".." it cannot resolve), a trailing "/" goes; what is left of a relative path that
// resolves to nothing is ".". Into a buffer of SYSINFO_PATH_BUF bytes: 0, or 1 (the buffer
// emptied) for a null or empty path or one longer than SYSINFO_PATH_MAX characters.
uint32_t SysInfoCanonicalizePath(const char *pscPath, char *pscOut);

#endif
