// One row of the client's connection lists: a profile (SSL VPN or L2TP/IPSec) with its icon,
// name and remove button, the add row, or a gateway of the SSL VPN login form with its delay.
// A click on the row (a left press, then the release) reports the row's name and kind.
#ifndef NORVANE_CLIENT_CORE_MCOMBOBOX_ITEM_H
#define NORVANE_CLIENT_CORE_MCOMBOBOX_ITEM_H

#include <QByteArray>
#include <QWidget>

#include "client/core/link_type.h"

class QLabel;
class QMouseEvent;
class QPushButton;

class MComboboxItem : public QWidget {
    Q_OBJECT

public:
    // Kind 0 an SSL VPN profile, 1 an L2TP/IPSec profile, 2 the add row, 3 a gateway (the text
    // is its address, delay in milliseconds or -1 for none); any other kind a plain row.
    MComboboxItem(const QString &strText, int iKind, int iDelay, QWidget *pstParent = nullptr);
    ~MComboboxItem() override;

    // The name (empty for a gateway row).
    QString text() const;
    void setText(const QString &strText);
    LINK_TYPE linkType() const { return m_eLinkType; }
    // A profile row's session as the engine stores it (its ProfileName bytes): what the engine's
    // requests about the row carry, whatever the name shows. Empty when none is known.
    QByteArray storedName() const { return m_baStoredName; }
    void setStoredName(const QByteArray &baStored) { m_baStoredName = baStored; }
    // "25ms" for 25; nothing for -1.
    void setDelay(int iDelay);

signals:
    void signal_removeItem(QString strText);
    void signal_showItem(QString strText, LINK_TYPE eType = LINK_TYPE_NONE);

protected:
    void mousePressEvent(QMouseEvent *pstEvent) override;
    void mouseReleaseEvent(QMouseEvent *pstEvent) override;

private slots:
    void MComboboxItem_Item_Remove();

private:
    void buildProfileRow(const QString &strText, const char *pscIcon, const char *pscRemoveIcon);
    void buildGatewayRow(const QString &strText, int iDelay);
    // What a click on the row reports.
    void emitShowItem();

    bool m_bPressed = false;
    LINK_TYPE m_eLinkType = LINK_TYPE_NONE;
    QByteArray m_baStoredName;
    QPushButton *m_pstIconButton;
    QLabel *m_pstNameLabel;
    QPushButton *m_pstRemoveButton;
    QLabel *m_pstGatewayLabel;
    QLabel *m_pstDelayIcon;
    QLabel *m_pstDelayLabel;
};

#endif
