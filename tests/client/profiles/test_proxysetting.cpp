// The proxy settings dialog against the stand-in engine, with the system's proxy taken from the
// proxy environment: its form and input limits, what it shows when it opens by link type and
// stored proxy type, the settings record each commit writes, the marks of refused fields, the
// failed system lookup, a failed read of the settings, the commit button while connected, a
// negative stored type, the account's byte limit, Cancel, and the dialog in both shipped
// languages. The rules without a window (the system's proxy text, the stored type of a commit)
// are tested on their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/grab.h"
#include "client/common/label_ink.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/profiles/proxy_rules.h"
#include "client/profiles/proxysetting.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"
#include "host/host_settings.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/cfm_convert.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet_head.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr uint32_t kSettingsWrite = 1;  // module 9
constexpr uint32_t kSettingsRead = 2;

const QString kMarker = QStringLiteral("******");
const QString kLookupFailed = QStringLiteral("/UI_PROXYSETTING/UI_PROXYSETTING_GETPROXT_FAIL");
const QString kNoProxy = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_NOPROXY");
const QString kSystemProxy = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_SYSTEMPROXY");
const QString kHttpsProxy = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_HTTPPROXY");
const QString kSocks5Proxy = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_COMBOBOX_SOCKS5PROXY");

const char *const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The proxy fields of a settings record.
struct Proxy {
    int iType;
    const char *pscServer;
    int iPort;
    const char *pscUser;
    const char *pscPassword;
};

bool operator==(const Proxy &stA, const Proxy &stB) {
    return stA.iType == stB.iType && std::strcmp(stA.pscServer, stB.pscServer) == 0 &&
           stA.iPort == stB.iPort && std::strcmp(stA.pscUser, stB.pscUser) == 0 &&
           std::strcmp(stA.pscPassword, stB.pscPassword) == 0;
}

void PrintTo(const Proxy &stProxy, std::ostream *pstOut) {
    *pstOut << "{" << stProxy.iType << ", \"" << stProxy.pscServer << "\", " << stProxy.iPort
            << ", \"" << stProxy.pscUser << "\", \"" << stProxy.pscPassword << "\"}";
}

const Proxy kStoredHttps = {3, "stored.proxy", 8080, "alice", "secret"};

Proxy With(Proxy stProxy, int iType) {
    stProxy.iType = iType;
    return stProxy;
}

// A record with more than the proxy in it, so that a commit that touched anything else shows.
SystemConfig Record(const Proxy &stProxy) {
    SystemConfig stConfig{};
    TextFieldSet(stConfig.ProductName, QStringLiteral("Norvane"));
    TextFieldSet(stConfig.Version, QStringLiteral("1.60.5.20"));
    stConfig.LanguageID = 2052;
    stConfig.AutoBoot = 1;
    TextFieldSet(stConfig.LastAccessSession, QStringLiteral("office.ini"));
    SessionEntry &stEntry = stConfig.Sessions[0];
    stEntry.ConnectionType = 1;
    stEntry.RemPwd = 1;
    TextFieldSet(stEntry.ProfileName, QStringLiteral("office.ini"));
    TextFieldSet(stEntry.UserName, QStringLiteral("carol"));
    TextFieldSet(stEntry.Password, QStringLiteral("kept"));
    stConfig.ProxyType = stProxy.iType;
    TextFieldSet(stConfig.ProxyServer, QString::fromUtf8(stProxy.pscServer));
    stConfig.ProxyPort = stProxy.iPort;
    TextFieldSet(stConfig.ProxyUser, QString::fromUtf8(stProxy.pscUser));
    TextFieldSet(stConfig.ProxyPassword, QString::fromUtf8(stProxy.pscPassword));
    return stConfig;
}

// The proxy fields of a record as the engine received it, the texts kept alive by the caller.
struct SavedProxy {
    SystemConfig stConfig;
    std::string strServer, strUser, strPassword;
    Proxy Fields() const {
        return {stConfig.ProxyType, strServer.c_str(), stConfig.ProxyPort, strUser.c_str(),
                strPassword.c_str()};
    }
};

