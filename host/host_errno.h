// The calling thread's last error word. The runtime keeps its own word instead of errno,
// because the C library and Qt overwrite errno behind our back.
#ifndef NORVANE_HOST_HOST_ERRNO_H
#define NORVANE_HOST_HOST_ERRNO_H

#include <cstdint>

void HostLastErrorSet(uint32_t uiCode);
uint32_t HostLastErrorGet(void);

#endif
