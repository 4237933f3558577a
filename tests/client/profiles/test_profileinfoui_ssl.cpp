// The SSL VPN page of the profile editor against the stand-in engine: adding gateways (the
// refusals, the clean-up of the address, the 15-row limit), the default gateway through adds,
// choices and deletes, the record the page writes, and the name and description fields that the
// two pages keep in step.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstring>

#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/core/text_field.h"
#include "client/profiles/editor_fixture.h"

namespace {

// Registers the Qt application environment for the whole test binary. gtest takes ownership of the
// object, and the constant exists only so that the registration runs during static initialisation.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The text a row holds in its third column when it is the default gateway. Rows() checks every
// non-empty third column against it.
const QString kDefaultMark = QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_DEFAULT_GATEWAY");

// Fixture for the SSL VPN page. Its helpers reach the page's fields and buttons by object name and
// read the gateway list back as short strings, so that each test compares the whole list in one
// expectation.
class SslPageTest : public EditorTest {
protected:
    void SetUp() override {
        // A failed base setup stops the test here, before Open() works on an editor that was never
        // fully built.
        ASSERT_NO_FATAL_FAILURE(EditorTest::SetUp());
        Open();
    }

    QTreeWidget *List() const { return Widget<QTreeWidget>("tw_serverAddress"); }
    // Fills both fields before the click, so every add goes through the same check that the user's
    // click triggers. The port defaults to 443, which Rows() leaves out of its strings.
    void Add(const QString &strAddress, const QString &strPort = QStringLiteral("443")) {
        Edit("le_gatewayAddress")->setText(strAddress);
        Edit("le_port")->setText(strPort);
        Widget<QToolButton>("tb_add")->click();
    }
    // Each row's address, and its port when it is not 443, and "*" on the default's row.
    QStringList Rows() const {
        QStringList lstRows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *pstRow = List()->topLevelItem(i);
            QString strRow = pstRow->text(0);
            if (pstRow->text(1) != QStringLiteral("443")) {
                strRow += QLatin1Char(':') + pstRow->text(1);
            }
            if (!pstRow->text(2).isEmpty()) {
                // EXPECT rather than ASSERT because gtest's ASSERT macros need a function
                // returning void; a row with a different mark is reported, but it still gets its
                // "*" so the list comparison goes on.
                EXPECT_EQ(kDefaultMark, pstRow->text(2));
                strRow += QLatin1Char('*');
            }
            lstRows << strRow;
        }
        return lstRows;
    }
    void Select(std::initializer_list<int> lstRows) {
        // The selection is cleared first, so afterwards exactly the listed rows are selected. Each
        // index must exist, because topLevelItem gives a null item past the end.
        List()->clearSelection();
        for (int iRow : lstRows) {
            List()->topLevelItem(iRow)->setSelected(true);
        }
    }
    void Delete() { Widget<QToolButton>("tb_bestDel")->click(); }
    // Calls the editor's slot by name through Qt's meta-object system, so the name and the
    // (QString) signature must match exactly. EXPECT_TRUE reports a failed lookup, and the result
    // is then false because bStored is never written.
    bool Write(const QString &strName) {
        bool bStored = false;
        EXPECT_TRUE(
            QMetaObject::invokeMethod(m_pstEditor.data(), "ProfileInfoUI_SSLConnect_WriteInit",
                                      Q_RETURN_ARG(bool, bStored), Q_ARG(QString, strName)));
        return bStored;
    }
};