class ProxySettingTest : public LinkUpTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_EQ(0u, DdmLogSetLevel(0));  // the dialog's own lines are DEBUG
        ASSERT_TRUE(m_stDir.Create("proxy"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext *pstContext = UIContext::instance();
        pstContext->setAppDir(m_strAppDir);
        pstContext->setSystemType(1);
        pstContext->setPluginMode(0);
        pstContext->setDisconnected(true);
        pstContext->setLinkType(LINK_TYPE_SSL);
        // The system's proxy is the proxy environment, as this test sets it.
        HostSettingsTreeSet(nullptr);
        SetEnv("HOME", m_stDir.Dir().c_str());
        for (const char *pscName : kProxyVariables) {
            SetEnv(pscName, nullptr);
        }
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void TearDown() override {
        delete m_pstDialog.data();
        HostSettingsTreeSet(nullptr);
        m_vEnv.clear();
        LinkUpTest::TearDown();
    }

    void SetEnv(const char *pscName, const char *pscValue) {
        m_vEnv.emplace_back(std::make_unique<EnvGuard>(pscName, pscValue));
    }
    // The system's settings cannot be read: the lookup fails.
    void SystemSettingsUnreadable() {
        const std::string strStore = m_stDir.Path("store");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(strStore)));
        HostSettingsTreeSet(strStore.c_str());
    }
    void Hold(const Proxy &stProxy) {
        m_stHeld = Record(stProxy);
        m_stStandin.SetSettingsRecord(SettingsWire(m_stHeld));
    }
    // The dialog as the main window opens it, for the current connection's link type; shown,
    // not run modally.
    void Open(int iLinkType) {
        delete m_pstDialog.data();
        UIContext::instance()->setLinkType(iLinkType);
        m_uvSavedFrom = CfmRequests(kSettingsWrite).size();
        m_pstDialog = new ProxySetting(&m_stOpener);
        m_pstDialog->initialize();
        m_pstDialog->show();
    }

    template <typename T>
    T *Widget(const char *pscName) const {
        return ChildNamed<T>(m_pstDialog.data(), pscName);
    }
    QLineEdit *Edit(const char *pscName) const { return Widget<QLineEdit>(pscName); }
    QComboBox *Combo() const { return Widget<QComboBox>("cb_proxyType"); }
    QGroupBox *Group() const { return Widget<QGroupBox>("groupBox_2"); }
    QPushButton *Commit() const { return Widget<QPushButton>("pb_Commit"); }
    QStringList Fields() const {
        return {Edit("le_proxyAddress")->text(), Edit("le_proxyPort")->text(),
                Edit("le_proxyAccount")->text(), Edit("le_proxyPassword")->text()};
    }
    // Address and port with their labels, as the group box would let them be used.
    bool AddressUsable() const {
        bool bAll = true;
        for (const char *pscName :
             {"l_proxyAddress", "le_proxyAddress", "l_proxyPort", "le_proxyPort"}) {
            bAll = bAll && Widget<QWidget>(pscName)->isEnabledTo(Group());
        }
        return bAll;
    }
    // As the user types: replaces what the edit holds, one key at a time, through its validator.
    static void Type(QLineEdit *pstEdit, const QString &strText) {
        pstEdit->selectAll();
        if (strText.isEmpty()) {
            QTest::keyClick(pstEdit, Qt::Key_Backspace);
        }
        for (const QChar cChar : strText) {
            QTest::sendKeyEvent(QTest::Click, pstEdit, Qt::Key_unknown, QString(cChar),
                                Qt::NoModifier);
        }
    }
    static bool Marked(const QLineEdit *pstEdit) {
        return pstEdit->styleSheet().contains(QStringLiteral("rgb(255, 0, 0)"));
    }

    // The records saved since the dialog was opened.
    std::vector<SavedProxy> Saved() const {
        std::vector<SavedProxy> vOut;
        const std::vector<std::vector<uint8_t>> vWrites = CfmRequests(kSettingsWrite);
        for (size_t i = m_uvSavedFrom; i < vWrites.size(); ++i) {
            const std::vector<uint8_t> &vPayload = vWrites[i];
            SavedProxy stSaved{};
            EXPECT_EQ(sizeof(SystemConfig), vPayload.size());
            std::memcpy(&stSaved.stConfig, vPayload.data(),
                        std::min(vPayload.size(), sizeof(SystemConfig)));
            (void)CfmSystemConfigNtohl(&stSaved.stConfig);
            stSaved.strServer = TextFieldBytes(stSaved.stConfig.ProxyServer).toStdString();
            stSaved.strUser = TextFieldBytes(stSaved.stConfig.ProxyUser).toStdString();
            stSaved.strPassword = TextFieldBytes(stSaved.stConfig.ProxyPassword).toStdString();
            vOut.push_back(stSaved);
        }
        return vOut;
    }
    // The one record saved holds the proxy and, besides it, exactly what was held.
    void ExpectSavedOnce(const Proxy &stProxy) const {
        const std::vector<SavedProxy> vSaved = Saved();
        ASSERT_EQ(1u, vSaved.size());
        EXPECT_EQ(stProxy, vSaved[0].Fields());
        SystemConfig stExpected = m_stHeld;
        stExpected.ProxyType = stProxy.iType;
        TextFieldSet(stExpected.ProxyServer, QString::fromUtf8(stProxy.pscServer));
        stExpected.ProxyPort = stProxy.iPort;
        TextFieldSet(stExpected.ProxyUser, QString::fromUtf8(stProxy.pscUser));
        TextFieldSet(stExpected.ProxyPassword, QString::fromUtf8(stProxy.pscPassword));
        EXPECT_EQ(0, std::memcmp(&stExpected, &vSaved[0].stConfig, sizeof(SystemConfig)));
    }

    TempDir m_stDir;
    QString m_strAppDir;
    ShownMessages m_stShown;
    QWidget m_stOpener;
    QPointer<ProxySetting> m_pstDialog;
    SystemConfig m_stHeld{};
    size_t m_uvSavedFrom = 0;
    std::vector<std::unique_ptr<EnvGuard>> m_vEnv;
};

