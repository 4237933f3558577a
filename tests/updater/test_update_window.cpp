// NorvaneUpdate's window in the test's own process on the offscreen platform: its form, the close
// it refuses until the update has ended, the progress thread's steps and its end with the window,
// and the slots that no run reaches.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "updater/updatewindow.h"
#include "updater_log.h"

namespace {

namespace fs = std::filesystem;

const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new UpdaterLogEnv);
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr int kBoundMs = 60000;

// The values a progress thread sent, in order, recorded in the thread itself.
class ProgressRecord {
public:
    void Add(int iValue) {
        std::lock_guard<std::mutex> stLock(m_mtx);
        m_vValues.push_back(iValue);
    }
    std::vector<int> Values() const {
        std::lock_guard<std::mutex> stLock(m_mtx);
        return m_vValues;
    }

private:
    mutable std::mutex m_mtx;
    std::vector<int> m_vValues;
};

std::vector<int> Range(int iFrom, int iTo) {
    std::vector<int> vValues;
    for (int i = iFrom; i <= iTo; ++i) {
        vValues.push_back(i);
    }
    return vValues;
}

// Records every value in the thread that sends it, and runs fnAt on each (in that thread too).
void Record(updateThread &stThread, ProgressRecord &stRecord, std::function<void(int)> fnAt) {
    QObject::connect(
        &stThread, &updateThread::signal_updateProgress, &stThread,
        [&stRecord, fnAt](int iValue) {
            stRecord.Add(iValue);
            fnAt(iValue);
        },
        Qt::DirectConnection);
}

TEST(UpdateProgress, AStopAtTenStepsOnTo49AndEndsWith99) {
    updateThread stThread;
    ProgressRecord stRecord;
    Record(stThread, stRecord, [&stThread](int iValue) {
        if (iValue == 10) {
            stThread.stop();
        }
    });
    stThread.start();
    ASSERT_TRUE(stThread.waitEnded(QDeadlineTimer(kBoundMs)));
    std::vector<int> vWant = Range(0, 49);
    vWant.push_back(99);
    EXPECT_EQ(vWant, stRecord.Values());
}

// About 20 seconds: the counter passes 99 only after 100 steps of 201 ms.
TEST(UpdateProgress, AnUnstoppedRunHoldsAt99AndAStopThenEndsIt) {
    updateThread stThread;
    ProgressRecord stRecord;
    int iNineties = 0;
    Record(stThread, stRecord, [&stThread, &iNineties](int iValue) {
        if (iValue == 99 && ++iNineties == 3) {
            stThread.stop();
        }
    });
    stThread.start();
    ASSERT_TRUE(stThread.waitEnded(QDeadlineTimer(kBoundMs)));
    // 0 to 99, 99 held twice more, then the stop's last 99 at once.
    std::vector<int> vWant = Range(0, 99);
    vWant.insert(vWant.end(), {99, 99, 99});
    EXPECT_EQ(vWant, stRecord.Values());
}

TEST(UpdateProgress, FinishEndsTheThreadAtOnceWithoutA99) {
    updateThread stThread;
    ProgressRecord stRecord;
    Record(stThread, stRecord, [&stThread](int iValue) {
        if (iValue == 3) {
            stThread.finish();
        }
    });
    stThread.start();
    ASSERT_TRUE(stThread.waitEnded(QDeadlineTimer(kBoundMs)));
    EXPECT_EQ(Range(0, 3), stRecord.Values());
}

