/*
 * Opens and runs one serial line over TCP, either as a raw byte stream or as Telnet with the RFC
 * 2217 port control option. The connection class is a state machine: Connecting leads to Greeting
 * (raw) or Negotiating (RFC 2217), then to Open, and a failure or a close leads back to Closed.
 * Socket signals and three timers drive it, and its outcome leaves as the signal opened,
 * openFailed or lost. The driver class wraps it for callers that want a blocking open, and keeps a
 * just closed connection for a moment so that an open straight after can take it up again.
 */
#include "networkport.h"

#include "linktrace.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace tk4 {

using namespace telnet;

namespace {

// RFC 2217: the server answers a command with its number plus 100; its answers run from
// 101 (SET-BAUDRATE) to 112 (PURGE-DATA), 100 being its signature.
constexpr quint8 ServerOffset = 100;
constexpr quint8 ServerFirst = ServerOffset + 1;
constexpr quint8 ServerLast = ServerOffset + quint8(ComPortSetting::Purge);
// The values below are what the commands carry. A server acknowledges a setting by sending back
// the value it now uses, so those of the settings waited for also serve as the expected answers in
// handleComPort.
constexpr quint8 ParityOdd = 2;
constexpr quint8 StopOne = 1;
constexpr quint8 ControlNoFlow = 1;
constexpr quint8 ControlDtrOn = 8;
constexpr quint8 ControlDtrOff = 9;
constexpr quint8 ControlRtsOn = 11;
constexpr quint8 ControlRtsOff = 12;
constexpr quint8 PurgeBoth = 3;
constexpr quint32 Baud = 2400;
constexpr quint8 DataBits = 8;

// One bit per setting; only for the numbers 1 to 12 of the settings.
int ackBit(ComPortSetting setting)
{
    // The assertion is gone in a release build, so callers have to keep the range themselves;
    // handleComPort does it by rejecting answer numbers outside 101 to 112 first. Baud rate (1)
    // gives bit value 2, purge (12) gives 4096.
    Q_ASSERT(quint8(setting) >= 1 && quint8(setting) <= quint8(ComPortSetting::Purge));
    return 1 << int(setting);
}

// The payload is the setting's number followed directly by its value; the option number is handed
// over separately for the Telnet frame around it.
QByteArray comPortCommand(ComPortSetting setting, const QByteArray &value)
{
    return telnetSubnegotiation(OptionComPort, QByteArray(1, char(setting)) + value);
}

QByteArray byteValue(quint8 value)
{
    return QByteArray(1, char(value));
}

// "DO BINARY", "WILL COM-PORT-OPTION", "SB COM-PORT-OPTION 101 ...", for the trace.
QString telnetEventText(const TelnetDecoder::Event &e)
{
    QString verb;
    switch (e.verb) {
    case DO:
        verb = QStringLiteral("DO");
        break;
    case DONT:
        verb = QStringLiteral("DONT");
        break;
    case WILL:
        verb = QStringLiteral("WILL");
        break;
    case WONT:
        verb = QStringLiteral("WONT");
        break;
    case SB:
        verb = QStringLiteral("SB");
        break;
    // Verbs without an option end here, before e.option is looked at.
    default:
        return QStringLiteral("command %1").arg(e.verb);
    }
    QString option;
    switch (e.option) {
    case OptionBinary:
        option = QStringLiteral("BINARY");
        break;
    case OptionSuppressGoAhead:
        option = QStringLiteral("SUPPRESS-GO-AHEAD");
        break;
    case OptionComPort:
        option = QStringLiteral("COM-PORT-OPTION");
        break;
    default:
        option = QString::number(e.option);
        break;
    }
    QString text = verb + QLatin1Char(' ') + option;
    // Only a subnegotiation has a payload worth showing; the four option verbs are complete with
    // their option.
    if (e.verb == SB)
        text += QLatin1Char(' ') + traceHex(e.payload);
    return text;
}

} // namespace

// All three timers fire once per start: m_timeout bounds a whole open or purge, m_retry spaces out
// attempts after a refusal, and m_greeting ends the quiet wait of a raw connection. Each handler
// checks the state again, so a late shot does no harm.
NetworkSerialConnection::NetworkSerialConnection(QObject *parent) : QObject(parent)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &NetworkSerialConnection::onTimeout);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &NetworkSerialConnection::connectSocket);
    m_greeting.setSingleShot(true);
    connect(&m_greeting, &QTimer::timeout, this, &NetworkSerialConnection::onGreetingOver);
}

