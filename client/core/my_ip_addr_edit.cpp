#include "client/core/my_ip_addr_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QRegExp>
#include <QRegExpValidator>
#include <QStringList>

#include "client/core/language_setting.h"
#include "client/core/user_message.h"

namespace {
constexpr int kPartDigits = 3;
constexpr int kPartWidth = 40;
constexpr int kDotWidth = 6;
constexpr int kDotHeight = 18;
constexpr int kDotTop = 1;
// Each dot stands over the border between two fields.
constexpr int kDotOffset = kPartWidth - 3;

constexpr int kFirstOctetLimit = 223;
constexpr int kOctetLimit = 255;

const char kFirstOctetName[] = "ip_part1_";
const char kAddressPattern[] =
    "((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)";
}  // namespace

MyIpPartLineEdit::MyIpPartLineEdit(QWidget *pstParent)
    : QLineEdit(pstParent),
      m_pstValidator(new QRegExpValidator(
          QRegExp(QStringLiteral("[0-9]+$"), Qt::CaseSensitive, QRegExp::RegExp), this)) {
    setMaxLength(kPartDigits);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setValidator(m_pstValidator);
    connect(this, &QLineEdit::textEdited, this, &MyIpPartLineEdit::text_edited);
}

MyIpPartLineEdit::~MyIpPartLineEdit() = default;

int MyIpPartLineEdit::limit() const {
    return objectName() == QLatin1String(kFirstOctetName) ? kFirstOctetLimit : kOctetLimit;
}

bool MyIpPartLineEdit::moveTo(MyIpPartLineEdit *pstTarget) {
    const QPointer<MyIpPartLineEdit> pstSelf(this);
    const QPointer<MyIpPartLineEdit> pstGuard(pstTarget);
    pstTarget->setFocus(Qt::OtherFocusReason);
    if (!pstGuard.isNull()) {
        pstGuard->selectAll();
    }
    return !pstSelf.isNull();
}

void MyIpPartLineEdit::keyPressEvent(QKeyEvent *pstEvent) {
    MyIpPartLineEdit *pstTarget = nullptr;
    switch (pstEvent->key()) {
        case Qt::Key_Period:
            if (text().isEmpty()) {
                return;
            }
            pstTarget = m_pstNext;
            break;
        case Qt::Key_Right:
        case Qt::Key_Enter:
            pstTarget = m_pstNext;
            break;
        case Qt::Key_Left:
            pstTarget = m_pstPrevious;
            break;
        default:
            break;
    }
    if (pstTarget != nullptr && !moveTo(pstTarget)) {
        return;
    }
    QLineEdit::keyPressEvent(pstEvent);
}

void MyIpPartLineEdit::focusInEvent(QFocusEvent *pstEvent) {
    const QPointer<MyIpPartLineEdit> pstSelf(this);
    emit getfocus();
    if (pstSelf.isNull()) {
        return;
    }
    selectAll();
    QLineEdit::focusInEvent(pstEvent);
}

void MyIpPartLineEdit::text_edited(QString tempText) {
    if (tempText.size() != kPartDigits) {
        return;
    }
    if (tempText.toInt() <= limit()) {
        if (!m_pstNext.isNull()) {
            moveTo(m_pstNext);
        }
        return;
    }
    // Refused once the edit that made the text has been handled in full. The box's modal loop
    // runs whatever else is due, which may delete this field, and no frame of the line edit's
    // own key or paste handling may be left on the stack under it then. And the limit set from
    // inside that handling would be followed by the line edit's own textChanged carrying the
    // refused text, so that a reader of the signal would keep a value the field no longer holds.
    // A field deleted before its turn comes drops the call.
    QMetaObject::invokeMethod(
        this, [this] { refuseOutOfRange(); }, Qt::QueuedConnection);
}

