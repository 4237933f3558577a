// The reference of the client's idle benchmark: the least a Qt program with one shown window costs
// while nobody touches it. Its title is "Empty Qt window".
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication stApp(argc, argv);
    QWidget stWindow;
    stWindow.setWindowTitle(QStringLiteral("Empty Qt window"));
    stWindow.resize(400, 270);
    stWindow.show();
    return QApplication::exec();
}