TEST_F(ProxySettingTest, TheFormIsBuiltAsDesigned) {
    Hold(kStoredHttps);
    delete m_pstDialog.data();
    m_pstDialog = new ProxySetting(&m_stOpener);
    EXPECT_EQ(QSize(306, 210), m_pstDialog->size());
    EXPECT_EQ(QSize(0, 0), m_pstDialog->minimumSize());
    EXPECT_EQ(QSize(406, 210), m_pstDialog->maximumSize());

    auto *pstMain = qobject_cast<QVBoxLayout *>(m_pstDialog->layout());
    ASSERT_NE(nullptr, pstMain);
    EXPECT_EQ(QStringLiteral("verticalLayout"), pstMain->objectName());
    EXPECT_EQ(6, pstMain->spacing());
    EXPECT_EQ(QMargins(11, 11, 11, 11), pstMain->contentsMargins());
    ASSERT_EQ(3, pstMain->count());
    auto *pstTypeRow = qobject_cast<QHBoxLayout *>(pstMain->itemAt(0)->layout());
    ASSERT_NE(nullptr, pstTypeRow);
    EXPECT_EQ(QStringLiteral("horizontalLayout"), pstTypeRow->objectName());
    EXPECT_EQ(6, pstTypeRow->spacing());
    EXPECT_EQ(0, pstTypeRow->contentsMargins().right());
    EXPECT_EQ(Widget<QLabel>("l_proxyType"), pstTypeRow->itemAt(0)->widget());
    EXPECT_EQ(Combo(), pstTypeRow->itemAt(1)->widget());
    EXPECT_EQ(Group(), pstMain->itemAt(1)->widget());
    auto *pstButtons = qobject_cast<QHBoxLayout *>(pstMain->itemAt(2)->layout());
    ASSERT_NE(nullptr, pstButtons);
    EXPECT_EQ(QStringLiteral("horizontalLayout_7"), pstButtons->objectName());
    EXPECT_EQ(6, pstButtons->spacing());
    ASSERT_EQ(3, pstButtons->count());
    ASSERT_NE(nullptr, pstButtons->itemAt(0)->spacerItem());
    EXPECT_EQ(QSize(40, 20), pstButtons->itemAt(0)->spacerItem()->sizeHint());
    EXPECT_TRUE(pstButtons->itemAt(0)->expandingDirections() & Qt::Horizontal);
    EXPECT_EQ(Widget<QPushButton>("pb_Cancle"), pstButtons->itemAt(1)->widget());
    EXPECT_EQ(Commit(), pstButtons->itemAt(2)->widget());

    EXPECT_EQ(80, Widget<QLabel>("l_proxyType")->minimumWidth());
    EXPECT_EQ(QSize(200, 23), Combo()->minimumSize());
    EXPECT_EQ(5, Combo()->maxVisibleItems());
    EXPECT_TRUE(Group()->isEnabled());
    EXPECT_TRUE(Group()->title().isEmpty());
    auto *pstGrid = qobject_cast<QGridLayout *>(Group()->layout());
    ASSERT_NE(nullptr, pstGrid);
    EXPECT_EQ(QStringLiteral("gridLayout"), pstGrid->objectName());
    EXPECT_EQ(6, pstGrid->horizontalSpacing());
    EXPECT_EQ(6, pstGrid->verticalSpacing());
    EXPECT_EQ(QMargins(11, 11, 11, 11), pstGrid->contentsMargins());
    const char *const kPairs[][2] = {{"l_proxyAddress", "le_proxyAddress"},
                                     {"l_proxyPort", "le_proxyPort"},
                                     {"l_proxyAccount", "le_proxyAccount"},
                                     {"l_proxyPassword", "le_proxyPassword"}};
    for (int iRow = 0; iRow < 4; ++iRow) {
        SCOPED_TRACE(iRow);
        auto *pstLabel = Widget<QLabel>(kPairs[iRow][0]);
        EXPECT_EQ(pstLabel, pstGrid->itemAtPosition(iRow, 0)->widget());
        EXPECT_EQ(Edit(kPairs[iRow][1]), pstGrid->itemAtPosition(iRow, 1)->widget());
        EXPECT_EQ(Edit(kPairs[iRow][1]), pstLabel->buddy());
    }
    EXPECT_EQ(QLineEdit::Password, Edit("le_proxyPassword")->echoMode());
    EXPECT_EQ(128, Edit("le_proxyPassword")->maxLength());
    EXPECT_TRUE(Commit()->isDefault());
    EXPECT_TRUE(Commit()->isEnabled());

    // The slots, in the order of the meta-object, and no signal.
    const QMetaObject *pstMeta = m_pstDialog->metaObject();
    const char *const kSlots[] = {"ProfileInfoUI_ProxySetting_Changed(int)",
                                  "on_pb_Cancle_clicked()", "on_pb_Commit_clicked()",
                                  "on_le_proxyPassword_textEdited(QString)",
                                  "on_le_proxyAccount_textChanged(QString)"};
    ASSERT_EQ(5, pstMeta->methodCount() - pstMeta->methodOffset());
    for (int i = 0; i < 5; ++i) {
        const QMetaMethod stMethod = pstMeta->method(pstMeta->methodOffset() + i);
        EXPECT_EQ(QByteArray(kSlots[i]), stMethod.methodSignature());
        EXPECT_EQ(QMetaMethod::Slot, stMethod.methodType());
        EXPECT_EQ(QMetaMethod::Private, stMethod.access());
    }

    // Initialised: fixed at its size, the input limits in place, every text by its key.
    m_pstDialog->initialize();
    EXPECT_EQ(QSize(306, 210), m_pstDialog->minimumSize());
    EXPECT_EQ(QSize(306, 210), m_pstDialog->maximumSize());
    EXPECT_TRUE(m_pstDialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(m_pstDialog->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(127, Edit("le_proxyAddress")->maxLength());
    EXPECT_EQ(127, Edit("le_proxyPort")->maxLength());
    EXPECT_EQ(255, Edit("le_proxyAccount")->maxLength());
    EXPECT_EQ(127, Edit("le_proxyPassword")->maxLength());
    EXPECT_EQ(QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PROXYSETTING"),
              m_pstDialog->windowTitle());
    const struct {
        const char *pscWidget;
        const char *pscKey;
    } kTexts[] = {
        {"l_proxyAddress", "/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ADDRESS"},
        {"l_proxyPort", "/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PORT"},
        {"l_proxyAccount", "/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ACCOUNT"},
        {"l_proxyPassword", "/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PASSWORD"},
        {"l_proxyType", "/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PROXYTYPE"},
    };
    for (const auto &stText : kTexts) {
        EXPECT_EQ(QLatin1String(stText.pscKey), Widget<QLabel>(stText.pscWidget)->text());
    }
    EXPECT_EQ(QStringLiteral("/UI_PROXYSETTING/UI_PROXYSETTING_CANCLE"),
              Widget<QPushButton>("pb_Cancle")->text());
    EXPECT_EQ(QStringLiteral("/UI_PROXYSETTING/UI_PROXYSETTING_OK"), Commit()->text());
    const struct {
        const char *pscEdit;
        const char *pscKey;
    } kTips[] = {
        {"le_proxyAddress", "/UI_PROXYSETTING/UI_PROXYSETTING_ADDRESS_TOOLTIP"},
        {"le_proxyPort", "/UI_PROXYSETTING/UI_PROXYSETTING_PORT_TOOLTIP"},
        {"le_proxyAccount", "/UI_PROXYSETTING/UI_PROXYSETTING_ACCOUNT_TOOLTIP"},
        {"le_proxyPassword", "/UI_PROXYSETTING/UI_PROXYSETTING_PASSWORD_TOOLTIP"},
    };
    for (const auto &stTip : kTips) {
        EXPECT_EQ(QLatin1String(stTip.pscKey), Edit(stTip.pscEdit)->toolTip());
    }
}

TEST_F(ProxySettingTest, ThePortTakesDigitsUpTo65535AndThePasswordNoChinese) {
    Hold(With(kStoredHttps, 0));
    Open(LINK_TYPE_SSL);
    Combo()->setCurrentIndex(2);
    const struct {
        const char *pscTyped;
        const char *pscShown;
    } kPorts[] = {
        {"8080", "8080"},
        {"65535", "65535"},
        // A group separator would turn the port into 0 when stored.
        {"8,080", "8080"},
        {"80a-", "80"},
    };
    for (const auto &stPort : kPorts) {
        SCOPED_TRACE(stPort.pscTyped);
        Type(Edit("le_proxyPort"), QString::fromLatin1(stPort.pscTyped));
        EXPECT_EQ(QLatin1String(stPort.pscShown), Edit("le_proxyPort")->text());
    }
    int iPos = 0;
    QString strText = QStringLiteral("65536");
    EXPECT_NE(QValidator::Acceptable, Edit("le_proxyPort")->validator()->validate(strText, iPos));

    Type(Edit("le_proxyPassword"), QStringLiteral("pw中é"));
    EXPECT_EQ(QStringLiteral("pwé"), Edit("le_proxyPassword")->text());
}

// What the dialog shows when it opens, by the current connection's link type and the stored
// type. The system's settings cannot be read here, so every opening that looks the system's
// proxy up shows the failure box.
TEST_F(ProxySettingTest, OpeningShowsTheStoredTypesItemAndFields) {
    SystemSettingsUnreadable();
    const QStringList kAll = {kNoProxy, kSystemProxy, kHttpsProxy, kSocks5Proxy};
    const QStringList kIpsec = {kNoProxy, kSocks5Proxy};
    const QStringList kStored = {QStringLiteral("stored.proxy"), QStringLiteral("8080"),
                                 QStringLiteral("alice"), kMarker};
    const QStringList kEmpty = {QString(), QString(), QString(), QString()};
    const struct {
        int iLinkType;
        int iStored;
        QStringList lstItems;
        int iPosition;
        bool bGroup;
        bool bAddress;
        QStringList lstFields;
        bool bLookup;
    } kCases[] = {
        {0, 0, kAll, 0, false, true, kStored, false},
        {1, 0, kAll, 0, false, true, kStored, false},
        {1, 1, kAll, 1, true, false, kStored, true},
        {1, 2, kAll, 1, true, false, kStored, false},
        {1, 3, kAll, 2, true, true, kStored, false},
        {0, 4, kAll, 3, true, true, kStored, false},
        {1, 4, kAll, 3, true, true, kStored, false},
        {1, 7, kAll, 0, false, true, kStored, false},
        {2, 0, kIpsec, 0, false, true, kEmpty, false},
        {2, 4, kIpsec, 1, true, true, kStored, false},
        {2, 1, kIpsec, 0, false, true, kEmpty, false},
        {2, 2, kIpsec, 0, false, true, kEmpty, false},
        {2, 3, kIpsec, 0, false, true, kEmpty, false},
        // A gateway row's type offers nothing to choose; the record is shown as it is.
        {3, 3, {}, -1, true, true, kStored, false},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "link type " << stCase.iLinkType << ", stored type " << stCase.iStored);
        m_stShown.vecTexts.clear();
        Hold(With(kStoredHttps, stCase.iStored));
        Open(stCase.iLinkType);
        QStringList lstItems;
        for (int i = 0; i < Combo()->count(); ++i) {
            lstItems.append(Combo()->itemText(i));
        }
        EXPECT_EQ(stCase.lstItems, lstItems);
        EXPECT_EQ(stCase.iPosition, Combo()->currentIndex());
        EXPECT_EQ(stCase.bGroup, Group()->isEnabled());
        EXPECT_EQ(stCase.bAddress, AddressUsable());
        EXPECT_EQ(stCase.lstFields, Fields());
        EXPECT_EQ(stCase.bLookup ? QStringList{kLookupFailed} : QStringList(), m_stShown.vecTexts);
    }
}

TEST_F(ProxySettingTest, TheItemsCarryTheirStoredCodes) {
    const struct {
        int iLinkType;
        std::vector<int> vCodes;
    } kCases[] = {{0, {0, 1, 3, 4}}, {1, {0, 1, 3, 4}}, {2, {0, 4}}, {3, {}}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.iLinkType);
        Hold(kStoredHttps);
        Open(stCase.iLinkType);
        std::vector<int> vCodes;
        for (int i = 0; i < Combo()->count(); ++i) {
            vCodes.push_back(Combo()->itemData(i).toInt());
        }
        EXPECT_EQ(stCase.vCodes, vCodes);
    }
}

