// The modal options dialog: start the client with the system, block connections to untrusted
// servers, look for a newer client, and the language of the user interface. The switches and the
// language live in the settings record held in memory; Apply changes that copy, writes the
// start-with-the-system value at once and loads the chosen language at once, and announces every
// application with signal_languageChange(), on which the windows set their texts again. Save
// applies and then writes the record to the engine. Its rules are in option_rules.h.
//
// Whoever opens it creates it with a parent, calls initialize() once and runs it with exec().
//
// The order of the signal and the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_PROFILES_OPTIONSETUI_H
#define NORVANE_CLIENT_PROFILES_OPTIONSETUI_H

#include <memory>

#include "client/core/basewidget.h"

class Ui_OptionSetUI;

class OptionSetUI : public basewidget {
    Q_OBJECT

public:
    explicit OptionSetUI(QWidget *pstParent = nullptr);
    ~OptionSetUI() override;

    void initUi() override;
    void retranslateTexts() override;
    void applyCustomSkin() override;

signals:
    // After every Apply and Save, once the chosen language is loaded, changed or not.
    void signal_languageChange();

private slots:
    // Closes; what an earlier Apply did stays, and nothing is saved.
    void on_pb_advancedCancel_clicked();
    void on_pb_advancedSave_clicked();
    void on_pb_advancedApply_clicked();
    // Not connected; they do nothing.
    void on_pb_clear_Slot();
    void on_cb_logSwitch_Slot();
    // The start-with-the-system value, by the system type: checked sets it, unchecked removes it.
    void StartUp(bool checked);

private:
    void loadOptions();
    void fillLanguageList();
    void reloadLanguage(int iLanguageId);

    std::unique_ptr<Ui_OptionSetUI> m_pstUi;
};

#endif
