/*
 * Keeps each thread's wait hook, context and give-up flag in thread_local variables, so threads
 * never see each other's. t_bInHook stops a hook from re-entering itself.
 */
#include "servicelink/link_wait.h"

namespace {

thread_local LinkWaitHook t_pfnHook = nullptr;
thread_local void *t_pvContext = nullptr;
thread_local bool t_bInHook = false;
thread_local bool t_bGiveUp = false;

}  // namespace

void LinkWaitHookSet(LinkWaitHook pfnHook, void *pvContext) {
    t_pfnHook = pfnHook;
    // Clearing the hook also clears its context.
    t_pvContext = pfnHook != nullptr ? pvContext : nullptr;
}

void LinkWaitHookRun(void) {
    if (t_pfnHook == nullptr || t_bInHook) {
        return;
    }
    t_bInHook = true;
    t_pfnHook(t_pvContext);
    t_bInHook = false;
}

bool LinkWaitInHook(void) {
    return t_bInHook;
}

void LinkWaitGiveUpSet(bool bGiveUp) {
    t_bGiveUp = bGiveUp;
}

bool LinkWaitGivingUp(void) {
    return t_bGiveUp;
}
