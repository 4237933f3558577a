// A row of the connection lists: what each kind shows and reports, and that a click is a left
// press followed by a release.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <ostream>
#include <string>

#include "client/common/qt_app.h"
#include "client/core/mcombobox_item.h"

namespace {

// Exercises MComboboxItem, one row of the connection lists built from a name, a kind number and a
// delay. A click on the row emits signal_showItem with the name and a LINK_TYPE chosen by the
// kind: 0 gives SSL, 1 IPSEC, 3 gateway, and 2 or any unknown number such as 7 gives none. A kind
// 3 row puts its address in the first label and its delay in the third label. Other kinds put the
// name in the second place. Clicks are sent with QTest to shown rows and counted with QSignalSpy.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The widget at a place of the row's layout (0 to 2, left to right).
template <typename T>
T *At(MComboboxItem &stRow, int iIndex) {
    // Relies on the row's layout holding exactly the widgets at places 0 to 2. itemAt gives null
    // past the end, and qobject_cast gives null for a widget of another type, so a changed layout
    // makes the dereference fail outright.
    return qobject_cast<T *>(stRow.layout()->itemAt(iIndex)->widget());
}

// isVisibleTo(&stRow) judges visibility inside the row alone, so the count works before the row is
// shown and whatever the state of its window.
int VisibleChildren(MComboboxItem &stRow) {
    int iCount = 0;
    for (QWidget *pstChild : stRow.findChildren<QWidget *>()) {
        iCount += pstChild->isVisibleTo(&stRow) ? 1 : 0;
    }
    return iCount;
}

struct KindCase {
    int iKind;
    LINK_TYPE eType;
};

// Lets gtest print a case as its kind number in failure messages and test names.
void PrintTo(const KindCase &stCase, std::ostream *pstOut) {
    *pstOut << "kind " << stCase.iKind;
}

class RowKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(RowKindTest, AClickReportsTheNameAndTheKindsLinkType) {
    MComboboxItem stRow(QStringLiteral("Office"), GetParam().iKind, 0);
    stRow.show();
    QSignalSpy stShow(&stRow, SIGNAL(signal_showItem(QString, LINK_TYPE)));

    QTest::mouseClick(&stRow, Qt::LeftButton);

