// The modal about box: the logo (in a customised installation the installation's own picture),
// the product name with the client version, and the description from the language file. It is
// left through the window's close button or Escape.
//
// Whoever opens it creates it with a parent, calls initialize() once and runs it with exec().
#ifndef NORVANE_CLIENT_DIAGNOSTICS_ABOUTUI_H
#define NORVANE_CLIENT_DIAGNOSTICS_ABOUTUI_H

#include <memory>

#include "client/core/basewidget.h"

class Ui_AboutUI;

class AboutUI : public basewidget {
    Q_OBJECT

public:
    explicit AboutUI(QWidget *pstParent = nullptr);
    ~AboutUI() override;

    void retranslateTexts() override;
    void applyCustomSkin() override;
    // The product name and the version without its last part, from the settings record as it is
    // now.
    void showVersion();

private:
    std::unique_ptr<Ui_AboutUI> m_pstUi;
};

#endif
