#include "host/host_run_key.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstring>
#include <mutex>
#include <string>

#include "host/host_errno.h"
#include "host/host_folder.h"

namespace {

// Below the roaming application-data folder, beside the client's other files.
constexpr char kDefaultFile[] = "/Norvane/run_key.ini";
constexpr uint32_t kPathMax = 4096;

std::mutex g_mtxFile;
std::string g_strFile;

int32_t runKeyFail(int32_t iCode) {
    HostLastErrorSet(static_cast<uint32_t>(iCode));
    return iCode;
}

// The store's file; false when none can be named.
bool storeFile(QString *pstrFile) {
    {
        std::lock_guard<std::mutex> stLock(g_mtxFile);
        if (!g_strFile.empty()) {
            *pstrFile = QFile::decodeName(QByteArray::fromStdString(g_strFile));
            return true;
        }
    }
    char acAppData[kPathMax];
    if (HostAppDataDirGet(acAppData, sizeof(acAppData)) != 0) {
        return false;
    }
    *pstrFile = QFile::decodeName(acAppData) + QLatin1String(kDefaultFile);
    return true;
}

bool validName(const char *pscName) {
    return pscName != nullptr && pscName[0] != '\0' && std::strchr(pscName, '/') == nullptr;
}

QString valueKey(const char *pscName) {
    return QStringLiteral(HOST_RUN_KEY_PATH "/") + QString::fromUtf8(pscName);
}

// The settings object over the file, as Qt's INI format reads and writes it; UTF-8 so that a
// command with other than ASCII characters stays readable in the file.
class Store {
public:
    explicit Store(const QString &strFile) : m_stSettings(strFile, QSettings::IniFormat) {
        m_stSettings.setIniCodec("UTF-8");
    }
    QSettings &settings() { return m_stSettings; }
    // Whether the file could be read (a missing file reads as empty).
    bool readable() const { return m_stSettings.status() == QSettings::NoError; }
    bool write() {
        m_stSettings.sync();
        return m_stSettings.status() == QSettings::NoError;
    }

private:
    QSettings m_stSettings;
};

}  // namespace

int32_t HostRunValueSet(const char *pscName, const char *pscCommand) {
    if (!validName(pscName) || pscCommand == nullptr) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    QString strFile;
    if (!storeFile(&strFile)) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    Store stStore(strFile);
    // A file that cannot be read would be written back without what it holds.
    if (!stStore.readable()) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    stStore.settings().setValue(valueKey(pscName), QString::fromUtf8(pscCommand));
    return stStore.write() ? HOST_RUN_KEY_OK : runKeyFail(HOST_RUN_KEY_IO);
}

int32_t HostRunValueRemove(const char *pscName) {
    if (!validName(pscName)) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    QString strFile;
    if (!storeFile(&strFile)) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    // Removing what is not there writes nothing, not even an empty file.
    if (!QFile::exists(strFile)) {
        return HOST_RUN_KEY_OK;
    }
    Store stStore(strFile);
    if (!stStore.readable()) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    const QString strKey = valueKey(pscName);
    if (!stStore.settings().contains(strKey)) {
        return HOST_RUN_KEY_OK;
    }
    stStore.settings().remove(strKey);
    return stStore.write() ? HOST_RUN_KEY_OK : runKeyFail(HOST_RUN_KEY_IO);
}

int32_t HostRunValueGet(const char *pscName, char *pscBuf, uint32_t uiSize) {
    if (!validName(pscName) || pscBuf == nullptr || uiSize == 0) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    pscBuf[0] = '\0';
    QString strFile;
    if (!storeFile(&strFile)) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    Store stStore(strFile);
    if (!stStore.readable()) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    const QVariant stValue = stStore.settings().value(valueKey(pscName));
    if (!stValue.isValid()) {
        return runKeyFail(HOST_RUN_KEY_NOT_FOUND);
    }
    const QByteArray baCommand = stValue.toString().toUtf8();
    if (static_cast<uint32_t>(baCommand.size()) >= uiSize) {
        return runKeyFail(HOST_RUN_KEY_MORE_DATA);
    }
    std::memcpy(pscBuf, baCommand.constData(), static_cast<size_t>(baCommand.size()) + 1);
    return HOST_RUN_KEY_OK;
}

void HostRunKeyFileSet(const char *pscFile) {
    std::lock_guard<std::mutex> stLock(g_mtxFile);
    g_strFile = pscFile != nullptr ? pscFile : "";
}