NetworkSerialConnection::~NetworkSerialConnection()
{
    // The signals are cut before the abort, because aborting makes the socket report its
    // disconnection, which must not reach an object that is being destroyed. No openFailed or lost
    // is emitted from here.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void NetworkSerialConnection::open(const NetworkPortAddress &address, int timeoutMs, int greetingMs)
{
    // An open still under way is ended first and reports openFailed for itself; only then is the
    // state of the last attempt overwritten. The byte counters are left as they are and go on
    // adding up.
    close();
    m_address = address;
    m_failure = NetworkFailure::None;
    m_failureDetail.clear();
    m_serverWords.clear();
    m_firstWords.clear();
    m_refusedValue = -1;
    m_connectTries = 0;
    m_refused = false;
    m_collectWords = true;
    m_decoder.reset();
    std::fill(std::begin(m_local), std::end(m_local), Q::No);
    std::fill(std::begin(m_remote), std::end(m_remote), Q::No);
    m_settingsSent = false;
    // No acknowledgement is awaited until sendLineSettings sets the mask. DTR and RTS are noted as
    // on because the same method switches both on.
    m_pendingAcks = 0;
    m_dtr = true;
    m_rts = true;

    m_state = State::Connecting;
    m_openTimeoutMs = timeoutMs;
    m_greetingMs = greetingMs;
    qCDebug(networkTrace).noquote()
        << address.name() << "connecting, time-out" << timeoutMs << "ms, no proxy";
    // One clock and one time-out cover the whole open, name resolution and repeated attempts
    // included; connectSocket restarts neither.
    m_openClock.start();
    m_timeout.start(timeoutMs);
    connectSocket();
}

// Called by open() for the first attempt and by m_retry for later ones. The state check makes a
// retry that comes after a close or a failure do nothing.
void NetworkSerialConnection::connectSocket()
{
    if (m_state != State::Connecting)
        return;
    // Each attempt gets a new socket, so nothing from a refused attempt, neither its error nor a
    // pending signal, carries over into the next.
    dropSocket();
    ++m_connectTries;
    if (m_connectTries > 1)
        qCDebug(networkTrace).noquote() << m_address.name() << "connecting again, try"
                                        << m_connectTries << "at" << m_openClock.elapsed() << "ms";
    m_connectClock.start();
    m_socket = std::make_unique<QTcpSocket>();
    // Only the host that was typed is ever contacted, whatever proxy the system names.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // The connection's own time, for a raw connection's wait: from the name's address on.
    connect(m_socket.get(), &QTcpSocket::hostFound, this, [this] { m_connectClock.start(); });
    connect(m_socket.get(), &QTcpSocket::connected, this, &NetworkSerialConnection::onConnected);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &NetworkSerialConnection::onReadyRead);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this,
            &NetworkSerialConnection::onSocketError);
    connect(m_socket.get(), &QTcpSocket::disconnected, this,
            &NetworkSerialConnection::onDisconnected);
    // Resolution and connection run in the background; errors come through errorOccurred,
    // never from inside this call.
    m_socket->connectToHost(m_address.host, m_address.port);
}

// Closing during an open counts as a failed open and emits openFailed, which also releases an
// event loop in waitForConnection. Closing a connection that is open emits nothing, so a caller
// that wants lost to be sent has to emit it itself.
void NetworkSerialConnection::close()
{
    // Read before the state is overwritten below, as afterwards it could no longer be told whether
    // an open was under way.
    const bool wasOpening = isOpening();
    m_timeout.stop();
    m_retry.stop();
    m_greeting.stop();
    dropSocket();
    m_state = State::Closed;
    if (wasOpening) {
        qCDebug(networkTrace).noquote() << m_address.name() << "closed while opening";
        m_failure = NetworkFailure::Other;
        m_failureDetail = QStringLiteral("closed while opening");
        emit openFailed();
    }
}

// Leaves m_socket null, which the other methods test before they touch the socket.
void NetworkSerialConnection::dropSocket()
{
    if (!m_socket)
        return;
    // Without this the abort would come back through onDisconnected and be reported as a failure
    // of its own.
    m_socket->disconnect(this);
    m_socket->abort();
    // Not deleted here: this may run inside one of the socket's own signals.
    m_socket.release()->deleteLater();
}

// The one way out of an unsuccessful open or purge, except for close(). The timers stop first,
// then the server's last bytes are read, then the socket goes; openFailed comes at the very end,
// when the state and the cause can already be read by the receiver.
void NetworkSerialConnection::fail(NetworkFailure failure, const QString &detail)
{
    m_timeout.stop();
    m_retry.stop();
    m_greeting.stop();
    // Has to come before dropSocket(), since the abort throws away the socket's buffer. In RFC
    // 2217 mode the events decoded here are ignored, because there is no one left to answer; only
    // the text between them counts.
    if (failure == NetworkFailure::ClosedByServer && m_socket) {
        // What the server wrote and closed right after (the two may come in one read).
        const QByteArray last = m_socket->readAll();
        m_bytesRead += last.size();
        if (m_address.mode == NetworkPortAddress::Mode::RawTcp) {
            keepServerWords(last);
        } else {
            QByteArray data;
            QList<TelnetDecoder::Event> events;
            m_decoder.decode(last, data, events);
            keepServerWords(data);
        }
    }
    dropSocket();
    m_state = State::Closed;
    m_failure = failure;
    m_failureDetail = detail;
    if (failure == NetworkFailure::ClosedByServer) {
        // One line of plain text, as ser2net's "Port already in use\r\n"; anything else
        // (bytes of the line) says nothing.
        QString words = QString::fromLatin1(m_firstWords).trimmed();
        // With the line end trimmed, "Port already in use" is 19 printable ASCII characters and is
        // kept. A line break inside the text is below 0x20, so a message of two lines gives no
        // words at all.
        bool plain = !words.isEmpty() && words.size() <= 80;
        for (const QChar c : std::as_const(words))
            plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7F;
        m_serverWords = plain ? words : QString();
    }
    m_firstWords.clear();
    // Logged only now because describeNetworkFailure reads the failure, its detail and the
    // server's words from this object.
    qCDebug(networkTrace).noquote()
        << m_address.name() << "did not open after" << m_openClock.elapsed() << "ms,"
        << m_connectTries
        << "connection(s) tried:" << describeNetworkFailure(*this, m_address, true);
    emit openFailed();
}

// Collects the beginning of what the server sends, over several reads if need be, and stops at 256
// bytes: with 250 held and 20 arriving, 6 are added. This keeps a talkative line from filling
// memory during an open.
void NetworkSerialConnection::keepServerWords(const QByteArray &bytes)
{
    constexpr qsizetype Most = 256;
    if (m_firstWords.size() < Most)
        m_firstWords.append(bytes.left(Most - m_firstWords.size()));
}

