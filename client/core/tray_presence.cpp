#include "client/core/tray_presence.h"

#include <QSystemTrayIcon>

namespace {
TrayPresenceHook &Hook() {
    static TrayPresenceHook s_fnHook;
    return s_fnHook;
}
}  // namespace

bool TrayPresent() {
    if (Hook()) {
        return Hook()();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayPresenceHookSet(TrayPresenceHook fnHook) {
    Hook() = std::move(fnHook);
}
