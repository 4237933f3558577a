// Reply codes to message keys: every block at its bound and one above, the empty slots.
#include <gtest/gtest.h>

#include <string>

#include "servicelink/msg_keys.h"

namespace {

// The slot is the block's base plus the code's low 16 bits. For example, 0x1000F gives slot 15 in
// PREF, whose section (base 0, last key 14, end 16) leaves slot 15 empty, so "" is returned.
// 0x10010 gives index 16, reaching the block's end, so the default key is returned.
TEST(MsgKeysTest, EveryBlockAtItsBoundAndOneAbove) {
    struct Case {
        const char *pscBlock;
        MsgKeyBlock stBlock;
        uint32_t uiCode;
        const char *pscKey;
    };
    // Past each bound the default key is expected: AUTH_NORMAL 0x4000D is slot 32 + 13 = 45, its
    // last key, and 0x4000E is slot 46. CNEM index 5 is slot 55, which is empty in the section
    // table, yet the default is expected rather than "".
    const Case astCases[] = {
        {"PREF", MSG_KEYS_PREF, 0x10002, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_SITE_SUCCESS"},
        {"PREF", MSG_KEYS_PREF, 0x10004, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_LINKSEL_SUCCESS"},
        {"PREF", MSG_KEYS_PREF, 0x10007, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_UI_EXIST"},
        {"PREF", MSG_KEYS_PREF, 0x1000F, ""},  // the empty slot at the bound
        {"PREF", MSG_KEYS_PREF, 0x10010, MSG_KEY_DEFAULT},
        {"AUTH", MSG_KEYS_AUTH, 0x20000, "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_SUCCESS"},
        // The key goes by the index only, whatever the result module.
        {"AUTH", MSG_KEYS_AUTH, 0x30000, "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_SUCCESS"},
        {"AUTH", MSG_KEYS_AUTH, 0x3000F,
         "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_USERLOCKED_ERROR"},
        {"AUTH", MSG_KEYS_AUTH, 0x30010, MSG_KEY_DEFAULT},
        {"AUTH_NORMAL", MSG_KEYS_AUTH_NORMAL, 0x40002,
         "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_LEN_ERROR"},
        {"AUTH_NORMAL", MSG_KEYS_AUTH_NORMAL, 0x4000D,
         "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_ISLOW_ERROR"},
        {"AUTH_NORMAL", MSG_KEYS_AUTH_NORMAL, 0x4000E, MSG_KEY_DEFAULT},
        {"EPS", MSG_KEYS_EPS, 0x50003, "/RETURN_EPS_MSGCODE/EPS_MSGCODE_CACHECLEAN_FAIL"},
        {"EPS", MSG_KEYS_EPS, 0x50004, MSG_KEY_DEFAULT},  // not the CNEM key of slot 50
        {"CNEM", MSG_KEYS_CNEM, 0x70000, "/RETURN_CNEM_MSGCODE/CNEM_INDEX_START_SUCCESS"},
        {"CNEM", MSG_KEYS_CNEM, 0x70004, "/RETURN_CNEM_MSGCODE/CNEM_MSGCODE_NEM_STOP_FAIL"},
        {"CNEM", MSG_KEYS_CNEM, 0x70005, MSG_KEY_DEFAULT},
        {"IPSEC", MSG_KEYS_IPSEC, 0x80006,
         "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK"},
        {"IPSEC", MSG_KEYS_IPSEC, 0x8002F,
         "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_CONNECT_SUCCESS"},
        {"IPSEC", MSG_KEYS_IPSEC, 0x80030, MSG_KEY_DEFAULT},
        {"LOGOUT", MSG_KEYS_LOGOUT, 0xA0001, "/RETURN_LOGOUT_MSGCODE/LOGOUT_MSGCODE_FAIL"},
        {"LOGOUT", MSG_KEYS_LOGOUT, 0xA0002, MSG_KEY_DEFAULT},
        {"CFM", MSG_KEYS_CFM, 0xD0003, "/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_FAIL"},
        {"CFM", MSG_KEYS_CFM, 0xD001D,
         "/RETURN_CFM_MSGCODE/CFM_MSGCODE_PROFILE_OUTPUT_PATH_INVALID"},
        {"CFM", MSG_KEYS_CFM, 0xD001E, MSG_KEY_DEFAULT},
    };
    for (const Case &stCase : astCases) {
        // The trace shows only the index, 0x10002 & 0xFFFF = 2, since the module word does not
        // pick the key.
        SCOPED_TRACE(std::string(stCase.pscBlock) + " " + std::to_string(stCase.uiCode & 0xFFFF));
        EXPECT_STREQ(stCase.pscKey, MsgCodeKeyGet(stCase.stBlock, stCase.uiCode));
    }
}

// The sections must tile the slots with no gap: each starts where the previous one ended. Slots up
// to uiLast begin with the section's prefix, and the rest up to uiEnd are empty.
TEST(MsgKeysTest, EverySlotHasItsSectionsKeyOrIsEmpty) {
    struct Section {
        uint32_t uiFirst;
        uint32_t uiLast;  // the last slot with a key
        uint32_t uiEnd;   // the block's end (next block's base)
        const char *pscPrefix;
    };
    const Section astSections[] = {
        {0, 14, 16, "/RETURN_PREF_MSGCODE/PREF_MSGCODE_"},
        {16, 31, 32, "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_"},
        {32, 45, 46, "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_"},
        {46, 49, 50, "/RETURN_EPS_MSGCODE/EPS_MSGCODE_"},
        {50, 54, 64, "/RETURN_CNEM_MSGCODE/CNEM_"},
        {64, 111, 112, "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_"},
        {112, 113, 114, "/RETURN_LOGOUT_MSGCODE/LOGOUT_MSGCODE_"},
        {114, 116, 128, "/RETURN_PROXY_MSGCODE/PROXY_MSGCODE_"},
        {128, 157, 158, "/RETURN_CFM_MSGCODE/CFM_MSGCODE_"},
    };
    uint32_t uiSlot = 0;
    for (const Section &stSection : astSections) {
        ASSERT_EQ(stSection.uiFirst, uiSlot);
        // uiSlot is carried across sections, so each section's uiFirst must equal the previous
        // section's uiEnd.
        for (; uiSlot < stSection.uiEnd; ++uiSlot) {
            SCOPED_TRACE(uiSlot);
            const std::string strKey = MsgCodeKeySlot(uiSlot);
            if (uiSlot <= stSection.uiLast) {
                // rfind with position 0 returns 0 only when the key starts with the prefix.
                EXPECT_EQ(0u, strKey.rfind(stSection.pscPrefix, 0)) << strKey;
            } else {
                EXPECT_EQ("", strKey);
            }
        }
    }
    // The last section's end, 158, must equal the total number of slots.
    EXPECT_EQ(MSG_KEY_SLOTS, uiSlot);
    // A slot one past the table yields "" rather than reading beyond it.
    EXPECT_STREQ("", MsgCodeKeySlot(MSG_KEY_SLOTS));
    EXPECT_STREQ("/RETURN_CFM_MSGCODE/CFM_MSGCODE_PROFILE_SPECIFY_FAIL",
                 MsgCodeKeySlot(MSG_KEY_SLOT_PROFILE_SPECIFY_FAIL));
}

TEST(MsgKeysTest, CopyIsBoundedAndTerminated) {
    char acBuf[MSG_KEY_BUF_LEN + 8];
    std::string strLong(400, 'k');
    std::fill(std::begin(acBuf), std::end(acBuf), 'x');
    // A 400-character key is cut to MSG_KEY_BUF_LEN - 1 characters plus a terminator. The 'x' at
    // MSG_KEY_BUF_LEN shows nothing is written past the buffer.
    MsgCodeKeyCopy(strLong.c_str(), acBuf);
    EXPECT_EQ(MSG_KEY_BUF_LEN - 1, std::string(acBuf).size());
    EXPECT_EQ('x', acBuf[MSG_KEY_BUF_LEN]);
    MsgCodeKeyCopy(MSG_KEY_DEFAULT, acBuf);
    EXPECT_STREQ(MSG_KEY_DEFAULT, acBuf);
    // A null key gives an empty string.
    MsgCodeKeyCopy(nullptr, acBuf);
    EXPECT_STREQ("", acBuf);
}

}  // namespace
