#include "client/mainwindow/startup.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <memory>

#include "client/core/focus_ring.h"
#include "client/core/language_setting.h"
#include "client/core/request_wait.h"
#include "client/core/single_application.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/mainwindow/mainui.h"
#include "host/host_display.h"
#include "host/host_exit_signals.h"
#include "servicelink/link_startup.h"
#include "servicelink/local_helpers.h"

using namespace WindowTexts;

namespace {

// Argument positions of plug-in mode.
constexpr int kArgMode = 1;
constexpr int kArgBrowser = 2;
constexpr int kArgAddress = 3;
constexpr int kArgUpdate = 4;
constexpr int kArgLanguage = 5;
constexpr int kArgProxy = 6;
// The exit status of a command line that cannot be run, as shells and tools use it.
constexpr int kStatusUsage = 2;

constexpr int kLcidEnglish = 1033;
constexpr int kLcidChinese = 2052;

// An argument's bytes; a missing one is empty.
QByteArray Argument(int argc, char **argv, int iAt) {
    return (iAt < argc && argv[iAt] != nullptr) ? QByteArray(argv[iAt]) : QByteArray();
}

// The emptiness test is made on the argument's local 8-bit decoding.
bool Empty(const QByteArray &baArg) {
    return QString::fromLocal8Bit(baArg).isEmpty();
}

// The base-10 value of a text, 0 when it is not a number.
int Number(const QByteArray &baText) {
    bool bOk = false;
    const int iValue = QString::fromLocal8Bit(baText).toInt(&bOk, 10);
    return bOk ? iValue : 0;
}

// What a command line that is not run gets, on standard output or error; the exit status.
int AnswerCommandLine(StartRequest eRequest) {
    if (eRequest == StartRequest::Usage) {
        std::fputs(StartUsage(), stdout);
        return 0;
    }
    std::fputs("Norvane: -p needs the plug-in's five arguments\n", stderr);
    std::fputs(StartUsage(), stderr);
    return kStatusUsage;
}

// The end of a refused start: the service link's tasks end before the process does.
int EndStart() {
    ProcessShutdown();
    return 0;
}

// The session manager's end of the session (its "die", after the save) reaches Qt as a Quit
// event to the application, on which Qt would close every window and give up when one refuses, as
// the main window does while online: the client would stay, online, after the desktop's logout.
class SessionQuitFilter : public QObject {
public:
    explicit SessionQuitFilter(MainUI *pstWindow) : QObject(pstWindow), m_pstWindow(pstWindow) {}

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override {
        if (pstWatched == qApp && pstEvent->type() == QEvent::Quit) {
            m_pstWindow->endSession(QStringLiteral("the session manager"));
            return true;
        }
        return QObject::eventFilter(pstWatched, pstEvent);
    }

private:
    MainUI *m_pstWindow;
};

// The desktop session's end ends the client through the window's exit, as the tray's Exit does:
// the SIGTERM the session (or `kill`) sends, SIGINT and SIGHUP, and the session manager's quit.
void WatchSessionEnd(MainUI *pstWindow) {
    const int32_t iSignals = HostExitSignalsWatch();
    if (iSignals < 0) {
        Log(kLogWarn, QStringLiteral("[MainUI start][the ending signals cannot be watched]"));
    } else {
        auto *pstNotifier = new QSocketNotifier(iSignals, QSocketNotifier::Read, pstWindow);
        QObject::connect(
            pstNotifier, &QSocketNotifier::activated, pstWindow, [pstWindow, iSignals] {
                for (int32_t iSignal = HostExitSignalTake(iSignals); iSignal != 0;
                     iSignal = HostExitSignalTake(iSignals)) {
                    pstWindow->endSession(QStringLiteral("signal ") + QString::number(iSignal));
                }
            });
    }
    qApp->installEventFilter(new SessionQuitFilter(pstWindow));
    // Any other quit of Qt's: the event loop has ended, nothing is under way.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, pstWindow,
                     [pstWindow] { pstWindow->endSession(QStringLiteral("the desktop session")); });
}

}  // namespace

int SystemLanguageLcid(QLocale::Language eLanguage) {
    static const struct {
        QLocale::Language eLanguage;
        int iLcid;
    } kLanguages[] = {
        {QLocale::Chinese, 2052}, {QLocale::Arabic, 14337},    {QLocale::French, 1036},
        {QLocale::German, 1031},  {QLocale::Italian, 1040},    {QLocale::Japanese, 1041},
        {QLocale::Korean, 1042},  {QLocale::Portuguese, 2070}, {QLocale::Russian, 1049},
        {QLocale::Spanish, 1034},
    };
    for (const auto &stLanguage : kLanguages) {
        if (stLanguage.eLanguage == eLanguage) {
            return stLanguage.iLcid;
        }
    }
    return kLcidEnglish;
}

