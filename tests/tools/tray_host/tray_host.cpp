// norvane-tray-host: the desktop's side of a tray that lives on the session bus, for the tests. It
// owns org.kde.StatusNotifierWatcher, takes the items' registrations and says a host is there, so
// that a Qt program puts its icon here; it reads the item's menu (com.canonical.dbusmenu) and
// picks an entry by its label as a person does, and it goes away and comes back on command.
//
//   norvane-tray-host ANSWER-FILE
//
// Commands come on standard input, one a line; each is answered with one line appended to
// ANSWER-FILE (its diagnostics go to standard error). "ready" is written once the watcher's name
// is owned. See tests/xvfb/tray_host.h for the commands and their answers.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QVector>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// The name a Qt program looks for to decide whether a tray is there; takeName owns it, and "away"
// gives it up to make the tray seem to vanish.
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// The object path an item is taken to use when it registers with its bus name only.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
// The item's "Menu" and "ToolTip" are both read through this interface's Get call, each with the
// item's interface name and the property's name.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// One entry of an item's menu as the desktop would draw it.
struct MenuEntry {
    // The dbusmenu id that an "Event" call names when this entry is clicked.
    int iId = 0;
    QString strLabel;
    // Counts as true when the layout leaves "enabled" out; click refuses an entry whose flag is
    // false.
    bool bEnabled = true;
};

// A dbusmenu label marks its mnemonic with "_" and writes a real underscore as "__".
QString PlainLabel(const QString &strLabel) {
    // Each "_" is dropped, and a pair of them gives one: "_Quit" gives "Quit", "a__b" gives "a_b",
    // and a lone "_" at the end is dropped.
    QString strPlain;
    for (int i = 0; i < strLabel.size(); ++i) {
        if (strLabel[i] == QLatin1Char('_')) {
            if (i + 1 < strLabel.size() && strLabel[i + 1] == QLatin1Char('_')) {
                strPlain += QLatin1Char('_');
                ++i;
            }
            continue;
        }
        strPlain += strLabel[i];
    }
    return strPlain;
}

// The visible entries of a layout (ia{sv}av), submenus' entries after their own; separators,
// which nobody can pick, are left out.
void ReadLayout(const QDBusArgument &stArg, bool bRoot, QVector<MenuEntry> *pvEntries) {
    // The id and the properties must be streamed before the child array, in the order the
    // structure holds them.
    int iId = 0;
    QVariantMap mapProps;
    stArg.beginStructure();
    stArg >> iId >> mapProps;
    // An entry that does not say whether it is visible counts as visible.
    const bool bVisible = mapProps.value(QStringLiteral("visible"), true).toBool();
    // The structure at the top is the menu itself, not an entry anyone can pick, so it is never
    // recorded.
    if (!bRoot && bVisible &&
        mapProps.value(QStringLiteral("type")).toString() != QLatin1String("separator")) {
        MenuEntry stEntry;
        stEntry.iId = iId;
        stEntry.strLabel = PlainLabel(mapProps.value(QStringLiteral("label")).toString());
        stEntry.bEnabled = mapProps.value(QStringLiteral("enabled"), true).toBool();
        pvEntries->append(stEntry);
    }
    stArg.beginArray();
    while (!stArg.atEnd()) {
        QDBusVariant stChild;
        stArg >> stChild;
        // Every child is still streamed so the array is read to its end; a hidden entry's submenu
        // is not walked, so its entries are left out too.
        if (bVisible) {
            ReadLayout(qvariant_cast<QDBusArgument>(stChild.variant()), false, pvEntries);
        }
    }
    stArg.endArray();
    stArg.endStructure();
}

// Each entry gives a tab, "+" when enabled or "-" when not, and its label: enabled "Open" and
// disabled "Quit" give "\t+Open\t-Quit"; no entries give an empty string.
QString EntriesText(const QVector<MenuEntry> &vEntries) {
    QString strText;
    for (const MenuEntry &stEntry : vEntries) {
        strText += QLatin1Char('\t');
        strText += QLatin1Char(stEntry.bEnabled ? '+' : '-');
        strText += stEntry.strLabel;
    }
    return strText;
}

}  // namespace

