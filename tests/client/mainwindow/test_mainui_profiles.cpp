// The profile editor as the main window runs it against the stand-in engine: for a new
// connection (whose profile then joins the list) and for the connection the list shows (whose
// saved profile replaces its row), the editor freed once it closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/when_modal.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/profiles/profileinfoui.h"
#include "common/heap_in_use.h"
#include "main_window_fixture.h"
#include "servicelink/cfm_convert.h"
#include "servicelink/packet_head.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The heap in use without Qt's pixmap cache, which keeps drawn pixmaps up to its own bound
// (10 MiB) whoever drew them.
size_t HeapInUseWithoutPixmaps() {
    QPixmapCache::clear();
    return HeapInUse();
}

constexpr uint32_t kIpsecProfileWrite = 7;
constexpr uint32_t kLinkType = 11;
constexpr uint32_t kSslProfileRead = 6;

// A payload's text up to its first zero.
std::string TextOf(const std::vector<uint8_t> &vBytes) {
    return std::string(vBytes.begin(), std::find(vBytes.begin(), vBytes.end(), 0));
}

class MainUiProfilesTest : public MainUiTest {
protected:
    // The engine keeps the profile of the name (its file name) as it travels.
    void KeepSsl(const std::string &strFile) {
        SSLProfileRecord stRecord{};
        stRecord.profileType = PROFILE_TYPE_SSL;
        TextFieldSet(stRecord.serverAddress, QStringLiteral("vpn.example.test"));
        stRecord.serverPort = 443;
        ASSERT_EQ(0u, CfmSslProfileHtonl(&stRecord));
        m_stStandin.SetProfile(strFile, PROFILE_TYPE_SSL, bytesOf(stRecord));
    }
    void KeepIpsec(const std::string &strFile) {
        IPSecProfileRecord stRecord{};
        stRecord.profileType = PROFILE_TYPE_IPSEC;
        TextFieldSet(stRecord.lnsServer, QStringLiteral("10.0.0.1"));
        TextFieldSet(stRecord.tunnelName, QStringLiteral("tunnel"));
        ASSERT_EQ(0u, CfmIpsecProfileHtonl(&stRecord));
        m_stStandin.SetProfile(strFile, PROFILE_TYPE_IPSEC, bytesOf(stRecord));
    }
    // Runs the opener; once the editor shows, the action works it and must end it.
    void WhileEditorOpen(const std::function<void()> &fnOpen,
                         const std::function<void(ProfileInfoUI *)> &fnAction) {
        const std::shared_ptr<bool> pbRan = WhenModalOpens<ProfileInfoUI>(fnAction);
        fnOpen();
        ASSERT_TRUE(*pbRan);
    }
    void ClickDetail() const {
        m_pstWindow->findChild<QToolButton *>(QStringLiteral("tb_detailOption"))->click();
    }
    std::vector<ProfileInfoUI *> Editors() const {
        const QList<ProfileInfoUI *> lstEditors = m_pstWindow->findChildren<ProfileInfoUI *>();
        return std::vector<ProfileInfoUI *>(lstEditors.begin(), lstEditors.end());
    }

    static QLineEdit *EditOf(ProfileInfoUI *pstEditor, const char *pscName) {
        return ChildNamed<QLineEdit>(pstEditor, pscName);
    }
    static void ClickOn(ProfileInfoUI *pstEditor, const char *pscName) {
        ChildNamed<QAbstractButton>(pstEditor, pscName)->click();
    }

private:
    template <typename Rec>
    static std::vector<uint8_t> bytesOf(const Rec &stRecord) {
        std::vector<uint8_t> vBytes(sizeof(stRecord));
        std::memcpy(vBytes.data(), &stRecord, sizeof(stRecord));
        return vBytes;
    }
};