void setSystemLanguage() {
    const int iLcid = SystemLanguageLcid(QLocale::system().language());
    LanguageSetting::instance()->load(iLcid,
                                      QCoreApplication::applicationDirPath() + QStringLiteral("/"));
    Log(kLogInfo, QStringLiteral("[Get system language][language index is ") +
                      QString::number(iLcid) + QStringLiteral("]"));
}

void ReadProxyArgument(const QByteArray &baProxy, PluginArgs *pstArgs) {
    const QString strProxy = QString::fromLocal8Bit(baProxy);
    if (strProxy == QLatin1String("NoProxy")) {
        TextFieldCopy(pstArgs->proxyAddress, baProxy);
        pstArgs->iProxyPort = 0;
        return;
    }
    // The main window splits the address at its first ":" into the type word and the host, so
    // a host that holds ":" itself (an IPv6 address) stays whole.
    pstArgs->iProxyPort = Number(Util::portOfAddress(strProxy).toLocal8Bit());
    TextFieldCopy(pstArgs->proxyAddress, Util::hostOfAddress(strProxy).toUtf8());
}

bool ReadPluginArguments(int argc, char **argv, PluginArgs *pstArgs) {
    std::memset(pstArgs, 0, sizeof(*pstArgs));
    const QByteArray baBrowser = Argument(argc, argv, kArgBrowser);
    if (!Empty(baBrowser)) {
        if (static_cast<size_t>(baBrowser.size()) >= sizeof(pstArgs->browserDir)) {
            return false;
        }
        TextFieldCopy(pstArgs->browserDir, baBrowser);
    }
    const QByteArray baAddress = Argument(argc, argv, kArgAddress);
    if (!Empty(baAddress)) {
        TextFieldCopy(pstArgs->loginAddress, baAddress);
    }
    const QByteArray baUpdate = Argument(argc, argv, kArgUpdate);
    if (!Empty(baUpdate)) {
        TextFieldCopy(pstArgs->updateOption, baUpdate);
    }
    const QByteArray baLanguage = Argument(argc, argv, kArgLanguage);
    if (!Empty(baLanguage)) {
        pstArgs->browserLanguage = Number(baLanguage);
    }
    const QByteArray baProxy = Argument(argc, argv, kArgProxy);
    if (!Empty(baProxy)) {
        ReadProxyArgument(baProxy, pstArgs);
    }
    return true;
}

bool ApplyStartupLanguage(int iPluginMode, int iBrowserLanguage) {
    LanguageSetting *pstLanguage = LanguageSetting::instance();
    SystemProfile *pstProfile = SystemProfile::instance();
    const QString strAppDir = UIContext::instance()->appDir();
    if (iPluginMode == 1) {
        // Only in memory: the record reaches the engine with its next save.
        if (iBrowserLanguage == 1 || iBrowserLanguage == 2) {
            const int iLcid = iBrowserLanguage == 1 ? kLcidEnglish : kLcidChinese;
            pstLanguage->load(iLcid, strAppDir);
            pstProfile->setLanguageId(iLcid);
        }
        Log(kLogInfo, QStringLiteral("[plugin][init language is ") +
                          QString::number(iBrowserLanguage) + QStringLiteral("]"));
        return true;
    }
    const int iStored = pstProfile->languageId();
    if (iStored != 0 && Util::isLanguageAvailable(iStored)) {
        pstLanguage->load(iStored, strAppDir);
        return true;
    }
    pstProfile->setLanguageId(pstLanguage->currentLanguage());
    return pstProfile->save();
}

