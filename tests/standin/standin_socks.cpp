#include "standin/standin_socks.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <optional>

#include "standin/standin_relay.h"

namespace {

using standin_relay::ProxyCore;
using standin_relay::ProxyOf;
using standin_relay::RelayConn;

// Constants of SOCKS5 and of its user name and password subnegotiation. The two version bytes are
// char so that they append directly to QByteArray replies.
constexpr char kVersion = 0x05;
constexpr char kLoginVersion = 0x01;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodLogin = 0x02;
constexpr uint8_t kNoAcceptableMethod = 0xFF;
constexpr uint8_t kCommandConnect = 0x01;
constexpr uint8_t kAddressIpv4 = 0x01;
constexpr uint8_t kAddressName = 0x03;
constexpr uint8_t kAddressIpv6 = 0x04;
constexpr uint8_t kReplySucceeded = 0x00;
constexpr uint8_t kReplyNotAllowed = 0x02;
constexpr uint8_t kReplyRefused = 0x05;
constexpr uint8_t kReplyCommandUnsupported = 0x07;
constexpr uint8_t kReplyAddressUnsupported = 0x08;

bool LoopbackTarget(const QByteArray &baHost) {
    return baHost == "127.0.0.1" || baHost == "::1" ||
           baHost.compare("localhost", Qt::CaseInsensitive) == 0;
}

// One client's connection: greeting, login, connect request, then the relay.
class SocksConn : public RelayConn<StandinSocksLog> {
public:
    using RelayConn::RelayConn;

private:
    // Where the parse stands. It only moves forward, and a step that ends the connection leaves it
    // where it was.
    enum class Step { GREETING, LOGIN, REQUEST };

    // Appends the new bytes, then runs steps until one returns false, so a single read carrying
    // greeting, login and request together is handled in one call. False means either that more
    // bytes are needed or that the connection was finished, dropped or handed on to the relay.
    void Talk(const QByteArray &baIn) override {
        m_baRx += baIn;
        // Each step takes its message once it is whole; a step that cannot yet leaves the rest.
        for (;;) {
            bool bTaken = false;
            switch (m_eStep) {
                case Step::GREETING:
                    bTaken = TakeGreeting();
                    break;
                case Step::LOGIN:
                    bTaken = TakeLogin();
                    break;
                case Step::REQUEST:
                    bTaken = TakeRequest();
                    break;
            }
            if (!bTaken) {
                return;
            }
        }
    }

    // Byte i of what has arrived, when it has.
    std::optional<uint8_t> At(int i) const {
        // Indices count from the start of the unconsumed buffer, because each step removes its
        // message before the next step reads.
        if (i >= m_baRx.size()) {
            return std::nullopt;
        }
        return static_cast<uint8_t>(m_baRx.at(i));
    }

    // The byte after the version a message opens with, once both have arrived; a message of
    // another version ends the connection as malformed.
    std::optional<uint8_t> AfterVersion(char cVersion) {
        const std::optional<uint8_t> oVersion = At(0);
        const std::optional<uint8_t> oSecond = At(1);
        if (!oVersion || !oSecond) {
            return std::nullopt;
        }
        // On a wrong version, Malformed drops the connection, and nullopt makes the caller report
        // "not taken" so that Talk stops.
        if (*oVersion != cVersion) {
            Malformed();
            return std::nullopt;
        }
        return oSecond;
    }

    bool TakeGreeting() {
        const std::optional<uint8_t> oCount = AfterVersion(kVersion);
        // The second byte is the method count, and the message is 2 + count bytes. For example, 05
        // 02 00 02 needs 4 bytes and offers methods 00 and 02.
        if (!oCount || m_baRx.size() < 2 + *oCount) {
            return false;
        }
        const QByteArray baMethods = m_baRx.mid(2, *oCount);
        m_baRx.remove(0, 2 + *oCount);
        // Only the one method this proxy wants is ever chosen, not just any method offered. So
        // with no login required, a client that offers only the login method is refused.
        const bool bAuth = m_stCore.Now().bAuth;
        m_stCore.Change([&] { m_stCore.stLog.vGreetings.push_back(baMethods); });
        const uint8_t ucWanted = bAuth ? kMethodLogin : kMethodNone;
        if (!baMethods.contains(static_cast<char>(ucWanted))) {
            // Finish sends 05 FF and ends the connection. Returning false keeps Talk from reading
            // further.
            Finish(QByteArray(1, kVersion) + static_cast<char>(kNoAcceptableMethod));
            return false;
        }
        m_pstClient->write(QByteArray(1, kVersion) + static_cast<char>(ucWanted));
        m_eStep = bAuth ? Step::LOGIN : Step::REQUEST;
        return true;
    }

