// The route entry dialog: its form and the editors laid over it, its texts by key, what OK makes
// of a typed address and mask (the key of the box, or the pair handed on before it closes), the
// mask proposed when a mask part gains the focus, the check of the address's first part, the ways
// out that hand nothing on, and the dialog in both shipped languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>
#include <ostream>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/grab.h"
#include "client/common/label_ink.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/run_modal.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/my_ip_addr_edit.h"
#include "client/profiles/ipsec_record.h"
#include "client/profiles/newvpnnetwork.h"
#include "client/profiles/route_entry.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"

// Failure messages show a text as its characters.
void PrintTo(const QString &strText, std::ostream *pstOut) {
    *pstOut << '"' << strText.toStdString() << '"';
}

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

const char kIpEmpty[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_IP_EMPTY";
const char kMaskEmpty[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_MASK_EMPTY";
const char kMaskError[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_MASK_ERROR";
const char kCombineError[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_IPMASK_COMBINE_ERROR";
const char kFirstMissing[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_FIRST";
const char kFirstZero[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_1233";

// The dialog as the route page opens it: a child of the editor, initialised; the language is one
// whose every text is its key, and every box is recorded instead of shown.
class NewVPNNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_stDir.Create("route"));
        const QString strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(strAppDir, 1033));
        LanguageSetting::instance()->load(1033, strAppDir);
        m_stOpener.resize(400, 300);
        Make();
    }

    void Make(bool bInitialize = true) {
        m_pstDialog = std::make_unique<NewVPNNetwork>(&m_stOpener);
        if (bInitialize) {
            m_pstDialog->initialize();
        }
        m_pstEmitted =
            std::make_unique<QSignalSpy>(m_pstDialog.get(), SIGNAL(signal_newIP(QString, QString)));
        ASSERT_TRUE(m_pstEmitted->isValid());
        QObject::connect(m_pstDialog.get(), &NewVPNNetwork::signal_newIP,
                         [this] { m_vecOpenAtSignal.push_back(m_pstDialog->isVisible()); });
    }

    // Shown and active, so that the parts take the focus as they do for the user.
    void ShowActive() {
        m_pstDialog->show();
        QApplication::setActiveWindow(m_pstDialog.get());
        ASSERT_TRUE(WaitFor([this] {
            QCoreApplication::processEvents();
            return m_pstDialog->isActiveWindow();
        }));
    }

    // A part of the address ("ip") or mask ("mask") editor by its accessible name, 1 to 4.
    MyIpPartLineEdit *Part(const char *pscEditor, int iPart) const {
        const QString strName = QString::fromLatin1(pscEditor) + QString::number(iPart);
        for (MyIpPartLineEdit *pstPart : m_pstDialog->findChildren<MyIpPartLineEdit *>()) {
            if (pstPart->accessibleName() == strName) {
                return pstPart;
            }
        }
        ADD_FAILURE() << "no part " << strName.toStdString();
        return nullptr;
    }
    // The parts of a dotted text ("10..." fills only the first), set without finishing an edit.
    void SetParts(const char *pscEditor, const QString &strDotted) {
        const QStringList lstParts = strDotted.split(QLatin1Char('.'));
        ASSERT_EQ(4, lstParts.size()) << strDotted.toStdString();
        for (int i = 0; i < 4; ++i) {
            Part(pscEditor, i + 1)->setText(lstParts.at(i));
        }
    }
    QString Shown(const char *pscEditor) const {
        return qobject_cast<MyIpAddrEdit *>(Part(pscEditor, 1)->parentWidget())->text();
    }
    void Focus(QWidget *pstWidget) {
        pstWidget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitFor([pstWidget] {
            QCoreApplication::processEvents();
            return QApplication::focusWidget() == pstWidget;
        }));
    }

    // First in, last out: no real box may open while the dialog goes.
    ShownMessages m_stShown;
    TempDir m_stDir;
    QWidget m_stOpener;
    std::unique_ptr<NewVPNNetwork> m_pstDialog;
    std::unique_ptr<QSignalSpy> m_pstEmitted;
    std::vector<bool> m_vecOpenAtSignal;
};

TEST_F(NewVPNNetworkTest, FormKeepsItsFixedLayoutWithTheEditorsOverThePlaceholders) {
    EXPECT_EQ(QSize(305, 98), m_pstDialog->size());
    EXPECT_EQ(QSize(305, 98), m_pstDialog->minimumSize());
    EXPECT_EQ(QSize(305, 98), m_pstDialog->maximumSize());
    EXPECT_FALSE(m_pstDialog->windowIcon().isNull());
    EXPECT_EQ(&m_stOpener, m_pstDialog->parentWidget());
    EXPECT_TRUE(m_pstDialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    const struct {
        const char *pscName;
        QRect stGeometry;
    } kWidgets[] = {
        {"le_IPAddress", {140, 10, 160, 23}}, {"l_IPAddress", {10, 13, 130, 17}},
        {"l_mask", {10, 42, 130, 17}},        {"le_mask", {140, 39, 160, 23}},
        {"pb_ok", {225, 70, 75, 23}},         {"pb_cancel", {140, 70, 75, 23}},
    };
    for (const auto &stWidget : kWidgets) {
        QWidget *pstWidget = ChildNamed<QWidget>(m_pstDialog.get(), stWidget.pscName);
        ASSERT_NE(nullptr, pstWidget);
        EXPECT_EQ(stWidget.stGeometry, pstWidget->geometry()) << stWidget.pscName;
    }
    auto *pstIpHolder = ChildNamed<QLineEdit>(m_pstDialog.get(), "le_IPAddress");
    auto *pstMaskHolder = ChildNamed<QLineEdit>(m_pstDialog.get(), "le_mask");
    EXPECT_EQ(QStringLiteral("IP地址："), pstIpHolder->accessibleName());
    EXPECT_EQ(QStringLiteral("子网掩码："), pstMaskHolder->accessibleName());
    EXPECT_EQ(pstIpHolder, ChildNamed<QLabel>(m_pstDialog.get(), "l_IPAddress")->buddy());
    EXPECT_EQ(pstMaskHolder, ChildNamed<QLabel>(m_pstDialog.get(), "l_mask")->buddy());
    auto *pstOk = ChildNamed<QPushButton>(m_pstDialog.get(), "pb_ok");
    auto *pstCancel = ChildNamed<QPushButton>(m_pstDialog.get(), "pb_cancel");
    EXPECT_FALSE(pstOk->autoDefault());
    EXPECT_FALSE(pstOk->isDefault());
    EXPECT_FALSE(pstCancel->autoDefault());

    // Each editor covers its placeholder exactly; only the address's first part is limited to 223.
    const struct {
        const char *pscEditor;
        QLineEdit *pstHolder;
    } kEditors[] = {{"ip", pstIpHolder}, {"mask", pstMaskHolder}};
    for (const auto &stEditor : kEditors) {
        QWidget *pstEdit = Part(stEditor.pscEditor, 1)->parentWidget();
        EXPECT_EQ(stEditor.pstHolder->geometry(), pstEdit->geometry()) << stEditor.pscEditor;
        // The parts fill the editor's height: none is cut off below.
        for (int i = 1; i <= 4; ++i) {
            EXPECT_EQ(pstEdit, Part(stEditor.pscEditor, i)->parentWidget());
            EXPECT_EQ(pstEdit->height(), Part(stEditor.pscEditor, i)->height());
        }
    }
    const QList<MyIpPartLineEdit *> lstFirst =
        m_pstDialog->findChildren<MyIpPartLineEdit *>(QStringLiteral("ip_part1_"));
    ASSERT_EQ(1, lstFirst.size());
    EXPECT_EQ(Part("ip", 1), lstFirst.front());

    // Texts by key.
    EXPECT_EQ(QStringLiteral("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_TITLE"),
              m_pstDialog->windowTitle());
    const struct {
        const char *pscWidget;
        const char *pscKey;
    } kTexts[] = {
        {"l_IPAddress", "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_LABEL_IPADDRESS"},
        {"l_mask", "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_LABEL_MASK"},
        {"pb_ok", "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_PUSHBUTTON_OK"},
        {"pb_cancel", "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_PUSHBUTTON_CANCEL"},
    };
    for (const auto &stText : kTexts) {
        QWidget *pstWidget = ChildNamed<QWidget>(m_pstDialog.get(), stText.pscWidget);
        ASSERT_NE(nullptr, pstWidget);
        EXPECT_EQ(QString::fromLatin1(stText.pscKey), pstWidget->property("text").toString());
    }
}

// The opener connects by the signature texts; the slots keep their places after the signal.
TEST_F(NewVPNNetworkTest, SignalAndSlotsKeepTheirSignaturesAndOrder) {
    const QMetaObject *pstMeta = m_pstDialog->metaObject();
    const char *const apscMethods[] = {
        "signal_newIP(QString,QString)",    "on_pb_ok_clicked()",
        "on_pb_cancel_clicked()",           "NewVPNNetworkUI_Mask_Init()",
        "NewVPNNetworkUI_IP_Check_First()", "NewVPNNetworkUI_IP_Check_Second()",
    };
    ASSERT_EQ(6, pstMeta->methodCount() - pstMeta->methodOffset());
    for (int i = 0; i < 6; ++i) {
        const QMetaMethod stMethod = pstMeta->method(pstMeta->methodOffset() + i);
        EXPECT_EQ(QByteArray(apscMethods[i]), stMethod.methodSignature());
        EXPECT_EQ(i == 0 ? QMetaMethod::Signal : QMetaMethod::Slot, stMethod.methodType());
        if (i > 0) {
            EXPECT_EQ(QMetaMethod::Private, stMethod.access()) << apscMethods[i];
        }
    }
}

TEST_F(NewVPNNetworkTest, TheFocusStartsOnTheAddressAndTabSkipsTheHiddenPlaceholders) {
    ShowActive();
    EXPECT_EQ(Part("ip", 1), QApplication::focusWidget());
    // Around the whole chain once: only widgets the user sees take the focus.
    std::vector<QWidget *> vecSeen;
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        vecSeen.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget *> vecExpected = {
        Part("ip", 2),
        Part("ip", 3),
        Part("ip", 4),
        Part("mask", 1),
        Part("mask", 2),
        Part("mask", 3),
        Part("mask", 4),
        ChildNamed<QWidget>(m_pstDialog.get(), "pb_ok"),
        ChildNamed<QWidget>(m_pstDialog.get(), "pb_cancel"),
        Part("ip", 1),
        Part("ip", 2),
    };
    EXPECT_EQ(vecExpected, vecSeen);
}

// What OK makes of the typed pair: the box it shows, what the editors show afterwards, and the
// pair handed on (once, while the dialog is still open) when it is accepted.
TEST_F(NewVPNNetworkTest, OkRefusesWithTheFirstFailingCheckOrHandsThePairOn) {
    const struct {
        const char *pscCase;
        const char *pscAddress;
        const char *pscMask;
        const char *pscKey;  // null: accepted
        const char *pscAddressAfter;
        const char *pscMaskAfter;
    } kCases[] = {
        {"nothing typed", "...", "...", kIpEmpty, "...", "..."},
        {"mask empty, address completed", "10...", "...", kMaskEmpty, "10.0.0.0", "..."},
        {"both completed", "10...", "255...", nullptr, "10.0.0.0", "255.0.0.0"},
        {"not a run of ones", "10.0.0.0", "255.0.255.0", kMaskError, "10.0.0.0", "255.0.255.0"},
        {"empty mask passes", "10.1.2.3", "0.0.0.0", nullptr, "10.1.2.3", "0.0.0.0"},
        {"host mask on the network", "192.168.1.0", "255.255.255.255", kCombineError, "192.168.1.0",
         "255.255.255.255"},
        {"host mask on broadcast", "192.168.1.255", "255.255.255.255", kCombineError,
         "192.168.1.255", "255.255.255.255"},
        {"host mask on a host", "192.168.1.7", "255.255.255.255", nullptr, "192.168.1.7",
         "255.255.255.255"},
        {"network ending 255 under a shorter mask", "192.168.1.255", "255.255.255.254", nullptr,
         "192.168.1.255", "255.255.255.254"},
        // Every part is decimal, whatever its leading zeros.
        {"zeros of a network", "192.168.001.000", "255.255.255.255", kCombineError,
         "192.168.001.000", "255.255.255.255"},
        {"zeros of a mask", "10.1.1.1", "255.255.255.000", nullptr, "10.1.1.1", "255.255.255.000"},
        {"09 is nine", "10.1.1.0", "255.255.255.09", kMaskError, "10.1.1.0", "255.255.255.09"},
        // A first part is never made up: without one there is no route to hand on.
        {"address without its first part", "..5.7", "255.255.255.0", kFirstMissing, ".0.5.7",
         "255.255.255.0"},
        {"mask without its first part", "10.0.0.0", ".255..0", kMaskError, "10.0.0.0", ".255.0.0"},
        {"address checked before the mask", ".1..", ".1..", kFirstMissing, ".1.0.0", ".1.0.0"},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        Make();
        m_stShown.vecTexts.clear();
        m_vecOpenAtSignal.clear();
        m_pstDialog->show();
        SetParts("ip", stCase.pscAddress);
        SetParts("mask", stCase.pscMask);

        ChildNamed<QPushButton>(m_pstDialog.get(), "pb_ok")->click();

        EXPECT_EQ(QString::fromLatin1(stCase.pscAddressAfter), Shown("ip"));
        EXPECT_EQ(QString::fromLatin1(stCase.pscMaskAfter), Shown("mask"));
        if (stCase.pscKey != nullptr) {
            EXPECT_EQ(QStringList{QString::fromLatin1(stCase.pscKey)}, m_stShown.vecTexts);
            EXPECT_EQ(0, m_pstEmitted->count());
            EXPECT_TRUE(m_pstDialog->isVisible());
            continue;
        }
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        ASSERT_EQ(1, m_pstEmitted->count());
        EXPECT_EQ(QString::fromLatin1(stCase.pscAddressAfter),
                  m_pstEmitted->at(0).at(0).toString());
        EXPECT_EQ(QString::fromLatin1(stCase.pscMaskAfter), m_pstEmitted->at(0).at(1).toString());
        EXPECT_EQ(std::vector<bool>{true}, m_vecOpenAtSignal);
        EXPECT_FALSE(m_pstDialog->isVisible());
        EXPECT_EQ(QDialog::Accepted, m_pstDialog->result());
    }
}

// Told to type the first part, the user finds the focus there and nothing typed for him.
TEST_F(NewVPNNetworkTest, OkWithoutTheFirstPartPutsTheFocusThere) {
    ShowActive();
    SetParts("ip", "..5.7");
    SetParts("mask", "255.255.255.0");
    Focus(Part("mask", 4));

    ChildNamed<QPushButton>(m_pstDialog.get(), "pb_ok")->click();

    EXPECT_EQ(QStringList{QString::fromLatin1(kFirstMissing)}, m_stShown.vecTexts);
    EXPECT_TRUE(WaitFor([this] {
        QCoreApplication::processEvents();
        return QApplication::focusWidget() == Part("ip", 1);
    }));
    EXPECT_EQ(QStringLiteral(".0.5.7"), Shown("ip"));
    EXPECT_EQ(0, m_pstEmitted->count());
}

TEST_F(NewVPNNetworkTest, AMaskPartGainingTheFocusProposesTheMaskOfTheAddressClass) {
    const struct {
        const char *pscCase;
        const char *pscAddress;
        const char *pscMask;
        int iMaskPart;  // the part that gains the focus
        const char *pscMaskAfter;
    } kCases[] = {
        {"class A", "10...", "...", 1, "255.0.0.0"},
        {"last of class A", "127.1..", "...", 2, "255.0.0.0"},
        {"010 is ten", "010...", "...", 3, "255.0.0.0"},
        {"first of class B", "128...", "...", 4, "255.255.0.0"},
        {"class B", "172.16..", "...", 1, "255.255.0.0"},
        {"last of class B", "191...", "...", 2, "255.255.0.0"},
        {"class C", "192.168.1.", "...", 3, "255.255.255.0"},
        {"first part empty reads as 0", "..5.7", "...", 4, "255.255.255.0"},
        {"address empty", "...", "...", 1, "..."},
        {"a mask part typed", "10...", ".255..", 1, ".255.."},
        {"a whole mask typed", "10...", "255.255.0.0", 3, "255.255.0.0"},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        Make();
        ShowActive();
        SetParts("ip", stCase.pscAddress);
        SetParts("mask", stCase.pscMask);

        Focus(Part("mask", stCase.iMaskPart));

        EXPECT_EQ(QString::fromLatin1(stCase.pscMaskAfter), Shown("mask"));
        EXPECT_EQ(QString::fromLatin1(stCase.pscAddress).section(QLatin1Char('.'), 0, 0),
                  Part("ip", 1)->text());
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    }
}

// The first part is checked when the first or the second part has been edited and the user
// moves on; a part without digits reports nothing, so an empty first part is caught by the
// second.
TEST_F(NewVPNNetworkTest, AFirstPartOfZeroBecomesOneWithABox) {
    const struct {
        const char *pscCase;
        const char *pscAddress;
        int iLeft;  // the address part the focus leaves
        bool bRefused;
    } kCases[] = {
        {"0 left", "0...", 1, true},
        {"000 left", "000...", 1, true},
        {"empty first, second left", ".5..", 2, true},
        {"0 first, second left", "0.5..", 2, true},
        {"empty first left", "...", 1, false},
        {"10 left", "10...", 1, false},
        {"empty first, third left", "..5.", 3, false},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        Make();
        m_stShown.vecTexts.clear();
        ShowActive();
        // In the part first, so that only leaving it afterwards finishes an edit.
        Focus(Part("ip", stCase.iLeft));
        SetParts("ip", stCase.pscAddress);

        Part("ip", 4)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();

        if (!stCase.bRefused) {
            EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
            EXPECT_EQ(QString::fromLatin1(stCase.pscAddress).section(QLatin1Char('.'), 0, 0),
                      Part("ip", 1)->text());
            EXPECT_EQ(Part("ip", 4), QApplication::focusWidget());
            continue;
        }
        EXPECT_EQ(QStringList{QString::fromLatin1(kFirstZero)}, m_stShown.vecTexts);
        EXPECT_EQ(QStringLiteral("1"), Part("ip", 1)->text());
        EXPECT_TRUE(WaitFor([this] {
            QCoreApplication::processEvents();
            return QApplication::focusWidget() == Part("ip", 1);
        }));
    }
}

// Nothing reaches the second check but a direct call; it proposes a first part and moves on.
TEST_F(NewVPNNetworkTest, TheSecondCheckFillsAnEmptyFirstPartAndMovesOn) {
    const struct {
        const char *pscFirst;
        bool bRefused;
    } kCases[] = {{"", true}, {"0", false}, {"10", false}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscFirst);
        Make();
        m_stShown.vecTexts.clear();
        ShowActive();
        SetParts("ip", QString::fromLatin1(stCase.pscFirst) + QStringLiteral(".5.."));

        ASSERT_TRUE(
            QMetaObject::invokeMethod(m_pstDialog.get(), "NewVPNNetworkUI_IP_Check_Second"));

        if (!stCase.bRefused) {
            EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
            EXPECT_EQ(QString::fromLatin1(stCase.pscFirst), Part("ip", 1)->text());
            continue;
        }
        EXPECT_EQ(QStringList{QString::fromLatin1(kFirstMissing)}, m_stShown.vecTexts);
        EXPECT_EQ(QStringLiteral("1"), Part("ip", 1)->text());
        EXPECT_TRUE(WaitFor([this] {
            QCoreApplication::processEvents();
            return QApplication::focusWidget() == Part("ip", 2);
        }));
    }
}

TEST_F(NewVPNNetworkTest, TheWaysOutHandNothingOn) {
    const struct {
        const char *pscCase;
        void (*fnLeave)(NewVPNNetwork *);
        int iResult;
    } kCases[] = {
        {"cancel",
         [](NewVPNNetwork *pstDialog) { ChildNamed<QPushButton>(pstDialog, "pb_cancel")->click(); },
         QDialog::Accepted},
        {"escape", [](NewVPNNetwork *pstDialog) { QTest::keyClick(pstDialog, Qt::Key_Escape); },
         QDialog::Rejected},
        {"close button", [](NewVPNNetwork *pstDialog) { pstDialog->close(); }, QDialog::Rejected},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        Make();
        // A pair OK would accept.
        SetParts("ip", "10.1.2.3");
        SetParts("mask", "255.0.0.0");

        EXPECT_EQ(stCase.iResult,
                  RunModal(m_pstDialog.get(), [&] { stCase.fnLeave(m_pstDialog.get()); }));

        EXPECT_EQ(0, m_pstEmitted->count());
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    }
}

TEST_F(NewVPNNetworkTest, OkInTheRunningDialogEndsItWithThePair) {
    SetParts("ip", "172.16..");
    SetParts("mask", "255.255..");

    EXPECT_EQ(QDialog::Accepted, RunModal(m_pstDialog.get(), [this] {
                  ChildNamed<QPushButton>(m_pstDialog.get(), "pb_ok")->click();
              }));

    ASSERT_EQ(1, m_pstEmitted->count());
    EXPECT_EQ(QStringLiteral("172.16.0.0"), m_pstEmitted->at(0).at(0).toString());
    EXPECT_EQ(QStringLiteral("255.255.0.0"), m_pstEmitted->at(0).at(1).toString());
}

// Before initialize() there are no editors: OK does nothing rather than fail.
TEST_F(NewVPNNetworkTest, OkBeforeTheEditorsExistDoesNothing) {
    Make(false);
    m_pstDialog->show();

    ChildNamed<QPushButton>(m_pstDialog.get(), "pb_ok")->click();
    for (const char *pscSlot : {"NewVPNNetworkUI_Mask_Init", "NewVPNNetworkUI_IP_Check_First",
                                "NewVPNNetworkUI_IP_Check_Second"}) {
        EXPECT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), pscSlot)) << pscSlot;
    }

    EXPECT_TRUE(m_pstDialog->isVisible());
    EXPECT_EQ(0, m_pstEmitted->count());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(NewVPNNetworkTest, TheEditorsGoWithTheDialog) {
    QPointer<QWidget> pstIp = Part("ip", 1)->parentWidget();
    QPointer<QWidget> pstMask = Part("mask", 1)->parentWidget();
    ASSERT_FALSE(pstIp.isNull());
    ASSERT_FALSE(pstMask.isNull());

    m_pstDialog.reset();

    EXPECT_TRUE(pstIp.isNull());
    EXPECT_TRUE(pstMask.isNull());
}