TEST(UpdateWindowForm, IsASmallProgressWindowThatStaysOnTopWithoutACloseButton) {
    updateWindow stWindow;
    EXPECT_EQ(QStringLiteral("updateWindow"), stWindow.objectName());
    EXPECT_EQ(QSize(320, 71), stWindow.size());
    EXPECT_EQ(QSize(320, 71), stWindow.minimumSize());
    EXPECT_EQ(QSize(320, 71), stWindow.maximumSize());
    EXPECT_FALSE(stWindow.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(stWindow.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(QStringLiteral("Arial"), stWindow.font().family());
    EXPECT_EQ(10, stWindow.font().pointSize());

    auto *pstRows = qobject_cast<QVBoxLayout *>(stWindow.centralWidget()->layout());
    ASSERT_NE(nullptr, pstRows);
    EXPECT_EQ(QStringLiteral("verticalLayout"), pstRows->objectName());
    EXPECT_EQ(QMargins(11, 11, 11, 11), pstRows->contentsMargins());
    auto *pstLabelRow = stWindow.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    auto *pstBarRow = stWindow.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    auto *pstLabel = stWindow.findChild<QLabel *>(QStringLiteral("label"));
    auto *pstBar = stWindow.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *pstButton = stWindow.findChild<QPushButton *>(QStringLiteral("updateButton"));
    ASSERT_TRUE(pstLabelRow && pstBarRow && pstLabel && pstBar && pstButton);
    EXPECT_EQ(0, pstRows->indexOf(pstLabelRow));
    EXPECT_EQ(1, pstRows->indexOf(pstBarRow));
    // The label between its two spacers, the button right of the bar.
    EXPECT_EQ(3, pstLabelRow->count());
    EXPECT_EQ(1, pstLabelRow->indexOf(pstLabel));
    EXPECT_NE(nullptr, pstLabelRow->itemAt(0)->spacerItem());
    EXPECT_NE(nullptr, pstLabelRow->itemAt(2)->spacerItem());
    EXPECT_EQ(Qt::AlignCenter, pstLabel->alignment());
    EXPECT_EQ(0, pstBarRow->indexOf(pstBar));
    EXPECT_EQ(1, pstBarRow->indexOf(pstButton));
    EXPECT_EQ(0, pstBar->value());
    EXPECT_TRUE(pstButton->isHidden());
    EXPECT_FALSE(pstButton->isEnabled());
}

// A private temporary folder (TMPDIR) for the installer, and the program's rule that the end of
// the update, not the last window, ends the event loop.
class UpdateWindowRun : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        fs::create_directories(Path("tmp"));
        m_pstTmpdir = std::make_unique<EnvGuard>("TMPDIR", Path("tmp").c_str());
        QApplication::setQuitOnLastWindowClosed(false);
        m_uvLog = UpdaterLogEnv::Text().size();
    }
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(true); }

    std::string Log() const { return UpdaterLogEnv::Text().substr(m_uvLog); }

    // Runs the application's event loop until the window ends it (what the program's own loop
    // does); a loop still running after the bound fails the test and is ended.
    void RunUntilTheUpdateEnds() {
        bool bOverran = false;
        QTimer::singleShot(kBoundMs, [&bOverran] {
            bOverran = true;
            QCoreApplication::exit(1);
        });
        EXPECT_EQ(0, QApplication::exec());
        EXPECT_FALSE(bOverran) << "the update did not end the event loop";
    }

    // An executable shell script in the client's private download folder below the temporary
    // folder.
    std::string Installer(const std::string &strBody) {
        const std::string strFolder = Path("tmp/norvane-update-win001");
        fs::create_directories(strFolder);
        chmod(strFolder.c_str(), 0700);
        const std::string strPath = strFolder + "/installer.sh";
        WriteAll(strPath, "#!/bin/sh\n" + strBody);
        chmod(strPath.c_str(), 0700);
        return strPath;
    }

    std::unique_ptr<EnvGuard> m_pstTmpdir;
    size_t m_uvLog = 0;
};

