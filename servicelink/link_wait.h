// What a thread does while the link makes it wait: a request waiting for its turn on the engine
// connection or for its reply, a logout waiting for its packets, a status read. The waits are cut
// into slices of LINK_WAIT_SLICE_MS, and between two slices the link calls the hook that the
// waiting thread installed, so that a program whose requests run on its window thread can keep
// that thread's window painted. The link knows nothing of what the hook does.
//
// The hook belongs to the thread that installs it: other threads' waits never call it. No lock
// of the link is held while it runs, so it may do anything but start another request of the
// engine connection: the thread is still inside its request, which holds the connection's turn,
// and a request that the hook starts on the same thread is refused at once with 1 and a log line
// (it would otherwise wait for the very turn it holds, or read that request's reply). A shutdown
// from the hook ends the waiting request with a failure. A wait inside the hook does not call the
// hook again.
#ifndef NORVANE_SERVICELINK_LINK_WAIT_H
#define NORVANE_SERVICELINK_LINK_WAIT_H

#include <cstdint>

using LinkWaitHook = void (*)(void *pvContext);

// The longest a wait goes on without calling the hook.
constexpr uint32_t LINK_WAIT_SLICE_MS = 25;

// Installs the calling thread's hook and its context (null: none; the waits then only wait).
void LinkWaitHookSet(LinkWaitHook pfnHook, void *pvContext);
// Calls the calling thread's hook, unless it has none or is running it already.
void LinkWaitHookRun(void);
// Whether the calling thread is inside its hook now.
bool LinkWaitInHook(void);
// From now on every wait of the calling thread (the one under way too, once its hook returns)
// ends as when its time is up, after one more look, so its request gives up and drops its
// connection; until it is called with false. The end of the desktop session waits for no request.
void LinkWaitGiveUpSet(bool bGiveUp);
// Whether the calling thread's waits give up.
bool LinkWaitGivingUp(void);

#endif
