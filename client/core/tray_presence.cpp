#include "client/core/tray_presence.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {

TrayPresenceHook &Hook() {
    static TrayPresenceHook s_fnHook;
    return s_fnHook;
}

// Where the desktops that keep their tray on the session bus answer (the icons register there).
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

// The desktop's word that its tray may have changed, gathered from the display and the bus.
class TrayNotices : public QObject {
    Q_OBJECT

public:
    explicit TrayNotices(QObject *pstParent) : QObject(pstParent) {
        // The display's platform follows the owner of the tray selection (once anyone asked for
        // the tray window, which Qt's own check does) and tells through its native interface.
        // Its class is Qt's private platform API; the object is a plain QObject to connect to.
        auto *pstNative = reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface());
        if (pstNative != nullptr &&
            pstNative->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
            connect(pstNative, SIGNAL(systemTrayWindowChanged(QScreen *)), this, SLOT(onNotice()));
        }
        // A platform without a desktop (the widget tests' offscreen one) has no tray on any bus,
        // and its programs should not start one by asking.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            return;
        }
        QDBusConnection stBus = QDBusConnection::sessionBus();
        if (!stBus.isConnected()) {
            return;
        }
        auto *pstWatch = new QDBusServiceWatcher(kWatcherService, stBus,
                                                 QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(pstWatch, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayNotices::notice);
        for (const char *pscSignal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
            (void)stBus.connect(QString(), kWatcherPath, kWatcherService, QLatin1String(pscSignal),
                                this, SLOT(onNotice()));
        }
    }

    // The one of the application, made by the first watch (in the GUI thread); null before.
    static QPointer<TrayNotices> &existing() {
        static QPointer<TrayNotices> s_pstNotices;
        return s_pstNotices;
    }

signals:
    void notice();

private slots:
    void onNotice() { emit notice(); }
};

bool TrayPresent() {
    if (Hook()) {
        return Hook()();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayPresenceWatch(QObject *pstContext, std::function<void()> fnNotice) {
    QPointer<TrayNotices> &pstNotices = TrayNotices::existing();
    if (pstNotices.isNull()) {
        pstNotices = new TrayNotices(QCoreApplication::instance());
    }
    QObject::connect(pstNotices.data(), &TrayNotices::notice, pstContext, std::move(fnNotice));
}

void TrayPresenceHookSet(TrayPresenceHook fnHook) {
    Hook() = std::move(fnHook);
    if (!TrayNotices::existing().isNull()) {
        emit TrayNotices::existing()->notice();
    }
}

#include "tray_presence.moc"
