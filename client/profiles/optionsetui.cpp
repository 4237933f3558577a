#include "client/profiles/optionsetui.h"

#include <QCoreApplication>
#include <QPushButton>

#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/profiles/option_rules.h"
#include "host/host_run_key.h"
#include "servicelink/engine_requests.h"
#include "ui_optionsetui.h"

using namespace OptionRules;

using namespace WindowTexts;

namespace {

// The system types that keep the start-with-the-system setting: in the store of programs that
// start with the user's session (the desktop's autostart folder here), or through the service's
// stub.
constexpr int kSystemWindows = 0;
constexpr int kSystemStub = 2;
// This one (Linux) has no server check; its start-up setting is the autostart entry.
constexpr int kSystemOther = 1;
constexpr int kProgramPathMax = 4096;

bool KeepsAutostartEntry(int iSystem) {
    return iSystem == kSystemWindows || iSystem == kSystemOther;
}

// The name the program's entry carries: the program file's name.
QByteArray EntryName() {
    return QCoreApplication::applicationName().toUtf8();
}

}  // namespace

OptionSetUI::OptionSetUI(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_OptionSetUI>()) {
    m_pstUi->setupUi(this);
    // The form does not wire slots by their names: on_pb_clear_Slot and on_cb_logSwitch_Slot
    // name no signal of the form, and Qt would warn of them whenever the dialog is built. Its
    // three buttons are wired here.
    connect(m_pstUi->pb_advancedCancel, &QPushButton::clicked, this,
            &OptionSetUI::on_pb_advancedCancel_clicked);
    connect(m_pstUi->pb_advancedSave, &QPushButton::clicked, this,
            &OptionSetUI::on_pb_advancedSave_clicked);
    connect(m_pstUi->pb_advancedApply, &QPushButton::clicked, this,
            &OptionSetUI::on_pb_advancedApply_clicked);
}

OptionSetUI::~OptionSetUI() = default;

void OptionSetUI::initUi() {
    basewidget::initUi();
    setFixedSize(size());
    loadOptions();
}

void OptionSetUI::loadOptions() {
    Log(kLogInfo, QStringLiteral("[Start option ui init]"));
    fillLanguageList();
    const OptionBoxes stBoxes = OptionBoxesOf(*SystemProfile::instance()->config());
    m_pstUi->cb_blockConnection->setChecked(stBoxes.bBlockConnection);
    const int iSystem = UIContext::instance()->systemType();
    if (KeepsAutostartEntry(iSystem)) {
        // What starts at log-on is what the entry says, whoever wrote or removed it since.
        char acProgram[kProgramPathMax];
        const int32_t iEntry =
            HostRunValueGet(EntryName().constData(), acProgram, sizeof(acProgram));
        if (iEntry != HOST_RUN_KEY_OK && iEntry != HOST_RUN_KEY_NOT_FOUND) {
            // Unchecked like no entry, but not in silence: something is there that is not ours.
            Log(kLogWarn, QStringLiteral("[Option ui init][start with the system entry cannot be "
                                         "read, taken as not set][result ") +
                              QString::number(iEntry) + QStringLiteral("]"));
        }
        m_pstUi->cb_startUp->setChecked(iEntry == HOST_RUN_KEY_OK);
    } else {
        m_pstUi->cb_startUp->setChecked(stBoxes.bStartUp);
    }
    if (iSystem == kSystemOther) {
        m_pstUi->cb_blockConnection->setEnabled(false);
    }
    m_pstUi->cb_LatestVersion->setChecked(stBoxes.bLatestVersion);
    // Decided once, at opening: toggling the box later does not change the note.
    m_pstUi->l_VersionTip->setVisible(
        ShowsVersionTip(UIContext::instance()->isLatestVersion(), stBoxes.bLatestVersion));
    Log(kLogInfo, QStringLiteral("[Finish option ui init]"));
}

void OptionSetUI::fillLanguageList() {
    const LanguageList stList = LanguageListOf(LanguageEntries(UIContext::instance()->appDir()),
                                               SystemProfile::instance()->languageId());
    m_pstUi->cb_language->addItems(stList.lstItems);
    if (stList.iCurrent >= 0) {
        m_pstUi->cb_language->setCurrentIndex(stList.iCurrent);
    }
}