// A mask is four decimal octets whose bits are ones and then zeros; every prefix length is one.
TEST(RouteEntryRulesTest, ContiguousMasks) {
    for (int iPrefix = 0; iPrefix <= 32; ++iPrefix) {
        const uint32_t uiMask = iPrefix == 0 ? 0u : ~0u << (32 - iPrefix);
        const QString strMask = IpsecRecord::Ipv4Text(uiMask);
        EXPECT_TRUE(RouteEntryRules::IsContiguousMask(strMask)) << strMask.toStdString();
        if (iPrefix <= 30) {
            // A one bit after the first zero below the run.
            const QString strHoled = IpsecRecord::Ipv4Text(uiMask | (1u << (30 - iPrefix)));
            EXPECT_FALSE(RouteEntryRules::IsContiguousMask(strHoled)) << strHoled.toStdString();
        }
    }
    const struct {
        const char *pscMask;
        bool bMask;
    } kTexts[] = {
        {"255.255.255.000", true},
        {"255.255.000.000", true},
        {"255.0.255.0", false},
        {"0.255.255.255", false},
        {"255.255.255.09", false},
        {"255.255.255.010", false},
        {".255.255.0", false},
        {"255.255.0", false},
        {"255.255.255.256", false},
        {"255.255.0255.0", false},
        {"", false},
        {"...", false},
        {" 255.0.0.0", false},
    };
    for (const auto &stText : kTexts) {
        EXPECT_EQ(stText.bMask,
                  RouteEntryRules::IsContiguousMask(QString::fromLatin1(stText.pscMask)))
            << stText.pscMask;
    }
}