// The record each commit sends: the proxy fields as chosen, and everything else as it was held.
TEST_F(ProxySettingTest, EachCommitWritesTheChosenProxyIntoTheWholeRecord) {
    const struct {
        const char *pscName;
        int iLinkType;
        Proxy stHeld;
        std::vector<std::pair<const char *, const char *>> vEnv;
        std::function<void()> fnUser;
        Proxy stSaved;
    } kCases[] = {
        {"no proxy chosen: the emptied fields",
         1,
         kStoredHttps,
         {},
         [this] { Combo()->setCurrentIndex(0); },
         {0, "", 0, "", ""}},
        {"opened on no proxy: the stored fields, the password kept",
         1,
         With(kStoredHttps, 0),
         {},
         [] {},
         {0, "stored.proxy", 8080, "alice", "secret"}},
        {"the system's HTTPS proxy",
         1,
         With(kStoredHttps, 0),
         {{"https_proxy", "http://sys.example:3128"}},
         [this] { Combo()->setCurrentIndex(1); },
         {1, "sys.example", 3128, "", ""}},
        {"the system's SOCKS5 proxy, with an account",
         1,
         With(kStoredHttps, 0),
         {{"all_proxy", "socks5://socks.example:1080"}},
         [this] {
             Combo()->setCurrentIndex(1);
             Type(Edit("le_proxyAccount"), QStringLiteral("dave"));
             Type(Edit("le_proxyPassword"), QStringLiteral("pw"));
         },
         {2, "socks.example", 1080, "dave", "pw"}},
        {"opened on the system's HTTPS proxy: the stored values",
         1,
         With(kStoredHttps, 1),
         {{"all_proxy", "socks5://socks.example:1080"}},
         [] {},
         {1, "stored.proxy", 8080, "alice", "secret"}},
        {"opened on the system's SOCKS5 proxy: the stored values",
         0,
         With(kStoredHttps, 2),
         {},
         [] {},
         {2, "stored.proxy", 8080, "alice", "secret"}},
        {"an HTTPS proxy typed in",
         1,
         With(kStoredHttps, 0),
         {},
         [this] {
             Combo()->setCurrentIndex(2);
             Type(Edit("le_proxyAddress"), QStringLiteral("10.1.2.3"));
             Type(Edit("le_proxyPort"), QStringLiteral("3128"));
             Type(Edit("le_proxyAccount"), QStringLiteral("bob"));
             Type(Edit("le_proxyPassword"), QStringLiteral("pw!1"));
         },
         {3, "10.1.2.3", 3128, "bob", "pw!1"}},
        {"a SOCKS5 proxy typed in on an L2TP/IPSec connection",
         2,
         With(kStoredHttps, 0),
         {},
         [this] {
             Combo()->setCurrentIndex(1);
             Type(Edit("le_proxyAddress"), QStringLiteral("socks.lan"));
             Type(Edit("le_proxyPort"), QStringLiteral("1080"));
         },
         {4, "socks.lan", 1080, "", ""}},
        {"the stored password left as it was shown",
         1,
         kStoredHttps,
         {},
         [this] { EXPECT_EQ(kMarker, Edit("le_proxyPassword")->text()); },
         {3, "stored.proxy", 8080, "alice", "secret"}},
        {"the stored password cleared, and the account with it",
         1,
         kStoredHttps,
         {},
         [this] {
             Type(Edit("le_proxyPassword"), QString());
             Type(Edit("le_proxyAccount"), QString());
         },
         {3, "stored.proxy", 8080, "", ""}},
        {"the marker typed over with itself is a password of its own",
         1,
         kStoredHttps,
         {},
         [this] { Type(Edit("le_proxyPassword"), kMarker); },
         {3, "stored.proxy", 8080, "alice", "******"}},
        {"another kind chosen: the stored password goes with the stored proxy",
         1,
         kStoredHttps,
         {},
         [this] {
             Combo()->setCurrentIndex(3);
             Type(Edit("le_proxyAddress"), QStringLiteral("socks.lan"));
             Type(Edit("le_proxyPort"), QStringLiteral("1080"));
         },
         {4, "socks.lan", 1080, "", ""}},
        {"an HTTPS proxy kept whole under an L2TP/IPSec connection",
         2,
         kStoredHttps,
         {},
         [this] { EXPECT_EQ(0, Combo()->currentIndex()); },
         kStoredHttps},
        {"the system's proxy kept whole under an L2TP/IPSec connection",
         2,
         With(kStoredHttps, 1),
         {},
         [] {},
         With(kStoredHttps, 1)},
        {"under an L2TP/IPSec connection the kept proxy goes once the kind is changed",
         2,
         kStoredHttps,
         {},
         [this] {
             Combo()->setCurrentIndex(1);
             Combo()->setCurrentIndex(0);
         },
         {0, "", 0, "", ""}},
        {"the stored SOCKS5 proxy's password kept under an L2TP/IPSec connection",
         2,
         With(kStoredHttps, 4),
         {},
         [this] { EXPECT_EQ(kMarker, Edit("le_proxyPassword")->text()); },
         With(kStoredHttps, 4)},
        {"the stored password typed anew",
         1,
         kStoredHttps,
         {},
         [this] { Type(Edit("le_proxyPassword"), QStringLiteral("fresh")); },
         {3, "stored.proxy", 8080, "alice", "fresh"}},
        {"typed, then the stored values brought back: the marker is no password",
         1,
         kStoredHttps,
         {},
         [this] {
             Type(Edit("le_proxyPassword"), QStringLiteral("fresh"));
             Combo()->setCurrentIndex(3);
             Combo()->setCurrentIndex(2);
             EXPECT_EQ(kMarker, Edit("le_proxyPassword")->text());
         },
         {3, "stored.proxy", 8080, "alice", "secret"}},
        {"a stored address with a \"/\" goes back unchanged",
         1,
         {4, "gw/proxy:1", 1080, "", ""},
         {},
         [this] { EXPECT_EQ(QStringLiteral("gw/proxy:1"), Edit("le_proxyAddress")->text()); },
         {4, "gw/proxy:1", 1080, "", ""}},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        std::vector<std::unique_ptr<EnvGuard>> vEnv;
        for (const auto &stSet : stCase.vEnv) {
            vEnv.push_back(std::make_unique<EnvGuard>(stSet.first, stSet.second));
        }
        Hold(stCase.stHeld);
        Open(stCase.iLinkType);
        stCase.fnUser();
        const ClientLogSince stLog(LinkAppData());

        Commit()->click();

        ExpectSavedOnce(stCase.stSaved);
        EXPECT_FALSE(m_pstDialog->isVisible());
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
        EXPECT_TRUE(stLog.HasLine("UI", "DEBUG", "[Save proxySetting succed]"));
        // Whatever the password field was not typed into keeps what the record held.
        const bool bKept = std::strcmp(stCase.stSaved.pscPassword, stCase.stHeld.pscPassword) == 0;
        EXPECT_EQ(bKept && stCase.stSaved.pscPassword[0] != '\0',
                  stLog.HasLine("UI", "DEBUG", "[Proxy pswd is not changed]"));
    }
}

