/*
 * Reads an environment variable, answering null for a null name without ever calling getenv.
 */
#include "host/host_env.h"

#include <cstdlib>

const char *HostEnvGet(const char *pscName) {
    return pscName != nullptr ? std::getenv(pscName) : nullptr;
}