TEST_F(UpdateWindowRun, TheWindowRefusesToCloseUntilTheUpdateHasEnded) {
    const std::string strMissing = fs::path(Installer("exit 4\n")).parent_path() / "missing.sh";
    updateWindow stWindow;
    stWindow.parseArguments(QString::fromStdString(strMissing + ";u"));
    stWindow.show();
    EXPECT_FALSE(stWindow.close());
    EXPECT_TRUE(stWindow.isVisible());

    // One second later the missing installer ends the update: the window closes itself, and the
    // failure box, which names the installer, stays until the user confirms it.
    bool bWindowGone = false;
    QString strShown;
    const auto pbRan = WhenModalOpens<QMessageBox>([&](QMessageBox *pstBox) {
        bWindowGone = !stWindow.isVisible();
        strShown = pstBox->text() + "|" + pstBox->informativeText();
        pstBox->buttons().first()->click();
    });
    RunUntilTheUpdateEnds();
    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(bWindowGone);
    EXPECT_EQ(stWindow.languageText(QStringLiteral("/UI_UPDATE/UI_UPDATE_ERROR_BREAK")) +
                  QStringLiteral("|the installer ") + QString::fromStdString(strMissing) +
                  QStringLiteral(" does not exist"),
              strShown);
    EXPECT_TRUE(
        LogHasLine(Log(), "UPDATE", "WARN", "[update failed][norvane-win-XX.exe is not exists]"))
        << Log();
}

TEST_F(UpdateWindowRun, AWindowDestroyedWhileTheInstallerRunsEndsItAndTheProgressThread) {
    // The installer runs by a name of its descriptor: it finds its files by their own names.
    const std::string strBase = Path("tmp/norvane-update-win001/installer.sh");
    const std::string strInstaller =
        Installer("echo $$ > '" + strBase + ".tmp' && mv '" + strBase + ".tmp' '" + strBase +
                  ".pid'\nwhile [ ! -e '" + strBase + ".go' ]; do sleep 0.05; done\nexit 8\n");
    auto pstWindow = std::make_unique<updateWindow>();
    pstWindow->parseArguments(QString::fromStdString(strInstaller + ";u"));
    pstWindow->show();
    auto *pstBar = pstWindow->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pstBar->value() >= 2 && fs::exists(strInstaller + ".pid") &&
                   Log().find("[update][update process is started.]") != std::string::npos;
        },
        kBoundMs))
        << Log();
    const pid_t iInstaller = std::stoi(ReadAll(strInstaller + ".pid"));

    pstWindow.reset();

    // Neither the installer's end nor a late step reached the window that went.
    EXPECT_NE(0, kill(iInstaller, 0));
    QTest::qWait(0);
    EXPECT_EQ(std::string::npos, Log().find("[update seccess]")) << Log();
    EXPECT_EQ(std::string::npos, Log().find("[update failed][You are")) << Log();
    EXPECT_EQ(std::string::npos, Log().find("is not exit]")) << Log();
}

TEST_F(UpdateWindowRun, UpdateDirCopiesTheNewTreeOverTheOldOneButWhatItKeeps) {
    const std::vector<std::pair<std::string, std::string>> vNew = {
        {"a.txt", "new a"},           {"sub/b.txt", "new b"},      {"update/c.txt", "new c"},
        {"sysconfig.ini", "new ini"}, {"NorvaneUpdate", "new up"},
    };
    for (const auto &stFile : vNew) {
        fs::create_directories(fs::path(Path("new/" + stFile.first)).parent_path());
        WriteAll(Path("new/" + stFile.first), stFile.second);
    }
    fs::create_directories(Path("new/empty"));
    fs::create_directories(Path("old"));
    WriteAll(Path("old/a.txt"), "an older and longer a");
    WriteAll(Path("old/sysconfig.ini"), "the user's settings");

    updateWindow stWindow;
    stWindow.show();
    // Its end, like the update's, ends the event loop.
    ASSERT_TRUE(QMetaObject::invokeMethod(&stWindow, "updateDir", Qt::QueuedConnection,
                                          Q_ARG(QString, QString::fromStdString(Path("new"))),
                                          Q_ARG(QString, QString::fromStdString(Path("old")))));
    RunUntilTheUpdateEnds();

    EXPECT_EQ("new a", ReadAll(Path("old/a.txt")));
    EXPECT_EQ("new b", ReadAll(Path("old/sub/b.txt")));
    EXPECT_EQ("new up", ReadAll(Path("old/NorvaneUpdate")));
    EXPECT_TRUE(fs::is_directory(Path("old/empty")));
    EXPECT_TRUE(fs::is_directory(Path("old/update")));
    EXPECT_FALSE(fs::exists(Path("old/update/c.txt")));
    EXPECT_EQ("the user's settings", ReadAll(Path("old/sysconfig.ini")));
    EXPECT_TRUE(LogHasLine(Log(), "UPDATE", "INFO", "[update ][NorvaneUpdate is not ingnore]"));
    // Every entry counted, and the bar at the last one.
    auto *pstBar = stWindow.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    EXPECT_EQ(8, pstBar->maximum());
    EXPECT_EQ(8, pstBar->value());
    EXPECT_FALSE(stWindow.isVisible());
}

