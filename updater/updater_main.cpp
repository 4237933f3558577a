#include "updater/updater_main.h"

#include "servicelink/local_helpers.h"

int updaterMain(int, char **) {
    return 0;
}

int updateInit() {
    return 1;
}

int writeUpdateLog(int iModule, int iLevel, const QString &strText) {
    return ProcessWriteLog(iModule, iLevel, strText.toUtf8().constData());
}
