#include "client/core/tray_presence.h"

#include <qpa/qplatformnativeinterface.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

TrayPresenceHook &Hook() {
    static TrayPresenceHook s_fnHook;
    return s_fnHook;
}

// Where the desktops that keep their tray on the session bus answer (the icons register there).
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long a look at the bus's tray may take.
constexpr int kBusAskMs = 2000;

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

namespace {

enum class IconKind { None, Display, Bus };

IconKind &Kind() {
    static IconKind s_eKind = IconKind::None;
    return s_eKind;
}

bool Desktop() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// A tray window owns the display's tray selection. Asked of the display's platform directly: Qt's
// own look would make its one decision of the icons' kind.
bool TrayOnDisplay() {
    QPlatformNativeInterface *pstNative = QGuiApplication::platformNativeInterface();
    return Desktop() && pstNative != nullptr && QGuiApplication::primaryScreen() != nullptr &&
           pstNative->nativeResourceForScreen(QByteArrayLiteral("traywindow"),
                                              QGuiApplication::primaryScreen()) != nullptr;
}

// A tray host is registered with the watcher on the session bus (what Qt itself asks).
bool TrayOnBus() {
    if (!Desktop()) {
        return false;
    }
    QDBusConnection stBus = QDBusConnection::sessionBus();
    if (!stBus.isConnected()) {
        return false;
    }
    QDBusMessage stAsk = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    stAsk << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // A watcher that does not answer at once is no tray to rely on; the window must not hang.
    const QDBusMessage stReply = stBus.call(stAsk, QDBus::Block, kBusAskMs);
    if (stReply.type() != QDBusMessage::ReplyMessage || stReply.arguments().isEmpty()) {
        return false;
    }
    return stReply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

}  // namespace

bool TrayPresent() {
    if (Hook()) {
        return Hook()();
    }
    switch (Kind()) {
        case IconKind::Bus:
            return TrayOnBus();
        case IconKind::Display:
            return TrayOnDisplay();
        case IconKind::None:
            break;
    }
    return TrayOnBus() || TrayOnDisplay();
}

bool TrayIconMayBeMade() {
    return Hook() || TrayPresent();
}

void TrayIconKindFix() {
    if (!Hook()) {
        Kind() = TrayOnBus() ? IconKind::Bus : IconKind::Display;
    }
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