void OptionSetUI::retranslateTexts() {
    m_pstUi->l_VersionTip->setText(Text("/UI_OPTIONSET/UI_OPTIONSET_LABEL_LATESTVERSION"));
    m_pstUi->cb_startUp->setText(Text("/UI_OPTIONSET/UI_OPTIONSET_CHECKBOX_STARTUP"));
    m_pstUi->cb_LatestVersion->setText(Text("/UI_OPTIONSET/UI_OPTIONSET_CHECKBOX_LATESTVERSION"));
    m_pstUi->cb_blockConnection->setText(
        Text("/UI_OPTIONSET/UI_OPTIONSET_CHECKBOX_BLOCKCONNECTION"));
    m_pstUi->l_uiLanguage->setText(Text("/UI_OPTIONSET/UI_OPTIONSET_LABEL_UILANGUAGE"));
    m_pstUi->pb_advancedSave->setText(Text("/UI_OPTIONSET/UI_OPTIONSET_PUSHBUTTON_SAVE"));
    m_pstUi->pb_advancedCancel->setText(Text("/UI_OPTIONSET/UI_OPTIONSET_PUSHBUTTON_CANCEL"));
    m_pstUi->pb_advancedApply->setText(Text("/UI_OPTIONSET/UI_OPTIONSET_PUSHBUTTON_APPLY"));
    setWindowTitle(Text("/UI_OPTIONSET/UI_OPTIONSET_TITLE"));
}

void OptionSetUI::applyCustomSkin() {
    applyCustomBanner(m_pstUi->sw_label);
}

void OptionSetUI::on_pb_advancedCancel_clicked() {
    accept();
}

void OptionSetUI::on_pb_advancedSave_clicked() {
    on_pb_advancedApply_clicked();
    // A failed save shows its own message (and a record never read from the engine is never
    // sent); the dialog closes either way, the applied values staying in memory.
    (void)SystemProfile::instance()->save();
    accept();
}

void OptionSetUI::on_pb_advancedApply_clicked() {
    Log(kLogInfo, QStringLiteral("[Start option ui to apply]"));
    OptionBoxes stBoxes;
    stBoxes.bStartUp = m_pstUi->cb_startUp->isChecked();
    StartUp(stBoxes.bStartUp);
    stBoxes.iLanguageId = LanguageIdOf(LanguageEntries(UIContext::instance()->appDir()),
                                       m_pstUi->cb_language->currentText());
    reloadLanguage(stBoxes.iLanguageId);
    emit signal_languageChange();
    stBoxes.bBlockConnection = m_pstUi->cb_blockConnection->isChecked();
    stBoxes.bLatestVersion = m_pstUi->cb_LatestVersion->isChecked();
    StoreOptionBoxes(stBoxes, SystemProfile::instance()->config());
    Log(kLogInfo, QStringLiteral("[Finish option ui to apply]"));
}

void OptionSetUI::on_pb_clear_Slot() {}

void OptionSetUI::on_cb_logSwitch_Slot() {}

void OptionSetUI::StartUp(bool checked) {
    const int iSystem = UIContext::instance()->systemType();
    if (KeepsAutostartEntry(iSystem)) {
        // The client never names itself, so its name is the program file's without extension.
        const QByteArray baName = EntryName();
        // Whether the store took it is not reported: the box and the record keep the choice.
        if (checked) {
            (void)HostRunValueSet(
                baName.constData(),
                StartUpCommand(QCoreApplication::applicationFilePath()).toUtf8().constData());
        } else {
            (void)HostRunValueRemove(baName.constData());
        }
    } else if (iSystem == kSystemStub) {
        (void)ProcessStartUpStub(checked ? 1 : 0);
    }
}

void OptionSetUI::reloadLanguage(int iLanguageId) {
    LanguageSetting::instance()->load(iLanguageId, UIContext::instance()->appDir());
    retranslateTexts();
}
