/*
 * Keeps single instances apart with named mutexes, builds the client's folders under the user's
 * application-data folder, reduces the interface language to the shipped set and wraps the
 * runtime's bounded functions and logging. Every mutex name is the test scope from
 * ProcessMutexScopeSet followed by the fixed name, so the scope must be set before any enable call
 * for it to take effect. The client mutexes are first taken into a local array and moved into
 * g_ahClientMutex only when all three are held. The disable calls close whatever those globals
 * hold and reset them. The profile path lives in one static buffer that each call rewrites.
 */
#include "servicelink/local_helpers.h"

#include <cstdarg>
#include <cstring>

#include "host/host_folder.h"
#include "host/host_locale.h"
#include "host/host_named_mutex.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_secure.h"
#include "servicelink/ddm_log.h"
#include "servicelink/local_helpers_internal.h"

namespace {

constexpr char kProduct[] = "Norvane";
constexpr uint32_t kClientMutexNum = 3;
constexpr size_t kScopeLen = 64;
// Room for the scope and the longest name.
constexpr size_t kMutexNameLen = kScopeLen + 64;

// One client mutex: its name, plus the log text for a failed create and the log text for a mutex
// another instance already holds.
struct ClientMutex {
    const char *pscName;
    const char *pscCreateFailed;
    const char *pscExists;
};

// The mutexes are taken in this order, and a failure at entry i releases only entries 0 to i-1.
const ClientMutex kClientMutexes[kClientMutexNum] = {
    {PROCESS_CLIENT_MUTEX_1, "[Process client enable mutex][create ZRTIEAGENT mutex failed!]",
     "[Process client enable mutex][create instance failed - another Agent instance already "
     "exist!]"},
    {PROCESS_CLIENT_MUTEX_2, "[Process client enable mutex][create RTCLIENTMGR mutex failed!]",
     "[Process client enable mutex][create instance failed - another Client instance already "
     "exist!]"},
    {PROCESS_CLIENT_MUTEX_3, "[Process client enable mutex][create ZRTCMGR mutex failed!]",
     "[Process client enable mutex][create instance failed - another zrt Client instance already "
     "exist!]"},
};

// The languages the client ships, by their identifiers.
const uint32_t kShippedLanguages[] = {1031, 1034, 1036, 1040, 1041, 1042, 1049, 2052, 2070, 14337};
constexpr uint32_t kLangHongKong = 3076;
constexpr uint32_t kLangTaiwan = 1028;

// Filled only by a fully successful ProcessClientEnableMutex; an entry equal to
// HOST_NAMED_MUTEX_NONE holds nothing.
HostNamedMutex g_ahClientMutex[kClientMutexNum] = {};
HostNamedMutex g_hBrowserMutex = HOST_NAMED_MUTEX_NONE;
char g_acMutexScope[kScopeLen] = "";
// Backs the pointer ProcessGetProfilePath returns, so the text lasts until the next call rewrites
// it.
char g_acProfilePath[PROCESS_PATH_LEN];

int32_t processMutexCreate(const char *pscName, HostNamedMutex *phMutex) {
    char acName[kMutexNameLen];
    // A scope and name that together overflow kMutexNameLen make the bounded format fail. The
    // handle is then marked empty so that the caller's rollback and close skip it.
    if (QEL_sprintf_s(acName, sizeof(acName), "%s%s", g_acMutexScope, pscName) < 0) {
        *phMutex = HOST_NAMED_MUTEX_NONE;
        return HOST_NAMED_MUTEX_FAILED;
    }
    return HostNamedMutexCreate(acName, phMutex);
}

void processMutexClose(HostNamedMutex *phMutex) {
    // Resetting to HOST_NAMED_MUTEX_NONE makes a second close of the same slot do nothing, so the
    // disable calls may run more than once.
    if (*phMutex != HOST_NAMED_MUTEX_NONE) {
        (void)HostNamedMutexClose(*phMutex);
        *phMutex = HOST_NAMED_MUTEX_NONE;
    }
}

// The folder "<app data>/Norvane/<leaf>" into the buffer: 0, or 1 (buffer emptied when uiSize > 0)
// when the application-data folder is unknown (*pbNoAppData set) or the folder does not fit.
uint32_t processClientFolder(const char *pscLeaf, char *pscBuf, uint32_t uiSize,
                             bool *pbNoAppData) {
    char acAppData[PROCESS_PATH_LEN];
    *pbNoAppData = ProcessGetAppDataPath(acAppData) != 0;
    // When the application-data folder is unknown the format is never tried, and the uiSize check
    // keeps a zero-length buffer from being written.
    if (*pbNoAppData) {
        if (uiSize > 0) {
            pscBuf[0] = '\0';
        }
        return 1;
    }
    // The bounded format leaves the buffer empty when the folder does not fit.
    return QEL_sprintf_s(pscBuf, uiSize, "%s/%s/%s", acAppData, kProduct, pscLeaf) < 0 ? 1 : 0;
}

}  // namespace

