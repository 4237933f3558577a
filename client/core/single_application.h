// The client's Qt application, which also keeps a second copy of the client from starting on the
// same desktop. While it is built it knocks at a local server named after the program file, whose
// socket lies in the user's runtime folder (out of other accounts' reach); when nobody answers, it
// becomes that server itself for the copies started after it. That the connection was taken is
// the whole answer; the knock itself says "show", on which the running copy brings its window to
// the front (where no tray icon holds it, the user may have no other way back to it). The updater
// knocks with "exit" once it has installed a new client: the running copy, the old one, ends, so
// that the next start is the new one's. Only the user's own programs reach the socket (the runtime
// folder is the user's alone), and an "exit" from a process of another user is refused all the
// same.
#ifndef NORVANE_CLIENT_CORE_SINGLE_APPLICATION_H
#define NORVANE_CLIENT_CORE_SINGLE_APPLICATION_H

#include <QApplication>
#include <QString>

class QLocalServer;

class SingleApplication : public QApplication {
    Q_OBJECT

public:
    // Probes for a running copy (blocking at most half a second) and, when none answers, listens
    // under the program file's name.
    SingleApplication(int &iArgc, char **ppscArgv);
    ~SingleApplication() override;

    // True when another copy answered the probe; this one then has no server of its own.
    bool isRunning() const { return m_bRunning; }

signals:
    // A later start knocked and asked for the window.
    void showRequested();
    // The user's updater knocked: a new client is installed and this one is to end.
    void exitRequested();

private slots:
    // Takes the knock of a later start or of the updater, tells what it asked for, and drops it.
    void _newLocalConnection();

private:
    void probe();
    void listenForLaterStarts();

    bool m_bRunning = false;
    QLocalServer *m_pstLocalServer = nullptr;  // a child of the application, gone with it
    QString m_strServerName;
};

#endif
