// A serial line behind a network serial device server (ser2net, an industrial converter):
// a QTcpSocket to the host and port the user typed, raw or with Telnet and the Com Port
// Control option of RFC 2217.
//
// NetworkSerialConnection does the work on the thread's event loop: it connects, for RFC 2217
// negotiates the option and sets the line (2400 baud, 8 data bits, odd parity, 1 stop bit,
// no flow control, DTR and RTS raised), waits until the server has acknowledged each setting
// with the value asked for, and has the server purge its buffers; then it says opened().
// A raw connection first waits a moment for the server's first word: a server that serves
// one client at a time refuses another by closing at once (ser2net says "Port already in
// use"), and a Telnet server opens with its negotiation. A refused connection is tried
// again (a server that restarts), all within one time-out shared with the negotiation and
// the purge. It only ever connects to the host it is given (no proxy) and never listens.
//
// NetworkPortDriver is the link's serial port on such a connection: its open() waits for the
// connection in an event loop of its own (the application's events go on). The link closes
// and opens its port at every attempt; a connection closed and opened again at once (before
// the event loop runs on) is kept: an RFC 2217 one with its line settings, only having the
// server purge its buffers, as a local port's are cleared at its open (ser2net takes some
// 40 ms to acknowledge new line settings, a purge about 1 ms); a raw one without a new wait
// for the server's first word. Otherwise close() ends the connection.
#pragma once

#include "networkaddress.h"
#include "serialport.h"
#include "telnetcodec.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace tk4 {

enum class NetworkFailure {
    None,
    BadAddress,          // the name is not well formed
    NameNotResolved,     // the host name is not known
    ConnectionRefused,   // nothing takes connections on that port
    TimedOut,            // no connection within the time-out
    Unreachable,         // the network or the host cannot be reached
    ClosedByServer,      // the server closed the connection before the line was ready
    TelnetOnRaw,         // a raw connection (tcp://) reached a Telnet server
    NoComPortControl,    // the server refused the Com Port Control option
    NegotiationTimedOut, // connected, but the settings were not all acknowledged in time
    SettingRefused,      // the server acknowledged another value than the one set
    Other,
};

// A line setting of RFC 2217 (the number of its command).
enum class ComPortSetting : quint8 {
    BaudRate = 1,
    DataSize = 2,
    Parity = 3,
    StopSize = 4,
    Control = 5,
    Purge = 12,
};

class NetworkSerialConnection : public QObject
{
    Q_OBJECT

public:
    // Connection and negotiation together; a server on the plant's network answers in
    // milliseconds. As long as one attempt's wait for an answer: a port that does not open
    // ends the exchange at once, so nobody waits longer than for a silent attempt.
    static constexpr int OpenTimeoutMs = 1000;
    // A raw connection's wait for the server's first word, on top of twice the time the
    // connection took (a server farther away answers later).
    static constexpr int GreetingMs = 30;
    // The pause before a refused connection is tried again.
    static constexpr int RetryAfterRefusalMs = 50;

    explicit NetworkSerialConnection(QObject *parent = nullptr);
    ~NetworkSerialConnection() override;

    // Starts connecting; opened() or openFailed() follows, never from inside this call. A raw
    // connection waits `greetingMs` and twice the time the connection took for the server's
    // first word.
    void open(const NetworkPortAddress &address, int timeoutMs = OpenTimeoutMs,
              int greetingMs = GreetingMs);
    // Ends the connection at once; one being opened fails (openFailed(), NetworkFailure::Other).
    void close();
    bool isOpening() const
    {
        return m_state == State::Connecting || m_state == State::Greeting ||
               m_state == State::Negotiating;
    }
    bool isOpen() const { return m_state == State::Open; }

    // RFC 2217 on an open connection: the server purges its buffers again; opened() once it
    // has acknowledged, openFailed() otherwise. Data that comes before the acknowledgement is
    // what the server held from before, and is dropped.
    void purge(int timeoutMs = OpenTimeoutMs);
    // A raw connection opened again: what has come and not been taken is dropped, as a local
    // port's pending input is at its open.
    void dropPendingInput();
    bool isRfc2217() const { return m_address.mode == NetworkPortAddress::Mode::Rfc2217; }
    const NetworkPortAddress &address() const { return m_address; }

    // Queues the bytes (escaped for Telnet) and hands them to the system at once; the number of
    // data bytes taken, 0 when the connection is not open.
    qint64 send(const QByteArray &data);
    // RFC 2217: DTR and RTS through SET-CONTROL; nothing on a raw connection.
    void setModemLines(bool dtr, bool rts);

    NetworkFailure failure() const { return m_failure; }
    // For SettingRefused: the setting, and the value the server reported (-1: none).
    ComPortSetting refusedSetting() const { return m_refusedSetting; }
    qint64 refusedValue() const { return m_refusedValue; }
    // The system's words for an Other failure.
    QString failureDetail() const { return m_failureDetail; }
    // For ClosedByServer: the line of text the server wrote before it closed ("Port already
    // in use"); empty when it wrote nothing or nothing readable.
    QString serverWords() const { return m_serverWords; }
    // How many connections the last open() tried (more than one after refusals).
    int connectTries() const { return m_connectTries; }
    // The time-out of the last open().
    int openTimeoutMs() const { return m_openTimeoutMs; }