void NetworkSerialConnection::onConnected()
{
    // Every request goes out at once rather than waiting to fill a segment.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    qCDebug(networkTrace).noquote()
        << m_address.name() << "connected to" << m_socket->peerAddress().toString() << "in"
        << m_connectClock.elapsed() << "ms, try" << m_connectTries;
    if (m_address.mode == NetworkPortAddress::Mode::RawTcp) {
        // A server that takes no further client closes at once, a Telnet server starts its
        // negotiation: both come within about the time the connection took, a server farther
        // away later. Within the open's time-out.
        const qint64 left = m_openTimeoutMs - m_openClock.elapsed();
        // Example: a greeting time of 300 ms and a connection made in 40 ms give 300 + 2 * 40 =
        // 380 ms, cut to what is left of the open's time-out if that is less.
        const qint64 wait = std::min<qint64>(m_greetingMs + 2 * m_connectClock.elapsed(), left);
        m_state = State::Greeting;
        qCDebug(networkTrace).noquote()
            << m_address.name() << "raw: waiting" << std::max<qint64>(wait, 0)
            << "ms for a word from the server";
        // With the time already used up the line counts as ready at once: in raw mode silence is
        // the good outcome, and the connection itself stands.
        if (wait <= 0) {
            onGreetingOver();
            return;
        }
        m_greeting.start(int(wait));
        return;
    }
    // The state and the three WantYes marks are set before anything is written, so that the
    // server's DO or WILL is taken as the answer to this side's request and not as a request of
    // its own that needs a reply.
    m_state = State::Negotiating;
    // Binary transmission both ways (RFC 856): every byte value is data, no CR NUL rules.
    m_local[OptionBinary] = Q::WantYes;
    m_remote[OptionBinary] = Q::WantYes;
    m_local[OptionComPort] = Q::WantYes;
    qCDebug(networkTrace).noquote()
        << m_address.name() << "Telnet: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION";
    // The line settings do not go out yet; handleEvent sends them when the server agrees to
    // COM-PORT-OPTION with a DO.
    writeRaw(telnetCommand(WILL, OptionBinary) + telnetCommand(DO, OptionBinary) +
             telnetCommand(WILL, OptionComPort));
}

// Reached from the greeting timer, directly from onConnected when no time is left, and from
// onTimeout. The state check lets only the first of them count; a greeting timer still running
// after onTimeout finds the state Open and does nothing.
void NetworkSerialConnection::onGreetingOver()
{
    if (m_state != State::Greeting)
        return;
    m_timeout.stop();
    m_collectWords = false;
    m_firstWords.clear();
    m_state = State::Open;
    qCDebug(networkTrace).noquote()
        << m_address.name() << "raw: no word from the server, the line is ready after"
        << m_openClock.elapsed() << "ms";
    emit opened();
}

// Takes only what has already reached the socket; the bytes are counted but not emitted. Used for
// a raw connection that is taken up again, where no purge command exists.
void NetworkSerialConnection::dropPendingInput()
{
    if (m_state == State::Open && m_socket)
        m_bytesRead += m_socket->readAll().size();
}

// Options this side agrees to when the server asks with DO. Suppress-go-ahead is not requested in
// onConnected but accepted if the server wants it.
bool NetworkSerialConnection::acceptsLocal(quint8 option) const
{
    return option == OptionBinary || option == OptionSuppressGoAhead ||
           (option == OptionComPort && m_address.mode == NetworkPortAddress::Mode::Rfc2217);
}

// COM-PORT-OPTION is missing here on purpose: this side is the one that controls the port, so a
// server offering to do so with WILL gets a DONT.
bool NetworkSerialConnection::acceptsRemote(quint8 option) const
{
    return option == OptionBinary || option == OptionSuppressGoAhead;
}

// Sends the bytes as they are, without Telnet escaping, so callers pass finished commands. Empty
// input is a no-op, which setModemLines relies on when no line has changed.
void NetworkSerialConnection::writeRaw(const QByteArray &bytes)
{
    if (!m_socket || bytes.isEmpty())
        return;
    const qint64 n = m_socket->write(bytes);
    if (n > 0)
        m_bytesWritten += n;
    // Flushing can discover a broken connection and run the error handling from inside this call,
    // after which the socket is dropped and the state is Closed. Nothing here uses the socket
    // after it, and callers have to look at the state again before they go on.
    m_socket->flush();
}

void NetworkSerialConnection::sendLineSettings()
{
    // Once per open: a server that repeats its DO while settings are pending, or while a kept
    // connection is being purged, must not trigger the whole set again.
    if (m_settingsSent)
        return;
    m_settingsSent = true;
    // The rate goes out as four bytes, highest first: 2400 is 0x960, so the bytes are 00 00 09 60.
    QByteArray baud(4, '\0');
    baud[0] = char((Baud >> 24) & 0xFF);
    baud[1] = char((Baud >> 16) & 0xFF);
    baud[2] = char((Baud >> 8) & 0xFF);
    baud[3] = char(Baud & 0xFF);
    QByteArray out;
    out += comPortCommand(ComPortSetting::BaudRate, baud);
    out += comPortCommand(ComPortSetting::DataSize, byteValue(DataBits));
    out += comPortCommand(ComPortSetting::Parity, byteValue(ParityOdd));
    out += comPortCommand(ComPortSetting::StopSize, byteValue(StopOne));
    out += comPortCommand(ComPortSetting::Control, byteValue(ControlNoFlow));
    out += comPortCommand(ComPortSetting::Control, byteValue(ControlDtrOn));
    out += comPortCommand(ComPortSetting::Control, byteValue(ControlRtsOn));
    // Last: what the server holds from before the settings (an old answer) is thrown away.
    out += comPortCommand(ComPortSetting::Purge, byteValue(PurgeBoth));
    // The mask is set before writing so that no answer can find it empty. It is 2 + 4 + 8 + 16 +
    // 4096 = 4126. The three control commands are left out, so the line becomes ready without
    // waiting for their answers.
    m_pendingAcks = ackBit(ComPortSetting::BaudRate) | ackBit(ComPortSetting::DataSize) |
                    ackBit(ComPortSetting::Parity) | ackBit(ComPortSetting::StopSize) |
                    ackBit(ComPortSetting::Purge);
    qCDebug(networkTrace).noquote()
        << m_address.name()
        << "RFC 2217: setting 2400 baud, 8 data bits, odd parity, 1 stop bit, no flow control, "
           "DTR and RTS on, purge";
    writeRaw(out);
}