uint32_t ProcessMutexScopeSet(const char *pscScope) {
    // Null clears the scope, so later mutex names are used bare.
    if (pscScope == nullptr) {
        g_acMutexScope[0] = '\0';
        return 0;
    }
    // Only a zero result from the bounded copy counts as set; any other result gives 1.
    return QEL_strcpy_s(g_acMutexScope, sizeof(g_acMutexScope), pscScope) == 0 ? 0 : 1;
}

uint32_t ProcessClientEnableMutex(void) {
    // Only the mutexes this call takes are given up on failure; a second call while they are held
    // finds the first one taken and leaves the earlier ones alone.
    HostNamedMutex ahTaken[kClientMutexNum] = {};
    for (uint32_t i = 0; i < kClientMutexNum; ++i) {
        // Each mutex goes into ahTaken first, so g_ahClientMutex never holds a partial set.
        int32_t iResult = processMutexCreate(kClientMutexes[i].pscName, &ahTaken[i]);
        if (iResult != HOST_NAMED_MUTEX_CREATED) {
            // A refused runtime folder is logged with its path instead of the table's texts,
            // because those texts speak of another instance.
            if (iResult == HOST_NAMED_MUTEX_REFUSED) {
                // No other copy runs: the folder is wrong, and the start must say which it is.
                char acRuntime[PROCESS_PATH_LEN] = {};
                (void)ProcessGetRuntimePath(acRuntime);
                (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                                  "[Process client enable mutex][runtime folder %s refused: not a "
                                  "folder of this user alone]",
                                  acRuntime);
            } else {
                (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "%s",
                                  iResult == HOST_NAMED_MUTEX_EXISTS
                                      ? kClientMutexes[i].pscExists
                                      : kClientMutexes[i].pscCreateFailed);
            }
            // Slot i was not created, so only the earlier slots are closed. For example, a third
            // mutex held elsewhere closes the first two and returns 1.
            for (uint32_t j = 0; j < i; ++j) {
                processMutexClose(&ahTaken[j]);
            }
            return iResult == HOST_NAMED_MUTEX_REFUSED ? PROCESS_RUNTIME_DIR_REFUSED : 1;
        }
    }
    // All three are held, so the set is published together.
    for (uint32_t i = 0; i < kClientMutexNum; ++i) {
        g_ahClientMutex[i] = ahTaken[i];
    }
    (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_INFO,
                      "[Process client enable mutex][create zrt login instance ok!]");
    return 0;
}

void ProcessClientDisableMutex(void) {
    // Slots never taken hold HOST_NAMED_MUTEX_NONE, and processMutexClose skips them.
    for (HostNamedMutex &hMutex : g_ahClientMutex) {
        processMutexClose(&hMutex);
    }
}

uint32_t ProcessBrowserEnableMutex(void) {
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    int32_t iResult = processMutexCreate(PROCESS_BROWSER_MUTEX, &hMutex);
    // An existing mutex means another browser agent runs. Both this and any other create failure
    // give 1; only the log tells them apart.
    if (iResult == HOST_NAMED_MUTEX_EXISTS) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process browser enable mutex][create instance failed - another "
                          "browser instance already exist!]");
        return 1;
    }
    if (iResult != HOST_NAMED_MUTEX_CREATED) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR,
                          "[Process browser enable mutex][create ZERedav mutex failed!]");
        return 1;
    }
    // The handle is kept only when this call created it, so ProcessBrowserDisableMutex closes
    // nothing it did not take.
    g_hBrowserMutex = hMutex;
    (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_INFO,
                      "[Process browser enable mutex][create ZERedav Instance OK!]");
    return 0;
}

void ProcessBrowserDisableMutex(void) {
    processMutexClose(&g_hBrowserMutex);
}