TEST_F(SslPageTest, AddingAGatewayRefusesWhatCannotBeListed) {
    struct Case {
        const char *pscCase;
        QString strAddress;
        QString strPort;
        // nullptr means the add must show no message at all.
        const char *pscKey;       // the box, or none
        QString strAddressAfter;  // what the address field holds afterwards
        QStringList lstRows;
    };
    const Case kCases[] = {
        {"empty address", QString(), QStringLiteral("443"), "GATEWAYIP_EMPTY", QString(), {}},
        {"empty address and port", QString(), QString(), "GATEWAYIP_EMPTY", QString(), {}},
        {"empty port",
         QStringLiteral("10.0.0.1"),
         QString(),
         "PORT_EMPTY",
         QStringLiteral("10.0.0.1"),
         {}},
        {"neither address nor host",
         QStringLiteral("-vpn-"),
         QStringLiteral("443"),
         "GATEWAYIP_FAIL",
         QString(),
         {}},
        {"address with parts of zeros",
         QStringLiteral("10.00.0.1"),
         QStringLiteral("443"),
         nullptr,
         QString(),
         {QStringLiteral("10.0.0.1*")}},
        {"leading zeros kept",
         QStringLiteral("192.168.001.010"),
         QStringLiteral("8443"),
         nullptr,
         QString(),
         {QStringLiteral("192.168.001.010:8443*")}},
        {"scheme taken off",
         QStringLiteral("http://vpn.example.org"),
         QStringLiteral("443"),
         nullptr,
         QString(),
         {QStringLiteral("vpn.example.org*")}},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        // Reopened for each case, so the rows expected are only the ones this case added, and an
        // address from an earlier case cannot be refused as already listed.
        Open();
        // Cleared so that only the message from this add is compared.
        m_stShown.vecTexts.clear();
        Add(stCase.strAddress, stCase.strPort);
        if (stCase.pscKey == nullptr) {
            EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        } else {
            EXPECT_EQ(QStringList{QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_") +
                                  QLatin1String(stCase.pscKey)},
                      m_stShown.vecTexts);
        }
        // A refused empty address, a refused unusable address and a successful add all leave the
        // field empty. Only the empty-port refusal keeps the address the user typed.
        EXPECT_EQ(stCase.strAddressAfter, Edit("le_gatewayAddress")->text());
        EXPECT_EQ(stCase.lstRows, Rows());
        // The list area is shown only while it has rows, and label_7 only while it has none.
        EXPECT_EQ(!stCase.lstRows.isEmpty(), Widget<QWidget>("w_best")->isVisible());
        EXPECT_EQ(stCase.lstRows.isEmpty(), Widget<QLabel>("label_7")->isVisible());
    }
}

// The port field's validator lets any five digits through as typed: the add looks at the number.
TEST_F(SslPageTest, AGatewayIsAddedOnlyWithAPortFrom1To65535) {
    const struct {
        const char *pscPort;
        bool bAdded;
    } kCases[] = {{"0", false}, {"1", true}, {"65535", true}, {"65536", false}, {"70000", false}};
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscPort);
        Open();
        m_stShown.vecMessages.clear();
        m_stShown.vecTexts.clear();
        QLineEdit *pstPort = Edit("le_port");
        // Selecting everything first makes the typed digits replace whatever the field held after
        // Open().
        pstPort->selectAll();
        // keyClicks goes through the field's validator, unlike setText. The ASSERT on the next
        // line proves that the validator let every digit through, so any refusal comes from the
        // add itself.
        QTest::keyClicks(pstPort, QString::fromLatin1(stCase.pscPort));
        ASSERT_EQ(QString::fromLatin1(stCase.pscPort), pstPort->text());
        Edit("le_gatewayAddress")->setText(QStringLiteral("10.0.0.1"));
        Widget<QToolButton>("tb_add")->click();

        if (stCase.bAdded) {
            EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
            EXPECT_EQ(QStringList{QStringLiteral("10.0.0.1:") + QLatin1String(stCase.pscPort) +
                                  QLatin1Char('*')},
                      Rows());
            // An accepted port leaves no red style on the field.
            EXPECT_TRUE(pstPort->styleSheet().isEmpty());
            continue;
        }
        EXPECT_EQ(QStringList{QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_PORT_FAIL")},
                  m_stShown.vecTexts);
        // The refusal is one critical message box, and the field is also styled red.
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        EXPECT_EQ(UiMessage::Kind::Critical, m_stShown.vecMessages[0].eKind);
        EXPECT_TRUE(pstPort->styleSheet().contains(QStringLiteral("rgb(255, 0, 0)")));
        EXPECT_TRUE(Rows().isEmpty());
        // The address stays for the user to correct the port.
        EXPECT_EQ(QStringLiteral("10.0.0.1"), Edit("le_gatewayAddress")->text());
    }
}