void MyIpPartLineEdit::refuseOutOfRange() {
    // An open box of this field sets the limit when it closes; a text that has come back within
    // the limit since it was typed (a later edit, a programmatic one) is left as it is.
    const int iLimit = limit();
    if (m_bBoxOpen || text().toInt() <= iLimit) {
        return;
    }
    const LanguageSetting *pstLang = LanguageSetting::instance();
    const GlobalTexts stGlobal = pstLang->globalTexts();
    UiMessage stMessage;
    stMessage.eKind = UiMessage::Kind::Warning;
    stMessage.strTitle = stGlobal.error;
    stMessage.strText = QStringLiteral("%1 %2").arg(
        text(),
        pstLang->text(iLimit == kFirstOctetLimit
                          ? QStringLiteral("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_0233")
                          : QStringLiteral("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_0255")));
    stMessage.vecButtons.append({stGlobal.ok, QMessageBox::AcceptRole});
    stMessage.pstParent = this;

    const QPointer<MyIpPartLineEdit> pstSelf(this);
    m_bBoxOpen = true;
    UiMessageShow(stMessage);
    if (pstSelf.isNull()) {
        return;
    }
    m_bBoxOpen = false;
    if (text().toInt() > iLimit) {
        setText(QString::number(iLimit));
    }
}

MyIpAddrEdit::MyIpAddrEdit(QWidget *pstParent)
    : QWidget(pstParent),
      ip_part1(new MyIpPartLineEdit(this)),
      ip_part2(new MyIpPartLineEdit(this)),
      ip_part3(new MyIpPartLineEdit(this)),
      ip_part4(new MyIpPartLineEdit(this)),
      m_pstDot1(new QLabel(this)),
      m_pstDot2(new QLabel(this)),
      m_pstDot3(new QLabel(this)) {
    MyIpPartLineEdit *const apstParts[] = {ip_part1, ip_part2, ip_part3, ip_part4};
    QLabel *const apstDots[] = {m_pstDot1, m_pstDot2, m_pstDot3};
    const int iHeight = height();
    for (int i = 0; i < 4; ++i) {
        apstParts[i]->setGeometry(i * kPartWidth, 0, kPartWidth, iHeight);
    }
    for (int i = 0; i < 3; ++i) {
        apstDots[i]->setText(QStringLiteral(" ."));
        apstDots[i]->setAlignment(Qt::AlignCenter);
        apstDots[i]->setGeometry(kDotOffset + i * kPartWidth, kDotTop, kDotWidth, kDotHeight);
    }
    for (int i = 0; i < 3; ++i) {
        QWidget::setTabOrder(apstParts[i], apstParts[i + 1]);
        apstParts[i]->m_pstNext = apstParts[i + 1];
        apstParts[i + 1]->m_pstPrevious = apstParts[i];
    }
    for (MyIpPartLineEdit *pstPart : apstParts) {
        connect(pstPart, &QLineEdit::textChanged, this, &MyIpAddrEdit::textchangedslot);
        connect(pstPart, &QLineEdit::textEdited, this, &MyIpAddrEdit::texteditedslot);
    }
}

// The fields and dots go with the widget, each once, as its children.
MyIpAddrEdit::~MyIpAddrEdit() = default;

QString MyIpAddrEdit::text() const {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip_part1->text(), ip_part2->text(), ip_part3->text(), ip_part4->text());
}

void MyIpAddrEdit::setText(const QString &strText) {
    MyIpPartLineEdit *const apstParts[] = {ip_part1, ip_part2, ip_part3, ip_part4};
    QRegExp stAddress(QString::fromLatin1(kAddressPattern), Qt::CaseSensitive, QRegExp::RegExp);
    if (!stAddress.exactMatch(strText)) {
        for (MyIpPartLineEdit *pstPart : apstParts) {
            pstPart->clear();
        }
        return;
    }
    const QStringList lstOctets = strText.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (int i = 0; i < 4; ++i) {
        apstParts[i]->setText(lstOctets.at(i));
    }
}

void MyIpAddrEdit::setPartsStyleSheet(const QString &strStyleSheet) {
    for (MyIpPartLineEdit *pstPart : {ip_part1, ip_part2, ip_part3, ip_part4}) {
        pstPart->setStyleSheet(strStyleSheet);
    }
}

void MyIpAddrEdit::textchangedslot(QString text) {
    Q_UNUSED(text);
    emit textchanged(this->text());
}

void MyIpAddrEdit::texteditedslot(QString text) {
    Q_UNUSED(text);
    emit textedited(this->text());
}
