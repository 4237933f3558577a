// The profile editor: the window in which the user creates, edits, imports and exports the
// connection profiles that the engine keeps. The client never stores a profile itself; it fills
// a record and hands it over together with the profile's file name.
//
// The rules that need no window are static, so that the login forms and the main window use the
// same ones as the editor: the hand-over of a filled record, the check of a record read back (of
// either kind), and the two address rules with the clean-up of a dotted address. The L2TP/IPSec
// record's own rules are in ipsec_record.h. All run in the GUI thread.
#ifndef NORVANE_CLIENT_PROFILES_PROFILEINFOUI_H
#define NORVANE_CLIENT_PROFILES_PROFILEINFOUI_H

#include <QString>

#include "client/core/basewidget.h"
#include "client/core/link_type.h"
#include "servicelink/engine_records.h"

class ProfileInfoUI : public basewidget {
    Q_OBJECT

public:
    explicit ProfileInfoUI(QWidget *pstParent = nullptr);
    ~ProfileInfoUI() override;

    // Hands the record (PROFILE_TYPE_SSL: an SSLProfileRecord, PROFILE_TYPE_IPSEC: an
    // IPSecProfileRecord, in the client's order) to the engine under the UTF-8 file name: true
    // when the engine stored it. A request that got no answer shows the shared time-out box, in
    // plug-in mode as well; a refusal shows the engine's message only outside plug-in mode,
    // where the plug-in's own page reports the outcome.
    static bool writeProfile(const char *pscName, int iType, const void *pvRecord);

    // Whether a record read back can be shown: at most GATEWAY_MAX gateways. Otherwise the user
    // is told that the profile cannot be opened.
    static bool checkSslProfileRecord(const SSLProfileRecord *pstRecord);
    // The same for an L2TP/IPSec record: at most ROUTE_MAX routes. A negative count passes and
    // lists none.
    static bool checkIpsecProfileRecord(const IPSecProfileRecord *pstRecord);

    // An address passes when it meets one of these two. A dotted IPv4 address (parts 0 to 255,
    // leading zeros allowed), or a text of at most 127 ASCII digits (the empty text included).
    static bool isIpv4Address(const QString &strText);
    // The first of the two alone: a dotted IPv4 address.
    static bool isDottedIpv4Address(const QString &strText);
    // At most 63 characters, not beginning or ending with "-", inner characters ASCII letters,
    // digits, "-", ".", "/" and ":", and a letter in the last "."-separated label.
    static bool isHostName(const QString &strText);
    // Every "."-separated part that is empty, "00" or "000" becomes "0"; other parts keep their
    // leading zeros.
    static void normalizeIpv4Text(QString &strText);

signals:
    // A new profile was stored or imported: its connection name and kind.
    void signal_newconnect(QString strName, LINK_TYPE eType);
    // An existing profile was saved: the text of the page's name field, the connection name and
    // the kind.
    void signal_sendNewConnect(QString strFieldText, QString strName, LINK_TYPE eType);
};

#endif
