// norvane-xvfb-probe [TITLE]: one window of a known size, place and colour, for the Xvfb harness's
// own test. The title (XVFB_PROBE_TITLE unless given) is set only once the first picture has gone
// to the display server, so a window found by its title can be photographed at once. Ends with
// status 0 when its window is closed or on SIGTERM or SIGINT.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "xvfb/xvfb_probe.h"

namespace {

class ProbeWindow : public QWidget {
public:
    explicit ProbeWindow(const QString &strTitle) : m_strTitle(strTitle) {
        setWindowTitle(XVFB_PROBE_TITLE_EARLY);
        setFixedSize(XVFB_PROBE_WIDTH, XVFB_PROBE_HEIGHT);
        move(XVFB_PROBE_X, XVFB_PROBE_Y);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter stPainter(this);
        stPainter.fillRect(rect(), QColor(QRgb(XVFB_PROBE_RGB)));
        stPainter.setPen(Qt::white);
        stPainter.drawText(rect(), Qt::AlignCenter, m_strTitle);
        if (!m_bTitled) {
            m_bTitled = true;
            // After this paint has been flushed to the server: a request made later on the same
            // connection is carried out after the picture's.
            QTimer::singleShot(0, this, [this] { setWindowTitle(m_strTitle); });
        }
    }

private:
    QString m_strTitle;
    bool m_bTitled = false;
};

}  // namespace

int main(int argc, char **argv) {
    // Blocked before Qt starts its threads, so that they all inherit the mask and the signals
    // arrive only through the descriptor.
    sigset_t stSignals;
    sigemptyset(&stSignals);
    sigaddset(&stSignals, SIGTERM);
    sigaddset(&stSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stSignals, nullptr);
    const int iSignalFd = signalfd(-1, &stSignals, SFD_CLOEXEC);
    if (iSignalFd < 0) {
        std::fprintf(stderr, "norvane-xvfb-probe: cannot watch for signals: %s\n",
                     std::strerror(errno));
        return 1;
    }

    const QString strTitle = argc > 1 ? QString::fromUtf8(argv[1]) : QString(XVFB_PROBE_TITLE);
    int iArgc = 1;
    QApplication stApp(iArgc, argv);
    QSocketNotifier stNotifier(iSignalFd, QSocketNotifier::Read);
    QObject::connect(&stNotifier, &QSocketNotifier::activated, &stApp, &QApplication::quit);
    ProbeWindow stWindow(strTitle);
    stWindow.show();
    const int iResult = stApp.exec();
    close(iSignalFd);
    return iResult;
}