    bool TakeLogin() {
        // The login is 01, user length, user, password length, password. So the password length
        // sits at 2 + user length, and the whole message is 3 + both lengths; user "bob" and
        // password "pw" take 3 + 3 + 2 = 8 bytes.
        const std::optional<uint8_t> oUserLen = AfterVersion(kLoginVersion);
        if (!oUserLen) {
            return false;
        }
        const std::optional<uint8_t> oPasswordLen = At(2 + *oUserLen);
        if (!oPasswordLen || m_baRx.size() < 3 + *oUserLen + *oPasswordLen) {
            return false;
        }
        StandinProxyLogin stLogin;
        stLogin.uiConn = m_uiId;
        stLogin.baUser = m_baRx.mid(2, *oUserLen);
        stLogin.baPassword = m_baRx.mid(3 + *oUserLen, *oPasswordLen);
        m_baRx.remove(0, 3 + *oUserLen + *oPasswordLen);
        // The comparison runs inside Change, so it reads the rules under the same guard that
        // records the attempt. Bytes compare exactly, so case and any trailing byte matter.
        m_stCore.Change([&] {
            stLogin.bAccepted = stLogin.baUser == m_stCore.stRules.baUser &&
                                stLogin.baPassword == m_stCore.stRules.baPassword;
            m_stCore.stLog.vLogins.push_back(stLogin);
        });
        if (!stLogin.bAccepted) {
            // Status 01 reports failure. Finish sends it and ends the connection; status 00 below
            // lets the request follow.
            Finish(QByteArray(1, kLoginVersion) + '\x01');
            return false;
        }
        m_pstClient->write(QByteArray(1, kLoginVersion) + '\x00');
        m_eStep = Step::REQUEST;
        return true;
    }

    bool TakeRequest() {
        // Byte 2 is the reserved byte. It must have arrived, but its value is not checked.
        const std::optional<uint8_t> oVersion = At(0);
        const std::optional<uint8_t> oCommand = At(1);
        const std::optional<uint8_t> oType = At(3);
        if (!oVersion || !oCommand || !At(2) || !oType) {
            return false;
        }
        if (*oVersion != kVersion) {
            Malformed();
            return false;
        }
        int iAddressLen = 0;
        int iAddressAt = 4;
        // The address length depends on the type: 4 bytes for IPv4, 16 for IPv6, or for a name a
        // one-byte length at offset 4 followed by that many bytes, which moves the address start
        // to 5.
        if (*oType == kAddressIpv4) {
            iAddressLen = 4;
        } else if (*oType == kAddressIpv6) {
            iAddressLen = 16;
        } else if (*oType == kAddressName) {
            const std::optional<uint8_t> oNameLen = At(4);
            if (!oNameLen) {
                return false;
            }
            iAddressLen = *oNameLen;
            iAddressAt = 5;
        } else {
            // An unknown address type cannot be parsed any further, so the host and port are
            // recorded empty and reply 08 ends the connection.
            Record(*oCommand, {}, 0, StandinSocksOutcome::UNSUPPORTED);
            Reply(kReplyAddressUnsupported);
            return false;
        }
        // Needs the address plus two port bytes. An IPv4 request needs 4 + 4 + 2 = 10 bytes; a
        // 9-byte name needs 5 + 9 + 2 = 16.
        if (m_baRx.size() < iAddressAt + iAddressLen + 2) {
            return false;
        }
        const QByteArray baAddress = m_baRx.mid(iAddressAt, iAddressLen);
        // The port is big-endian: the bytes 1F 90 give 0x1F90 = 8080.
        const uint16_t usPort =
            static_cast<uint16_t>((static_cast<uint8_t>(m_baRx.at(iAddressAt + iAddressLen)) << 8) |
                                  static_cast<uint8_t>(m_baRx.at(iAddressAt + iAddressLen + 1)));
        m_baRx.remove(0, iAddressAt + iAddressLen + 2);
        QByteArray baHost = baAddress;
        if (*oType == kAddressIpv4) {
            // IPv4 bytes are packed big-endian into a quint32 and IPv6 bytes are read in place.
            // Both become the text form that LoopbackTarget compares, while a name is kept as
            // sent.
            baHost = QHostAddress(static_cast<quint32>((static_cast<uint8_t>(baAddress[0]) << 24) |
                                                       (static_cast<uint8_t>(baAddress[1]) << 16) |
                                                       (static_cast<uint8_t>(baAddress[2]) << 8) |
                                                       static_cast<uint8_t>(baAddress[3])))
                         .toString()
                         .toLatin1();
        } else if (*oType == kAddressIpv6) {
            baHost = QHostAddress(reinterpret_cast<const quint8 *>(baAddress.constData()))
                         .toString()
                         .toLatin1();
        }
        // The command is checked only after the whole request has been read, so an unsupported
        // command still logs its host and port.
        if (*oCommand != kCommandConnect) {
            Record(*oCommand, baHost, usPort, StandinSocksOutcome::UNSUPPORTED);
            Reply(kReplyCommandUnsupported);
            return false;
        }
        // Refuse(true) overrides the loopback check. Either way, reply 02 ends the connection.
        if (m_stCore.Now().bRefuse || !LoopbackTarget(baHost)) {
            Record(*oCommand, baHost, usPort, StandinSocksOutcome::NOT_ALLOWED);
            Reply(kReplyNotAllowed);
            return false;
        }
        Record(*oCommand, baHost, usPort, StandinSocksOutcome::PENDING);
        // Whatever the client sent after its request goes on to the target.
        Reach(usPort, m_baRx);
        // The buffer is emptied and false returned, so that Talk stops parsing; any later client
        // bytes belong to the relay.
        m_baRx.clear();
        return false;
    }