bool StartMainWindow(MainUI *pstWindow) {
    UIContext *pstContext = UIContext::instance();
    if (PluginMode()) {
        pstWindow->hide();
        pstWindow->pluginInit();
        pstContext->setLinkType(LINK_TYPE_SSL);
        pstWindow->MainUI_LoginKey_Show();
        return true;
    }
    SystemProfile *pstProfile = SystemProfile::instance();
    const QString strLast = pstProfile->lastAccessSession();
    if (strLast.isEmpty()) {
        pstWindow->show();
        return true;
    }
    const int iLast = pstProfile->lastSessionIndex();
    const SessionEntry *pstSession = iLast < 0 ? nullptr : &pstProfile->config()->Sessions[iLast];
    if (pstSession == nullptr) {
        Util::showMessage(Text("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL"),
                          QStringLiteral("main"), -1);
        // Kept, it would end every later start the same way, with no window to choose another
        // connection from.
        Log(kLogWarn, QStringLiteral("[MainUI start][the last connection ") + strLast +
                          QStringLiteral(" has no session, it is forgotten]"));
        pstProfile->setLastAccessSession(QString());
        (void)pstProfile->save();
        return false;
    }
    if (pstSession->RemPwd != 0 && pstSession->AutoLogin != 0) {
        Log(kLogInfo, QStringLiteral("[MainUI start][MainUI hide]"));
        if (pstContext->systemType() == 0) {
            pstWindow->show();
        }
        pstWindow->hide();
        pstWindow->MainUI_LoginKey_Show();
        return true;
    }
    Log(kLogInfo, QStringLiteral("[MainUI start][MainUI show]"));
    pstWindow->show();
    return true;
}

bool IsPluginModeArgument(int argc, char **argv) {
    return QString::fromLocal8Bit(Argument(argc, argv, kArgMode)) == QLatin1String("-p");
}

StartRequest StartRequestOf(int argc, char **argv) {
    if (IsPluginModeArgument(argc, argv)) {
        // Without all five the client would run hidden with nothing to serve, and every later
        // start would meet it as the copy already running.
        return argc <= kArgProxy ? StartRequest::MissingPluginArguments : StartRequest::Run;
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray baArg = Argument(argc, argv, i);
        if (baArg == "-h" || baArg == "--help") {
            return StartRequest::Usage;
        }
    }
    return StartRequest::Run;
}

const char *StartUsage() {
    return "Usage: Norvane [Qt options]\n"
           "       Norvane -p <browser> <gateway address> <update option> <browser language> "
           "<proxy>\n"
           "  -p          started by the browser plug-in, which gives all five: the browser "
           "program, the gateway's address (host:port), the update option, the browser's "
           "language (1 English, 2 Chinese) and the proxy (NoProxy, or type:host:port)\n"
           "  -h, --help  this text\n";
}

QStringList UnknownArguments(int argc, char **argv) {
    QStringList lstUnknown;
    for (int i = IsPluginModeArgument(argc, argv) ? kArgProxy + 1 : 1; i < argc; ++i) {
        lstUnknown.append(QString::fromLocal8Bit(Argument(argc, argv, i)));
    }
    return lstUnknown;
}

void ApplyPlatformSettings() {
    // This build runs on systems other than Windows only.
    QApplication::setFont(QFont(QStringLiteral("TakaoPGothic"), 12));
    FocusRingInstall();
    UIContext *pstContext = UIContext::instance();
    pstContext->setSystemType(1);
    Log(kLogDebug, QStringLiteral("[System Type][linux]"));
    pstContext->setImagePath(QString());
    pstContext->setAppDir(QCoreApplication::applicationDirPath() + QStringLiteral("/"));
}