// Kept to look at in both shipped languages: the window keeps its size and every text fits.
TEST_F(NewVPNNetworkTest, ShippedTextsFitTheWindow) {
    // The client's own font, which its start-up sets.
    const ClientFontScope stFont;
    const struct {
        int iLcid;
        const char *pscFile;
    } kLanguages[] = {{1033, "newvpnnetwork_en.png"}, {2052, "newvpnnetwork_zh.png"}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        LanguageSetting::instance()->load(stLanguage.iLcid, ProgramDir());
        Make();
        ShowActive();
        SetParts("ip", "192.168.10.0");
        SetParts("mask", "255.255.255.0");
        EXPECT_EQ(QSize(305, 98), m_pstDialog->size());
        EXPECT_FALSE(m_pstDialog->windowTitle().isEmpty());
        for (const char *pscLabel : {"l_IPAddress", "l_mask"}) {
            auto *pstLabel = ChildNamed<QLabel>(m_pstDialog.get(), pscLabel);
            ASSERT_FALSE(pstLabel->text().isEmpty());
            EXPECT_LE(pstLabel->sizeHint().width(), pstLabel->width()) << pscLabel;
            EXPECT_FALSE(InkOnBottomRow(pstLabel)) << pscLabel;
        }
        for (const char *pscButton : {"pb_ok", "pb_cancel"}) {
            auto *pstButton = ChildNamed<QPushButton>(m_pstDialog.get(), pscButton);
            ASSERT_FALSE(pstButton->text().isEmpty());
            EXPECT_LT(pstButton->fontMetrics().horizontalAdvance(pstButton->text()),
                      pstButton->width() - 8)
                << pscButton;
        }
        // Three digits stand whole in a part.
        for (const char *pscEditor : {"ip", "mask"}) {
            MyIpPartLineEdit *pstPart = Part(pscEditor, 1);
            EXPECT_LE(pstPart->fontMetrics().horizontalAdvance(QStringLiteral("255")),
                      pstPart->width() - 8);
            EXPECT_LE(pstPart->fontMetrics().height(), pstPart->parentWidget()->height());
        }
        SaveGrab(m_pstDialog.get(), QString::fromLatin1(stLanguage.pscFile));
        m_pstDialog->hide();
    }
}

}  // namespace