    // The bytes the TCP connection carried in each direction (Telnet commands included).
    qint64 bytesWritten() const { return m_bytesWritten; }
    qint64 bytesRead() const { return m_bytesRead; }

signals:
    void opened();
    void openFailed();
    // Data from the line, Telnet commands taken out.
    void dataReceived(const QByteArray &data);
    // The open connection went away (the server closed it, the network broke).
    void lost();

private:
    enum class State { Closed, Connecting, Greeting, Negotiating, Open };
    enum class Q { No, Yes, WantYes };

    void connectSocket();
    void onConnected();
    void onGreetingOver();
    void keepServerWords(const QByteArray &bytes);
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onTimeout();
    void handleEvent(const TelnetDecoder::Event &event);
    void handleComPort(const QByteArray &payload);
    void sendLineSettings();
    void fail(NetworkFailure failure, const QString &detail = {});
    void dropSocket();
    void writeRaw(const QByteArray &bytes);
    bool acceptsLocal(quint8 option) const;
    bool acceptsRemote(quint8 option) const;

    NetworkPortAddress m_address;
    std::unique_ptr<QTcpSocket> m_socket;
    QTimer m_timeout;
    QTimer m_retry;    // the pause before a refused connection is tried again
    QTimer m_greeting; // a raw connection's wait for the server's first word
    QElapsedTimer m_openClock;
    QElapsedTimer m_connectClock;
    int m_openTimeoutMs = OpenTimeoutMs;
    int m_greetingMs = GreetingMs;
    int m_connectTries = 0;
    bool m_refused = false;      // the last connection tried was refused
    bool m_collectWords = false; // a new connection, not yet ready
    QByteArray m_firstWords;     // what came before the line was ready (to tell why it closed)
    State m_state = State::Closed;
    TelnetDecoder m_decoder;
    Q m_local[256] = {};  // options we do (WILL)
    Q m_remote[256] = {}; // options the server does (DO)
    bool m_settingsSent = false;
    int m_pendingAcks = 0; // bit per ComPortSetting still to acknowledge
    bool m_dtr = false;
    bool m_rts = false;
    NetworkFailure m_failure = NetworkFailure::None;
    ComPortSetting m_refusedSetting = ComPortSetting::BaudRate;
    qint64 m_refusedValue = -1;
    QString m_failureDetail;
    QString m_serverWords;
    qint64 m_bytesWritten = 0;
    qint64 m_bytesRead = 0;
};

// Why a network port did not open, for the user below "Nejde inicializovat ... port".
QString describeNetworkFailure(const NetworkSerialConnection &connection,
                               const NetworkPortAddress &address, bool english = false);

class NetworkPortDriver : public SerialPortDriver
{
    Q_OBJECT

public:
    explicit NetworkPortDriver(QObject *parent = nullptr);

    void close() override;
    void setComPort(const QString &name) override;
    // The line is always 2400 8O1 without flow control: on a raw connection the server keeps
    // it so, over RFC 2217 the connection sets it.
    void setComPortSpeed(int) override {}
    void setComPortDataBits(int) override {}
    void setComPortStopBits(StopBits) override {}
    void setComPortParity(Parity) override {}
    void setComPortHwHandshaking(Handshaking) override {}
    void setComPortSwHandshaking(Handshaking) override {}
    bool open() override;
    bool isOpen() const override { return m_connection.isOpen() && !m_parked; }
    // How often open() made a new connection (the rest only purged a kept one).
    int connectionsMade() const { return m_connectionsMade; }
    QString comPort() const override { return m_name; }
    void setDTR(bool on) override;
    void setRTS(bool on) override;
    qint64 sendData(const quint8 *data, qint64 size) override;
    QString openFailureCause() const override;

    // The causes of a failed open in English (tk4ctl) instead of Czech.
    void setEnglishCauses(bool english) { m_english = english; }
    void setOpenTimeout(int ms) { m_openTimeoutMs = ms; }
    // A raw connection's wait for the server's first word, before twice the connection's
    // time is added (NetworkSerialConnection::GreetingMs unless set).
    void setGreetingTime(int ms) { m_greetingMs = ms; }
    const NetworkSerialConnection &connection() const { return m_connection; }

private:
    bool waitForConnection();

    NetworkSerialConnection m_connection;
    QString m_name;
    QString m_badAddressCs; // why the name is not well formed
    QString m_badAddressEn;
    std::optional<NetworkPortAddress> m_address;
    bool m_parked = false; // closed, the connection kept until the event loop runs on
    int m_parkGeneration = 0;
    int m_openTimeoutMs = NetworkSerialConnection::OpenTimeoutMs;
    int m_greetingMs = -1; // the connection's own rule
    bool m_english = false;
    int m_connectionsMade = 0;
    bool m_dtr = true;
    bool m_rts = true;
};

} // namespace tk4
