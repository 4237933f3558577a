/*
 * Keeps the link's ports and waits, and an optional free-space figure, in atomics that start at
 * the fixed values, so the getters give those values until LinkOverridesLoad runs.
 * LinkOverridesLoad reads the test-seam variables: first the free space and the mutex scope, then
 * the five bounded numbers through ReadOverride. Each bounded value is written again on every
 * load, so a variable that has since been unset or spoiled brings its value back to the default.
 * The getters only load the atomics and may run on any thread.
 */
#include "servicelink/link_overrides.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "servicelink/ddm_log.h"
#include "servicelink/local_helpers_internal.h"
#include "servicelink/test_seams.h"

namespace {

std::atomic<uint32_t> g_uiServicePort{LINK_SERVICE_PORT};
std::atomic<uint32_t> g_uiPluginPort{LINK_PLUGIN_PORT};
std::atomic<uint32_t> g_uiReplyWaitMs{LINK_REPLY_WAIT_MS};
std::atomic<uint32_t> g_uiLogoutWaitMs{LINK_LOGOUT_WAIT_MS};
std::atomic<uint32_t> g_uiPluginQuietMs{LINK_PLUGIN_QUIET_MS};
// The free-space figure may be 0, so a separate flag, not a sentinel value, tells whether it is
// set.
std::atomic<bool> g_bFreeDiskSet{false};
std::atomic<uint64_t> g_ullFreeDisk{0};

// One hour, 3,600,000 ms, which still fits in 32 bits.
constexpr uint32_t kWaitMaxMs = 3600u * 1000u;

// A whole text of decimal digits.
bool ParseDecimal(const char *pscValue, unsigned long long *pullValue) {
    char *pscEnd = nullptr;
    // errno is cleared first so that an overflow reported by strtoull as ERANGE is not confused
    // with a value left from an earlier call.
    errno = 0;
    *pullValue = std::strtoull(pscValue, &pscEnd, 10);
    // At least one digit must be read, nothing may follow it, and there may be no overflow: "12x",
    // "" and a 25-digit number all fail. The '-' test is needed because strtoull accepts a sign
    // and negates the result.
    return pscEnd != pscValue && *pscEnd == '\0' && errno == 0 && pscValue[0] != '-';
}

// The variable's value when it is a decimal number from 1 to uiMax, else uiDefault (with a log
// line when the variable is set but unusable).
uint32_t ReadOverride(const char *pscName, uint32_t uiMax, uint32_t uiDefault) {
    const char *pscValue = TestSeamVariableGet(pscName);
    if (pscValue == nullptr) {
        return uiDefault;
    }
    unsigned long long ullValue = 0;
    // Zero is refused as well as anything above the bound: "70000" for a port (bound 65535) gives
    // the default.
    if (!ParseDecimal(pscValue, &ullValue) || ullValue == 0 || ullValue > uiMax) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[Link overrides][%s is not a number from 1 to %u, ignored]", pscName,
                          uiMax);
        return uiDefault;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN, "[Link overrides][%s is %llu]", pscName,
                      ullValue);
    // The cast keeps the value whole, since it is no greater than uiMax, a 32-bit value.
    return static_cast<uint32_t>(ullValue);
}

// The free-space figure: any decimal number of bytes, 0 included.
void ReadFreeDisk() {
    const char *pscValue = TestSeamVariableGet("NORVANE_TEST_FREE_DISK_BYTES");
    // The flag is cleared first, so a reload with the variable unset or unreadable ends an earlier
    // override.
    g_bFreeDiskSet = false;
    if (pscValue == nullptr) {
        return;
    }
    unsigned long long ullValue = 0;
    if (!ParseDecimal(pscValue, &ullValue)) {
        (void)DdmLogPrint(
            DDM_LOG_MOD_UI, DDM_LOG_WARN,
            "[Link overrides][NORVANE_TEST_FREE_DISK_BYTES is not a number, ignored]");
        return;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                      "[Link overrides][NORVANE_TEST_FREE_DISK_BYTES is %llu]", ullValue);
    // The value is stored before the flag is set, so a reader that sees the flag also sees this
    // figure.
    g_ullFreeDisk = ullValue;
    g_bFreeDiskSet = true;
}

// The named mutexes' scope: a test that runs the real program beside others gives it a scope of
// its own, so that the copies do not refuse each other.
void ReadMutexScope() {
    const char *pscValue = TestSeamVariableGet("NORVANE_TEST_MUTEX_SCOPE");
    // An unset variable leaves whatever scope was set before.
    if (pscValue == nullptr) {
        return;
    }
    if (ProcessMutexScopeSet(pscValue) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[Link overrides][NORVANE_TEST_MUTEX_SCOPE is too long, ignored]");
        return;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                      "[Link overrides][NORVANE_TEST_MUTEX_SCOPE is %s]", pscValue);
}

}  // namespace

void LinkOverridesLoad(void) {
    ReadFreeDisk();
    ReadMutexScope();
    g_uiServicePort = ReadOverride("NORVANE_TEST_SERVICE_PORT", 65535, LINK_SERVICE_PORT);
    g_uiPluginPort = ReadOverride("NORVANE_TEST_PLUGIN_PORT", 65535, LINK_PLUGIN_PORT);
    g_uiReplyWaitMs = ReadOverride("NORVANE_TEST_REPLY_WAIT_MS", kWaitMaxMs, LINK_REPLY_WAIT_MS);
    g_uiLogoutWaitMs = ReadOverride("NORVANE_TEST_LOGOUT_WAIT_MS", kWaitMaxMs, LINK_LOGOUT_WAIT_MS);
    g_uiPluginQuietMs =
        ReadOverride("NORVANE_TEST_PLUGIN_QUIET_MS", kWaitMaxMs, LINK_PLUGIN_QUIET_MS);
}

// The value is never above 65535 (ReadOverride's bound or the 16-bit constant), so the narrowing
// cast loses nothing.
uint16_t LinkServicePort(void) {
    return static_cast<uint16_t>(g_uiServicePort.load());
}

uint16_t LinkPluginPort(void) {
    return static_cast<uint16_t>(g_uiPluginPort.load());
}

uint32_t LinkReplyWaitMs(void) {
    return g_uiReplyWaitMs.load();
}

uint32_t LinkLogoutWaitMs(void) {
    return g_uiLogoutWaitMs.load();
}

uint32_t LinkPluginQuietMs(void) {
    return g_uiPluginQuietMs.load();
}

bool LinkFreeDiskOverride(uint64_t *pullBytes) {
    // With no override, or a null destination, the destination is not touched.
    if (!g_bFreeDiskSet.load() || pullBytes == nullptr) {
        return false;
    }
    *pullBytes = g_ullFreeDisk.load();
    return true;
}
