// The ring that shows the keyboard focus on a flat button: once Tab has brought the focus there, a
// band of the highlight colour runs along the button's inside edge and nothing else of the button
// changes, also below a bar whose style sheet paints a picture or a colour behind every widget in
// it; it goes when the focus goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "client/common/qt_app.h"
#include "client/core/focus_ring.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr int kBand = 2;

struct Bar {
    const char *pscName;
    const char *pscStyleSheet;
};

// The pixels of stWith in the band along the edge that are not stColor, and those inside it that
// differ from stWithout; a message, empty when there are none.
std::string BandAndInside(const QImage &stWith, const QImage &stWithout, const QColor &stColor) {
    int iBandOff = 0;
    int iInsideChanged = 0;
    for (int iY = 0; iY < stWith.height(); ++iY) {
        for (int iX = 0; iX < stWith.width(); ++iX) {
            const bool bBand = iX < kBand || iY < kBand || iX >= stWith.width() - kBand ||
                               iY >= stWith.height() - kBand;
            if (bBand) {
                iBandOff += stWith.pixelColor(iX, iY) != stColor ? 1 : 0;
            } else {
                iInsideChanged += stWith.pixel(iX, iY) != stWithout.pixel(iX, iY) ? 1 : 0;
            }
        }
    }
    if (iBandOff == 0 && iInsideChanged == 0) {
        return std::string();
    }
    return std::to_string(iBandOff) + " pixels of the band are not the highlight, " +
           std::to_string(iInsideChanged) + " inside it changed";
}

TEST(FocusRingTest, TabShowsABandAlongTheFlatButtonsEdgeAndNothingElseChanges) {
    FocusRingInstall();
    for (const Bar &stBar :
         {Bar{"plain bar", ""}, Bar{"coloured bar", "background: rgb(200, 0, 0);"},
          Bar{"picture bar", "border-image: url(:/Global/Resources/Bitmap/back.png);"}}) {
        SCOPED_TRACE(stBar.pscName);
        QWidget stWindow;
        auto *pstBar = new QWidget(&stWindow);
        pstBar->setStyleSheet(QString::fromLatin1(stBar.pscStyleSheet));
        auto *pstLayout = new QHBoxLayout(pstBar);
        auto *pstEdit = new QLineEdit(pstBar);
        auto *pstButton = new QToolButton(pstBar);
        pstButton->setText(QStringLiteral("Menu"));
        pstButton->setStyleSheet(QStringLiteral("border:none;"));
        pstButton->setMinimumSize(60, 30);
        pstLayout->addWidget(pstEdit);
        pstLayout->addWidget(pstButton);
        stWindow.resize(240, 60);
        pstBar->resize(240, 60);
        stWindow.show();
        QApplication::setActiveWindow(&stWindow);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&stWindow));
        pstEdit->setFocus(Qt::OtherFocusReason);
        const QImage stWithout = pstButton->grab().toImage();

        QTest::keyClick(pstEdit, Qt::Key_Tab);
        ASSERT_TRUE(pstButton->hasFocus());
        const QColor stHighlight = pstButton->palette().color(QPalette::Highlight);
        EXPECT_EQ("", BandAndInside(pstButton->grab().toImage(), stWithout, stHighlight));

        QTest::keyClick(pstButton, Qt::Key_Backtab);
        ASSERT_TRUE(pstEdit->hasFocus());
        EXPECT_EQ(stWithout, pstButton->grab().toImage());
    }
}

}  // namespace