// In raw mode the bytes are the data; in RFC 2217 mode the decoder first splits them into data and
// Telnet events. Either way, only bytes met in the state Open reach dataReceived.
void NetworkSerialConnection::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    m_bytesRead += bytes.size();
    if (m_address.mode == NetworkPortAddress::Mode::RawTcp) {
        if (m_state == State::Greeting && m_collectWords) {
            // A Telnet server begins with a negotiation (IAC and a verb); a TK4's answer
            // begins with 255 255. Anything else is what the line had from before: dropped,
            // as a local port's pending input is at its open.
            keepServerWords(bytes);
            // The test looks at the collected bytes, not at this read alone, so the two may arrive
            // separately. 255 253 is IAC DO and ends the open; with 255 255 the second byte lies
            // above DONT (254) and the wait goes on.
            if (m_firstWords.size() >= 2 && quint8(m_firstWords[0]) == IAC &&
                quint8(m_firstWords[1]) >= SB && quint8(m_firstWords[1]) <= DONT)
                fail(NetworkFailure::TelnetOnRaw);
            return;
        }
        if (m_state == State::Open && !bytes.isEmpty())
            emit dataReceived(bytes);
        return;
    }
    QByteArray data;
    QList<TelnetDecoder::Event> events;
    m_decoder.decode(bytes, data, events);
    // Kept first: an answer to the server's negotiation may find the connection closed
    // (a server that refuses this client), and the server's words tell why.
    if (m_collectWords && m_state != State::Open)
        keepServerWords(data);
    for (const TelnetDecoder::Event &e : std::as_const(events)) {
        handleEvent(e);
        // An event can end the connection, for instance a refused setting or a DONT for
        // COM-PORT-OPTION. The remaining events and the data then belong to a socket that has been
        // dropped.
        if (m_state == State::Closed)
            return;
    }
    // Data before the line is set up is what the server had from before: discarded, as a
    // local port's pending input is at its open.
    if (m_state == State::Open && !data.isEmpty())
        emit dataReceived(data);
}

// Each option has a state per direction, m_local for what this side does and m_remote for what the
// server does: No, WantYes (asked for, not answered yet) or Yes. DO and DONT from the server
// change m_local, WILL and WONT change m_remote.
void NetworkSerialConnection::handleEvent(const TelnetDecoder::Event &e)
{
    qCDebug(networkTrace).noquote() << m_address.name() << "server:" << telnetEventText(e);
    // Option negotiation after RFC 854/855: a request for the state an option is in already
    // gets no answer, so that two sides never loop.
    switch (e.verb) {
    case DO:
        // The server agrees to this side's own WILL; that closes the exchange, so no reply is due.
        if (m_local[e.option] == Q::WantYes) {
            m_local[e.option] = Q::Yes;
        } else if (m_local[e.option] == Q::No) {
            if (acceptsLocal(e.option)) {
                m_local[e.option] = Q::Yes;
                writeRaw(telnetCommand(WILL, e.option));
            } else {
                writeRaw(telnetCommand(WONT, e.option));
            }
        }
        // Looks at the state after the change above, so it holds both for an answered WILL and for
        // a repeated DO; sendLineSettings sorts out the repetition.
        if (e.option == OptionComPort && m_local[e.option] == Q::Yes &&
            m_state == State::Negotiating)
            sendLineSettings();
        break;
    case DONT:
        if (m_local[e.option] != Q::No) {
            // A DONT for an option that was on has to be confirmed with WONT. For one in WantYes
            // it is the refusal of this side's offer and needs no reply.
            const bool wasOn = m_local[e.option] == Q::Yes;
            m_local[e.option] = Q::No;
            if (wasOn)
                writeRaw(telnetCommand(WONT, e.option));
            // Losing port control ends the connection, while for the other options the change is
            // only recorded. The state is tested again because writing the WONT may itself have
            // closed the connection.
            if (e.option == OptionComPort && m_state != State::Closed) {
                if (m_state == State::Open) {
                    // The line's settings can no longer be trusted.
                    qCDebug(networkTrace).noquote()
                        << m_address.name() << "the server ended COM-PORT-OPTION: closed";
                    // close() is silent for an open connection, so lost is the only signal the
                    // receiver gets, and by then the state is Closed.
                    close();
                    emit lost();
                } else {
                    fail(NetworkFailure::NoComPortControl);
                }
            }
        }
        break;
    case WILL:
        // Mirrors the DO case for the other direction: a confirmation is only recorded, and a new
        // offer is answered with DO or DONT as acceptsRemote decides.
        if (m_remote[e.option] == Q::WantYes) {
            m_remote[e.option] = Q::Yes;
        } else if (m_remote[e.option] == Q::No) {
            if (acceptsRemote(e.option)) {
                m_remote[e.option] = Q::Yes;
                writeRaw(telnetCommand(DO, e.option));
            } else {
                writeRaw(telnetCommand(DONT, e.option));
            }
        }
        break;
    case WONT:
        if (m_remote[e.option] != Q::No) {
            const bool wasOn = m_remote[e.option] == Q::Yes;
            m_remote[e.option] = Q::No;
            if (wasOn)
                writeRaw(telnetCommand(DONT, e.option));
        }
        break;
    case SB:
        if (e.option == OptionComPort)
            handleComPort(e.payload);
        break;
    default:
        break; // NOP, GA, DM and the like carry nothing for a serial line
    }
}

