// The dotted IPv4 editor: typing moves from field to field and refuses octets above the limit with
// a box, the navigation keys, pasted text, splitting and joining the address, the two signals,
// and the editor or a field going away under a pending refusal or an open box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QValidator>

#include <functional>
#include <ostream>
#include <string>

#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/core/language_setting.h"
#include "client/core/my_ip_addr_edit.h"
#include "client/core/user_message.h"
#include "common/client_log.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"

namespace {

const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("ipedit"));
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

const char kKey0233[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_0233";
const char kKey0255[] = "/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_0255";

// Lets the queued work of the fields (their refusals) run.
void Settle() {
    QCoreApplication::sendPostedEvents();
}

// An editor in a shown, active window; the language is one whose every text is its key, and every
// box is recorded (and may run something while it is "open") instead of shown.
class IpEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_stDir.Create("ipedit"));
        const QString strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(strAppDir, 1033));
        LanguageSetting::instance()->load(1033, strAppDir);
        UiMessageHookSet([this](const UiMessage &stMessage) {
            m_vecBoxes.append(stMessage);
            if (m_fnDuringBox) {
                m_fnDuringBox();
            }
            return 0;
        });
        m_stWindow.resize(200, 40);
        m_pstEdit = new MyIpAddrEdit(&m_stWindow);
        m_stWindow.show();
        QApplication::setActiveWindow(&m_stWindow);
        ASSERT_TRUE(WaitFor([this] {
            QCoreApplication::processEvents();
            return m_stWindow.isActiveWindow();
        }));
    }
    void TearDown() override { UiMessageHookSet(nullptr); }

    MyIpPartLineEdit *Part(int iIndex) const {
        MyIpPartLineEdit *const apstParts[] = {m_pstEdit->ip_part1, m_pstEdit->ip_part2,
                                               m_pstEdit->ip_part3, m_pstEdit->ip_part4};
        return apstParts[iIndex];
    }
    // The index of the field with the focus, -1 for none of them.
    int FocusIndex() const {
        for (int i = 0; i < 4; ++i) {
            if (QApplication::focusWidget() == Part(i)) {
                return i;
            }
        }
        return -1;
    }
    void FocusOn(int iIndex) {
        Part(iIndex)->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(iIndex, FocusIndex());
    }
    // Types into whichever widget has the focus, a key at a time, as the user does.
    static void Type(const QString &strKeys) {
        for (const QChar cKey : strKeys) {
            QWidget *pstFocus = QApplication::focusWidget();
            ASSERT_NE(nullptr, pstFocus);
            QTest::keyClicks(pstFocus, QString(cKey));
        }
    }
    static QStringList Texts(const MyIpAddrEdit &stEdit) {
        return {stEdit.ip_part1->text(), stEdit.ip_part2->text(), stEdit.ip_part3->text(),
                stEdit.ip_part4->text()};
    }
    // The one recorded box: a warning with the shared error title and OK, on the field.
    void ExpectRefusal(const QString &strTyped, const char *pscKey, const QWidget *pstField) {
        ASSERT_EQ(1, m_vecBoxes.size());
        const UiMessage &stBox = m_vecBoxes.at(0);
        EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
        EXPECT_EQ(QStringLiteral("/GLOBAL/ERROR"), stBox.strTitle);
        EXPECT_EQ(strTyped + QStringLiteral(" ") + QString::fromLatin1(pscKey), stBox.strText);
        ASSERT_EQ(1, stBox.vecButtons.size());
        EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons.at(0).strText);
        EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons.at(0).eRole);
        EXPECT_EQ(pstField, stBox.pstParent);
    }

    TempDir m_stDir;
    QWidget m_stWindow;
    MyIpAddrEdit *m_pstEdit = nullptr;  // a child of the window
    QVector<UiMessage> m_vecBoxes;
    std::function<void()> m_fnDuringBox;
};

// ---- Typing ------------------------------------------------------------------------------------

struct TypingCase {
    const char *pscName;    // object name of the first field
    int iField;             // the field typed into
    const char *pscTyped;   // keys
    const char *pscBoxKey;  // the refusal's text key, or null for none
    const char *pscText;    // the field's text afterwards
    int iFocus;             // the field with the focus afterwards
};

void PrintTo(const TypingCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName << " field " << stCase.iField << " typed " << stCase.pscTyped;
}