// The watcher's object on the bus: what the items and Qt's own check ask of the desktop.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Names are added to this watch as items register; when one leaves the bus, dropService
    // removes its items and signals each.
    explicit Watcher(QObject *pstParent) : QObject(pstParent) {
        m_pstItemWatch = new QDBusServiceWatcher(this);
        m_pstItemWatch->setConnection(QDBusConnection::sessionBus());
        m_pstItemWatch->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(m_pstItemWatch, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString &strService) { dropService(strService); });
    }

    QStringList registeredItems() const { return m_lstItems; }
    // Answers true on every call and counts it, so the "asks" command can tell the test how often
    // a program checked for a host; not const because of the count.
    bool hostRegistered() {
        ++m_iHostAsks;
        std::fprintf(stderr, "asked whether a host is there (%d)\n", m_iHostAsks);
        return true;
    }
    int protocolVersion() const { return 0; }

    // How often the host's presence was asked for.
    int hostAsks() const { return m_iHostAsks; }
    // "service path" of each item, the order of their registration.
    const QStringList &items() const { return m_lstItems; }
    // Empties the list without signalling any item as gone and without dropping the watched names.
    void forget() { m_lstItems.clear(); }

    // Called with each item that registers.
    std::function<void()> fnItemAdded;

public slots:
    void RegisterStatusNotifierItem(const QString &strServiceOrPath) {
        // An item names its bus name (its object then at the usual path) or only its path.
        QString strService = strServiceOrPath;
        // Used when the item gives its bus name; replaced below when it gives only a path.
        QString strPath = kItemPath;
        if (strServiceOrPath.startsWith(QLatin1Char('/'))) {
            // message() is the call being served, so this is the bus name of whoever sent the
            // registration.
            strService = message().service();
            strPath = strServiceOrPath;
        }
        // The key kept for each item, "service path"; firstItem splits it at the space again.
        const QString strItem = strService + QLatin1Char(' ') + strPath;
        // A repeated registration is neither added nor signalled again, but fnItemAdded still
        // runs, so pending waits are answered.
        if (!m_lstItems.contains(strItem)) {
            m_lstItems.append(strItem);
            m_pstItemWatch->addWatchedService(strService);
            std::fprintf(stderr, "item registered: %s\n", qPrintable(strItem));
            emit StatusNotifierItemRegistered(strItem);
        }
        if (fnItemAdded) {
            fnItemAdded();
        }
    }
    // Accepted so a caller's registration succeeds; whether a host is there is answered by
    // hostRegistered alone.
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &strItem);
    void StatusNotifierItemUnregistered(const QString &strItem);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    // The list is walked backwards so takeAt does not shift entries not yet looked at; the
    // trailing space in the prefix keeps one name from matching a longer one that starts with it.
    void dropService(const QString &strService) {
        m_pstItemWatch->removeWatchedService(strService);
        for (int i = m_lstItems.size() - 1; i >= 0; --i) {
            if (m_lstItems[i].startsWith(strService + QLatin1Char(' '))) {
                std::fprintf(stderr, "item gone: %s\n", qPrintable(m_lstItems[i]));
                emit StatusNotifierItemUnregistered(m_lstItems.takeAt(i));
            }
        }
    }

    // In the order of registration; every command works on the first entry.
    QStringList m_lstItems;
    QDBusServiceWatcher *m_pstItemWatch = nullptr;
    int m_iHostAsks = 0;
};