// Checks one answer of the server against the value asked for. The line becomes ready when the
// last awaited setting is confirmed; the first answer with another value fails the open.
void NetworkSerialConnection::handleComPort(const QByteArray &payload)
{
    // The signature, the client's own commands and numbers no server answer has (a byte from
    // the network, never shifted by) mean nothing here.
    if (payload.isEmpty() || quint8(payload[0]) < ServerFirst || quint8(payload[0]) > ServerLast)
        return;
    const auto setting = static_cast<ComPortSetting>(quint8(payload[0]) - ServerOffset);
    const QByteArray value = payload.mid(1);
    const int bit = ackBit(setting);
    // Only settings in the mask get past this point, so control answers and the numbers 6 to 11
    // stop here, as does a second answer to a setting already confirmed.
    if (m_state != State::Negotiating || !(m_pendingAcks & bit))
        return; // a notification (line or modem state) or a late repeat

    // Stays -1 when the value does not have the expected length. That equals no wanted value, so
    // such an answer counts as a refusal, and the failure text then leaves out what was answered.
    qint64 got = -1;
    qint64 wanted = 0;
    switch (setting) {
    case ComPortSetting::BaudRate:
        wanted = Baud;
        // Widened to 64 bits before shifting, so a first byte of 128 or more cannot turn the rate
        // negative and be confused with -1.
        if (value.size() == 4)
            got = (qint64(quint8(value[0])) << 24) | (qint64(quint8(value[1])) << 16) |
                  (qint64(quint8(value[2])) << 8) | qint64(quint8(value[3]));
        break;
    case ComPortSetting::DataSize:
        wanted = DataBits;
        break;
    case ComPortSetting::Parity:
        wanted = ParityOdd;
        break;
    case ComPortSetting::StopSize:
        wanted = StopOne;
        break;
    case ComPortSetting::Purge:
        wanted = PurgeBoth;
        break;
    case ComPortSetting::Control:
        return;
    }
    if (setting != ComPortSetting::BaudRate && value.size() == 1)
        got = quint8(value[0]);
    // Indexed by the setting's number, 0 to 12; the empty entries keep the positions of numbers
    // that are never awaited.
    static const char *const settingNames[] = {
        "", "baud rate", "data size", "parity", "stop size", "control", "",
        "", "",          "",          "",       "",          "purge"};
    qCDebug(networkTrace).noquote()
        << QStringLiteral("%1 RFC 2217: %2 acknowledged as %3 (%4 asked)")
               .arg(m_address.name(), QLatin1String(settingNames[int(setting)]))
               .arg(got)
               .arg(wanted);
    // The setting and the value are stored before fail(), which already puts them into the trace
    // text and then emits openFailed.
    if (got != wanted) {
        m_refusedSetting = setting;
        m_refusedValue = got;
        fail(NetworkFailure::SettingRefused);
        return;
    }
    // Answers may come in any order. After the baud rate is confirmed, 4126 becomes 4124; at 0 the
    // line is ready. A purge of a kept connection ends here too, with the purge bit as the only
    // one.
    m_pendingAcks &= ~bit;
    if (m_pendingAcks == 0) {
        m_timeout.stop();
        m_collectWords = false;
        m_firstWords.clear();
        m_state = State::Open;
        qCDebug(networkTrace).noquote() << m_address.name() << "RFC 2217: the line is ready after"
                                        << m_openClock.elapsed() << "ms";
        emit opened();
    }
}

void NetworkSerialConnection::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_state == State::Closed)
        return;
    // Once the line is open the kind of error does not matter: each one is handled as a lost
    // connection.
    if (m_state == State::Open) {
        onDisconnected();
        return;
    }
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        fail(NetworkFailure::NameNotResolved);
        break;
    case QAbstractSocket::ConnectionRefusedError:
        // A server that restarts takes connections again a moment later: tried again while
        // the time-out leaves room.
        m_refused = true;
        // The state stays Connecting during the pause, which connectSocket needs to go on. With a
        // pause of 500 ms and a time-out of 5000 ms, for example, a refusal at 4400 ms is tried
        // again and one at 4500 ms is final. m_refused outlasts the attempt, so a later time-out
        // is still reported as a refusal.
        if (m_state == State::Connecting &&
            m_openClock.elapsed() + RetryAfterRefusalMs < m_openTimeoutMs) {
            qCDebug(networkTrace).noquote()
                << m_address.name() << "connection refused at" << m_openClock.elapsed()
                << "ms, trying again in" << RetryAfterRefusalMs << "ms";
            dropSocket();
            m_retry.start(RetryAfterRefusalMs);
        } else {
            fail(NetworkFailure::ConnectionRefused);
        }
        break;
    case QAbstractSocket::SocketTimeoutError:
        fail(NetworkFailure::TimedOut);
        break;
    case QAbstractSocket::NetworkError:
        // The error text is fetched as an argument, before fail() drops the socket it comes from.
        fail(NetworkFailure::Unreachable, m_socket ? m_socket->errorString() : QString());
        break;
    // fail() cuts the socket's signals, so the disconnected signal that follows this error is not
    // handled a second time.
    case QAbstractSocket::RemoteHostClosedError:
        fail(NetworkFailure::ClosedByServer);
        break;
    default:
        fail(NetworkFailure::Other, m_socket ? m_socket->errorString() : QString());
        break;
    }
}