TEST_F(MainUiProfilesTest, ANewConnectionsProfileJoinsTheListAndItsEditorIsFreed) {
    const struct Case {
        const char *pscWhat;
        bool bFromAddRow;  // else the detail button with no connection shown
        LINK_TYPE eType;
    } kCases[] = {
        {"SSL VPN from the add row", true, LINK_TYPE_SSL},
        {"L2TP/IPSec from the add row", true, LINK_TYPE_IPSEC},
        {"SSL VPN from the detail button", false, LINK_TYPE_SSL},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        if (stCase.bFromAddRow) {
            ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
        } else {
            ASSERT_NO_FATAL_FAILURE(Open({}, ""));
            ASSERT_EQ(QString(), Combo()->currentText());
        }
        std::vector<Row> vExpected = Rows();
        ASSERT_NO_FATAL_FAILURE(WhileEditorOpen(
            [&] {
                if (stCase.bFromAddRow) {
                    ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->addRow()));
                } else {
                    ClickDetail();
                }
            },
            [&](ProfileInfoUI *pstEditor) {
                EXPECT_TRUE(UIContext::instance()->isNewProfile());
                if (stCase.eType == LINK_TYPE_SSL) {
                    EditOf(pstEditor, "le_connectNameSSL")->setText(QStringLiteral("branch"));
                    EditOf(pstEditor, "le_gatewayAddress")->setText(QStringLiteral("10.0.0.1"));
                } else {
                    ClickOn(pstEditor, "pb_IPSec");
                    EditOf(pstEditor, "le_connectNameIPSEC")->setText(QStringLiteral("branch"));
                    EditOf(pstEditor, "le_LNSServer")->setText(QStringLiteral("10.0.0.1"));
                    EditOf(pstEditor, "le_tunnelName")->setText(QStringLiteral("tunnel"));
                }
                ClickOn(pstEditor, "pb_ok");
            }));

        vExpected.push_back({QStringLiteral("branch"), stCase.eType});
        EXPECT_EQ(vExpected, Rows());
        EXPECT_EQ(QStringLiteral("branch"), Combo()->currentText());
        EXPECT_EQ(QStringLiteral("branch"), UIContext::instance()->connectionName());
        EXPECT_EQ(stCase.eType, UIContext::instance()->linkType());
        // Its profile taken, the editor is gone.
        EXPECT_TRUE(Editors().empty());
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        // The engine made the connection's session entry: the list built again from the
        // settings record at the next press keeps it, and a connect finds its saved information.
        EXPECT_NE(nullptr, SystemProfile::instance()->findSession(QStringLiteral("branch.ini")));
        QMouseEvent stPress(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(Combo(), &stPress);
        Combo()->hidePopup();
        EXPECT_EQ(vExpected, Rows());
        EXPECT_EQ(QStringLiteral("branch"), Combo()->currentText());
        m_pstWindow.reset();
    }
}

TEST_F(MainUiProfilesTest, TheShownConnectionOpensForEditingAndItsSavedProfileReplacesItsRow) {
    ASSERT_NO_FATAL_FAILURE(KeepSsl("office.ini"));
    ASSERT_NO_FATAL_FAILURE(KeepIpsec("lab.ini"));
    const struct Case {
        int iRow;
        const char *pscName;
        LINK_TYPE eType;
        const char *pscNameField;
        const char *pscChanged;  // a field the user changes before saving
    } kCases[] = {
        {1, "office", LINK_TYPE_SSL, "le_connectNameSSL", "le_port"},
        {2, "lab", LINK_TYPE_IPSEC, "le_connectNameIPSEC", "le_tunnelName"},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}, {"lab.ini", 2}}, "office.ini"));
        // The user picks the row.
        QTest::mouseClick(m_pstWindow->rowWidget(stCase.iRow), Qt::LeftButton);
        ASSERT_EQ(QString::fromLatin1(stCase.pscName), Combo()->currentText());
        const size_t uvSent = SentCount();

        ASSERT_NO_FATAL_FAILURE(WhileEditorOpen(
            [this] { ClickDetail(); },
            [&](ProfileInfoUI *pstEditor) {
                EXPECT_FALSE(UIContext::instance()->isNewProfile());
                QLineEdit *pstName = EditOf(pstEditor, stCase.pscNameField);
                EXPECT_EQ(QString::fromLatin1(stCase.pscName), pstName->text());
                EXPECT_FALSE(pstName->isEnabled());
                EditOf(pstEditor, stCase.pscChanged)->setText(QStringLiteral("8443"));
                ClickOn(pstEditor, "pb_save");
            }));

        // The profile went to the engine under its own name.
        const uint32_t uiWrite =
            stCase.eType == LINK_TYPE_SSL ? kSslProfileWrite : kIpsecProfileWrite;
        const std::vector<Bytes> vWrites = CfmRequests(uiWrite);
        ASSERT_FALSE(vWrites.empty());
        const size_t uvRecord =
            stCase.eType == LINK_TYPE_SSL ? sizeof(SSLProfileRecord) : sizeof(IPSecProfileRecord);
        ASSERT_GT(vWrites.back().size(), uvRecord);
        EXPECT_EQ(std::string(stCase.pscName) + ".ini",
                  std::string(vWrites.back().begin() + uvRecord, vWrites.back().end()));
        EXPECT_GT(SentCount(), uvSent);
        // Its row leaves its place and comes back at the end, selected.
        const Row stOther = stCase.eType == LINK_TYPE_SSL
                                ? Row{QStringLiteral("lab"), LINK_TYPE_IPSEC}
                                : Row{QStringLiteral("office"), LINK_TYPE_SSL};
        const std::vector<Row> vExpected = {{kAddRow, LINK_TYPE_NONE},
                                            stOther,
                                            {QString::fromLatin1(stCase.pscName), stCase.eType}};
        EXPECT_EQ(vExpected, Rows());
        EXPECT_EQ(QString::fromLatin1(stCase.pscName), UIContext::instance()->connectionName());
        EXPECT_EQ(stCase.eType, UIContext::instance()->linkType());
        EXPECT_TRUE(Editors().empty());
        m_pstWindow.reset();
    }
}

