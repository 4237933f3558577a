// A read-only settings store shaped like the hierarchical store the program was written against:
// two roots (the machine's settings and the users' settings), keys below them named by paths whose
// parts are separated by "\", each key with subkeys and named values of a type (text or bytes).
// Key and value names compare without regard to ASCII case.
//
// Two back-ends answer it:
//   - the system's own: a fixed set of keys made up from what this machine offers (below);
//   - a tree of folders and files that a test fills, chosen with HostSettingsTreeSet.
//
// The system's keys:
//   machine "SOFTWARE\Microsoft\Windows NT\CurrentVersion"
//       "ProductName" (text): PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release ("Linux"
//       when the file names none); "BuildLabEx" (text): the kernel's release and version,
//       separated by one blank.
//   machine "SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\<uid>"
//       one profile key, named by the effective user id in decimal; "ProfileImagePath" (text):
//       the home folder (HostHomeDirGet).
//   users "<uid>\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
//       "DefaultConnectionSettings" (bytes), made from the proxy environment at every read:
//         offset 0   8 zero bytes
//         offset 8   flags: 1 when no proxy variable is set, else 3 (1 | 2, a proxy server set);
//                    three zero bytes follow
//         offset 12  length S (32-bit, little-endian), then S bytes of the proxy server text
//         then       length B, then B bytes of the bypass list: no_proxy as given
//         then       length P = 0 (no automatic-configuration address)
//       The server text holds one item per variable set, in this order and separated by ";":
//       "https=<host[:port]>" from https_proxy, "http=<host[:port]>" from http_proxy and
//       "socks=<host[:port]>" from all_proxy when its scheme is socks, socks4, socks4a, socks5 or
//       socks5h (all_proxy of another scheme is not used). Each variable is read in lower case
//       first, then in upper case; an empty variable counts as unset. Of a URL only host and port
//       are kept: the scheme, user and password, path, query and trailing "/" are dropped; a
//       value whose host part is empty, holds ";" or "=", or is an address in brackets (which
//       the proxy text's "host:port" form cannot carry) is not used.
//   Any prefix of these keys exists as a key too (its subkeys are the next parts); nothing else
//   exists, the browser key "SOFTWARE\Microsoft\Internet Explorer" included.
//
// The tree (for tests): "<folder>/machine" and "<folder>/users" hold the roots; a key is a folder
// (its path parts become folder levels), a value a file in the key's folder named after the value
// with ".str" (text) or ".bin" (bytes) appended. A text file holds the text without terminator;
// reads add one. Other files are not values. Names are matched exactly first, then without regard
// to ASCII case. Key path parts that are empty, "." or ".." or hold "/" name no key.
//
// Subkeys are listed in byte order of their names, which stays the same from call to call while
// the keys do. Every call reads the store afresh: nothing is cached.
//
// Results: HOST_SETTINGS_OK or one of the failures below. A failure also becomes the thread's last
// error (HostLastErrorSet), where the callers' failure texts take it from.
#ifndef NORVANE_HOST_HOST_SETTINGS_H
#define NORVANE_HOST_HOST_SETTINGS_H

#include <cstdint>

// Roots.
enum : uint32_t {
    HOST_SETTINGS_MACHINE = 0,
    HOST_SETTINGS_USERS = 1,
};

// Value types.
enum : uint32_t {
    HOST_SETTINGS_TYPE_NONE = 0,
    HOST_SETTINGS_TYPE_TEXT = 1,
    HOST_SETTINGS_TYPE_BYTES = 3,
};

// Results.
enum : int32_t {
    HOST_SETTINGS_OK = 0,
    HOST_SETTINGS_NOT_FOUND = 1,  // no such key, value or root
    HOST_SETTINGS_MORE_DATA = 2,  // the buffer is too small; the size needed is given
    HOST_SETTINGS_NO_MORE = 3,    // a subkey index past the last one
    HOST_SETTINGS_INVALID = 4,    // a null or otherwise unusable argument
    HOST_SETTINGS_NO_MEMORY = 5,
    HOST_SETTINGS_IO = 6,  // a file of the store could not be read
};

// An open key; closed with HostSettingsClose.
struct HostSettingsKeyRec;
typedef HostSettingsKeyRec *HostSettingsKey;

// Opens the key at the path below the root (an empty path is the root itself): HOST_SETTINGS_OK
// and *phKey, or a failure with *phKey null.
int32_t HostSettingsOpen(uint32_t uiRoot, const char *pscPath, HostSettingsKey *phKey);
void HostSettingsClose(HostSettingsKey hKey);

// The number of subkeys of the key.
int32_t HostSettingsSubkeyCount(HostSettingsKey hKey, uint32_t *puiCount);
// The name of subkey uiIndex (from 0) into a buffer of uiSize bytes, terminated.
// HOST_SETTINGS_NO_MORE past the last one; HOST_SETTINGS_MORE_DATA (the buffer emptied) when the
// name does not fit.
int32_t HostSettingsSubkeyName(HostSettingsKey hKey, uint32_t uiIndex, char *pscName,
                               uint32_t uiSize);
// Reads a value. *puiSize holds the buffer's size on entry and the value's size on return (a text
// counts its terminator). A null pvData asks for the size only. A buffer too small gives
// HOST_SETTINGS_MORE_DATA with the size needed in *puiSize and the buffer untouched. *puiType
// (when puiType is not null) receives the type, also with HOST_SETTINGS_MORE_DATA.
int32_t HostSettingsValueRead(HostSettingsKey hKey, const char *pscName, uint32_t *puiType,
                              void *pvData, uint32_t *puiSize);

// Test seam: answers from the tree in the folder from now on; null goes back to the system's keys.
// Keys open already keep the back-end they were opened with.
void HostSettingsTreeSet(const char *pscFolder);

#endif
