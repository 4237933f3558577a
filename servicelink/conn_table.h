// A table of connection slots that several threads share: a task that watches the connections and
// the threads that send on them. One lock guards the slots; every member below but the guard's
// expects the caller to hold it (ConnTable::Guard), so a lookup and the hold it leads to are one
// step.
//
// A socket may only be closed while nobody uses it, or its number could be handed to a new
// connection while another thread still sends on the old one (a record would go to the wrong
// peer). So whoever uses a socket holds its slot (Hold / Release); breaking a connection only
// shuts the socket down (which wakes its users) and marks the slot dead, and the socket is closed
// and its slot emptied under the lock once the last holder lets it go. Dead slots are invisible
// to every lookup; a dead slot is not free until it is emptied.
#ifndef NORVANE_SERVICELINK_CONN_TABLE_H
#define NORVANE_SERVICELINK_CONN_TABLE_H

#include <cstdint>
#include <mutex>

#include "platform/core/osal_lock.h"
#include "platform/core/qel_socket.h"
#include "servicelink/ddm_log.h"

constexpr uint32_t LINK_CONNECT_MAX = 10;

// One slot of a connection table, in host order; a socket of 0 marks an empty slot.
struct SocketConnect {
    uint32_t uiSrcMark;
    uint32_t uiDstMark;
    uint32_t uiConnType;
    QEL_SOCKET iSock;
};

class ConnTable {
public:
    // The log line (module, text with the socket's %d) of a socket that does not close.
    ConnTable(uint32_t uiCloseModule, const char *pscCloseFailed)
        : m_uiCloseModule(uiCloseModule), m_pscCloseFailed(pscCloseFailed) {}
    ConnTable(const ConnTable &) = delete;
    ConnTable &operator=(const ConnTable &) = delete;

    // Holds the table's lock while it lives. The lock may be taken again by its holder.
    class Guard {
    public:
        explicit Guard(ConnTable &stTable);
        ~Guard();
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

    private:
        ConnTable &m_stTable;
    };

    const SocketConnect &At(uint32_t i) const { return m_astSlot[i]; }
    // The slot's marks and type; its socket is set by Occupy only.
    void Name(uint32_t i, uint32_t uiSrcMark, uint32_t uiDstMark, uint32_t uiConnType);
    // Whether the slot holds a connection nobody has broken.
    bool Live(uint32_t i) const { return m_astSlot[i].iSock != 0 && !m_astUse[i].bDead; }
    uint32_t LiveCount() const;
    // The first empty slot, or -1.
    int32_t FreeSlot() const;
    // The first live slot the predicate takes, or -1.
    template <typename Pred>
    int32_t Find(Pred pred) const {
        for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
            if (Live(i) && pred(m_astSlot[i])) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    // As Find, with a line in the log (the module's, at ERROR: the text formatted with the
    // arguments) when no slot is taken.
    template <typename Pred, typename... Args>
    int32_t FindOrLog(Pred pred, uint32_t uiModule, const char *pscNone, Args... args) const {
        const int32_t iSlot = Find(pred);
        if (iSlot < 0) {
            (void)DdmLogPrint(uiModule, DDM_LOG_ERROR, pscNone, args...);
        }
        return iSlot;
    }
    // The socket of a slot that Find gave, or QEL_INVALID_SOCKET for none (-1).
    QEL_SOCKET SocketAt(int32_t iSlot) const {
        return iSlot < 0 ? QEL_INVALID_SOCKET : m_astSlot[iSlot].iSock;
    }
    // The live slot of the socket, or -1.
    int32_t SlotOf(QEL_SOCKET iSock) const {
        return Find([iSock](const SocketConnect &stSlot) { return stSlot.iSock == iSock; });
    }
    // Puts a connection into an empty slot.
    void Occupy(uint32_t i, const SocketConnect &stSlot);
    // Breaks the slot's connection: its users wake up at once, the socket closes once they let go.
    void Break(uint32_t i);
    void BreakAll();
    // Holds the slot (-1: none, result 1) and gives its socket: 0, or 1.
    uint32_t Hold(int32_t iSlot, QEL_SOCKET *piSock);
    // Holds every live slot the predicate takes, each once, and copies them to pstHeld (room for
    // LINK_CONNECT_MAX): their number.
    template <typename Pred>
    uint32_t HoldEach(Pred pred, SocketConnect *pstHeld) {
        uint32_t uiHeld = 0;
        for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
            if (Live(i) && pred(m_astSlot[i])) {
                ++m_astUse[i].uiHolds;
                pstHeld[uiHeld++] = m_astSlot[i];
            }
        }
        return uiHeld;
    }
    // Lets a held slot go; the last holder of a broken one closes its socket.
    void Release(QEL_SOCKET iSock);

private:
    // Per slot, beside the record: how many users hold it and whether its connection is broken.
    struct SlotUse {
        uint32_t uiHolds;
        bool bDead;
    };

    // Closes the slot's socket and empties the slot; nobody holds it.
    void Empty(uint32_t i);

    uint32_t m_uiCloseModule;
    const char *m_pscCloseFailed;
    OSAL_LOCK m_uvLock = 0;
    std::once_flag m_onceLock;
    SocketConnect m_astSlot[LINK_CONNECT_MAX] = {};
    SlotUse m_astUse[LINK_CONNECT_MAX] = {};
};

#endif