TEST_F(ProxySettingTest, TheSystemLookupFillsAddressAndPortAndIsLogged) {
    SetEnv("https_proxy", "http://user:s3cr3t@sys.example:3128/");
    Hold(With(kStoredHttps, 0));
    Open(LINK_TYPE_SSL);
    const ClientLogSince stLog(LinkAppData());

    Combo()->setCurrentIndex(1);

    EXPECT_EQ(
        (QStringList{QStringLiteral("sys.example"), QStringLiteral("3128"), QString(), QString()}),
        Fields());
    EXPECT_TRUE(Group()->isEnabled());
    EXPECT_FALSE(AddressUsable());
    EXPECT_TRUE(Edit("le_proxyAccount")->isEnabledTo(Group()));
    EXPECT_TRUE(Edit("le_proxyPassword")->isEnabledTo(Group()));
    EXPECT_TRUE(stLog.HasLine(
        "UI", "DEBUG", "[Get system proxy succed][address is    Https:sys.example, port is 3128]"))
        << stLog.Text();
    EXPECT_FALSE(stLog.Has("s3cr3t"));

    // Back to an item of another kind: empty fields, address and port usable again.
    Combo()->setCurrentIndex(3);
    EXPECT_EQ((QStringList{QString(), QString(), QString(), QString()}), Fields());
    EXPECT_TRUE(AddressUsable());
}