class IpEditTypingTest : public IpEditTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(IpEditTypingTest, ThreeDigitsWithinTheLimitMoveOnAndAboveItAreRefused) {
    const TypingCase &stCase = GetParam();
    m_pstEdit->ip_part1->setObjectName(QString::fromLatin1(stCase.pscName));
    // Every other field holds a text, which is selected when the focus comes to it.
    for (int i = 0; i < 4; ++i) {
        if (i != stCase.iField) {
            Part(i)->setText(QStringLiteral("7"));
        }
    }
    ASSERT_NO_FATAL_FAILURE(FocusOn(stCase.iField));

    ASSERT_NO_FATAL_FAILURE(Type(QString::fromLatin1(stCase.pscTyped)));
    Settle();

    if (stCase.pscBoxKey != nullptr) {
        ExpectRefusal(QString::fromLatin1(stCase.pscTyped), stCase.pscBoxKey, Part(stCase.iField));
    } else {
        EXPECT_TRUE(m_vecBoxes.isEmpty());
    }
    EXPECT_EQ(QString::fromLatin1(stCase.pscText), Part(stCase.iField)->text());
    ASSERT_EQ(stCase.iFocus, FocusIndex());
    if (stCase.iFocus != stCase.iField) {
        EXPECT_EQ(QStringLiteral("7"), Part(stCase.iFocus)->selectedText());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpEditTypingTest,
    ::testing::Values(
        // The address editor's first field: up to 223.
        TypingCase{"ip_part1_", 0, "192", nullptr, "192", 1},
        TypingCase{"ip_part1_", 0, "223", nullptr, "223", 1},
        TypingCase{"ip_part1_", 0, "000", nullptr, "000", 1},
        TypingCase{"ip_part1_", 0, "224", kKey0233, "223", 0},
        TypingCase{"ip_part1_", 0, "999", kKey0233, "223", 0},
        // Fewer than three digits stay where they are.
        TypingCase{"ip_part1_", 0, "22", nullptr, "22", 0},
        // Every other field, and a first field by any other name (the mask's): up to 255.
        TypingCase{"ip_part1_", 1, "255", nullptr, "255", 2},
        TypingCase{"ip_part1_", 1, "256", kKey0255, "255", 1},
        TypingCase{"ip_part1_", 2, "999", kKey0255, "255", 2},
        TypingCase{"ip_part1_", 3, "255", nullptr, "255", 3},
        TypingCase{"ip_part1_", 3, "300", kKey0255, "255", 3},
        TypingCase{"", 0, "255", nullptr, "255", 1}, TypingCase{"", 0, "256", kKey0255, "255", 0},
        TypingCase{"IP_PART1_", 0, "224", nullptr, "224", 1},
        TypingCase{"ip_part1", 0, "250", nullptr, "250", 1}),
    [](const ::testing::TestParamInfo<TypingCase> &stInfo) {
        return "Case" + std::to_string(stInfo.index);
    });

TEST_F(IpEditTest, AnAddressTypedStraightThroughFillsTheFourFields) {
    m_pstEdit->ip_part1->setObjectName(QStringLiteral("ip_part1_"));
    ASSERT_NO_FATAL_FAILURE(FocusOn(0));
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("192168.1.10")));
    Settle();
    EXPECT_EQ(QStringLiteral("192.168.1.10"), m_pstEdit->text());
    EXPECT_TRUE(m_vecBoxes.isEmpty());
    EXPECT_EQ(3, FocusIndex());
}

TEST_F(IpEditTest, LettersSignsAndAFourthDigitAreRefused) {
    ASSERT_NO_FATAL_FAILURE(FocusOn(3));
    QTest::keyClicks(Part(3), QStringLiteral("1a-+ 2"));
    EXPECT_EQ(QStringLiteral("12"), Part(3)->text());
    QTest::keyClicks(Part(3), QStringLiteral("34"));
    EXPECT_EQ(QStringLiteral("123"), Part(3)->text());
    Settle();
    EXPECT_TRUE(m_vecBoxes.isEmpty());
}

TEST_F(IpEditTest, GainingTheFocusSignalsAndSelectsTheWholeText) {
    Part(2)->setText(QStringLiteral("42"));
    QSignalSpy stGetFocus(Part(2), SIGNAL(getfocus()));
    ASSERT_NO_FATAL_FAILURE(FocusOn(2));
    EXPECT_EQ(1, stGetFocus.count());
    EXPECT_EQ(QStringLiteral("42"), Part(2)->selectedText());
}

// ---- Navigation keys ---------------------------------------------------------------------------