int NorvaneMain(int argc, char **argv) {
    // Asked of the command line as given, so that the usage and a bare "-p" need no display; a
    // refusal here is one for the arguments Qt leaves too, which never put a "-p" first.
    const StartRequest eGiven = StartRequestOf(argc, argv);
    if (eGiven != StartRequest::Run) {
        return AnswerCommandLine(eGiven);
    }
    // Decided before anything starts: without a display the toolkit would abort the process.
    if (!HostDisplayReady(argc, argv, "Norvane")) {
        return 1;
    }
    (void)ProcessStartupInit("NorvaneUI");
    // Qt's own answer to the session manager's save closes every window and cancels the desktop's
    // logout when one refuses (the main window does while online), and does so on a mere
    // checkpoint too. The save has nothing of ours to keep; the session's end is the exit.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    SingleApplication stApp(argc, argv);
    // Qt has taken its own options out of argv, and plug-in mode is read from what is left: asked
    // again of that, a "-p" behind a Qt option ("-style fusion -p") is refused as a bare one is.
    const StartRequest eLeft = StartRequestOf(argc, argv);
    if (eLeft != StartRequest::Run) {
        const int iStatus = AnswerCommandLine(eLeft);
        ProcessShutdown();
        return iStatus;
    }
    // Qt has taken its own options out of argv: what is left and unknown starts as before.
    const QStringList lstUnknown = UnknownArguments(argc, argv);
    if (!lstUnknown.isEmpty()) {
        std::fprintf(stderr,
                     "Norvane: unknown argument%s ignored: %s (Norvane --help lists them)\n",
                     lstUnknown.size() > 1 ? "s" : "",
                     lstUnknown.join(QLatin1Char(' ')).toLocal8Bit().constData());
        Log(kLogWarn, QStringLiteral("[MainUI start][unknown arguments ignored: ") +
                          lstUnknown.join(QLatin1Char(' ')) + QStringLiteral("]"));
    }
    // The desktop's task bar finds the program's entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("Norvane"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Every request of this thread, the service check below included, keeps the windows painted
    // while it waits.
    RequestWait stRequestWait;
    setSystemLanguage();

    const QString strProgram = QString::fromUtf8(Argument(argc, argv, 0));
    if (strProgram.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fa5}]+")))) {
        Util::showMessage(Text("/UI_MAIN/UI_MAIN_CN_DIR"), QString(), -1);
        return EndStart();
    }
    if (stApp.isRunning()) {
        Util::showMessage(Text("/UI_MAIN/UI_MAIN_PROCESS_EXIST"), QStringLiteral("main"), -1);
        return EndStart();
    }
    if (!Util::checkService()) {
        return EndStart();
    }

    UIContext *pstContext = UIContext::instance();
    pstContext->setPluginMode(0);
    if (IsPluginModeArgument(argc, argv)) {
        if (!Util::startPluginThread()) {
            Util::showMessage(Text("UI_MAIN/UI_MAIN_CREATE_UI_SERVICE_FAILED"),
                              QStringLiteral("main"), -1);
            return EndStart();
        }
        pstContext->setPluginMode(1);
        PluginArgs stArgs;
        if (!ReadPluginArguments(argc, argv, &stArgs)) {
            return EndStart();
        }
        pstContext->setPluginArgs(&stArgs);
        Log(kLogInfo, QStringLiteral("[plugin][browser dir is ") +
                          TextFieldText(stArgs.browserDir) + QStringLiteral(",") +
                          QStringLiteral("login address is ") + TextFieldText(stArgs.loginAddress) +
                          QStringLiteral(",") + QStringLiteral("browser language is ") +
                          QString::number(stArgs.browserLanguage) + QStringLiteral(",") +
                          QStringLiteral("proxy address is ") + TextFieldText(stArgs.proxyAddress) +
                          QStringLiteral(",") + QStringLiteral("proxy iProxyPort is ") +
                          QString::number(stArgs.iProxyPort) + QStringLiteral("]"));
    }

    const uint32_t uiMutex = ProcessClientEnableMutex();
    if (uiMutex == PROCESS_RUNTIME_DIR_REFUSED) {
        // No other copy runs: the user must learn which folder is wrong to put it right.
        char acRuntime[PROCESS_PATH_LEN] = {};
        (void)ProcessGetRuntimePath(acRuntime);
        Util::showMessage(
            Text("UI_MAIN/UI_MAIN_RUNTIME_DIR_REFUSED").arg(QFile::decodeName(acRuntime)),
            QStringLiteral("main"), -1);
        return EndStart();
    }
    if (uiMutex != 0) {
        Util::showMessage(Text("UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN"), QStringLiteral("main"), -1);
        return EndStart();
    }
    if (!pstContext->init()) {
        Log(kLogError, QStringLiteral("[Norvaen start failed][reason:UIContext Init faild]"));
        return EndStart();
    }

    ApplyPlatformSettings();

    if (!ApplyStartupLanguage(pstContext->pluginMode(),
                              pstContext->pluginArgs()->browserLanguage)) {
        return EndStart();
    }

    auto pstWindow = std::make_unique<MainUI>();
    pstWindow->initialize();
    QObject::connect(&stApp, &SingleApplication::showRequested, pstWindow.get(),
                     [pstWindow = pstWindow.get()] { pstWindow->bringToFront(); });
    QObject::connect(&stApp, &SingleApplication::exitRequested, pstWindow.get(),
                     [pstWindow = pstWindow.get()] { pstWindow->endForNewClient(); });
    WatchSessionEnd(pstWindow.get());
    if (!StartMainWindow(pstWindow.get())) {
        pstWindow.reset();
        return EndStart();
    }
    const int iResult = QApplication::exec();
    pstWindow.reset();
    return iResult;
}
