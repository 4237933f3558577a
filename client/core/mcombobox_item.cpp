#include "client/core/mcombobox_item.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "client/core/shared_ui_constants.h"

namespace {
constexpr int kRowMargin = 5;
constexpr int kIconSize = 16;
constexpr int kDelayIconWidth = 26;
constexpr int kDelayLabelWidth = 40;

QFont RowFont(int iPointSize) {
    return QFont(QStringLiteral("TakaoPGothic"), iPointSize, 1, false);
}

QString DelayText(int iDelay) {
    return iDelay == -1 ? QString() : QString::number(iDelay) + QStringLiteral("ms");
}

// A row's name: drawn cut in the middle when the row is narrower than the name, so a long name
// never pushes the row's remove button out of the list; its text stays whole.
class NameLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override {
        const QSize stHint = QLabel::minimumSizeHint();
        const int iEllipsis = fontMetrics().horizontalAdvance(QString(QChar(0x2026)));
        return QSize(qMin(stHint.width(), iEllipsis), stHint.height());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter stPainter(this);
        const QRect stRect = contentsRect();
        stPainter.drawText(stRect, static_cast<int>(alignment()),
                           fontMetrics().elidedText(text(), Qt::ElideMiddle, stRect.width()));
    }
};
}  // namespace

MComboboxItem::MComboboxItem(const QString &strText, int iKind, int iDelay, QWidget *pstParent)
    : QWidget(pstParent),
      m_pstIconButton(new QPushButton(this)),
      m_pstNameLabel(new NameLabel(this)),
      m_pstRemoveButton(new QPushButton(this)),
      m_pstGatewayLabel(new QLabel(this)),
      m_pstDelayIcon(new QLabel(this)),
      m_pstDelayLabel(new QLabel(this)) {
    // The rows' signals carry the kind across threads and into queued connections.
    qRegisterMetaType<LINK_TYPE>("LINK_TYPE");
    switch (iKind) {
        case 0:
            m_eLinkType = LINK_TYPE_SSL;
            buildProfileRow(strText, SharedUiConstants::kIconSsl, SharedUiConstants::kIconDelete);
            break;
        case 1:
            m_eLinkType = LINK_TYPE_IPSEC;
            buildProfileRow(strText, SharedUiConstants::kIconIpsec, SharedUiConstants::kIconDelete);
            break;
        case 2:
            buildProfileRow(strText, SharedUiConstants::kIconAdd, nullptr);
            break;
        case 3:
            m_eLinkType = LINK_TYPE_GATEWAY;
            buildGatewayRow(strText, iDelay);
            break;
        default:
            buildProfileRow(strText, nullptr, nullptr);
            break;
    }
}

MComboboxItem::~MComboboxItem() = default;

void MComboboxItem::buildProfileRow(const QString &strText, const char *pscIcon,
                                    const char *pscRemoveIcon) {
    const struct {
        QPushButton *pstButton;
        const char *pscPicture;
    } astButtons[] = {{m_pstIconButton, pscIcon}, {m_pstRemoveButton, pscRemoveIcon}};
    for (const auto &stButton : astButtons) {
        if (stButton.pscPicture != nullptr) {
            stButton.pstButton->setIcon(QIcon(QString::fromLatin1(stButton.pscPicture)));
        }
        stButton.pstButton->setIconSize(QSize(kIconSize, kIconSize));
        stButton.pstButton->setStyleSheet(QStringLiteral("background:transparent;"));
        // Without a frame of its own: the desktop styles here draw a transparent button's
        // bevel in black.
        stButton.pstButton->setFlat(true);
    }
    connect(m_pstRemoveButton, SIGNAL(clicked()), this, SLOT(MComboboxItem_Item_Remove()));
    // The icon is part of the row: a click on it is a click on the row (on the add row, the
    // add).
    connect(m_pstIconButton, &QPushButton::clicked, this, &MComboboxItem::emitShowItem);

    // A name is shown as it is, never as markup.
    m_pstNameLabel->setTextFormat(Qt::PlainText);
    setText(strText);
    m_pstNameLabel->setFont(RowFont(10));

    auto *pstLayout = new QHBoxLayout(this);
    pstLayout->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, kRowMargin);
    pstLayout->addWidget(m_pstIconButton);
    pstLayout->addWidget(m_pstNameLabel, 1);  // the name takes the room the icons leave
    pstLayout->addWidget(m_pstRemoveButton);
    // The gateway's widgets stay children of the row but are never shown in a profile row.
    m_pstGatewayLabel->hide();
    m_pstDelayIcon->hide();
    m_pstDelayLabel->hide();
}

void MComboboxItem::buildGatewayRow(const QString &strText, int iDelay) {
    m_pstDelayIcon->setStyleSheet(QStringLiteral("border-image: url(") +
                                  QLatin1String(SharedUiConstants::kIconDelay) +
                                  QStringLiteral(");"));
    m_pstDelayIcon->setFixedWidth(kDelayIconWidth);

    m_pstGatewayLabel->setText(strText);
    m_pstGatewayLabel->setFont(RowFont(9));

    setDelay(iDelay);
    m_pstDelayLabel->setFixedWidth(kDelayLabelWidth);
    m_pstDelayLabel->setFont(RowFont(9));

    auto *pstLayout = new QHBoxLayout(this);
    pstLayout->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, kRowMargin);
    pstLayout->addWidget(m_pstGatewayLabel, 1);
    pstLayout->addWidget(m_pstDelayIcon);
    pstLayout->addWidget(m_pstDelayLabel);
    m_pstIconButton->hide();
    m_pstNameLabel->hide();
    m_pstRemoveButton->hide();
}

QString MComboboxItem::text() const {
    return m_pstNameLabel->text();
}

void MComboboxItem::setText(const QString &strText) {
    m_pstNameLabel->setText(strText);
    // The whole name, also when the row shows it cut.
    m_pstNameLabel->setToolTip(strText);
}

void MComboboxItem::setDelay(int iDelay) {
    m_pstDelayLabel->setText(DelayText(iDelay));
}

void MComboboxItem::mousePressEvent(QMouseEvent *pstEvent) {
    // Not passed on: the list under the row must not take the press as its own selection.
    if (pstEvent->button() == Qt::LeftButton) {
        m_bPressed = true;
    }
}

void MComboboxItem::mouseReleaseEvent(QMouseEvent *pstEvent) {
    pstEvent->accept();
    if (!m_bPressed) {
        return;
    }
    // Cleared before the signal: its slot may rebuild the list and delete this row.
    m_bPressed = false;
    emitShowItem();
}

void MComboboxItem::emitShowItem() {
    if (m_eLinkType == LINK_TYPE_GATEWAY) {
        emit signal_showItem(m_pstGatewayLabel->text(), LINK_TYPE_GATEWAY);
    } else {
        emit signal_showItem(m_pstNameLabel->text(), m_eLinkType);
    }
}

void MComboboxItem::MComboboxItem_Item_Remove() {
    emit signal_removeItem(m_pstNameLabel->text());
}
