// Whether the desktop has a system tray to hold the client's icon. Many Linux desktops have none
// (a default GNOME session among them): there a hidden window could never be called back, so the
// windows ask here before they hide and keep themselves in the task bar instead.
#ifndef NORVANE_CLIENT_CORE_TRAY_PRESENCE_H
#define NORVANE_CLIENT_CORE_TRAY_PRESENCE_H

#include <functional>

class QObject;

// True when a system tray is there now to hold the client's icon; the answer may change while the
// program runs (a tray host started or ended), so it is asked each time it matters.
//
// Two kinds of tray hold icons: one on the display (XEmbed: an icon window docked in the tray's
// window) and one on the session bus (StatusNotifier). Qt decides once per process, at its first
// look, which kind its icons use: the bus when a tray is registered there at that moment, else the
// display, for good; a bus tray that starts later never gets an icon, and an icon on the bus never
// moves to the display. So the icon is made only once a tray is there (TrayIconMayBeMade), its
// kind is noted as it is made (TrayIconKindFix), and from then on only a tray of that kind counts.
bool TrayPresent();

// Whether the icon may be made now: a tray is there (or a test answers for the desktop). Before,
// nothing asks Qt about trays, so that its one decision waits for a tray.
bool TrayIconMayBeMade();
// Called right before the icon is made: notes the kind Qt is about to choose for it.
void TrayIconKindFix();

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
