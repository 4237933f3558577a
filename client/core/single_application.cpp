#include "client/core/single_application.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "client/core/util.h"
#include "host/host_peer_owner.h"
#include "host/host_private_dir.h"
#include "servicelink/local_helpers.h"

namespace {
// How long a start waits for a running copy to take its knock; a copy too busy to take it in that
// time counts as gone.
constexpr int kProbeWaitMs = 500;
// How long the running copy lets a knocking start keep the connection. The wait ends when the
// knock's word has come or the other side closes; the limit keeps a knock that never closes from
// holding up the event loop.
constexpr int kServeWaitMs = 1000;
constexpr int kLogWarn = 2;
// What a knock says: bring the window to the front, or (the updater's) end. Both are as long.
constexpr char kShowWord[] = "show\n";
constexpr char kExitWord[] = "exit\n";
constexpr int kWordLen = sizeof(kShowWord) - 1;
static_assert(sizeof(kExitWord) - 1 == kWordLen, "the knock's words are read by one length");

// Whether the thing that holds the server's name may be removed to take the name over: what a
// killed copy leaves is its socket, never a file or a folder. An ordinary file of that name is
// someone's data (the program file itself, when the client runs from the temporary folder), and
// stays, even though this copy then goes unguarded.
bool MayTakeOverName(const QString &strName) {
    const QString strPath = strName.startsWith(QLatin1Char('/'))
                                ? strName
                                : QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + strName;
    const QFileInfo stInfo(strPath);
    return !stInfo.isFile() && !stInfo.isDir();
}
// The socket's path: the program file's name in the user's runtime folder, which no other account
// can enter (in the shared temporary folder, another user's copy would answer the probe or hold
// the name). Empty when the user has no such folder.
QString ServerName() {
    char acRuntime[PROCESS_PATH_LEN] = {};
    if (ProcessGetRuntimePath(acRuntime) != 0) {
        return QString();
    }
    return QFile::decodeName(acRuntime) + QLatin1Char('/') +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}
}  // namespace

SingleApplication::SingleApplication(int &iArgc, char **ppscArgv)
    : QApplication(iArgc, ppscArgv), m_strServerName(ServerName()) {
    probe();
}

SingleApplication::~SingleApplication() = default;

void SingleApplication::probe() {
    m_bRunning = false;
    // Without a runtime folder this guard stays off; the client's named mutexes, which need the
    // same folder, refuse the start later.
    if (m_strServerName.isEmpty()) {
        return;
    }
    {
        QLocalSocket stSocket;
        stSocket.connectToServer(m_strServerName, QIODevice::ReadWrite);
        m_bRunning = stSocket.waitForConnected(kProbeWaitMs);
        if (m_bRunning) {
            // Whether the running copy heard it changes nothing here: this start ends anyway.
            (void)stSocket.write(kShowWord, kWordLen);
            (void)stSocket.waitForBytesWritten(kProbeWaitMs);
        }
        // Leaving the scope closes the connection, which ends the running copy's wait at once.
    }
    if (!m_bRunning) {
        listenForLaterStarts();
    }
}

void SingleApplication::listenForLaterStarts() {
    m_pstLocalServer = new QLocalServer(this);
    connect(m_pstLocalServer, &QLocalServer::newConnection, this,
            &SingleApplication::_newLocalConnection);
    if (m_pstLocalServer->listen(m_strServerName)) {
        return;
    }
    // The name is taken but nobody answered the probe: the socket of a copy that was killed, or
    // of one that stopped taking connections. Another failure leaves this copy unguarded; the
    // client's named mutexes still refuse a second copy later in the start.
    if (m_pstLocalServer->serverError() != QAbstractSocket::AddressInUseError ||
        !MayTakeOverName(m_strServerName)) {
        return;
    }
    QLocalServer::removeServer(m_strServerName);
    (void)m_pstLocalServer->listen(m_strServerName);
}

void SingleApplication::_newLocalConnection() {
    if (m_pstLocalServer == nullptr) {
        return;
    }
    QLocalSocket *pstConnection = m_pstLocalServer->nextPendingConnection();
    if (pstConnection == nullptr) {
        return;
    }
    // The word may come in pieces; the knock closes once it has said it.
    QByteArray baWord = pstConnection->read(kWordLen);
    const QDeadlineTimer stDeadline(kServeWaitMs);
    while (baWord.size() < kWordLen && !stDeadline.hasExpired() &&
           pstConnection->waitForReadyRead(static_cast<int>(stDeadline.remainingTime()))) {
        baWord += pstConnection->read(kWordLen - baWord.size());
    }
    if (baWord == QByteArray(kShowWord, kWordLen)) {
        emit showRequested();
    } else if (baWord == QByteArray(kExitWord, kWordLen)) {
        // The runtime folder keeps other accounts out already; should a socket of another user's
        // ever reach this one, it still cannot end the client.
        uint32_t uiPeer = 0;
        const uint32_t uiUser = HostEffectiveUserGet();
        if (HostLocalPeerUserGet(static_cast<HostSocket>(pstConnection->socketDescriptor()),
                                 &uiPeer) == 0 &&
            (uiPeer == uiUser || uiPeer == 0)) {
            emit exitRequested();
        } else {
            Util::log(0, kLogWarn,
                      QStringLiteral("[single instance][a knock to end the client from user ") +
                          QString::number(uiPeer) + QStringLiteral(" is refused]"));
        }
    }
    // Its own notifiers may still have events on the way to it: let the event loop delete it.
    pstConnection->deleteLater();
}
