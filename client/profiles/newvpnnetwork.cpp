#include "client/profiles/newvpnnetwork.h"

#include <QPointer>

#include "client/core/language_setting.h"
#include "client/core/my_ip_addr_edit.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/profiles/route_entry.h"
#include "ui_newvpnnetwork.h"

using RouteEntryRules::Ipv4Parts;

using WindowTexts::Text;

namespace {

constexpr int kEditorWidth = 160;
// Switches on the part editor's limit of 223 for an address's first octet.
const char kFirstOctetName[] = "ip_part1_";

void ShowKey(const char *pscKey) {
    Util::showMessage(Text(pscKey), QString(), -1);
}

MyIpPartLineEdit *PartOf(const MyIpAddrEdit *pstEdit, size_t uiIndex) {
    MyIpPartLineEdit *const apstParts[] = {pstEdit->ip_part1, pstEdit->ip_part2, pstEdit->ip_part3,
                                           pstEdit->ip_part4};
    return apstParts[uiIndex];
}

Ipv4Parts PartsOf(const MyIpAddrEdit *pstEdit) {
    Ipv4Parts aParts;
    for (size_t i = 0; i < aParts.size(); ++i) {
        aParts[i] = PartOf(pstEdit, i)->text();
    }
    return aParts;
}

// Only the parts that changed are set, so that a part the rules left alone keeps its cursor and
// selection.
void ShowParts(const MyIpAddrEdit *pstEdit, const Ipv4Parts &aParts) {
    for (size_t i = 0; i < aParts.size(); ++i) {
        MyIpPartLineEdit *pstPart = PartOf(pstEdit, i);
        if (pstPart->text() != aParts[i]) {
            pstPart->setText(aParts[i]);
        }
    }
}

// The editor laid over its placeholder: same left and top edge and height, its own width.
void PlaceOver(MyIpAddrEdit *pstEdit, const QWidget *pstPlaceholder) {
    const QRect stArea = pstPlaceholder->geometry();
    pstEdit->setGeometry(stArea.left(), stArea.top(), kEditorWidth, stArea.height());
    // The parts took the editor's height before it was placed; cut off below, they would centre
    // their digits lower than the dots between them and crowd the bottom edge.
    for (size_t i = 0; i < 4; ++i) {
        MyIpPartLineEdit *pstPart = PartOf(pstEdit, i);
        pstPart->resize(pstPart->width(), stArea.height());
    }
}

}  // namespace

