// The process environment.
#ifndef NORVANE_HOST_HOST_ENV_H
#define NORVANE_HOST_HOST_ENV_H

// The value of the variable, or null when it is not set (or the name is null). The text belongs
// to the environment: copy it before the environment may change.
const char *HostEnvGet(const char *pscName);

#endif
