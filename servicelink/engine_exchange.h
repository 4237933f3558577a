// The one exchange behind every request the windows make of the engine: a request is a row of
// data (what to send, which replies are its own, what each reply code means, which key block
// names it, how long to wait, what to log) and a reader for the records its reply fills. The
// named request functions are thin entries that check their arguments and hand a row and their
// out-parameters to EngineExchange.
//
// Every exchange runs on the synchronous engine connection, which it holds for its whole length
// so that the connection cannot be closed under it, and which carries one exchange at a time:
// from whatever thread, a request's send and its whole reply wait are one turn, and a request
// waits for its turn within its own wait. A thread that is inside a request already (its wait
// hook, link_wait.h, started another) is refused at once with a log line.
//
// Nothing that a request did not wait for may ever be read as the answer to a later one. A request
// that gives up on its reply (time-out, a cut or unreadable stream, a reply the link refused and
// read to its end) drops the connection; so does a request whose reply was of another kind than
// its own (its own may still come), and a request that finds the stream holding bytes before it
// has asked anything (or the engine's close). The next request opens a fresh connection at the
// announced port; when that cannot be done the link is lost, as when the service goes.
#ifndef NORVANE_SERVICELINK_ENGINE_EXCHANGE_H
#define NORVANE_SERVICELINK_ENGINE_EXCHANGE_H

#include <cstdint>
#include <initializer_list>

#include "servicelink/msg_keys.h"

// A reply as the reader sees it: the code in host order and the payload as it arrived.
struct EngineReply {
    uint32_t uiCode;
    const uint8_t *pucPayload;
    uint32_t uiPayloadLen;
};

// Where a request's outcome goes. pscKey: the caller's 256-byte key buffer; piResult: the result
// or success flag; pvOut: the record (or word) the reply fills.
struct EngineOuts {
    char *pscKey;
    int32_t *piResult;
    void *pvOut;
};

// The result a reply code gives. ENGINE_CODE_ANY_IN_BOUND stands for every other code whose
// index lies within the row's key bound.
struct EngineResultMap {
    uint32_t uiCode;
    int32_t iValue;
    const char *pscLog;  // logged at INFO when the code gives its result; null: nothing
};
constexpr uint32_t ENGINE_CODE_ANY_IN_BOUND = 0xFFFFFFFFu;

enum class EngineKeyRule : uint32_t {
    BLOCK,   // the key of the code's index in the row's block, for every reply
    NONE,    // the reply names no key
    READER,  // the reader decides
};

// How long the first packet of a reply is awaited.
enum class EngineWait : uint32_t {
    REPLY,   // the reply wait
    LOGOUT,  // the longer wait of the SSL VPN logout
};

// Fills the out-records from a reply: 0, or 1 when the reply cannot serve (the request then
// fails as if no reply had come).
using EngineReader = uint32_t (*)(const EngineReply &stReply, const EngineOuts &stOuts);

// A logout's row carries these: it skips every packet that is not a logout reply (the engine
// reports the tunnel's going meanwhile). Its whole wait, the skipping included, ends at the later
// of its first wait and the logout wait, however many packets come, so that an engine that keeps
// talking cannot hold the logout (and the exit behind it); it then fails as after its first wait.
// They are what it logs of the packets it skips (with their code, "%x") and of a broken read of
// one.
struct EngineLogoutTexts {
    const char *pscSkipped;
    const char *pscRecvFailed;
};