// Reads the commands and answers them.
class Host : public QObject {
    Q_OBJECT

public:
    Host(const QString &strAnswers, QObject *pstParent)
        : QObject(pstParent),
          m_stAnswers(strAnswers),
          m_stInput(STDIN_FILENO, QSocketNotifier::Read) {
        m_pstWatcher = new Watcher(this);
        // Lets "wait-item" commands that came before any item be answered as soon as one
        // registers.
        m_pstWatcher->fnItemAdded = [this] { answerItemWaits(); };
        connect(&m_stInput, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

    bool start() {
        // Append keeps the lines already in the file; unbuffered, each answer is written out as it
        // is made.
        if (!m_stAnswers.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "cannot open the answer file %s\n",
                         qPrintable(m_stAnswers.fileName()));
            return false;
        }
        QDBusConnection stBus = QDBusConnection::sessionBus();
        if (!stBus.isConnected()) {
            std::fprintf(stderr, "no session bus: %s\n", qPrintable(stBus.lastError().message()));
            return false;
        }
        // The object is exported before the name is owned, so a program that sees the name finds
        // the watcher at once; the three Export flags make the slots, signals and properties
        // reachable.
        if (!stBus.registerObject(kWatcherPath, m_pstWatcher,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllSignals |
                                      QDBusConnection::ExportAllProperties)) {
            std::fprintf(stderr, "cannot put the watcher at %s\n", qPrintable(kWatcherPath));
            return false;
        }
        if (!takeName()) {
            return false;
        }
        // Written only after every step above succeeded; a failure returns false with no answer at
        // all.
        answer(QStringLiteral("ready"));
        return true;
    }

private:
    // Used at start and by "back"; it sets m_bPresent only when the name was taken.
    bool takeName() {
        QDBusConnection stBus = QDBusConnection::sessionBus();
        if (!stBus.registerService(kWatcherName)) {
            std::fprintf(stderr, "cannot own %s: %s\n", qPrintable(kWatcherName),
                         qPrintable(stBus.lastError().message()));
            return false;
        }
        m_bPresent = true;
        emit m_pstWatcher->StatusNotifierHostRegistered();
        return true;
    }

    // One UTF-8 line per answer; a short write is reported on standard error only, and the file
    // lacks that line.
    void answer(const QString &strLine) {
        const QByteArray baLine = strLine.toUtf8() + '\n';
        if (m_stAnswers.write(baLine) != baLine.size()) {
            std::fprintf(stderr, "cannot write the answer %s\n", baLine.constData());
        }
    }

    // Takes up to 4096 bytes at a time; the bytes after the last newline wait in m_baInput, so a
    // command split across two reads still runs whole.
    void readInput() {
        char acBuf[4096];
        const ssize_t iGot = read(STDIN_FILENO, acBuf, sizeof(acBuf));
        // Zero is the end of input and a negative count an error; both end the program with status
        // 0.
        if (iGot <= 0) {
            // The test is gone: so is its tray.
            m_stInput.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        m_baInput.append(acBuf, static_cast<int>(iGot));
        // Each complete line is taken out before it runs: input "item\nwa" runs "item" and keeps
        // "wa" for the next read.
        for (int iEnd; (iEnd = m_baInput.indexOf('\n')) >= 0;) {
            const QString strLine = QString::fromUtf8(m_baInput.left(iEnd));
            m_baInput.remove(0, iEnd + 1);
            command(strLine);
        }
    }

    void command(const QString &strLine) {
        // The verb runs up to the first space and the rest is the argument, spaces kept: "click
        // Open Window" clicks the entry "Open Window".
        const int iBlank = strLine.indexOf(QLatin1Char(' '));
        const QString strVerb = iBlank < 0 ? strLine : strLine.left(iBlank);
        const QString strArg = iBlank < 0 ? QString() : strLine.mid(iBlank + 1);
        std::fprintf(stderr, "command: %s\n", qPrintable(strLine));
        if (strVerb == QLatin1String("item")) {
            // Answers at once, with an error when no item has registered yet, unlike "wait-item",
            // which waits.
            answer(m_pstWatcher->items().isEmpty()
                       ? QStringLiteral("error: no item")
                       : QStringLiteral("item ") + m_pstWatcher->items().first());
        } else if (strVerb == QLatin1String("wait-item")) {
            // Each wait is counted, so two waits made before any item registers get two answers
            // when it does.
            m_iItemWaits += 1;
            answerItemWaits();
        } else if (strVerb == QLatin1String("menu")) {
            readMenu(false, [this](const QVector<MenuEntry> &vEntries) {
                answer(QStringLiteral("menu") + EntriesText(vEntries));
            });
        } else if (strVerb == QLatin1String("open")) {
            // Reads the menu afresh even when it is already open, replacing what was drawn.
            openMenu([this] { answer(QStringLiteral("opened") + EntriesText(m_vOpen)); });
        } else if (strVerb == QLatin1String("close")) {
            // Answered "closed" even when nothing was open; closeMenu then sends nothing.
            closeMenu();
            answer(QStringLiteral("closed"));
        } else if (strVerb == QLatin1String("click") && !strArg.isEmpty()) {
            // On an open menu the click picks from what was drawn; otherwise the menu is opened
            // first and the click runs once its layout is read.
            if (m_bOpen) {
                click(strArg);
            } else {
                openMenu([this, strArg] { click(strArg); });
            }
        } else if (strVerb == QLatin1String("tooltip")) {
            readToolTip();
        } else if (strVerb == QLatin1String("asks")) {
            answer(QStringLiteral("asks ") + QString::number(m_pstWatcher->hostAsks()));
        } else if (strVerb == QLatin1String("away")) {
            // As a desktop's tray that ends: the watcher leaves the bus, and says nothing.
            if (m_bPresent) {
                (void)QDBusConnection::sessionBus().unregisterService(kWatcherName);
                // The items are forgotten, so after "back" they must register again before
                // commands find one.
                m_pstWatcher->forget();
                m_bPresent = false;
                m_bOpen = false;
            }
            answer(QStringLiteral("away"));
        } else if (strVerb == QLatin1String("back")) {
            // When the name is still owned, takeName is not called and the answer is "back" at
            // once.
            answer(m_bPresent || takeName() ? QStringLiteral("back")
                                            : QStringLiteral("error: cannot own ") + kWatcherName);
        } else if (strVerb == QLatin1String("quit")) {
            // The answer is written before exit, which ends the event loop only after this command
            // returns.
            answer(QStringLiteral("bye"));
            QCoreApplication::exit(0);
        } else {
            answer(QStringLiteral("error: unknown command ") + strLine);
        }
    }

    // With no item yet, the waits stay counted; otherwise each pending wait gets one line and the
    // count goes to zero.
    void answerItemWaits() {
        if (m_pstWatcher->items().isEmpty()) {
            return;
        }
        for (; m_iItemWaits > 0; --m_iItemWaits) {
            answer(QStringLiteral("item ") + m_pstWatcher->items().first());
        }
    }

    // The first item's bus name and path; false (answered) when there is none.
    bool firstItem(QString *pstrService, QString *pstrPath) {
        // The error is answered here, so every command that needs an item still yields one line.
        if (m_pstWatcher->items().isEmpty()) {
            answer(QStringLiteral("error: no item"));
            return false;
        }
        const QStringList lstParts = m_pstWatcher->items().first().split(QLatin1Char(' '));
        *pstrService = lstParts.value(0);
        *pstrPath = lstParts.value(1);
        return true;
    }

    // Calls the item's service, answering an error for it when the call fails.
    void callItem(const QDBusMessage &stCall, std::function<void(const QDBusMessage &)> fnDone) {
        // The call does not block: the event loop keeps reading commands and serving the watcher
        // while the item answers.
        auto *pstWatch =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(stCall), this);
        connect(pstWatch, &QDBusPendingCallWatcher::finished, this,
                [this, pstWatch, stCall, fnDone](QDBusPendingCallWatcher *) {
                    // Deleted later, as the watcher is the sender of the signal being handled.
                    pstWatch->deleteLater();
                    const QDBusMessage stReply = pstWatch->reply();
                    // A failed call answers "error: Member: message" and stops the chain, since
                    // fnDone is not called.
                    if (stReply.type() == QDBusMessage::ErrorMessage) {
                        answer(QStringLiteral("error: ") + stCall.member() + QStringLiteral(": ") +
                               stReply.errorMessage());
                        return;
                    }
                    fnDone(stReply);
                });
    }

    // The item's menu (its object path is the item's property "Menu") read whole; as the desktop
    // does before it draws it, bAboutToShow tells the application first.
    void readMenu(bool bAboutToShow, std::function<void(const QVector<MenuEntry> &)> fnRead) {
        QString strService;
        QString strPath;
        if (!firstItem(&strService, &strPath)) {
            return;
        }
        QDBusMessage stGet =
            QDBusMessage::createMethodCall(strService, strPath, kProperties, QStringLiteral("Get"));
        stGet << kItemInterface << QStringLiteral("Menu");
        callItem(stGet, [this, strService, bAboutToShow, fnRead](const QDBusMessage &stReply) {
            // The reply's one argument is a variant that holds the menu's object path.
            const QString strMenu =
                qvariant_cast<QDBusObjectPath>(
                    qvariant_cast<QDBusVariant>(stReply.arguments().value(0)).variant())
                    .path();
            // Kept for the "Event" calls of click and closeMenu, which go to the menu last read.
            m_strMenuService = strService;
            m_strMenuPath = strMenu;
            // Reads the stored service and path when it runs, after AboutToShow where that is
            // sent.
            const auto fnLayout = [this, fnRead] {
                QDBusMessage stLayout = QDBusMessage::createMethodCall(
                    m_strMenuService, m_strMenuPath, kMenuInterface, QStringLiteral("GetLayout"));
                // Parent id 0, depth -1 and an empty property list ask dbusmenu for the whole tree
                // with all properties.
                stLayout << 0 << -1 << QStringList();
                callItem(stLayout, [fnRead](const QDBusMessage &stLayoutReply) {
                    QVector<MenuEntry> vEntries;
                    // GetLayout answers a revision and the layout; only the layout, the second
                    // argument, is read.
                    ReadLayout(qvariant_cast<QDBusArgument>(stLayoutReply.arguments().value(1)),
                               true, &vEntries);
                    fnRead(vEntries);
                });
            };
            // "menu" reads the layout without telling the application; "open" sends AboutToShow
            // first and reads it only once that call has succeeded.
            if (!bAboutToShow) {
                fnLayout();
                return;
            }
            QDBusMessage stShow = QDBusMessage::createMethodCall(
                strService, strMenu, kMenuInterface, QStringLiteral("AboutToShow"));
            stShow << 0;
            // The reply's content is ignored; only its success lets the layout be read.
            callItem(stShow, [fnLayout](const QDBusMessage &) { fnLayout(); });
        });
    }

    void openMenu(std::function<void()> fnOpened) {
        // m_vOpen and m_bOpen change only once a layout has been read; a failed read leaves the
        // previous menu as it was.
        readMenu(true, [this, fnOpened](const QVector<MenuEntry> &vEntries) {
            m_vOpen = vEntries;
            m_bOpen = true;
            fnOpened();
        });
    }

    // What the desktop sends when its menu closes, picked from or not.
    void closeMenu() {
        // Once sent, the flag is false, so a second close sends no second event.
        if (!m_bOpen) {
            return;
        }
        m_bOpen = false;
        QDBusMessage stClosed = QDBusMessage::createMethodCall(
            m_strMenuService, m_strMenuPath, kMenuInterface, QStringLiteral("Event"));
        // Event(id, event, data, time): id 0 is the menu itself; the call is not awaited and its
        // failure is not answered.
        stClosed << 0 << QStringLiteral("closed") << QVariant::fromValue(QDBusVariant(0))
                 << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
        (void)QDBusConnection::sessionBus().asyncCall(stClosed);
    }

    // Picks the entry from the menu as it was drawn, which may be older than the application's.
    void click(const QString &strLabel) {
        // The first entry with the label wins when two share it.
        const MenuEntry *pstEntry = nullptr;
        for (const MenuEntry &stEntry : m_vOpen) {
            if (stEntry.strLabel == strLabel) {
                pstEntry = &stEntry;
                break;
            }
        }
        // A missing or disabled entry closes the menu and answers an error; no "clicked" event is
        // sent.
        if (pstEntry == nullptr) {
            closeMenu();
            answer(QStringLiteral("error: no entry ") + strLabel);
            return;
        }
        if (!pstEntry->bEnabled) {
            closeMenu();
            answer(QStringLiteral("error: entry ") + strLabel + QStringLiteral(" is disabled"));
            return;
        }
        QDBusMessage stClicked = QDBusMessage::createMethodCall(
            m_strMenuService, m_strMenuPath, kMenuInterface, QStringLiteral("Event"));
        stClicked << pstEntry->iId << QStringLiteral("clicked")
                  << QVariant::fromValue(QDBusVariant(0))
                  << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
        // "clicked" is answered only when the item replies; the "closed" event below is sent right
        // after the click call, before that reply.
        callItem(stClicked, [this, strLabel](const QDBusMessage &) {
            answer(QStringLiteral("clicked ") + strLabel);
        });
        closeMenu();
    }

    void readToolTip() {
        QString strService;
        QString strPath;
        if (!firstItem(&strService, &strPath)) {
            return;
        }
        QDBusMessage stGet =
            QDBusMessage::createMethodCall(strService, strPath, kProperties, QStringLiteral("Get"));
        stGet << kItemInterface << QStringLiteral("ToolTip");
        // Only the title is answered; the icon name, the pictures and the text are read just to
        // get past them in order.
        callItem(stGet, [this](const QDBusMessage &stReply) {
            // (icon name, icon pictures, title, text)
            const QDBusArgument stArg = qvariant_cast<QDBusArgument>(
                qvariant_cast<QDBusVariant>(stReply.arguments().value(0)).variant());
            QString strIcon;
            QString strTitle;
            QString strText;
            stArg.beginStructure();
            stArg >> strIcon;
            stArg.beginArray();
            // Each picture is a (width, height, bytes) structure, consumed and dropped.
            while (!stArg.atEnd()) {
                int iWidth = 0;
                int iHeight = 0;
                QByteArray baPixels;
                stArg.beginStructure();
                stArg >> iWidth >> iHeight >> baPixels;
                stArg.endStructure();
            }
            stArg.endArray();
            stArg >> strTitle >> strText;
            stArg.endStructure();
            answer(QStringLiteral("tooltip ") + strTitle);
        });
    }

    QFile m_stAnswers;
    QSocketNotifier m_stInput;
    // Bytes of a command line whose newline has not come yet.
    QByteArray m_baInput;
    Watcher *m_pstWatcher = nullptr;
    // Whether the watcher's name is owned now; "away" and "back" test it.
    bool m_bPresent = false;
    // "wait-item" commands not yet answered.
    int m_iItemWaits = 0;
    // The menu as last drawn, while it is open.
    bool m_bOpen = false;
    QVector<MenuEntry> m_vOpen;
    QString m_strMenuService;
    QString m_strMenuPath;
};

int main(int argc, char **argv) {
    QCoreApplication stApp(argc, argv);
    // A wrong argument count exits with 2; a failed start, already reported on standard error,
    // exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: norvane-tray-host ANSWER-FILE\n");
        return 2;
    }
    // Lives on the stack until exec returns; without a parent, nothing else deletes it.
    Host stHost(QString::fromLocal8Bit(argv[1]), nullptr);
    if (!stHost.start()) {
        return 1;
    }
    // Returns once input ends or "quit" is read, both with status 0.
    return QCoreApplication::exec();
}

#include "tray_host.moc"
