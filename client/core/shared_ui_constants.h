// The constant texts the windows share: compiled-in pictures, files beside the program and the
// suffix that turns a profile name into its file name.
#ifndef NORVANE_CLIENT_CORE_SHARED_UI_CONSTANTS_H
#define NORVANE_CLIENT_CORE_SHARED_UI_CONSTANTS_H

namespace SharedUiConstants {

// A profile's file name, and the key of its session entry, is its name followed by this.
inline constexpr char kProfileSuffix[] = ".ini";
// The engine's folder of profile files below the product's application-data folder.
inline constexpr char kConfigFolder[] = "config/";

// Pictures that replace the built-in ones when present.
inline constexpr char kCustomBackground[] = "image/Customized/common/mcur_background.png";
inline constexpr char kTrayIconFile[] = "image/ICON32.ico";

// Compiled-in icons of the connection-list rows.
inline constexpr char kIconSsl[] = ":/Global/Resources/Icon/ssll.png";
inline constexpr char kIconIpsec[] = ":/Global/Resources/Icon/ipsecl.png";
inline constexpr char kIconAdd[] = ":/Global/Resources/Icon/add.png";
inline constexpr char kIconDelete[] = ":/Global/Resources/Icon/del.png";
inline constexpr char kIconDelay[] = ":/Global/Resources/Icon/delay1.png";

}  // namespace SharedUiConstants

#endif