TEST_F(UpdateWindowRun, UpdateDirNamesAMissingFolderAndCopiesNothing) {
    fs::create_directories(Path("old"));
    updateWindow stWindow;
    stWindow.show();
    QString strShown;
    const QWidget *pstParent = nullptr;
    const auto pbRan = WhenModalOpens<QMessageBox>([&](QMessageBox *pstBox) {
        strShown = pstBox->windowTitle() + "|" + pstBox->text();
        pstParent = pstBox->parentWidget();
        pstBox->accept();
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(&stWindow, "updateDir", Qt::DirectConnection,
                                          Q_ARG(QString, QString::fromStdString(Path("new"))),
                                          Q_ARG(QString, QString::fromStdString(Path("old")))));
    ASSERT_TRUE(*pbRan);
    EXPECT_EQ(QString::fromStdString("update|" + Path("new") + " not exist"), strShown);
    EXPECT_EQ(&stWindow, pstParent);
    EXPECT_TRUE(fs::is_empty(Path("old")));
    EXPECT_TRUE(stWindow.isVisible());
}

TEST_F(UpdateWindowRun, KillClientRunsPkillWithoutAShellForEachProgramInTurn) {
    fs::create_directories(Path("bin"));
    WriteAll(Path("bin/pkill"), "#!/bin/sh\necho \"$*\" >> \"" + Path("pkill.args") + "\"\n");
    chmod(Path("bin/pkill").c_str(), 0700);
    const char *pscPath = std::getenv("PATH");
    EnvGuard stPath("PATH", (Path("bin") + ":" + (pscPath != nullptr ? pscPath : "")).c_str());

    updateWindow stWindow;
    ASSERT_TRUE(QMetaObject::invokeMethod(&stWindow, "killClient", Qt::DirectConnection));
    EXPECT_EQ("-9 -x NorvanePromoteService\n-9 -x NorvaneCS\n-9 -x Norvane\n",
              ReadAll(Path("pkill.args")));
}

TEST_F(UpdateWindowRun, TheSelfClosingBoxClosesItself) {
    updateWindow stWindow;
    QString strShown;
    bool bForced = false;
    QTimer stWatch;
    QObject::connect(&stWatch, &QTimer::timeout, [&] {
        auto *pstBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The window's own start, a second after it was built, finds no installer and says so
        // in a box of its own: answered at once, as it is no part of this test.
        if (pstBox != nullptr && pstBox->text() != QLatin1String("copied")) {
            pstBox->accept();
            return;
        }
        if (pstBox != nullptr && strShown.isEmpty()) {
            strShown = pstBox->windowTitle() + "|" + pstBox->text();
            QTimer::singleShot(kBoundMs, pstBox, [pstBox, &bForced] {
                bForced = true;
                pstBox->reject();
            });
        }
    });
    stWatch.start(5);
    ASSERT_TRUE(QMetaObject::invokeMethod(&stWindow, "aotoCloseMsgBox", Qt::DirectConnection,
                                          Q_ARG(QString, QStringLiteral("copied"))));
    EXPECT_EQ(QStringLiteral("update|copied"), strShown);
    EXPECT_FALSE(bForced);
}

}  // namespace