uint32_t ProcessGetAppDataPath(char *pscBuf) {
    if (pscBuf == nullptr) {
        return 1;
    }
    // HostAppDataDirGet is given the full PROCESS_PATH_LEN, so callers must pass a buffer at least
    // that large. Any nonzero host result becomes 1.
    return HostAppDataDirGet(pscBuf, PROCESS_PATH_LEN) == 0 ? 0 : 1;
}

uint32_t ProcessGetRuntimePath(char *pscBuf) {
    if (pscBuf == nullptr) {
        return 1;
    }
    const int32_t iRuntime = HostRuntimeDirGet(pscBuf, PROCESS_PATH_LEN);
    // The refused case keeps its own code so callers can tell a refused folder from one that could
    // not be had; every other nonzero host result becomes 1.
    if (iRuntime == HOST_RUNTIME_DIR_REFUSED) {
        return PROCESS_RUNTIME_DIR_REFUSED;
    }
    return iRuntime == 0 ? 0 : 1;
}

const char *ProcessGetProfilePath(void) {
    bool bNoAppData = false;
    // The static buffer itself is passed, so even a failed call changes what a pointer returned
    // earlier shows.
    if (processClientFolder("config", g_acProfilePath, sizeof(g_acProfilePath), &bNoAppData) != 0) {
        // An empty folder would send the caller to the file system's root.
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process get profile path][ui get appdata path failed]");
        return nullptr;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_INFO,
                      "[Process get profile path][succeed][profile path is %s]", g_acProfilePath);
    return g_acProfilePath;
}

uint32_t ProcessGetLogDir(char *pscBuf, uint32_t uiSize) {
    if (pscBuf == nullptr) {
        return 1;
    }
    (void)QEL_memset_s(pscBuf, uiSize, 0, uiSize);
    bool bNoAppData = false;
    if (processClientFolder("log", pscBuf, uiSize, &bNoAppData) != 0) {
        // Only a missing application-data folder is logged; a path too long for the buffer returns
        // 1 silently.
        if (bNoAppData) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process get log dir][ui get appdata path][failed]");
        }
        return 1;
    }
    return 0;
}

uint32_t ProcessUiLanguageReduce(uint32_t uiLangId) {
    // A shipped identifier is returned as it is; for example, 2052 stays 2052.
    for (uint32_t uiShipped : kShippedLanguages) {
        if (uiLangId == uiShipped) {
            return uiLangId;
        }
    }
    // kLangHongKong is not shipped but maps to kLangTaiwan. Any other value, such as 0, falls to
    // HOST_LANG_ID_DEFAULT.
    if (uiLangId == kLangHongKong) {
        return kLangTaiwan;
    }
    return HOST_LANG_ID_DEFAULT;
}

uint32_t ProcessGetUiLanguage(void) {
    // Nothing is cached here; each call asks the host again.
    return ProcessUiLanguageReduce(HostUiLanguageGet());
}

int32_t ProcessWriteLog(int32_t iModule, int32_t iLevel, const char *pscText) {
    // Module and level are cast to uint32_t for DdmLogPrint, so a negative value becomes a large
    // unsigned one.
    if (pscText != nullptr) {
        (void)DdmLogPrint(static_cast<uint32_t>(iModule), static_cast<uint32_t>(iLevel), "%s",
                          pscText);
    }
    return 0;
}

int32_t ProcessMemsetS(void *pvDest, int32_t iDestMax, int32_t iValue, int32_t iCount) {
    // The int32_t sizes are converted to size_t, and the bounded function's result is narrowed
    // back to int32_t.
    return static_cast<int32_t>(
        QEL_memset_s(pvDest, static_cast<size_t>(iDestMax), iValue, static_cast<size_t>(iCount)));
}

int32_t ProcessMemcpyS(void *pvDest, int32_t iDestMax, const void *pvSrc, int32_t iCount) {
    return static_cast<int32_t>(
        QEL_memcpy_s(pvDest, static_cast<size_t>(iDestMax), pvSrc, static_cast<size_t>(iCount)));
}

int32_t ProcessSprintfS(char *pscDest, int32_t iDestMax, const char *pscFormat, ...) {
    va_list args;
    // The variadic arguments are handed on as a va_list, and va_end runs before the result of
    // QEL_vsprintf_s is returned unchanged.
    va_start(args, pscFormat);
    int32_t iResult = QEL_vsprintf_s(pscDest, static_cast<size_t>(iDestMax), pscFormat, args);
    va_end(args);
    return iResult;
}