// The editor of a stored connection names it to the engine by the bytes its session is stored
// under: of two sessions shown alike (中 in GBK and in UTF-8), the chosen row's.
TEST_F(MainUiProfilesTest, TheEditorNamesTheChosenSessionByItsStoredBytes) {
    const std::string strUtf8 = "\xE4\xB8\xAD.ini";
    ASSERT_NO_FATAL_FAILURE(KeepSsl("\xD6\xD0.ini"));
    ASSERT_NO_FATAL_FAILURE(KeepSsl(strUtf8));
    ASSERT_NO_FATAL_FAILURE(Open({{"\xD6\xD0.ini", 1}, {strUtf8.c_str(), 1}}, ""));
    QTest::mouseClick(m_pstWindow->rowWidget(2), Qt::LeftButton);
    ASSERT_EQ(2, Combo()->currentIndex());
    const size_t uvLinks = CfmRequests(kLinkType).size();
    const size_t uvReads = CfmRequests(kSslProfileRead).size();

    ASSERT_NO_FATAL_FAILURE(WhileEditorOpen([this] { ClickDetail(); },
                                            [&](ProfileInfoUI *pstEditor) {
                                                EXPECT_FALSE(UIContext::instance()->isNewProfile());
                                                ClickOn(pstEditor, "pb_save");
                                            }));

    for (const auto &stAsked :
         {std::make_pair(kLinkType, uvLinks), std::make_pair(kSslProfileRead, uvReads)}) {
        SCOPED_TRACE(stAsked.first);
        const std::vector<Bytes> vSent = CfmRequests(stAsked.first);
        ASSERT_LT(stAsked.second, vSent.size());
        for (size_t i = stAsked.second; i < vSent.size(); ++i) {
            EXPECT_EQ(strUtf8, std::string(vSent[i].begin(), vSent[i].end()));
        }
    }
    const std::vector<Bytes> vWrites = CfmRequests(kSslProfileWrite);
    ASSERT_FALSE(vWrites.empty());
    ASSERT_GT(vWrites.back().size(), sizeof(SSLProfileRecord));
    EXPECT_EQ(strUtf8,
              std::string(vWrites.back().begin() + sizeof(SSLProfileRecord), vWrites.back().end()));
    EXPECT_TRUE(Editors().empty());
}

TEST_F(MainUiProfilesTest, AConnectionChosenWithTheKeyboardIsTheOneThatOpens) {
    ASSERT_NO_FATAL_FAILURE(KeepSsl("office.ini"));
    ASSERT_NO_FATAL_FAILURE(KeepIpsec("lab.ini"));
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}, {"lab.ini", 2}}, "office.ini"));
    ASSERT_EQ(QStringLiteral("office"), Combo()->currentText());
    // The closed list moves on without a click on a row.
    QTest::keyClick(Combo(), Qt::Key_Down);
    ASSERT_EQ(QStringLiteral("lab"), Combo()->currentText());

    int iPage = -1;
    QString strName;
    ASSERT_NO_FATAL_FAILURE(WhileEditorOpen(
        [this] { ClickDetail(); },
        [&](ProfileInfoUI *pstEditor) {
            iPage = ChildNamed<QStackedWidget>(pstEditor, "stackedWidget")->currentIndex();
            strName = EditOf(pstEditor, "le_connectNameIPSEC")->text();
            pstEditor->reject();
        }));

    const std::vector<Bytes> vAsked = CfmRequests(kLinkType);
    ASSERT_FALSE(vAsked.empty());
    EXPECT_EQ("lab.ini", TextOf(vAsked.back()));
    EXPECT_EQ(1, iPage);
    EXPECT_EQ(QStringLiteral("lab"), strName);
    EXPECT_EQ(QStringLiteral("lab"), UIContext::instance()->connectionName());
    EXPECT_EQ(LINK_TYPE_IPSEC, UIContext::instance()->linkType());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

}  // namespace

namespace {

// Fifty openings of the editor leave the heap within a few MiB of where the first left it (each
// editor holds about 2.5 MiB).
TEST_F(MainUiProfilesTest, ClosedEditorsAreFreed) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    size_t uvAfterFirst = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_NO_FATAL_FAILURE(
            WhileEditorOpen([&] { ClickButton(m_pstWindow->addRow()); },
                            [](ProfileInfoUI *pstEditor) { ClickOn(pstEditor, "pb_cancel"); }))
            << i;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(Editors().empty()) << i;
        if (i == 0) {
            uvAfterFirst = HeapInUseWithoutPixmaps();
        }
    }
    const size_t uvAfterLast = HeapInUseWithoutPixmaps();
    EXPECT_LT(uvAfterLast, uvAfterFirst + 4 * kMiB)
        << "first " << uvAfterFirst << ", after fifty " << uvAfterLast;
}

}  // namespace