struct KeyCase {
    int iField;            // the field the key is pressed in
    const char *pscTyped;  // typed there first
    bool bCursorAtStart;   // the cursor put before the text first
    Qt::Key eKey;
    Qt::KeyboardModifiers eModifiers;
    int iFocus;  // the field with the focus afterwards
};

void PrintTo(const KeyCase &stCase, std::ostream *pstOut) {
    *pstOut << "field " << stCase.iField << " typed '" << stCase.pscTyped << "' key 0x" << std::hex
            << stCase.eKey;
}

class IpEditKeyTest : public IpEditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(IpEditKeyTest, KeysMoveBetweenTheFieldsAndLeaveTheTextAsItWas) {
    const KeyCase &stCase = GetParam();
    for (int i = 0; i < 4; ++i) {
        if (i != stCase.iField) {
            Part(i)->setText(QStringLiteral("7"));
        }
    }
    ASSERT_NO_FATAL_FAILURE(FocusOn(stCase.iField));
    ASSERT_NO_FATAL_FAILURE(Type(QString::fromLatin1(stCase.pscTyped)));
    if (stCase.bCursorAtStart) {
        QTest::keyClick(Part(stCase.iField), Qt::Key_Home);
    }
    QTest::keyClick(Part(stCase.iField), stCase.eKey, stCase.eModifiers);

