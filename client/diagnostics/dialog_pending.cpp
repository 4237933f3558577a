// Stand-ins until the download dialog's own versions land.
#include "client/diagnostics/dialog.h"

void Dialog::setGatewayAddress(const QString &, quint16) {}

QString Dialog::downloadedFile() const {
    return QString();
}
