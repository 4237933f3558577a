// The base of the client's dialogs: one initialisation sequence for all of them. A dialog's
// constructor only builds it; whoever creates it calls initialize() once, which runs the window
// set-up, the input rules, the texts and the tool tips, and in a customised installation the
// custom skin last.
#ifndef NORVANE_CLIENT_CORE_BASEWIDGET_H
#define NORVANE_CLIENT_CORE_BASEWIDGET_H

#include <QDialog>
#include <QPointer>

class QLabel;

#include <memory>

namespace Ui {
class basewidget;
}

class basewidget : public QDialog {
    Q_OBJECT

public:
    explicit basewidget(QWidget *pstParent = nullptr);
    ~basewidget() override;

    virtual void initialize();
    // A dialog that overrides it calls this first: the title bar shows only the close button.
    virtual void initUi();
    virtual void initInput() {}
    virtual void retranslateTexts() {}
    // Only when the settings record's customisation text is exactly "true".
    virtual void applyCustomSkin() {}
    virtual void initToolTips() {}

protected:
    // The custom skin of a window with the product banner: the installation's own banner
    // picture, when its image folder holds one.
    static void applyCustomBanner(QLabel *pstBanner);

private:
    std::unique_ptr<Ui::basewidget> m_pstUi;
};

// A dialog of the client as its openers run it: a child of the parent, initialised, run modally
// and freed afterwards. The pointer forgets a dialog that something else deleted while it ran.
template <typename T>
void RunModalChild(QWidget *pstParent) {
    const QPointer<T> pstDialog = new T(pstParent);
    pstDialog->initialize();
    pstDialog->exec();
    delete pstDialog.data();
}

#endif