    EXPECT_EQ(QString::fromLatin1(stCase.pscTyped), Part(stCase.iField)->text());
    ASSERT_EQ(stCase.iFocus, FocusIndex());
    if (stCase.iFocus != stCase.iField) {
        EXPECT_EQ(QStringLiteral("7"), Part(stCase.iFocus)->selectedText());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpEditKeyTest,
    ::testing::Values(KeyCase{0, "12", false, Qt::Key_Period, Qt::NoModifier, 1},
                      KeyCase{0, "", false, Qt::Key_Period, Qt::NoModifier, 0},
                      KeyCase{2, "", false, Qt::Key_Period, Qt::NoModifier, 2},
                      KeyCase{3, "5", false, Qt::Key_Period, Qt::NoModifier, 3},
                      KeyCase{1, "5", true, Qt::Key_Right, Qt::NoModifier, 2},
                      KeyCase{3, "5", false, Qt::Key_Right, Qt::NoModifier, 3},
                      KeyCase{1, "5", false, Qt::Key_Enter, Qt::KeypadModifier, 2},
                      KeyCase{1, "5", false, Qt::Key_Return, Qt::NoModifier, 1},
                      KeyCase{1, "5", false, Qt::Key_Left, Qt::NoModifier, 0},
                      KeyCase{0, "5", false, Qt::Key_Left, Qt::NoModifier, 0},
                      KeyCase{3, "", false, Qt::Key_Left, Qt::NoModifier, 2}),
    [](const ::testing::TestParamInfo<KeyCase> &stInfo) {
        return "Case" + std::to_string(stInfo.index);
    });

// ---- Pasted text -------------------------------------------------------------------------------

struct PasteCase {
    int iField;
    const char *pscBefore;  // the field's text, the cursor after it
    const char *pscPasted;
    const char *pscBoxKey;  // the refusal's text key, or null for none
    const char *pscText;    // the field's text afterwards
};

void PrintTo(const PasteCase &stCase, std::ostream *pstOut) {
    *pstOut << "field " << stCase.iField << " '" << stCase.pscBefore << "' + '" << stCase.pscPasted
            << "'";
}

class IpEditPasteTest : public IpEditTest, public ::testing::WithParamInterface<PasteCase> {};

// A paste is an edit like typing: the limit applies as to typed digits. The line edit keeps the
// first three characters of a longer paste, and the digits rule then takes or refuses those
// whole: an address whose first octet has three digits leaves that octet, any other is refused.
TEST_P(IpEditPasteTest, APasteIsCheckedAsTypedText) {
    const PasteCase &stCase = GetParam();
    m_pstEdit->ip_part1->setObjectName(QStringLiteral("ip_part1_"));
    MyIpPartLineEdit *pstField = Part(stCase.iField);
    pstField->setText(QString::fromLatin1(stCase.pscBefore));
    ASSERT_NO_FATAL_FAILURE(FocusOn(stCase.iField));
    pstField->end(false);
    QSignalSpy stChanged(pstField, SIGNAL(textChanged(QString)));
    QApplication::clipboard()->setText(QString::fromLatin1(stCase.pscPasted));

    QTest::keyClick(pstField, Qt::Key_V, Qt::ControlModifier);
    Settle();

    if (stCase.pscBoxKey != nullptr) {
        ExpectRefusal(QString::fromLatin1(stCase.pscBefore) + QString::fromLatin1(stCase.pscPasted),
                      stCase.pscBoxKey, pstField);
    } else {
        EXPECT_TRUE(m_vecBoxes.isEmpty());
    }
    EXPECT_EQ(QString::fromLatin1(stCase.pscText), pstField->text());
    // Whatever the field went through, its last report is what it holds.
    if (!stChanged.isEmpty()) {
        EXPECT_EQ(pstField->text(), stChanged.last().at(0).toString());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IpEditPasteTest,
                         ::testing::Values(PasteCase{1, "", "300", kKey0255, "255"},
                                           PasteCase{0, "", "300", kKey0233, "223"},
                                           PasteCase{1, "2", "56", kKey0255, "255"},
                                           PasteCase{1, "", "12", nullptr, "12"},
                                           PasteCase{2, "", "1234", nullptr, "123"},
                                           PasteCase{0, "", "1.2", nullptr, ""},
                                           PasteCase{1, "9", "1.2", nullptr, "9"},
                                           PasteCase{1, "", "192.168.1.1", nullptr, "192"},
                                           PasteCase{1, "", "10.1.1.1", nullptr, ""},
                                           PasteCase{1, "", " 12", nullptr, ""},
                                           PasteCase{1, "", "-1", nullptr, ""}),
                         [](const ::testing::TestParamInfo<PasteCase> &stInfo) {
                             return "Case" + std::to_string(stInfo.index);
                         });

// ---- The whole address -------------------------------------------------------------------------

TEST_F(IpEditTest, SetTextSplitsACompleteAddressAndEmptiesForAnythingElse) {
    const struct {
        const char *pscText;
        QStringList lstParts;  // empty: all four fields emptied
    } kCases[] = {
        {"192.168.1.1", {"192", "168", "1", "1"}},
        {"010.1.1.1", {"010", "1", "1", "1"}},
        {"0.0.0.0", {"0", "0", "0", "0"}},
        {"255.255.255.255", {"255", "255", "255", "255"}},
        {"192.168.1", {}},
        {"256.1.1.1", {}},
        {"1.2.3.4.5", {}},
        {"1.2.3.4.", {}},
        {"1..2.3", {}},
        {" 1.2.3.4", {}},
        {"1.2.3.0004", {}},
        {"", {}},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscText);
        m_pstEdit->setText(QStringLiteral("9.9.9.9"));
        m_pstEdit->setText(QString::fromLatin1(stCase.pscText));
        const QStringList lstExpected =
            stCase.lstParts.isEmpty() ? QStringList{QString(), QString(), QString(), QString()}
                                      : stCase.lstParts;
        EXPECT_EQ(lstExpected, Texts(*m_pstEdit));
    }
    // Not checked against the limits: the first field takes 255 this way.
    m_pstEdit->ip_part1->setObjectName(QStringLiteral("ip_part1_"));
    m_pstEdit->setText(QStringLiteral("255.0.0.0"));
    Settle();
    EXPECT_EQ(QStringLiteral("255"), m_pstEdit->ip_part1->text());
    EXPECT_TRUE(m_vecBoxes.isEmpty());
}

TEST_F(IpEditTest, TextJoinsTheFieldsKeepingEmptyPlaces) {
    const struct {
        QStringList lstParts;
        const char *pscText;
    } kCases[] = {
        {{"10", "", "0", "1"}, "10..0.1"},
        {{"10", "", "", ""}, "10..."},
        {{"", "", "", ""}, "..."},
        {{"192", "168", "1", "1"}, "192.168.1.1"},
    };
    for (const auto &stCase : kCases) {
        for (int i = 0; i < 4; ++i) {
            Part(i)->setText(stCase.lstParts.at(i));
        }
        EXPECT_EQ(QString::fromLatin1(stCase.pscText), m_pstEdit->text());
    }
}

TEST_F(IpEditTest, TextchangedFollowsEveryChangeAndTexteditedOnlyTyping) {
    QSignalSpy stChanged(m_pstEdit, SIGNAL(textchanged(QString)));
    QSignalSpy stEdited(m_pstEdit, SIGNAL(textedited(QString)));

    m_pstEdit->setText(QStringLiteral("10.1.2.3"));
    ASSERT_EQ(4, stChanged.count());  // one per field
    EXPECT_EQ(QStringLiteral("10.1.2.3"), stChanged.last().at(0).toString());
    EXPECT_EQ(0, stEdited.count());

    ASSERT_NO_FATAL_FAILURE(FocusOn(3));
    QTest::keyClick(Part(3), Qt::Key_End);
    QTest::keyClick(Part(3), Qt::Key_4);
    ASSERT_EQ(5, stChanged.count());
    EXPECT_EQ(QStringLiteral("10.1.2.34"), stChanged.last().at(0).toString());
    ASSERT_EQ(1, stEdited.count());
    EXPECT_EQ(QStringLiteral("10.1.2.34"), stEdited.last().at(0).toString());
}

TEST_F(IpEditTest, TheLimitPutInPlaceOfARefusedValueIsAProgrammaticChangeReportedLast) {
    QSignalSpy stFieldChanged(Part(1), SIGNAL(textChanged(QString)));
    QSignalSpy stChanged(m_pstEdit, SIGNAL(textchanged(QString)));
    QSignalSpy stEdited(m_pstEdit, SIGNAL(textedited(QString)));
    ASSERT_NO_FATAL_FAILURE(FocusOn(1));

    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("256")));
    Settle();

    ExpectRefusal(QStringLiteral("256"), kKey0255, Part(1));
    EXPECT_EQ(QStringLiteral("255"), Part(1)->text());
    // Three typed changes, then the limit; never the refused value after it.
    ASSERT_EQ(4, stFieldChanged.count());
    EXPECT_EQ(QStringLiteral("255"), stFieldChanged.last().at(0).toString());
    ASSERT_EQ(4, stChanged.count());
    EXPECT_EQ(QStringLiteral(".255.."), stChanged.last().at(0).toString());
    ASSERT_EQ(3, stEdited.count());
    EXPECT_EQ(QStringLiteral(".256.."), stEdited.last().at(0).toString());
}