    void TargetUp() override {
        SetOutcome(StandinSocksOutcome::CONNECTED);
        const quint32 uiBound = Target().localAddress().toIPv4Address();
        const quint16 usBound = Target().localPort();
        QByteArray baReply;
        baReply += kVersion;
        baReply += static_cast<char>(kReplySucceeded);
        baReply += '\0';
        baReply += static_cast<char>(kAddressIpv4);
        for (int iShift = 24; iShift >= 0; iShift -= 8) {
            baReply += static_cast<char>((uiBound >> iShift) & 0xFF);
        }
        baReply += static_cast<char>(usBound >> 8);
        baReply += static_cast<char>(usBound & 0xFF);
        m_pstClient->write(baReply);
    }

    void TargetDown() override {
        // A target that could not be reached is logged as REFUSED and answered with code 05.
        SetOutcome(StandinSocksOutcome::REFUSED);
        Reply(kReplyRefused);
    }

    // A reply to a connect request that ends the connection.
    void Reply(uint8_t ucCode) {
        QByteArray baReply;
        baReply += kVersion;
        baReply += static_cast<char>(ucCode);
        baReply += '\0';
        baReply += static_cast<char>(kAddressIpv4);
        baReply += QByteArray(6, '\0');
        Finish(baReply);
    }

    void Malformed() {
        // The malformed message is counted in the log before the drop. The client gets no reply.
        m_stCore.Change([&] { ++m_stCore.stLog.uiMalformed; });
        Drop();
    }

    void Record(uint8_t ucCommand, const QByteArray &baHost, uint16_t usPort,
                StandinSocksOutcome eOutcome) {
        // Gathers one request's command, host, port and outcome and passes them to the relay
        // base's RecordRequest.
        StandinSocksRequest stRequest;
        stRequest.ucCommand = ucCommand;
        stRequest.baHost = baHost;
        stRequest.usPort = usPort;
        stRequest.eOutcome = eOutcome;
        RecordRequest(stRequest);
    }

    Step m_eStep = Step::GREETING;
    // Holds only the bytes that no step has consumed yet.
    QByteArray m_baRx;
};

}  // namespace

// Registers SocksConn as the per-connection type through ProxyOf and announces the proxy as a
// Socks5 one.
StandinSocksProxy::StandinSocksProxy()
    : StandinProxy(QNetworkProxy::Socks5Proxy, std::make_unique<ProxyOf<SocksConn>>()) {}

StandinSocksLog StandinSocksProxy::Log() const {
    // Returns a copy of the log as it stands in the shared core.
    return Core<StandinSocksLog>().LogNow();
}

bool StandinSocksProxy::WaitUntil(const std::function<bool(const StandinSocksLog &)> &fnState,
                                  Bound msBound) const {
    // Hands the wait to the core, which checks fnState against the log until it holds or msBound
    // runs out.
    return Core<StandinSocksLog>().Wait(fnState, msBound);
}