// A disconnection before the line is ready is a failed open, also while a kept connection is being
// purged; only one in the state Open emits lost.
void NetworkSerialConnection::onDisconnected()
{
    if (m_state == State::Closed)
        return;
    if (m_state != State::Open) {
        fail(NetworkFailure::ClosedByServer);
        return;
    }
    // As a local port that went away: closed, so that the next open finds out whether the
    // server is back.
    qCDebug(networkTrace).noquote() << m_address.name() << "connection lost";
    m_timeout.stop();
    dropSocket();
    m_state = State::Closed;
    emit lost();
}

// What running out of time means depends on the stage: a failure while connecting or negotiating,
// but success in Greeting, where the server merely had nothing to say.
void NetworkSerialConnection::onTimeout()
{
    if (m_state == State::Connecting)
        fail(m_refused ? NetworkFailure::ConnectionRefused : NetworkFailure::TimedOut);
    else if (m_state == State::Greeting)
        onGreetingOver();
    else if (m_state == State::Negotiating)
        fail(NetworkFailure::NegotiationTimedOut);
}

// Puts the open connection back into Negotiating with the purge as the only awaited answer, so it
// ends in opened or openFailed just like open(). Until then onReadyRead discards incoming data,
// which keeps an old answer from reaching the next user. The line settings are not sent again.
void NetworkSerialConnection::purge(int timeoutMs)
{
    // Only an open RFC 2217 connection has a purge; the caller checks.
    if (m_state != State::Open || !isRfc2217())
        return;
    m_state = State::Negotiating;
    m_collectWords = false;
    m_pendingAcks = ackBit(ComPortSetting::Purge);
    qCDebug(networkTrace).noquote() << m_address.name() << "kept connection: purge";
    m_openClock.start();
    m_openTimeoutMs = timeoutMs;
    m_timeout.start(timeoutMs);
    writeRaw(comPortCommand(ComPortSetting::Purge, byteValue(PurgeBoth)));
}

// Returns the caller's byte count or 0, never a partial count.
qint64 NetworkSerialConnection::send(const QByteArray &data)
{
    if (m_state != State::Open || !m_socket || data.isEmpty())
        return 0;
    // In Telnet a data byte 255 is doubled, so FF 01 02 travels as four bytes. That is why the
    // check below compares with the wire size while the result is the size of the data.
    const QByteArray wire =
        m_address.mode == NetworkPortAddress::Mode::Rfc2217 ? telnetEscape(data) : data;
    const qint64 n = m_socket->write(wire);
    if (n != wire.size())
        return 0;
    m_bytesWritten += n;
    // To the system now, not at the next pass of the event loop.
    m_socket->flush();
    // The flush may have found the connection broken, and its handler has then already closed it;
    // the bytes must not be reported as sent.
    return m_state == State::Open ? data.size() : 0;
}

// Sends a command only for a line that differs from the last value sent; sendLineSettings starts
// both at on. The server's answers are not awaited, as control is never in the mask. On a raw
// connection the call has no effect.
void NetworkSerialConnection::setModemLines(bool dtr, bool rts)
{
    if (m_state != State::Open || m_address.mode != NetworkPortAddress::Mode::Rfc2217)
        return;
    QByteArray out;
    if (dtr != m_dtr)
        out +=
            comPortCommand(ComPortSetting::Control, byteValue(dtr ? ControlDtrOn : ControlDtrOff));
    if (rts != m_rts)
        out +=
            comPortCommand(ComPortSetting::Control, byteValue(rts ? ControlRtsOn : ControlRtsOff));
    m_dtr = dtr;
    m_rts = rts;
    writeRaw(out);
}