NewVPNNetwork::NewVPNNetwork(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(new Ui_NewVPNNetwork) {
    m_pstUi->setupUi(this);
}

NewVPNNetwork::~NewVPNNetwork() {
    // Each pointer is cleared before its editor goes: a part losing the focus on the way may
    // still reach a slot of this dialog.
    MyIpAddrEdit *const pstIpEdit = m_pstIpEdit;
    m_pstIpEdit = nullptr;
    delete pstIpEdit;
    MyIpAddrEdit *const pstMaskEdit = m_pstMaskEdit;
    m_pstMaskEdit = nullptr;
    delete pstMaskEdit;
    delete m_pstUi;
}

void NewVPNNetwork::initUi() {
    basewidget::initUi();

    m_pstIpEdit = new MyIpAddrEdit(this);
    m_pstMaskEdit = new MyIpAddrEdit(this);

    const char *const apscIpNames[] = {"ip1", "ip2", "ip3", "ip4"};
    const char *const apscMaskNames[] = {"mask1", "mask2", "mask3", "mask4"};
    for (size_t i = 0; i < 4; ++i) {
        PartOf(m_pstIpEdit, i)->setAccessibleName(QString::fromLatin1(apscIpNames[i]));
        PartOf(m_pstMaskEdit, i)->setAccessibleName(QString::fromLatin1(apscMaskNames[i]));
    }

    PlaceOver(m_pstIpEdit, m_pstUi->le_IPAddress);
    PlaceOver(m_pstMaskEdit, m_pstUi->le_mask);
    // The placeholders are never read: hidden under the editors, they must not take the keys
    // that Tab would otherwise send them.
    m_pstUi->le_IPAddress->setFocusPolicy(Qt::NoFocus);
    m_pstUi->le_mask->setFocusPolicy(Qt::NoFocus);

    m_pstIpEdit->ip_part1->setObjectName(QString::fromLatin1(kFirstOctetName));

    connect(m_pstIpEdit->ip_part1, SIGNAL(editingFinished()), this,
            SLOT(NewVPNNetworkUI_IP_Check_First()));
    connect(m_pstIpEdit->ip_part2, SIGNAL(editingFinished()), this,
            SLOT(NewVPNNetworkUI_IP_Check_First()));
    for (size_t i = 0; i < 4; ++i) {
        connect(PartOf(m_pstMaskEdit, i), SIGNAL(getfocus()), this,
                SLOT(NewVPNNetworkUI_Mask_Init()));
    }

    m_pstIpEdit->ip_part1->setFocus(Qt::OtherFocusReason);
}

void NewVPNNetwork::retranslateTexts() {
    m_pstUi->l_IPAddress->setText(Text("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_LABEL_IPADDRESS"));
    m_pstUi->l_mask->setText(Text("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_LABEL_MASK"));
    m_pstUi->pb_cancel->setText(Text("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_PUSHBUTTON_CANCEL"));
    m_pstUi->pb_ok->setText(Text("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_PUSHBUTTON_OK"));
    setWindowTitle(Text("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_TITLE"));
}

void NewVPNNetwork::on_pb_ok_clicked() {
    if (m_pstIpEdit == nullptr || m_pstMaskEdit == nullptr) {
        return;
    }
    Ipv4Parts aAddress = PartsOf(m_pstIpEdit);
    Ipv4Parts aMask = PartsOf(m_pstMaskEdit);
    const RouteEntryRules::OkVerdict eVerdict = RouteEntryRules::DecideOk(aAddress, aMask);
    // The user sees the completed parts whatever the outcome.
    ShowParts(m_pstIpEdit, aAddress);
    ShowParts(m_pstMaskEdit, aMask);

    if (eVerdict == RouteEntryRules::OkVerdict::ACCEPT) {
        // Before accept(): the route page holds the route by the time exec() returns.
        emit signal_newIP(m_pstIpEdit->text(), m_pstMaskEdit->text());
        accept();
        return;
    }
    const QPointer<NewVPNNetwork> pstSelf(this);
    ShowKey(RouteEntryRules::KeyOfVerdict(eVerdict));
    if (!pstSelf.isNull() && eVerdict == RouteEntryRules::OkVerdict::ADDRESS_FIRST_EMPTY) {
        m_pstIpEdit->ip_part1->setFocus(Qt::OtherFocusReason);
    }
}

void NewVPNNetwork::on_pb_cancel_clicked() {
    accept();
}

void NewVPNNetwork::NewVPNNetworkUI_Mask_Init() {
    if (m_pstIpEdit == nullptr || m_pstMaskEdit == nullptr) {
        return;
    }
    const QString strMask =
        RouteEntryRules::DefaultMask(PartsOf(m_pstIpEdit), PartsOf(m_pstMaskEdit));
    if (!strMask.isEmpty()) {
        m_pstMaskEdit->setText(strMask);
    }
}

void NewVPNNetwork::NewVPNNetworkUI_IP_Check_First() {
    if (m_pstIpEdit == nullptr ||
        !RouteEntryRules::FirstPartReadsZero(m_pstIpEdit->ip_part1->text())) {
        return;
    }
    // The box runs its own event loop, in which the dialog may go away.
    const QPointer<NewVPNNetwork> pstSelf(this);
    ShowKey("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_1233");
    if (pstSelf.isNull()) {
        return;
    }
    m_pstIpEdit->ip_part1->setText(QStringLiteral("1"));
    m_pstIpEdit->ip_part1->setFocus(Qt::OtherFocusReason);
}

void NewVPNNetwork::NewVPNNetworkUI_IP_Check_Second() {
    if (m_pstIpEdit == nullptr || !m_pstIpEdit->ip_part1->text().isEmpty()) {
        return;
    }
    const QPointer<NewVPNNetwork> pstSelf(this);
    ShowKey("/UI_NEWVPNNETWORK/UI_NEWVPNNETWORK_NOVALID_FIRST");
    if (pstSelf.isNull()) {
        return;
    }
    m_pstIpEdit->ip_part1->setText(QStringLiteral("1"));
    m_pstIpEdit->ip_part2->setFocus(Qt::OtherFocusReason);
}