// ---- Refusals meeting other changes ------------------------------------------------------------

TEST_F(IpEditTest, TwoPendingRefusalsOfAFieldShowOneBoxEvenWhenTheBoxRunsTheOther) {
    // The box's modal loop delivers what is queued, the second refusal included.
    m_fnDuringBox = [] { QCoreApplication::sendPostedEvents(); };
    ASSERT_NO_FATAL_FAILURE(FocusOn(2));
    QTest::keyClicks(Part(2), QStringLiteral("256"));
    QTest::keyClick(Part(2), Qt::Key_Backspace);
    QTest::keyClicks(Part(2), QStringLiteral("7"));
    Settle();

    // The box names the value it replaces.
    ExpectRefusal(QStringLiteral("257"), kKey0255, Part(2));
    EXPECT_EQ(QStringLiteral("255"), Part(2)->text());
}

TEST_F(IpEditTest, AChangeMadeBeforeOrDuringTheRefusalIsKept) {
    ASSERT_NO_FATAL_FAILURE(FocusOn(1));
    QTest::keyClicks(Part(1), QStringLiteral("256"));
    Part(1)->setText(QStringLiteral("12"));  // before the refusal's turn came
    Settle();
    EXPECT_TRUE(m_vecBoxes.isEmpty());
    EXPECT_EQ(QStringLiteral("12"), Part(1)->text());

    m_fnDuringBox = [this] { Part(1)->setText(QStringLiteral("34")); };
    Part(1)->clear();
    QTest::keyClicks(Part(1), QStringLiteral("256"));
    Settle();
    ExpectRefusal(QStringLiteral("256"), kKey0255, Part(1));
    EXPECT_EQ(QStringLiteral("34"), Part(1)->text());
    EXPECT_EQ(1, FocusIndex());
}

// ---- Owning and deleting -----------------------------------------------------------------------

TEST_F(IpEditTest, FieldsAndDotsStandSideBySideInTabOrder) {
    MyIpAddrEdit stEdit(&m_stWindow);
    const int iHeight = stEdit.height();
    const MyIpPartLineEdit *const apstParts[] = {stEdit.ip_part1, stEdit.ip_part2, stEdit.ip_part3,
                                                 stEdit.ip_part4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QRect(40 * i, 0, 40, iHeight), apstParts[i]->geometry()) << i;
        EXPECT_EQ(3, apstParts[i]->maxLength());
        EXPECT_FALSE(apstParts[i]->hasFrame());
        EXPECT_EQ(Qt::AlignCenter, apstParts[i]->alignment());
        if (i < 3) {
            EXPECT_EQ(apstParts[i + 1], apstParts[i]->nextInFocusChain()) << i;
        }
    }
    const QList<QLabel *> lstDots = stEdit.findChildren<QLabel *>();
    ASSERT_EQ(3, lstDots.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QStringLiteral(" ."), lstDots.at(i)->text());
        EXPECT_EQ(QRect(37 + 40 * i, 1, 6, 18), lstDots.at(i)->geometry()) << i;
    }
}

