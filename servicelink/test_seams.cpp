#include "servicelink/test_seams.h"

#include "host/host_env.h"

// This file holds nothing else: the test of a build without the seams links a copy of it compiled
// without NORVANE_TEST_SEAMS in place of the library's own.
const char *TestSeamVariableGet(const char *pscName) {
#ifdef NORVANE_TEST_SEAMS
    return HostEnvGet(pscName);
#else
    (void)pscName;
    return nullptr;
#endif
}
