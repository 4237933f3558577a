// What the client answers the browser plug-in, built without a window: the plug-in's login
// request and its answer, the information record, the proxy the plug-in hands over at start and
// the portal address the browser is started with. The main window and the login form only send
// what these give back.
//
// Every text is read within its field: a record the engine or the plug-in filled without a
// terminator is never read past its end.
#ifndef NORVANE_CLIENT_MAINWINDOW_PLUGIN_ANSWERS_H
#define NORVANE_CLIENT_MAINWINDOW_PLUGIN_ANSWERS_H

#include <QByteArray>
#include <QString>

#include <cstddef>

#include "client/core/plugin_args.h"
#include "servicelink/engine_records.h"
#include "servicelink/plugin_records.h"

namespace PluginAnswers {

// The most of the answer's message the plug-in takes, though its field is wider.
constexpr size_t kLoginMessageMax = 63;
constexpr char kLoginSuccess[] = "success";

// The plug-in's login as an SSL VPN login request: its address, user and password as the plug-in
// arguments hold them; no device-CA check, no saved password, login type 0.
void FillLoginRequest(const PluginArgs &stArgs, int iLanguageId, SslLoginRequest *pstRequest);

// What the login exchange came to.
enum class LoginOutcome {
    ANSWER,            // send the answer
    ANSWER_AND_STORE,  // a success: send the answer, then keep the reply in the plug-in arguments
    NO_ANSWER,         // a success whose texts do not both end inside their fields
};
// Fills the zeroed answer. bAnswered: the engine answered at all; iStatus 1 is a success;
// strFailure is the text of a failure (the time-out text, or the text of the engine's key).
LoginOutcome FillLoginAnswer(bool bAnswered, int32_t iStatus, const PluginLoginReply &stReply,
                             const QString &strFailure, PluginLoginAnswer *pstAnswer);
// The last successful login's reply, as the information request reports it.
void StoreLoginReply(const PluginLoginReply &stReply, PluginArgs *pstArgs);

// The answer to the information request, in host order.
void FillInfo(const PluginArgs &stArgs, bool bTunnelStarted, PluginInfoMessage *pstInfo);

// The proxy the plug-in hands over, as the settings record takes it.
struct Proxy {
    bool bNone = false;  // "NoProxy": no proxy at all, user and password cleared
    int iType = 0;       // the record's proxy type
    QString strServer;
};
// The proxy text ("NoProxy", or a type word, ":" and the host) against the record's current type,
// which a type word it does not know leaves alone.
Proxy ProxyFromText(const QByteArray &baText, int iCurrentType);

// "https://" + the host of the plug-in's login address (its port dropped) + "/index.html".
QString PortalUrl(const QByteArray &baLoginAddress);

}  // namespace PluginAnswers

#endif
