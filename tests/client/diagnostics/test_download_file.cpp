// The download's file name: whatever the address, the file stays inside the download folder.
#include <gtest/gtest.h>

#include "client/common/qt_print.h"
#include "client/diagnostics/download_file.h"

namespace {

struct NameCase {
    const char *pscAddress;
    const char *pscName;
};

TEST(DownloadFileTest, TheNameIsTheDecodedLastPartOfThePathAndNeverLeavesTheFolder) {
    const NameCase astCases[] = {
        {"https://10.0.0.1:443/app/norvane-win-64.exe", "norvane-win-64.exe"},
        {"https://gw.example.com/pkg/norvane.tar.gz?x=1", "norvane.tar.gz"},
        {"https://gw.example.com/pkg/", "Norvane.zip"},
        {"https://gw.example.com", "Norvane.zip"},
        {"https://gw.example.com/a/..", "Norvane.zip"},
        {"https://gw.example.com/a/%2E%2E", "Norvane.zip"},
        {"https://gw.example.com/a/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"https://gw.example.com/a/new%20client.run", "new client.run"},
    };
    for (const NameCase &stCase : astCases) {
        const QUrl stUrl(QString::fromLatin1(stCase.pscAddress), QUrl::TolerantMode);
        EXPECT_EQ(QString::fromLatin1(stCase.pscName), DownloadFileName(stUrl))
            << stCase.pscAddress;
        EXPECT_EQ(DownloadFolder() + QLatin1Char('/') + DownloadFileName(stUrl),
                  DownloadFilePath(stUrl));
    }
}

TEST(DownloadFileTest, OnlyHttpAndHttpsAddressesWithAHostMayBeDownloaded) {
    const struct {
        const char *pscAddress;
        bool bAllowed;
    } astCases[] = {
        {"http://gw.example.com/x.exe", true}, {"HTTPS://gw.example.com/x.exe", true},
        {"ftp://gw.example.com/x.exe", false}, {"file:///tmp/x.exe", false},
        {"javascript:alert(1)", false},        {"https:///x.exe", false},
        {"gw.example.com/x.exe", false},
    };
    for (const auto &stCase : astCases) {
        EXPECT_EQ(stCase.bAllowed, IsDownloadAddress(QUrl(QString::fromLatin1(stCase.pscAddress),
                                                          QUrl::TolerantMode)))
            << stCase.pscAddress;
    }
}

}  // namespace
