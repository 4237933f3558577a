// The OS adaptation layer: everything the runtime asks of the operating system.
#ifndef NORVANE_PLATFORM_CORE_OSAL_H
#define NORVANE_PLATFORM_CORE_OSAL_H

#include "platform/core/osal_cputick.h"
#include "platform/core/osal_lock.h"
#include "platform/core/osal_stub.h"
#include "platform/core/osal_task.h"
#include "platform/core/osal_time.h"
#include "platform/core/osal_user.h"

#endif