TEST_F(ProxySettingTest, AFailedLookupShowsItsBoxAndTheCommitIsRefused) {
    SystemSettingsUnreadable();
    Hold(With(kStoredHttps, 0));
    Open(LINK_TYPE_SSL);

    Combo()->setCurrentIndex(1);

    ASSERT_EQ(1, m_stShown.vecMessages.size());
    const UiMessage &stBox = m_stShown.vecMessages[0];
    EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
    EXPECT_EQ(kLookupFailed, stBox.strText);
    ASSERT_EQ(1, stBox.vecButtons.size());
    EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons[0].strText);
    EXPECT_EQ((QStringList{QString(), QString(), QString(), QString()}), Fields());

    Commit()->click();
    EXPECT_TRUE(Marked(Edit("le_proxyAddress")));
    EXPECT_TRUE(Marked(Edit("le_proxyPort")));
    EXPECT_TRUE(Saved().empty());
    EXPECT_TRUE(m_pstDialog->isVisible());
}

TEST_F(ProxySettingTest, ASystemWithoutProxyGivesAnEmptyAddressAndPortThatACommitRefuses) {
    Hold(With(kStoredHttps, 0));
    Open(LINK_TYPE_SSL);

    Combo()->setCurrentIndex(1);

    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_EQ((QStringList{QString(), QStringLiteral("0"), QString(), QString()}), Fields());
    Commit()->click();
    EXPECT_TRUE(Marked(Edit("le_proxyAddress")));
    EXPECT_TRUE(Marked(Edit("le_proxyPort")));  // port 0
    EXPECT_TRUE(Saved().empty());
}

// The checks of a typed-in proxy: each refused field is marked (and a refused address emptied),
// nothing is stored and the dialog stays open; an accepted entry is stored.
TEST_F(ProxySettingTest, RefusedFieldsAreMarkedAndNothingIsStored) {
    const QString k64Letters(64, QLatin1Char('a'));
    const QString k63Letters(63, QLatin1Char('a'));
    const QString kLongPassword(64, QChar(0xE9));  // 128 bytes in UTF-8
    const QString kFullPassword = QString(63, QChar(0xE9)) + QStringLiteral("a");
    struct Case {
        QString strAddress, strPort, strAccount, strPassword;
        bool bAddress, bPort, bAccount, bPassword;  // marked
        QString strAddressAfter;
    };
    const Case kCases[] = {
        {"10.1.2.3", "8080", "", "", false, false, false, false, "10.1.2.3"},
        {"010.001.2.255", "8080", "", "", false, false, false, false, "010.001.2.255"},
        {"proxy.local", "8080", "", "", false, false, false, false, "proxy.local"},
        {"my-proxy", "8080", "", "", false, false, false, false, "my-proxy"},
        {"1234567", "8080", "", "", false, false, false, false, "1234567"},
        // A port outside 1 to 65535: the field's validator lets five digits through as typed.
        {"proxy.local", "0", "", "", false, true, false, false, "proxy.local"},
        {"proxy.local", "1", "", "", false, false, false, false, "proxy.local"},
        {"proxy.local", "65535", "", "", false, false, false, false, "proxy.local"},
        {"proxy.local", "65536", "", "", false, true, false, false, "proxy.local"},
        {"proxy.local", "70000", "", "", false, true, false, false, "proxy.local"},
        {k63Letters, "1", "", "", false, false, false, false, k63Letters},
        {"gw/proxy:8", "8080", "", "", false, false, false, false, "gw/proxy:8"},
        {"-proxy", "8080", "", "", true, false, false, false, ""},
        {"proxy-", "8080", "", "", true, false, false, false, ""},
        {k64Letters, "8080", "", "", true, false, false, false, ""},
        {"host.123", "8080", "", "", true, false, false, false, ""},
        {"256.1.1.1", "8080", "", "", true, false, false, false, ""},
        {"pro xy", "8080", "", "", true, false, false, false, ""},
        {"", "8080", "", "", true, false, false, false, ""},
        {"proxy.local", "", "", "", false, true, false, false, "proxy.local"},
        {"proxy.local", "8080", "bob", "", false, false, false, true, "proxy.local"},
        {"proxy.local", "8080", "", "pw", false, false, true, false, "proxy.local"},
        {"proxy.local", "8080", "bob", "pw", false, false, false, false, "proxy.local"},
        {"proxy.local", "8080", "bob", kFullPassword, false, false, false, false, "proxy.local"},
        // The record holds at most 127 bytes: a longer password would be stored as none.
        {"proxy.local", "8080", "bob", kLongPassword, false, false, false, true, "proxy.local"},
        // Every check runs.
        {"-x", "", "bob", "", true, true, false, true, ""},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "\"" << stCase.strAddress.toStdString() << "\" \""
                     << stCase.strPort.toStdString() << "\" \"" << stCase.strAccount.toStdString()
                     << "\" \"" << stCase.strPassword.toStdString() << "\"");
        Hold(With(kStoredHttps, 0));
        Open(LINK_TYPE_SSL);
        Combo()->setCurrentIndex(2);
        Edit("le_proxyAddress")->setText(stCase.strAddress);
        Type(Edit("le_proxyPort"), stCase.strPort);
        ASSERT_EQ(stCase.strPort, Edit("le_proxyPort")->text());
        Edit("le_proxyAccount")->setText(stCase.strAccount);
        Type(Edit("le_proxyPassword"), stCase.strPassword);
        ASSERT_EQ(stCase.strPassword, Edit("le_proxyPassword")->text());

        Commit()->click();

        EXPECT_EQ(stCase.bAddress, Marked(Edit("le_proxyAddress")));
        EXPECT_EQ(stCase.bPort, Marked(Edit("le_proxyPort")));
        EXPECT_EQ(stCase.bAccount, Marked(Edit("le_proxyAccount")));
        EXPECT_EQ(stCase.bPassword, Marked(Edit("le_proxyPassword")));
        EXPECT_EQ(stCase.strAddressAfter, Edit("le_proxyAddress")->text());
        const bool bAccepted =
            !(stCase.bAddress || stCase.bPort || stCase.bAccount || stCase.bPassword);
        ASSERT_EQ(bAccepted ? 1u : 0u, Saved().size());
        EXPECT_EQ(!bAccepted, m_pstDialog->isVisible());
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        if (bAccepted) {
            const SavedProxy stSaved = Saved()[0];
            EXPECT_EQ(stCase.strAddress.toStdString(), stSaved.strServer);
            EXPECT_EQ(stCase.strPassword.toStdString(), stSaved.strPassword);
        }
    }
}