TEST_F(IpEditTest, DeletingTheEditorDeletesEachFieldAndDotOnce) {
    QMap<QObject *, int> mapDestroyed;
    QList<QObject *> lstOwned;
    for (int i = 0; i < 4; ++i) {
        lstOwned.append(Part(i));
        lstOwned.append(static_cast<QObject *>(const_cast<QValidator *>(Part(i)->validator())));
    }
    for (QLabel *pstDot : m_pstEdit->findChildren<QLabel *>()) {
        lstOwned.append(pstDot);
    }
    ASSERT_EQ(11, lstOwned.size());
    for (QObject *pstObject : lstOwned) {
        QObject::connect(pstObject, &QObject::destroyed,
                         [&mapDestroyed](QObject *pstGone) { ++mapDestroyed[pstGone]; });
    }
    // A refusal still pending goes with its field.
    ASSERT_NO_FATAL_FAILURE(FocusOn(1));
    QTest::keyClicks(Part(1), QStringLiteral("256"));

    delete m_pstEdit;
    m_pstEdit = nullptr;
    Settle();

    EXPECT_EQ(lstOwned.size(), mapDestroyed.size());
    for (QObject *pstObject : lstOwned) {
        EXPECT_EQ(1, mapDestroyed.value(pstObject));
    }
    EXPECT_TRUE(m_vecBoxes.isEmpty());
}

TEST_F(IpEditTest, TheEditorMayGoWhileItsBoxIsOpen) {
    const QPointer<MyIpAddrEdit> pstEdit(m_pstEdit);
    m_fnDuringBox = [this] {
        delete m_pstEdit;
        m_pstEdit = nullptr;
    };
    ASSERT_NO_FATAL_FAILURE(FocusOn(3));
    QTest::keyClicks(Part(3), QStringLiteral("256"));
    Settle();
    EXPECT_EQ(1, m_vecBoxes.size());
    EXPECT_TRUE(pstEdit.isNull());
}

// The real box, answered or torn down by a timer that runs inside its modal loop.
class IpEditRealBoxTest : public IpEditTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(IpEditTest::SetUp());
        UiMessageHookSet(nullptr);
        m_stPoll.setInterval(1);
    }
    static QMessageBox *OpenBox() {
        return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    }

    QTimer m_stPoll;
    QString m_strBoxText;
};

TEST_F(IpEditRealBoxTest, OkOnTheBoxLeavesTheLimit) {
    QObject::connect(&m_stPoll, &QTimer::timeout, [this] {
        if (QMessageBox *pstBox = OpenBox()) {
            m_strBoxText = pstBox->text();
            ASSERT_EQ(1, pstBox->buttons().size());
            pstBox->buttons().at(0)->click();
        }
    });
    m_stPoll.start();
    ASSERT_NO_FATAL_FAILURE(FocusOn(1));
    QTest::keyClicks(Part(1), QStringLiteral("300"));
    Settle();
    EXPECT_EQ(QStringLiteral("300 ") + QString::fromLatin1(kKey0255), m_strBoxText);
    EXPECT_EQ(QStringLiteral("255"), Part(1)->text());
}

TEST_F(IpEditRealBoxTest, TheEditorMayGoWhileTheRealBoxIsOpen) {
    const QPointer<MyIpAddrEdit> pstEdit(m_pstEdit);
    QObject::connect(&m_stPoll, &QTimer::timeout, [this] {
        if (QMessageBox *pstBox = OpenBox()) {
            m_strBoxText = pstBox->text();
            delete m_pstEdit;  // takes the box, a child of its field, with it
            m_pstEdit = nullptr;
        }
    });
    m_stPoll.start();
    ASSERT_NO_FATAL_FAILURE(FocusOn(1));
    QTest::keyClicks(Part(1), QStringLiteral("300"));
    Settle();
    EXPECT_EQ(QStringLiteral("300 ") + QString::fromLatin1(kKey0255), m_strBoxText);
    EXPECT_TRUE(pstEdit.isNull());
    EXPECT_EQ(nullptr, OpenBox());
}

}  // namespace
