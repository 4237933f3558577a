// Whether the desktop has a system tray to hold the client's icon. Many Linux desktops have none
// (a default GNOME session among them): there a hidden window could never be called back, so the
// windows ask here before they hide and keep themselves in the task bar instead.
#ifndef NORVANE_CLIENT_CORE_TRAY_PRESENCE_H
#define NORVANE_CLIENT_CORE_TRAY_PRESENCE_H

#include <functional>

// True when a system tray is there now; the answer may change while the program runs (a tray
// host started or ended), so it is asked each time it matters.
bool TrayPresent();

// Test-only: answers TrayPresent in place of the desktop (an empty function goes back to the
// desktop's answer). The offscreen platform of the widget tests has no tray.
using TrayPresenceHook = std::function<bool()>;
void TrayPresenceHookSet(TrayPresenceHook fnHook);

#endif