TEST_F(ProxySettingTest, AFixedFieldLosesItsMarkAtTheNextCommitOrChoice) {
    Hold(With(kStoredHttps, 0));
    Open(LINK_TYPE_SSL);
    Combo()->setCurrentIndex(2);
    Commit()->click();
    ASSERT_TRUE(Marked(Edit("le_proxyAddress")));
    ASSERT_TRUE(Marked(Edit("le_proxyPort")));

    Edit("le_proxyAddress")->setText(QStringLiteral("proxy.local"));
    Commit()->click();
    EXPECT_FALSE(Marked(Edit("le_proxyAddress")));
    EXPECT_TRUE(Marked(Edit("le_proxyPort")));

    Combo()->setCurrentIndex(3);
    EXPECT_FALSE(Marked(Edit("le_proxyPort")));
    EXPECT_TRUE(Saved().empty());
}

// A dialog whose read of the settings failed holds what an earlier read left: saving that would
// overwrite whatever the engine stores now.
TEST_F(ProxySettingTest, AFailedReadOfTheSettingsDisablesTheCommit) {
    Hold(kStoredHttps);
    ASSERT_TRUE(SystemProfile::instance()->read());
    const struct {
        const char *pscName;
        StandinPlan stPlan;
    } kCases[] = {
        {"refused", {StandinAction::REPLY, {StandinPacketOf(0xD0003)}}},
        {"unanswered", {StandinAction::NO_REPLY, {}}},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        m_stStandin.Script(MSG_MODULE_CFM, kSettingsRead, stCase.stPlan);
        Open(LINK_TYPE_SSL);
        EXPECT_FALSE(Commit()->isEnabled());
        Combo()->setCurrentIndex(0);
        // Neither the button, nor Enter, nor the slot reached some other way saves anything.
        Commit()->click();
        QTest::keyClick(m_pstDialog.data(), Qt::Key_Return);
        EXPECT_TRUE(QMetaObject::invokeMethod(m_pstDialog.data(), "on_pb_Commit_clicked"));
        EXPECT_TRUE(Saved().empty());
        EXPECT_TRUE(LinkLogHolds("[Proxy setting][settings not read, nothing saved]"));
    }
    // Read again, it commits.
    Open(LINK_TYPE_SSL);
    EXPECT_TRUE(Commit()->isEnabled());
}

TEST_F(ProxySettingTest, WhileConnectedTheCommitButtonIsDisabled) {
    Hold(kStoredHttps);
    UIContext::instance()->setDisconnected(false);
    Open(LINK_TYPE_SSL);
    EXPECT_FALSE(Commit()->isEnabled());
    // It stays so for the whole opening.
    UIContext::instance()->setDisconnected(true);
    Combo()->setCurrentIndex(0);
    EXPECT_FALSE(Commit()->isEnabled());
}

TEST_F(ProxySettingTest, ANegativeStoredTypeLoadsNothingAndLeavesTheChoiceUnheard) {
    SystemSettingsUnreadable();
    Hold(With(kStoredHttps, -1));
    Open(LINK_TYPE_SSL);
    EXPECT_EQ(0, Combo()->currentIndex());
    EXPECT_EQ((QStringList{QString(), QString(), QString(), QString()}), Fields());

    Edit("le_proxyAddress")->setText(QStringLiteral("typed.proxy"));
    for (int iPosition : {1, 2, 0, 3}) {
        Combo()->setCurrentIndex(iPosition);
        EXPECT_EQ(QStringLiteral("typed.proxy"), Edit("le_proxyAddress")->text());
        EXPECT_TRUE(Group()->isEnabled());
        EXPECT_TRUE(AddressUsable());
    }
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(ProxySettingTest, TheAccountKeepsToItsLastTextWithin255Bytes) {
    Hold(With(kStoredHttps, 0));
    Open(LINK_TYPE_SSL);
    Combo()->setCurrentIndex(2);
    QLineEdit *pstAccount = Edit("le_proxyAccount");
    const QString kFits(85, QChar(0x4E2D));  // 255 bytes in UTF-8
    const QString kAscii(255, QLatin1Char('u'));

    pstAccount->setText(kAscii);
    EXPECT_EQ(kAscii, pstAccount->text());
    pstAccount->setText(kFits);
    EXPECT_EQ(kFits, pstAccount->text());
    pstAccount->setText(kFits + QChar(0x4E2D));
    EXPECT_EQ(kFits, pstAccount->text());
    pstAccount->setText(QString(120, QChar(0x4E2D)) + QStringLiteral("x"));
    EXPECT_EQ(kFits, pstAccount->text());

    Edit("le_proxyAddress")->setText(QStringLiteral("proxy.local"));
    Edit("le_proxyPort")->setText(QStringLiteral("8080"));
    Type(Edit("le_proxyPassword"), QStringLiteral("pw"));
    Commit()->click();
    const std::vector<SavedProxy> vSaved = Saved();
    ASSERT_EQ(1u, vSaved.size());
    EXPECT_EQ(kFits.toStdString(), vSaved[0].strUser);
}

TEST_F(ProxySettingTest, CancelStoresNothing) {
    Hold(kStoredHttps);
    Open(LINK_TYPE_SSL);
    Combo()->setCurrentIndex(3);
    Type(Edit("le_proxyAddress"), QStringLiteral("other.proxy"));
    Type(Edit("le_proxyPort"), QStringLiteral("1080"));
    Type(Edit("le_proxyPassword"), QStringLiteral("pw"));

    Widget<QPushButton>("pb_Cancle")->click();

    EXPECT_FALSE(m_pstDialog->isVisible());
    EXPECT_TRUE(Saved().empty());
    SystemProfile *pstProfile = SystemProfile::instance();
    EXPECT_EQ(3, pstProfile->proxyType());
    EXPECT_EQ(QStringLiteral("stored.proxy"), pstProfile->proxyServer());
    EXPECT_EQ(8080, pstProfile->proxyPort());
    EXPECT_EQ(QStringLiteral("secret"), pstProfile->proxyPassword());
}

TEST_F(ProxySettingTest, ARefusedSaveShowsTheEnginesTextAndKeepsTheDialogOpen) {
    Hold(kStoredHttps);
    Open(LINK_TYPE_SSL);
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsWrite,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0001)}});
    Type(Edit("le_proxyPort"), QStringLiteral("3128"));

    Commit()->click();

    EXPECT_EQ(QStringList{QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_WRITE_FAIL")},
              m_stShown.vecTexts);
    EXPECT_TRUE(m_pstDialog->isVisible());
    EXPECT_EQ(QStringLiteral("3128"), Edit("le_proxyPort")->text());
}