    ASSERT_EQ(1, stShow.count());
    EXPECT_EQ(QStringLiteral("Office"), stShow.at(0).at(0).toString());
    EXPECT_EQ(GetParam().eType, stShow.at(0).at(1).value<LINK_TYPE>());
    EXPECT_EQ(GetParam().eType, stRow.linkType());
    EXPECT_EQ(QStringLiteral("Office"), stRow.text());
    // The icon button, the name and the remove button; the gateway's three stay hidden.
    EXPECT_EQ(3, VisibleChildren(stRow));
    EXPECT_EQ(QStringLiteral("Office"), At<QLabel>(stRow, 1)->text());
}

// Kind 7 checks that a number outside 0 to 3 falls back to LINK_TYPE_NONE. The name generator
// turns each case into a name such as Kind7.
INSTANTIATE_TEST_SUITE_P(Kinds, RowKindTest,
                         ::testing::Values(KindCase{0, LINK_TYPE_SSL}, KindCase{1, LINK_TYPE_IPSEC},
                                           KindCase{2, LINK_TYPE_NONE},
                                           KindCase{7, LINK_TYPE_NONE}),
                         [](const ::testing::TestParamInfo<KindCase> &stInfo) {
                             return "Kind" + std::to_string(stInfo.param.iKind);
                         });

TEST(RowTest, ProfileIconsComeFromTheCompiledInPictures) {
    for (const int iKind : {0, 1, 2}) {
        MComboboxItem stRow(QStringLiteral("p"), iKind, 0);
        // availableSizes is empty for an icon without any picture, so a non-empty list shows that
        // an image was loaded for each of kinds 0 to 2.
        EXPECT_FALSE(At<QPushButton>(stRow, 0)->icon().availableSizes().isEmpty()) << iKind;
        // The add row has no remove picture.
        EXPECT_EQ(iKind == 2, At<QPushButton>(stRow, 2)->icon().isNull()) << iKind;
    }
}

TEST(RowTest, GatewayRowReportsItsAddressWithKindThreeAndShowsTheDelay) {
    // The third argument is the delay in milliseconds, which the third label shows as "35ms".
    MComboboxItem stRow(QStringLiteral("gw1.example.test:443"), 3, 35);
    stRow.show();
    QSignalSpy stShow(&stRow, SIGNAL(signal_showItem(QString, LINK_TYPE)));

    // A gateway row's text() is empty; the address lives only in the first label and in the
    // signal.
    EXPECT_EQ(QString(), stRow.text());
    EXPECT_EQ(QStringLiteral("gw1.example.test:443"), At<QLabel>(stRow, 0)->text());
    QLabel *pstDelay = At<QLabel>(stRow, 2);
    EXPECT_EQ(QStringLiteral("35ms"), pstDelay->text());
    stRow.setDelay(120);
    EXPECT_EQ(QStringLiteral("120ms"), pstDelay->text());
    // A negative delay clears the label, the same as building the row with -1 in
    // GatewayRowWithoutDelayShowsNone.
    stRow.setDelay(-1);
    EXPECT_EQ(QString(), pstDelay->text());
    EXPECT_EQ(3, VisibleChildren(stRow));

    QTest::mouseClick(&stRow, Qt::LeftButton);
    ASSERT_EQ(1, stShow.count());
    EXPECT_EQ(QStringLiteral("gw1.example.test:443"), stShow.at(0).at(0).toString());
    EXPECT_EQ(LINK_TYPE_GATEWAY, stShow.at(0).at(1).value<LINK_TYPE>());
}

TEST(RowTest, GatewayRowWithoutDelayShowsNone) {
    MComboboxItem stRow(QStringLiteral("gw2"), 3, -1);
    EXPECT_EQ(QString(), At<QLabel>(stRow, 2)->text());
}

TEST(RowTest, OnlyALeftPressFollowedByAReleaseIsAClick) {
    MComboboxItem stRow(QStringLiteral("Office"), 0, 0);
    stRow.show();
    QSignalSpy stShow(&stRow, SIGNAL(signal_showItem(QString, LINK_TYPE)));

    // A right click is not a left press, so neither it nor the lone release after it starts a
    // click.
    QTest::mouseClick(&stRow, Qt::RightButton);
    QTest::mouseRelease(&stRow, Qt::LeftButton);  // a release without its press
    EXPECT_EQ(0, stShow.count());

    // The release ends the click whichever button it is.
    QTest::mousePress(&stRow, Qt::LeftButton);
    QTest::mouseRelease(&stRow, Qt::RightButton);
    EXPECT_EQ(1, stShow.count());
    // And a click is reported once: the next release alone is nothing.
    QTest::mouseRelease(&stRow, Qt::LeftButton);
    EXPECT_EQ(1, stShow.count());
}

TEST(RowTest, RemoveButtonReportsTheNameAndIsNoRowClick) {
    MComboboxItem stRow(QStringLiteral("Office"), 1, 0);
    stRow.show();
    QSignalSpy stShow(&stRow, SIGNAL(signal_showItem(QString, LINK_TYPE)));
    QSignalSpy stRemove(&stRow, SIGNAL(signal_removeItem(QString)));

    // The press goes to the child button and not to the row, so the row's own click handling never
    // sees it and signal_showItem stays silent.
    QTest::mouseClick(At<QPushButton>(stRow, 2), Qt::LeftButton);

    ASSERT_EQ(1, stRemove.count());
    EXPECT_EQ(QStringLiteral("Office"), stRemove.at(0).at(0).toString());
    EXPECT_EQ(0, stShow.count());
}

TEST(RowTest, ASlotMayDeleteTheRowItWasCalledFrom) {
    // The main window rebuilds its list when a row is chosen.
    auto *pstRow = new MComboboxItem(QStringLiteral("Office"), 0, 0);
    pstRow->show();
    // The row itself is the connection's context, so the slot runs directly inside the row's
    // release handling. Reaching SUCCEED without a crash shows that the row touches nothing of
    // itself after emitting.
    QObject::connect(pstRow, &MComboboxItem::signal_showItem, pstRow, [pstRow] { delete pstRow; });
    QTest::mousePress(pstRow, Qt::LeftButton);
    QTest::mouseRelease(pstRow, Qt::LeftButton);
    SUCCEED();
}

}  // namespace
