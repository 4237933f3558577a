// The browser plug-in's start arguments and the state of its last login, as the UI context keeps
// them. Its fields travel to the plug-in in the information answer, so the layout is fixed.
#ifndef NORVANE_CLIENT_CORE_PLUGIN_ARGS_H
#define NORVANE_CLIENT_CORE_PLUGIN_ARGS_H

#include <cstddef>
#include <cstdint>

constexpr size_t PLUGIN_BROWSER_DIR_LEN = 1024;
constexpr size_t PLUGIN_LOGIN_ADDRESS_LEN = 144;
constexpr size_t PLUGIN_USER_NAME_LEN = 384;
constexpr size_t PLUGIN_PASSWORD_LEN = 128;
constexpr size_t PLUGIN_UPDATE_OPTION_LEN = 16;
constexpr size_t PLUGIN_REPLY_TEXT_LEN = 64;
constexpr size_t PLUGIN_REPLY_DETAIL_LEN = 1024;
constexpr size_t PLUGIN_VERIFY_CODE_LEN = 256;
constexpr size_t PLUGIN_PROXY_ADDRESS_LEN = 128;
constexpr size_t PLUGIN_RESERVED_LEN = 32;

#pragma pack(push, 1)
struct PluginArgs {
    char browserDir[PLUGIN_BROWSER_DIR_LEN];
    char loginAddress[PLUGIN_LOGIN_ADDRESS_LEN];  // host, ":" and port
    char userName[PLUGIN_USER_NAME_LEN];          // of the last plug-in login request
    char password[PLUGIN_PASSWORD_LEN];
    char updateOption[PLUGIN_UPDATE_OPTION_LEN];  // "-nu" skips the automatic update
    int32_t browserLanguage;                      // 1 English, 2 Chinese
    int32_t replyWord1;                           // the last plug-in login's reply
    int32_t replyWord2;
    char replyText[PLUGIN_REPLY_TEXT_LEN];
    char replyDetail[PLUGIN_REPLY_DETAIL_LEN];
    char verifyCode[PLUGIN_VERIFY_CODE_LEN];
    char proxyAddress[PLUGIN_PROXY_ADDRESS_LEN];  // "NoProxy", or the type word, ":" and host
    int32_t iProxyPort;
    char reserved[PLUGIN_RESERVED_LEN];  // never written; sent to the plug-in as zeros
};
#pragma pack(pop)

static_assert(sizeof(PluginArgs) == 3216, "PluginArgs is 3,216 bytes");
static_assert(
    offsetof(PluginArgs, loginAddress) == 1024 && offsetof(PluginArgs, userName) == 1168 &&
        offsetof(PluginArgs, password) == 1552 && offsetof(PluginArgs, updateOption) == 1680 &&
        offsetof(PluginArgs, browserLanguage) == 1696 && offsetof(PluginArgs, replyWord1) == 1700 &&
        offsetof(PluginArgs, replyWord2) == 1704 && offsetof(PluginArgs, replyText) == 1708 &&
        offsetof(PluginArgs, replyDetail) == 1772 && offsetof(PluginArgs, verifyCode) == 2796 &&
        offsetof(PluginArgs, proxyAddress) == 3052 && offsetof(PluginArgs, iProxyPort) == 3180 &&
        offsetof(PluginArgs, reserved) == 3184,
    "PluginArgs offsets");

#endif