TEST_F(SslPageTest, AListedAddressIsRefusedWhateverItsPort) {
    Add(QStringLiteral("10.0.0.1"));
    // Same address on another port: this is refused as already listed, and the address field is
    // cleared.
    Add(QStringLiteral("10.0.0.1"), QStringLiteral("8443"));
    EXPECT_EQ(QStringList{QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_GATEWAYIP_EXIST")},
              m_stShown.vecTexts);
    EXPECT_TRUE(m_stShown.vecMessages[0].eKind == UiMessage::Kind::Critical);
    EXPECT_TRUE(Edit("le_gatewayAddress")->text().isEmpty());
    EXPECT_EQ(QStringList{QStringLiteral("10.0.0.1*")}, Rows());
    // A cleaned-up text is another text: only zeros-only parts are shortened.
    Add(QStringLiteral("10.0.00.01"));
    EXPECT_EQ((QStringList{QStringLiteral("10.0.0.1*"), QStringLiteral("10.0.0.01")}), Rows());
}

TEST_F(SslPageTest, TheUserAddsFifteenGatewaysAndNoMore) {
    for (int i = 1; i <= 15; ++i) {
        Add(QStringLiteral("10.0.0.%1").arg(i));
    }
    // All fifteen adds go through without any message.
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    // The sixteenth add is refused with GATEWAYIP_MAX, and the list stays at 15 rows.
    Add(QStringLiteral("10.0.0.16"));
    EXPECT_EQ(QStringList{QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_GATEWAYIP_MAX")},
              m_stShown.vecTexts);
    EXPECT_EQ(15, List()->topLevelItemCount());
    // The typed address stays for the user to see what was not added.
    EXPECT_EQ(QStringLiteral("10.0.0.16"), Edit("le_gatewayAddress")->text());
}

TEST_F(SslPageTest, TheDefaultStaysOnItsGatewayThroughChoicesAndDeletes) {
    for (const char *pscAddress : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
        Add(QString::fromLatin1(pscAddress));
    }
    // Only the first gateway added becomes the default.
    EXPECT_EQ((QStringList{"10.0.0.1*", "10.0.0.2", "10.0.0.3", "10.0.0.4"}), Rows());

    // With no current row the button does nothing.
    List()->setCurrentItem(nullptr);
    Widget<QPushButton>("pb_SetPriorGateway")->click();
    EXPECT_EQ((QStringList{"10.0.0.1*", "10.0.0.2", "10.0.0.3", "10.0.0.4"}), Rows());

    // Row 2 becomes current, and the button moves the mark from row 0 to it.
    List()->setCurrentItem(List()->topLevelItem(2));
    Widget<QPushButton>("pb_SetPriorGateway")->click();
    EXPECT_EQ((QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3*", "10.0.0.4"}), Rows());

    // Rows above the default go: the default is still 10.0.0.3, now row 0, in the record too.
    Select({0, 1});
    Delete();
    EXPECT_EQ((QStringList{"10.0.0.3*", "10.0.0.4"}), Rows());
    ASSERT_TRUE(Write(QStringLiteral("office.ini")));
    // The count is 1 because this is the first write in the test.
    ASSERT_EQ(1u, SslWrites().size());
    // The record stores the default as a row index, here 0 after the two deletions.
    EXPECT_EQ(0, SslWrites()[0].stRecord.defaultGateway);

    // The default itself goes: no row is the default, and none is named in the record.
    Select({0});
    Delete();
    EXPECT_EQ(QStringList{"10.0.0.4"}, Rows());
    ASSERT_TRUE(Write(QStringLiteral("office.ini")));
    // back() is the second write. -1 is the record's value for having no default.
    EXPECT_EQ(-1, SslWrites().back().stRecord.defaultGateway);

    // An emptied list: the next gateway added is the default again.
    Select({0});
    Delete();
    // With the list emptied, the list area hides and label_7 shows again.
    EXPECT_FALSE(Widget<QWidget>("w_best")->isVisible());
    EXPECT_TRUE(Widget<QLabel>("label_7")->isVisible());
    Add(QStringLiteral("10.0.0.9"));
    EXPECT_EQ(QStringList{"10.0.0.9*"}, Rows());
}

TEST_F(SslPageTest, DeletingWithNothingSelectedIsRefused) {
    Add(QStringLiteral("10.0.0.1"));
    List()->clearSelection();
    // Deleting with no selection shows SELECT_EMPTY and leaves the single row in place.
    Delete();
    EXPECT_EQ(QStringList{QStringLiteral("/UI_PROFILEINFO/UI_PROFILEINFO_SELECT_EMPTY")},
              m_stShown.vecTexts);
    EXPECT_EQ(QStringList{"10.0.0.1*"}, Rows());
}

TEST_F(SslPageTest, FifteenTypedGatewaysWithADefaultReachTheEngineByteForByte) {
    Edit("le_connectNameSSL")->setText(QStringLiteral("office"));
    // Non-ASCII text in the description checks that the page's encoding matches what TextFieldSet
    // puts into the expected record.
    Edit("le_descriptionMsgSSL")->setText(QStringLiteral("总部 head office"));
    for (int i = 1; i <= 15; ++i) {
        // Row i+1 gets host gw(i+1) and port 1000+i+1, so row 0 is gw1.example.org on 1001.
        Add(QStringLiteral("gw%1.example.org").arg(i), QString::number(1000 + i));
    }
    // Row 6 is gw7.example.org, so the record's defaultGateway must be 6.
    List()->setCurrentItem(List()->topLevelItem(6));
    Widget<QPushButton>("pb_SetPriorGateway")->click();
    // Left in the fields without being added. The record's serverAddress and serverPort take these
    // values, while the fifteen rows fill gateways.
    Edit("le_gatewayAddress")->setText(QStringLiteral("vpn.example.org"));
    Edit("le_port")->setText(QStringLiteral("8443"));
    Widget<QComboBox>("cb_tunnelMode")->setCurrentIndex(0);
    Widget<QCheckBox>("cb_autoBest")->setChecked(false);

    ASSERT_TRUE(Write(QStringLiteral("office.ini")));

    // Starts from all zeros, so every field the page does not set must also come out zero in the
    // written record.
    SSLProfileRecord stWanted = {};
    stWanted.profileType = PROFILE_TYPE_SSL;
    stWanted.reserved8 = 1;
    TextFieldSet(stWanted.description, QStringLiteral("总部 head office"));
    TextFieldSet(stWanted.serverAddress, QStringLiteral("vpn.example.org"));
    stWanted.serverPort = 8443;
    stWanted.tunnelMode = 0;
    stWanted.autoBest = 0;
    stWanted.gatewayCount = 15;
    stWanted.defaultGateway = 6;
    for (int i = 0; i < 15; ++i) {
        TextFieldSet(stWanted.gateways[i].address, QStringLiteral("gw%1.example.org").arg(i + 1));
        // i = 0 gives gw1 with port 1001, matching what the loop above added.
        stWanted.gateways[i].port = 1001 + i;
    }
    const auto vWrites = SslWrites();
    ASSERT_EQ(1u, vWrites.size());
    // Comparing raw bytes also covers the text fields beyond their contents, not just the values
    // named above.
    EXPECT_EQ(0, std::memcmp(&stWanted, &vWrites[0].stRecord, sizeof(stWanted)));
    // The name passed to the slot reaches the engine unchanged.
    EXPECT_EQ("office.ini", vWrites[0].strName);
}

TEST_F(SslPageTest, NameAndDescriptionStayInStepAndATooLongChangeIsUndone) {
    Edit("le_connectNameSSL")->setText(QStringLiteral("总部"));
    // A name typed on the SSL page also appears on the IPSec page, and the description below does
    // the same.
    EXPECT_EQ(QStringLiteral("总部"), Edit("le_connectNameIPSEC")->text());
    Edit("le_descriptionMsgSSL")->setText(QStringLiteral("before"));
    EXPECT_EQ(QStringLiteral("before"), Edit("le_descriptionMsgIPSEC")->text());

    // 300 bytes of description, 128 of name: both pages go back to what they held.
    Edit("le_descriptionMsgSSL")->setText(QString(100, QChar(0x4E2D)));
    // 100 characters of three UTF-8 bytes each is refused: both fields go back to "before".
    EXPECT_EQ(QStringLiteral("before"), Edit("le_descriptionMsgSSL")->text());
    EXPECT_EQ(QStringLiteral("before"), Edit("le_descriptionMsgIPSEC")->text());
    // 42 three-byte characters plus two ASCII letters make 128 bytes, one byte too many, so both
    // names go back to the previous value.
    Edit("le_connectNameSSL")->setText(QString(42, QChar(0x4E2D)) + QStringLiteral("ab"));
    EXPECT_EQ(QStringLiteral("总部"), Edit("le_connectNameSSL")->text());
    EXPECT_EQ(QStringLiteral("总部"), Edit("le_connectNameIPSEC")->text());
    // 127 bytes are taken.
    const QString strLongest = QString(42, QChar(0x4E2D)) + QStringLiteral("a");
    // 42 × 3 + 1 = 127 bytes is accepted and copied to the IPSec page.
    Edit("le_connectNameSSL")->setText(strLongest);
    EXPECT_EQ(strLongest, Edit("le_connectNameIPSEC")->text());
}

}  // namespace