// Builds the sentence for the user from the failure stored in the connection. The address comes
// separately and has to be the one that connection was opened with, or the host and port named
// would be wrong.
QString describeNetworkFailure(const NetworkSerialConnection &c, const NetworkPortAddress &a,
                               bool english)
{
    const QString host = a.host;
    const QString port = QString::number(a.port);
    // Milliseconds as seconds with a decimal part where needed: 2500 gives "2.5", and "2,5" for
    // the Czech text.
    const QString seconds = QString::number(c.openTimeoutMs() / 1000.0);
    QString secondsCs = seconds;
    secondsCs.replace(QLatin1Char('.'), QLatin1Char(','));
    switch (c.failure()) {
    // Empty in both cases: nothing failed, or the name was malformed and parseNetworkPortName has
    // given the reason.
    case NetworkFailure::None:
    case NetworkFailure::BadAddress:
        return {};
    case NetworkFailure::NameNotResolved:
        return english ? QStringLiteral("The host name \"%1\" cannot be resolved (a typo, or no "
                                        "connection to the network?).")
                             .arg(host)
                       : QStringLiteral("Název počítače „%1“ nelze přeložit na adresu (překlep, "
                                        "nebo chybí připojení k síti?).")
                             .arg(host);
    case NetworkFailure::ConnectionRefused:
        return english ? QStringLiteral("The server %1 refused the connection on port %2 (is "
                                        "ser2net running there with this port?).")
                             .arg(host, port)
                       : QStringLiteral("Server %1 odmítl spojení na portu %2 (běží na něm "
                                        "ser2net s tímto portem?).")
                             .arg(host, port);
    case NetworkFailure::Unreachable:
        return english ? QStringLiteral("The server %1 cannot be reached on the network (%2).")
                             .arg(host, c.failureDetail())
                       : QStringLiteral("Server %1 není v síti dosažitelný (%2).")
                             .arg(host, c.failureDetail());
    case NetworkFailure::TimedOut:
        return english ? QStringLiteral("The server %1 did not answer on port %2 (timed out: is "
                                        "it switched on and reachable on the network?).")
                             .arg(host, port)
                       : QStringLiteral("Server %1 na portu %2 neodpověděl (vypršel čas: je "
                                        "zapnutý a dosažitelný v síti?).")
                             .arg(host, port);
    case NetworkFailure::ClosedByServer: {
        QString text = english ? QStringLiteral("The server %1 closed the connection on port %2 "
                                                "before the line was ready (is another client "
                                                "using it?).")
                                     .arg(host, port)
                               : QStringLiteral("Server %1 ukončil spojení na portu %2 dřív, než "
                                                "byla linka připravena (používá ji jiný "
                                                "klient?).")
                                     .arg(host, port);
        if (!c.serverWords().isEmpty())
            text += english ? QStringLiteral(" The server said: \"%1\".").arg(c.serverWords())
                            : QStringLiteral(" Server napsal: „%1“.").arg(c.serverWords());
        return text;
    }
    case NetworkFailure::TelnetOnRaw: {
        const QString rfc = QStringLiteral("rfc2217://") + a.endpoint();
        return english ? QStringLiteral("The server %1 on port %2 speaks Telnet (it opened with "
                                        "its negotiation); use %3.")
                             .arg(host, port, rfc)
                       : QStringLiteral("Server %1 na portu %2 mluví protokolem Telnet (začal "
                                        "jeho vyjednáváním); zadejte %3.")
                             .arg(host, port, rfc);
    }
    case NetworkFailure::NoComPortControl:
        return english ? QStringLiteral("The server %1 on port %2 refused RFC 2217 port control "
                                        "(ser2net: accepter telnet(rfc2217),tcp,...; or use "
                                        "tcp://).")
                             .arg(host, port)
                       : QStringLiteral("Server %1 na portu %2 odmítl řízení portu RFC 2217 "
                                        "(v ser2net: accepter telnet(rfc2217),tcp,…; jinak "
                                        "použijte tcp://).")
                             .arg(host, port);
    case NetworkFailure::NegotiationTimedOut:
        return english ? QStringLiteral("The server %1 on port %2 did not acknowledge the line "
                                        "settings within %3 s (timed out: does it speak RFC "
                                        "2217? For raw TCP use tcp://).")
                             .arg(host, port, seconds)
                       : QStringLiteral("Server %1 na portu %2 nepotvrdil nastavení linky do "
                                        "%3 s (vypršel čas: umí RFC 2217? Pro surové TCP "
                                        "použijte tcp://).")
                             .arg(host, port, secondsCs);
    case NetworkFailure::SettingRefused: {
        QString cs;
        QString en;
        switch (c.refusedSetting()) {
        case ComPortSetting::BaudRate:
            cs = QStringLiteral("rychlost 2400 Bd");
            en = QStringLiteral("2400 baud");
            break;
        case ComPortSetting::DataSize:
            cs = QStringLiteral("8 datových bitů");
            en = QStringLiteral("8 data bits");
            break;
        case ComPortSetting::Parity:
            cs = QStringLiteral("lichou paritu");
            en = QStringLiteral("odd parity");
            break;
        case ComPortSetting::StopSize:
            cs = QStringLiteral("1 stop bit");
            en = QStringLiteral("1 stop bit");
            break;
        case ComPortSetting::Purge:
        case ComPortSetting::Control:
            cs = QStringLiteral("vyprázdnění vyrovnávacích pamětí");
            en = QStringLiteral("the purge of its buffers");
            break;
        }
        QString value = QString::number(c.refusedValue());
        // RFC 2217's numbers for parity and stop bits, named.
        static const char *const parityCs[] = {"bez parity", "lichá parita", "sudá parita",
                                               "parita mark", "parita space"};
        static const char *const parityEn[] = {"no parity", "odd parity", "even parity",
                                               "mark parity", "space parity"};
        static const char *const stopCs[] = {"1 stop bit", "2 stop bity", "1,5 stop bitu"};
        static const char *const stopEn[] = {"1 stop bit", "2 stop bits", "1.5 stop bits"};
        // The numbers start at 1 and the tables at 0, hence v - 1: a parity answer of 3 reads "3:
        // even parity". A number outside the table is shown bare, so the range check also guards
        // the array access.
        const qint64 v = c.refusedValue();
        if (c.refusedSetting() == ComPortSetting::Parity && v >= 1 && v <= 5)
            value += QStringLiteral(": ") +
                     QString::fromUtf8(english ? parityEn[v - 1] : parityCs[v - 1]);
        if (c.refusedSetting() == ComPortSetting::StopSize && v >= 1 && v <= 3)
            value +=
                QStringLiteral(": ") + QString::fromUtf8(english ? stopEn[v - 1] : stopCs[v - 1]);
        // A negative value means the answer had no readable value, and the sentence without the
        // bracket is used.
        if (english)
            return c.refusedValue() >= 0
                       ? QStringLiteral("The server %1 on port %2 refused the setting %3 (it "
                                        "answered %4).")
                             .arg(host, port, en, value)
                       : QStringLiteral("The server %1 on port %2 refused the setting %3.")
                             .arg(host, port, en);
        return c.refusedValue() >= 0
                   ? QStringLiteral("Server %1 na portu %2 odmítl nastavení: %3 (odpověděl %4).")
                         .arg(host, port, cs, value)
                   : QStringLiteral("Server %1 na portu %2 odmítl nastavení: %3.")
                         .arg(host, port, cs);
    }
    case NetworkFailure::Other:
        break;
    }
    // Reached only for Other. Host, port and detail go into one arg() call, which replaces all
    // places in a single pass, so a percent sign with a digit in the system's error text is not
    // taken for a place to fill.
    return english ? QStringLiteral("The connection to the server %1 on port %2 failed: %3")
                         .arg(host, port, c.failureDetail())
                   : QStringLiteral("Spojení se serverem %1 na portu %2 selhalo: %3")
                         .arg(host, port, c.failureDetail());
}

