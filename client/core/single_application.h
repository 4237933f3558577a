// The client's Qt application, which also keeps a second copy of the client from starting on the
// same desktop. While it is built it knocks at a local server named after the program file, whose
// socket lies in the user's runtime folder (out of other accounts' reach); when nobody answers, it
// becomes that server itself for the copies started after it. Nothing is ever said over the
// connection: that it was taken is the whole answer.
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

private slots:
    // Takes the knock of a later start and drops it.
    void _newLocalConnection();

private:
    void probe();
    void listenForLaterStarts();

    bool m_bRunning = false;
    QLocalServer *m_pstLocalServer = nullptr;  // a child of the application, gone with it
    QString m_strServerName;
};

#endif