// Kept to look at in both shipped languages: the dialog keeps its size and every text fits.
TEST_F(ProxySettingTest, ShippedTextsFitTheWindow) {
    const ClientFontScope stFont;
    const struct {
        int iLcid;
        const char *pscFile;
    } kLanguages[] = {{1033, "proxysetting_en.png"}, {2052, "proxysetting_zh.png"}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        LanguageSetting::instance()->load(stLanguage.iLcid, ProgramDir());
        Hold(kStoredHttps);
        Open(LINK_TYPE_SSL);
        QCoreApplication::processEvents();
        EXPECT_EQ(QSize(306, 210), m_pstDialog->size());
        EXPECT_FALSE(m_pstDialog->windowTitle().isEmpty());
        for (const char *pscLabel : {"l_proxyType", "l_proxyAddress", "l_proxyPort",
                                     "l_proxyAccount", "l_proxyPassword"}) {
            auto *pstLabel = Widget<QLabel>(pscLabel);
            ASSERT_FALSE(pstLabel->text().isEmpty());
            EXPECT_LE(pstLabel->sizeHint().width(), pstLabel->width()) << pscLabel;
            EXPECT_FALSE(InkOnBottomRow(pstLabel)) << pscLabel;
        }
        for (const char *pscButton : {"pb_Cancle", "pb_Commit"}) {
            auto *pstButton = Widget<QPushButton>(pscButton);
            ASSERT_FALSE(pstButton->text().isEmpty());
            EXPECT_LE(pstButton->sizeHint().width(), pstButton->width()) << pscButton;
        }
        // Every item reads whole in the closed combo.
        QStyleOptionComboBox stOption;
        stOption.initFrom(Combo());
        const int iTextWidth = Combo()
                                   ->style()
                                   ->subControlRect(QStyle::CC_ComboBox, &stOption,
                                                    QStyle::SC_ComboBoxEditField, Combo())
                                   .width();
        for (int i = 0; i < Combo()->count(); ++i) {
            EXPECT_LE(Combo()->fontMetrics().horizontalAdvance(Combo()->itemText(i)), iTextWidth)
                << Combo()->itemText(i).toStdString();
        }
        // Nothing sticks out of the window.
        EXPECT_LE(Combo()->geometry().right(), m_pstDialog->width() - 1);
        EXPECT_LE(Group()->geometry().right(), m_pstDialog->width() - 1);
        SaveGrab(m_pstDialog.data(), QString::fromLatin1(stLanguage.pscFile));
        m_pstDialog->hide();
    }
}

// ---- The rules without a window --------------------------------------------------------------

TEST(ProxyRulesTest, TheSystemsProxyTextIsATypeWordAndAHost) {
    const struct {
        const char *pscText;
        const char *pscType;
        const char *pscHost;
        int iKind;  // from -1
    } kCases[] = {
        {"Https:proxy.lan", "Https", "proxy.lan", 1},
        {"Socks5:10.0.0.8", "Socks5", "10.0.0.8", 2},
        {"Https:host:8080", "Https", "host:8080", 1},
        {"Https:", "Https", "", 1},
        {"", "", "", -1},
        {"https:proxy.lan", "https", "proxy.lan", -1},
        {"Ftp:proxy.lan", "Ftp", "proxy.lan", -1},
        {"proxy.lan", "proxy.lan", "", -1},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscText);
        const ProxyRules::SystemProxy stProxy =
            ProxyRules::SplitSystemProxy(QString::fromLatin1(stCase.pscText));
        EXPECT_EQ(QLatin1String(stCase.pscType), stProxy.strType);
        EXPECT_EQ(QLatin1String(stCase.pscHost), stProxy.strHost);
        EXPECT_EQ(stCase.iKind, ProxyRules::SystemKindOf(stProxy.strType, -1));
    }
    // A word of no kind keeps the kind found before.
    EXPECT_EQ(2, ProxyRules::SystemKindOf(QStringLiteral("Ftp"), 2));
}

TEST(ProxyRulesTest, ACommitStoresTheItemsCodeOrTheSystemsKind) {
    const struct {
        int iItemCode;
        int iSystemKind;
        int iStored;
        int iCommitted;
    } kCases[] = {
        {0, 2, 3, 0}, {3, 2, 0, 3}, {4, 1, 0, 4}, {1, 1, 0, 1}, {1, 2, 3, 2}, {7, 1, 3, 3},
    };
    for (const auto &stCase : kCases) {
        EXPECT_EQ(stCase.iCommitted,
                  ProxyRules::CommittedType(stCase.iItemCode, stCase.iSystemKind, stCase.iStored))
            << stCase.iItemCode << " " << stCase.iSystemKind << " " << stCase.iStored;
    }
    EXPECT_EQ(QString(), ProxyRules::PortText(0));
    EXPECT_EQ(QStringLiteral("-5"), ProxyRules::PortText(-5));
    EXPECT_EQ(0, ProxyRules::PortOfText(QString()));
    EXPECT_EQ(65535, ProxyRules::PortOfText(QStringLiteral("65535")));
}

}  // namespace