struct EngineRequestRow {
    const char *pscTag;  // "[Process ssl login]": the head of the lines the exchange writes itself
    uint32_t uiModule;
    uint32_t uiCode;
    uint32_t uiPayloadLen;    // the request's payload area, zero-filled behind what is copied
    uint32_t uiReplyModules;  // bit n: result module n answers this request
    EngineWait eWait;
    MsgKeyBlock stKeys;
    EngineKeyRule eKeyRule;
    const EngineResultMap *pstResults;
    uint32_t uiResultCount;
    EngineReader pfnRead;   // null: the reply fills no record
    const char *pscStart;   // INFO before anything is done; null: none
    const char *pscNoConn;  // ERROR texts of the failures
    const char *pscMalloc;
    const char *pscFailed;
    const EngineLogoutTexts *pstLogout;  // the logouts' own texts; null for the others
    const char *pscFinish;               // INFO with the code ("%x"); null: the reader logs its own
};

constexpr uint32_t EngineModuleBit(uint32_t uiResultModule) {
    return 1u << uiResultModule;
}

// What one call sends: the row's payload area starts with uiLen bytes of pvData; pvTail (a name
// or path) follows the area when given, and the packet grows by its length.
struct EngineSend {
    const void *pvData;
    uint32_t uiLen;
    const void *pvTail;
    uint32_t uiTailLen;
};

// The exchange: 0 once a reply was read and served, 1 when none could be had (a request of this
// thread under way, no turn within the wait, no engine connection, no memory, send or receive
// failure, time-out, the reader's refusal). uiCode overrides the row's request code when not 0.
uint32_t EngineExchange(const EngineRequestRow &stRow, const EngineSend &stSend,
                        const EngineOuts &stOuts, uint32_t uiCode = 0);

// A packet sent without waiting for a reply, on the connection (mark, type): 0 when it went out.
// On the synchronous engine connection the send takes a turn of its own (within the reply wait).
// The texts are logged for their failures (null: nothing; the lookup and the packet layer log
// their own lines). uiPayloadLen is the payload area, zero-filled behind the uiLen bytes of pvData.
struct EngineSendTexts {
    const char *pscNoConn;
    const char *pscMalloc;
    const char *pscSendFailed;
};
uint32_t EngineSendOnly(uint32_t uiDstMark, uint32_t uiConnType, uint32_t uiModule, uint32_t uiCode,
                        const void *pvData, uint32_t uiLen, uint32_t uiPayloadLen,
                        const EngineSendTexts &stTexts);

// One packet read on the synchronous engine connection within the reply wait (its turn
// included), the next answer of the exchange that EngineSendOnly opened: 0 with the packet
// (freed by the caller with QEL_Free), 1 when none came (the connection is dropped then).
// pscNoConn is logged when there is no engine connection.
uint32_t EngineReceive(const char *pscTag, const char *pscNoConn, uint8_t **ppucPacket);
// The exchange that EngineSendOnly opened on the synchronous connection has had its last answer.
// Until then a request that is not part of it starts on a fresh connection.
void EngineExchangeSettled(void);

// Holds the synchronous engine connection's turn for the calling thread across several calls, so
// that no other thread's request comes between the packets of one exchange (a login's send and
// its statuses). Taken within the reply wait (the thread's wait hook runs meanwhile); a thread
// inside a request's wait is refused (Held false, with a log line). The thread's own requests
// while it holds go on without waiting. An exchange that is still open when the hold ends is cut
// off: its connection is dropped. Holds on one thread nest.
class EngineTurnHold {
public:
    explicit EngineTurnHold(const char *pscTag);
    ~EngineTurnHold();
    EngineTurnHold(const EngineTurnHold &) = delete;
    EngineTurnHold &operator=(const EngineTurnHold &) = delete;

    bool Held() const { return m_bHeld; }

private:
    const char *m_pscTag;
    bool m_bHeld = false;
    bool m_bTook = false;  // the outermost hold, which took the turn
};

// A request's argument check: true, with its text logged (null: no text), when any is null.
bool EngineArgsNull(const char *pscText, std::initializer_list<const void *> ilPointers);

// Copies a text field of a reply into a field of the same size, always NUL-terminated, whatever
// the engine put in its last byte.
void EngineTextCopy(char *pscDst, const uint8_t *pucSrc, uint32_t uiLen);

#endif
