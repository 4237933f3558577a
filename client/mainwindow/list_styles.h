// The style sheets of the windows' drop-down lists: each row is drawn by its row widget, so the
// list's own item text is transparent. The Windows one is shared by the main window and the SSL
// VPN login form; elsewhere each has its own hover colour.
#ifndef NORVANE_CLIENT_MAINWINDOW_LIST_STYLES_H
#define NORVANE_CLIENT_MAINWINDOW_LIST_STYLES_H

namespace ListStyles {

inline constexpr char kWindows[] =
    "QComboBox{background-color: rgb(255, 255, 255);}QComboBox QAbstractItemView::item{color: "
    "rgba(255, 255, 255, 0);}QComboBox{border: 1px solid gray; border-radius: 3px; min-width: "
    "9em;}QComboBox QAbstractItemView::item {min-height:30px;min-width:60px;} "
    "QComboBox::drop-down {subcontrol-origin: padding; subcontrol-position: top right; width: "
    "20px; border-left-width: 1px;border-left-color: darkgray; border-left-style: solid; "
    "border-top-right-radius: 3px; border-bottom-right-radius: 3px; }QComboBox::down-arrow "
    "{image: url(:/Global/Resources/Icon/down.png); width:16px; height:16px; }";
inline constexpr char kMainWindow[] =
    "QComboBox{background-color: rgb(255, 255, 255);}QComboBox QAbstractItemView::item{color: "
    "rgba(255, 255, 255, 0);}QComboBox QAbstractItemView::item "
    "{min-height:30px;min-width:60px;background-color:white;} QComboBox "
    "QAbstractItemView::item::hover{background-color:rgb(219, 255, 255);}QComboBox::drop-down "
    "{subcontrol-origin: padding; subcontrol-position: top right; width: 20px; "
    "border-left-width: 1px;border-left-color: darkgray; border-left-style: solid; "
    "border-top-right-radius: 3px; border-bottom-right-radius: 3px; }QComboBox::down-arrow "
    "{image: url(:/Global/Resources/Icon/down.png); width:16px; height:16px; }";
inline constexpr char kLoginForm[] =
    "QComboBox{background-color: rgb(255, 255, 255);}QComboBox QAbstractItemView::item{color: "
    "rgba(255, 255, 255, 0);}QComboBox QAbstractItemView::item "
    "{min-height:30px;min-width:60px;background-color:white;} QComboBox "
    "QAbstractItemView::item::hover{background-color:rgb(232, 94, 53);}QComboBox::drop-down "
    "{subcontrol-origin: padding; subcontrol-position: top right; width: 20px; "
    "border-left-width: 1px;border-left-color: darkgray; border-left-style: solid; "
    "border-top-right-radius: 3px; border-bottom-right-radius: 3px; }QComboBox::down-arrow "
    "{image: url(:/Global/Resources/Icon/down.png); width:16px; height:16px; }";

static_assert(sizeof(kWindows) - 1 == 583, "the Windows list style");
static_assert(sizeof(kMainWindow) - 1 == 614, "the main window's list style elsewhere");

}  // namespace ListStyles

#endif