// While the connection is parked the port counts as closed for its user, so what still arrives is
// dropped here.
NetworkPortDriver::NetworkPortDriver(QObject *parent) : SerialPortDriver(parent)
{
    connect(&m_connection, &NetworkSerialConnection::dataReceived, this,
            [this](const QByteArray &data) {
                if (!m_parked)
                    emit receiveData(data);
            });
}

// An open connection is only parked: it stays up until the event loop reaches the posted call
// below, and an open() before that can reuse it without connecting anew. A connection still being
// opened is closed at once.
void NetworkPortDriver::close()
{
    if (m_connection.isOpen() && !m_parked) {
        m_parked = true;
        // Posted, not timed: it comes before anything posted after this close (the search
        // connecting to the same server port, which would find it taken).
        const int generation = ++m_parkGeneration;
        // The generation ties the posted call to its own close. After close (1), open and close
        // (2), the first call finds 1 against 2 and does nothing; only the second closes. With
        // this object as the context, the call is discarded if the driver is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (m_parked && generation == m_parkGeneration) {
                    m_parked = false;
                    m_connection.close();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // A second close() while parked changes nothing, because the posted call already takes care of
    // it.
    if (!m_parked)
        m_connection.close();
}

// Ignored while the port is open. A malformed name leaves m_address empty, which makes open() fail
// without touching the network, and the two texts are kept for openFailureCause().
void NetworkPortDriver::setComPort(const QString &name)
{
    if (isOpen())
        return;
    m_name = name;
    m_address = parseNetworkPortName(name, &m_badAddressCs, &m_badAddressEn);
}

// Turns the connection's signals into a blocking call, and must follow open() or purge() directly.
bool NetworkPortDriver::waitForConnection()
{
    // The connection may have ended already inside the call that started it, for example when
    // writing the purge met a dead socket. Its signal has then been sent, and a loop started now
    // would wait for it in vain.
    if (m_connection.isOpening()) {
        // The application's events go on meanwhile; the connection's own time-out ends the
        // wait at the latest.
        QEventLoop wait;
        connect(&m_connection, &NetworkSerialConnection::opened, &wait, &QEventLoop::quit);
        connect(&m_connection, &NetworkSerialConnection::openFailed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // A wait that ended any other way (the application quits) leaves nothing half open.
    if (m_connection.isOpening())
        m_connection.close();
    return m_connection.isOpen();
}

// Tries a parked connection first and falls back to a new one. It blocks until the line is ready
// or has failed; after false, openFailureCause() has the reason.
bool NetworkPortDriver::open()
{
    if (isOpen())
        return true;
    if (!m_address)
        return false;
    // Cleared before anything else, so that the posted close finds nothing to do even if it runs
    // inside the wait below, and so that received data is passed on again.
    const bool kept = m_parked;
    m_parked = false;
    if (kept && m_connection.isOpen() && m_connection.address().name() == m_address->name()) {
        if (!m_connection.isRfc2217()) {
            qCDebug(networkTrace).noquote() << m_name << "kept raw connection taken up again";
            m_connection.dropPendingInput();
            return true;
        }
        m_connection.purge(m_openTimeoutMs);
        if (waitForConnection())
            return true;
        // The kept connection broke or the server stopped answering: a new one.
        qCDebug(networkTrace).noquote() << m_name << "the kept connection failed: a new one";
    }
    // Also ends a kept connection to another address or in the other mode before the new one
    // starts, so that it does not occupy the server port the new one needs.
    m_connection.close();
    m_dtr = true;
    m_rts = true;
    ++m_connectionsMade;
    // A negative m_greetingMs stands for the default; 0 is a valid setting and leaves only the
    // part of the wait that depends on the connection time.
    m_connection.open(*m_address, m_openTimeoutMs,
                      m_greetingMs >= 0 ? m_greetingMs : NetworkSerialConnection::GreetingMs);
    return waitForConnection();
}

// Passes both lines on each time; setModemLines sends a command only for the one that changed.
void NetworkPortDriver::setDTR(bool on)
{
    m_dtr = on;
    if (isOpen())
        m_connection.setModemLines(m_dtr, m_rts);
}

void NetworkPortDriver::setRTS(bool on)
{
    m_rts = on;
    if (isOpen())
        m_connection.setModemLines(m_dtr, m_rts);
}

// Gives back size when the connection took all the bytes and 0 otherwise, also for a size of 0 or
// below or a closed port.
qint64 NetworkPortDriver::sendData(const quint8 *data, qint64 size)
{
    if (size <= 0 || !isOpen())
        return 0;
    return m_connection.send(QByteArray(reinterpret_cast<const char *>(data), size));
}

// Without a valid address no connection was attempted for this name, so the parser's reason is
// given and not the failure the connection may still hold from an earlier open.
QString NetworkPortDriver::openFailureCause() const
{
    if (!m_address)
        return m_english ? m_badAddressEn : m_badAddressCs;
    return describeNetworkFailure(m_connection, *m_address, m_english);
}

} // namespace tk4
