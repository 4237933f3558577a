// Reply codes become message keys: the text keys ("/SECTION/NAME") that the windows look up in
// the language file. Each request reads one block of the key table with its own bound: the key of
// an index is the slot at block base + index; an index above the bound gives the default key and
// an empty slot an empty text. The key depends on the index only, never on the result module.
#ifndef NORVANE_SERVICELINK_MSG_KEYS_H
#define NORVANE_SERVICELINK_MSG_KEYS_H

#include <cstdint>

constexpr uint32_t MSG_KEY_SLOTS = 158;
// The callers' key buffers: at most 255 characters and the terminator.
constexpr uint32_t MSG_KEY_BUF_LEN = 256;

// One block of the table: its first slot and the largest index a request accepts.
struct MsgKeyBlock {
    uint32_t uiBase;
    uint32_t uiBound;
};

constexpr MsgKeyBlock MSG_KEYS_PREF = {0, 15};
constexpr MsgKeyBlock MSG_KEYS_AUTH = {16, 15};
constexpr MsgKeyBlock MSG_KEYS_AUTH_NORMAL = {32, 13};
constexpr MsgKeyBlock MSG_KEYS_EPS = {46, 3};
constexpr MsgKeyBlock MSG_KEYS_CNEM = {50, 4};
constexpr MsgKeyBlock MSG_KEYS_IPSEC = {64, 47};
constexpr MsgKeyBlock MSG_KEYS_LOGOUT = {112, 1};
constexpr MsgKeyBlock MSG_KEYS_CFM = {128, 29};
// The proxy block (114 to 116) has keys but no request reads it.
constexpr uint32_t MSG_KEYS_PROXY_BASE = 114;

// The slot the link type request falls back to when the reply's type is neither 1 nor 2.
constexpr uint32_t MSG_KEY_SLOT_PROFILE_SPECIFY_FAIL = 151;

extern const char MSG_KEY_DEFAULT[];
// Slots without a key hold null.
extern const char *const MsgCodeKeyTable[MSG_KEY_SLOTS];

// The key of the code's index in the block: the default key above the bound, "" for an empty slot.
const char *MsgCodeKeyGet(MsgKeyBlock stBlock, uint32_t uiMsgCode);
// The key of a slot ("" for an empty slot or one outside the table).
const char *MsgCodeKeySlot(uint32_t uiSlot);
// Copies a key into a caller's buffer of MSG_KEY_BUF_LEN bytes (at most 255 characters). A null
// buffer is left alone.
void MsgCodeKeyCopy(const char *pscKey, char *pscBuf);

#endif
