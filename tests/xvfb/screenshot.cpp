// norvane-screenshot FILE [X Y WIDTH HEIGHT]: saves the screen of the X display in $DISPLAY, or
// the rectangle given, as a PNG file, so that the end-to-end tests need no image program. Exit
// status 0 when the file is written, 2 for wrong arguments, 1 for any other failure (with a line
// on standard error).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool ParseInt(const char *pscText, int *piValue) {
    errno = 0;
    char *pscEnd = nullptr;
    const long lValue = std::strtol(pscText, &pscEnd, 10);
    if (errno != 0 || pscEnd == pscText || *pscEnd != '\0' || lValue < 0 || lValue > 65535) {
        return false;
    }
    *piValue = static_cast<int>(lValue);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // The whole screen unless told otherwise.
    int aiRect[4] = {0, 0, -1, -1};
    bool bArgsOk = argc == 2 || argc == 6;
    for (int i = 2; bArgsOk && i < argc; ++i) {
        bArgsOk = ParseInt(argv[i], &aiRect[i - 2]);
    }
    if (!bArgsOk) {
        std::fprintf(stderr, "usage: norvane-screenshot FILE [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    // A picture of the X display, whatever platform the caller's environment names.
    qputenv("QT_QPA_PLATFORM", "xcb");
    int iArgc = 1;
    QGuiApplication stApp(iArgc, argv);
    QScreen *pstScreen = QGuiApplication::primaryScreen();
    if (pstScreen == nullptr) {
        std::fprintf(stderr, "norvane-screenshot: no screen\n");
        return 1;
    }
    const QPixmap stShot = pstScreen->grabWindow(0, aiRect[0], aiRect[1], aiRect[2], aiRect[3]);
    if (stShot.isNull()) {
        std::fprintf(stderr, "norvane-screenshot: the screen could not be grabbed\n");
        return 1;
    }
    if (!stShot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "norvane-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
