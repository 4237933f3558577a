// The dotted IPv4 editor of the route dialog: four octet fields side by side with fixed dots
// between them. A field takes up to three digits, moves on when it is complete or on ".", the
// right arrow or the keypad Enter, moves back on the left arrow, and refuses a value above its
// limit (223 for the field named "ip_part1_", 255 for any other) with a box, putting the limit in
// its place.
#ifndef NORVANE_CLIENT_CORE_MY_IP_ADDR_EDIT_H
#define NORVANE_CLIENT_CORE_MY_IP_ADDR_EDIT_H

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

class QFocusEvent;
class QKeyEvent;
class QLabel;
class QRegExpValidator;

class MyIpPartLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit MyIpPartLineEdit(QWidget *pstParent = nullptr);
    ~MyIpPartLineEdit() override;

signals:
    void getfocus();

protected:
    void keyPressEvent(QKeyEvent *pstEvent) override;
    void focusInEvent(QFocusEvent *pstEvent) override;

private slots:
    void text_edited(QString tempText);

private:
    friend class MyIpAddrEdit;

    int limit() const;
    // Focus on the field with its whole text selected; false when this field went away meanwhile
    // (a slot of the target's getfocus may delete the editor).
    bool moveTo(MyIpPartLineEdit *pstTarget);
    void refuseOutOfRange();

    QRegExpValidator *m_pstValidator;
    // Not owned; the editor links its fields once, and a field that goes away first reads as none.
    QPointer<MyIpPartLineEdit> m_pstNext;
    QPointer<MyIpPartLineEdit> m_pstPrevious;
    bool m_bBoxOpen = false;
};

class MyIpAddrEdit : public QWidget {
    Q_OBJECT

public:
    explicit MyIpAddrEdit(QWidget *pstParent = nullptr);
    ~MyIpAddrEdit() override;

    // The four fields joined with "." (an empty field leaves its place empty: "10..0.1").
    QString text() const;
    // Splits a complete dotted address (four octets of 0 to 255, one to three digits each) into
    // the fields; any other text empties all four.
    void setText(const QString &strText);
    void setPartsStyleSheet(const QString &strStyleSheet);

    // Children of the editor, which deletes them.
    MyIpPartLineEdit *ip_part1;
    MyIpPartLineEdit *ip_part2;
    MyIpPartLineEdit *ip_part3;
    MyIpPartLineEdit *ip_part4;

signals:
    void textchanged(QString text);
    void textedited(QString text);

private slots:
    void textchangedslot(QString text);
    void texteditedslot(QString text);

private:
    QLabel *m_pstDot1;
    QLabel *m_pstDot2;
    QLabel *m_pstDot3;
};

#endif
