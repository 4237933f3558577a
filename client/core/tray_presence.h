// Whether the desktop has a system tray to hold the client's icon. Many Linux desktops have none
// (a default GNOME session among them): there a hidden window could never be called back, so the
// windows ask here before they hide and keep themselves in the task bar instead.
#ifndef NORVANE_CLIENT_CORE_TRAY_PRESENCE_H
#define NORVANE_CLIENT_CORE_TRAY_PRESENCE_H

#include <functional>

class QObject;

// True when a system tray is there now; the answer may change while the program runs (a tray
// host started or ended), so it is asked each time it matters.
bool TrayPresent();

// Calls fnNotice in the GUI thread whenever the desktop tells that a tray may have come or gone:
// the display's tray selection changed hands (a tray that docks icons in its window), or the tray
// watcher on the session bus came, went, or had its host come or go. The program then asks
// TrayPresent() again; nothing wakes it in between. The calls end with pstContext.
void TrayPresenceWatch(QObject *pstContext, std::function<void()> fnNotice);

// Test-only: answers TrayPresent in place of the desktop (an empty function goes back to the
// desktop's answer); the watchers are told, as the desktop tells them of a change. The offscreen
// platform of the widget tests has no tray.
using TrayPresenceHook = std::function<bool()>;
void TrayPresenceHookSet(TrayPresenceHook fnHook);

#endif
