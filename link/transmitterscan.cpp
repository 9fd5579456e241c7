/*
 * Tries a list of ports side by side, sending each one that opens a single EEPROM read request and
 * sorting the outcome into answered, bad answer, no answer, lost or cannot open. TransmitterScan
 * creates one Probe per device and starts them from the event loop. A probe opens a local port or
 * a network connection, waits for the line to settle, sends, and feeds incoming bytes to its own
 * LinkProtocol until that reaches a verdict. All ways out of a probe lead through finish(), which
 * reports once; the scan ends when the last probe has reported.
 */
#include "transmitterscan.h"

#include "linkprotocol.h"
#include "networkport.h"

#include <QSerialPort>
#include <QTimer>

#include <functional>
#include <memory>

namespace tk4 {

namespace {
constexpr quint8 ReadEepromCommand = 113;
// 2400 baud, 11 bits a byte (start, 8 data, parity, stop).
int lineTimeMs(int bytes)
{
    // Rounded up to whole milliseconds, so that a deadline is not cut short: 10 bytes are 110
    // bits, 45.8 ms on the line, and (110000 + 2399) / 2400 gives 46.
    return (bytes * 11 * 1000 + 2399) / 2400;
}
// Builds the request that the probes send and measures it, so the deadline follows any change in
// the frame format.
int requestLength()
{
    LinkProtocol protocol;
    protocol.BuildFrame(QStringLiteral("ReadEEPROM"), TransmitterScan::NoteAddress,
                        TransmitterScan::NoteBytes);
    return protocol.TxFrameLength();
}
} // namespace

// One port of the scan: open, settle, send, then listen until an answer is judged, the
// port goes away or the time is up.
class TransmitterScan::Probe : public QObject
{
public:
    Probe(const QString &device, QElapsedTimer *clock, std::function<void(ScanResult)> done,
          QObject *parent)
        : QObject(parent), m_port(this), m_protocol(this), m_timer(this), m_clock(clock),
          m_done(std::move(done))
    {
        m_result.device = device;
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Probe::onTimeout);
        connect(&m_port, &QSerialPort::readyRead, this, &Probe::onReadyRead);
        connect(&m_port, &QSerialPort::errorOccurred, this, &Probe::onError);
    }

    void begin()
    {
        const QString &device = m_result.device;
        if (isNetworkPortName(device)) {
            beginNetwork();
            return;
        }
        m_port.setPortName(device);
        if (!m_port.open(QIODevice::ReadWrite)) {
            cannotOpen(m_port.error());
            return;
        }
        // Unlike the settings below, speed and data bits must be accepted. The port is already
        // open at this point; finish(), reached through cannotOpen(), closes it again.
        if (!m_port.setBaudRate(QSerialPort::Baud2400) || !m_port.setDataBits(QSerialPort::Data8)) {
            cannotOpen(m_port.error());
            return;
        }
        // A pseudo-terminal (the simulator) and some adapters keep no parity, stop-bit or
        // modem-line setting and refuse it: the answer itself tells whether the line works.
        if (!m_port.setParity(QSerialPort::OddParity) || !m_port.setStopBits(QSerialPort::OneStop))
            m_port.clearError();
        if (!m_port.setFlowControl(QSerialPort::NoFlowControl))
            m_port.clearError();
        if (!m_port.setDataTerminalReady(true) || !m_port.setRequestToSend(true))
            m_port.clearError();
        m_port.clear(QSerialPort::AllDirections);
        // Set only after the whole setup: errorOccurred is also raised by a failed open or a
        // refused setting, and onError() would report those as a lost port.
        m_opened = true;
        QTimer::singleShot(SettleBeforeSendMs, Qt::PreciseTimer, this, &Probe::send);
    }

private:
    // A network port: the connection (for RFC 2217 with the line set up and the server's
    // buffers purged) within the answer's time-out, then the same request.
    void beginNetwork()
    {
        QString problem;
        const auto address = parseNetworkPortName(m_result.device, &problem);
        if (!address) {
            m_result.failure = OpenFailure::NotFound;
            finish(ScanResult::Outcome::CannotOpen, problem);
            return;
        }
        // Kept because the openFailed handler needs the address later to describe the failure.
        m_address = *address;
        m_network = std::make_unique<NetworkSerialConnection>(this);
        connect(m_network.get(), &NetworkSerialConnection::opened, this, [this] {
            m_opened = true;
            QTimer::singleShot(SettleBeforeSendMs, Qt::PreciseTimer, this, &Probe::send);
        });
        connect(m_network.get(), &NetworkSerialConnection::openFailed, this, [this] {
            // finish() ignores a second call by itself, but the failure is stored before that call
            // and would alter a result already reported.
            if (m_finished)
                return;
            m_result.failure = openFailureOf(m_network->failure());
            finish(ScanResult::Outcome::CannotOpen, describeNetworkFailure(*m_network, m_address));
        });
        connect(m_network.get(), &NetworkSerialConnection::dataReceived, this, &Probe::onBytes);
        connect(m_network.get(), &NetworkSerialConnection::lost, this, [this] {
            finish(ScanResult::Outcome::Lost,
                   QStringLiteral("Server ukončil spojení během zkoušky."));
        });
        m_network->open(*address, AnswerTimeoutMs);
    }

    // Several network causes share one OpenFailure: a time-out, an unreachable host and an
    // unfinished negotiation all count as a server that did not answer in time.
    static OpenFailure openFailureOf(NetworkFailure failure)
    {
        switch (failure) {
        case NetworkFailure::NameNotResolved:
            return OpenFailure::HostNotFound;
        case NetworkFailure::ConnectionRefused:
            return OpenFailure::ConnectionRefused;
        case NetworkFailure::TimedOut:
        case NetworkFailure::Unreachable:
        case NetworkFailure::NegotiationTimedOut:
            return OpenFailure::ServerTimedOut;
        case NetworkFailure::NoComPortControl:
        case NetworkFailure::SettingRefused:
            return OpenFailure::LineSettingsRefused;
        case NetworkFailure::ClosedByServer:
            return OpenFailure::ServerClosed;
        default:
            return OpenFailure::Other;
        }
    }

    void send()
    {
        // The port may have gone away during the settling time, and the pending single shot still
        // fires.
        if (m_finished)
            return;
        m_protocol.BuildFrame(QStringLiteral("ReadEEPROM"), NoteAddress, NoteBytes);
        // Reception is armed last, on a cleared buffer and a cleared parser. Until then onBytes()
        // drops what arrives, so noise from opening the port is neither parsed nor counted as an
        // answer.
        m_protocol.clearReceiveBuffer();
        m_protocol.resetForExchange();
        m_protocol.armReception();
        const QByteArray frame = m_protocol.txFrame();
        const qint64 length = frame.size();
        const qint64 written = m_network ? m_network->send(frame) : m_port.write(frame);
        if (written != length) {
            finish(ScanResult::Outcome::Lost,
                   QStringLiteral("Do portu nelze zapisovat (převodník odpojen?)."));
            return;
        }
        // write() only fills QSerialPort's buffer; flush() passes on as much as it can at once, as
        // the timer starts right after.
        if (!m_network)
            m_port.flush();
        // The answer time-out is meant to run from the end of the request, so the time the request
        // spends on the line is added.
        m_timer.start(lineTimeMs(int(length)) + AnswerTimeoutMs);
    }

    void onReadyRead() { onBytes(m_port.readAll()); }

    void onBytes(const QByteArray &bytes)
    {
        if (m_finished || !m_protocol.rx().ReceiveArmed)
            return;
        m_received += bytes.size();
        // The first verdict ends the probe, and bytes behind it in the same chunk are not looked
        // at. An error is tested after each byte, so a wrong address byte ends the probe without
        // waiting for the rest of the frame.
        for (char c : bytes) {
            m_protocol.ReceiveByte(static_cast<quint8>(c));
            if (m_protocol.CommError()) {
                badAnswer(m_protocol.rx().fault);
                return;
            }
            if (m_protocol.ResponseComplete()) {
                judgeComplete();
                return;
            }
        }
    }

    void badAnswer(ParseFault fault)
    {
        QString why;
        switch (fault) {
        case ParseFault::BadDelimiter:
            why = QStringLiteral("neodpovídá jako TK4 (jiný začátek rámce)");
            break;
        case ParseFault::BadAddress:
            why = QStringLiteral("odpověď nese jinou adresu");
            break;
        case ParseFault::BadCheck:
            why = QStringLiteral("chybný kontrolní bajt");
            break;
        default:
            why = QStringLiteral("nesrozumitelná odpověď");
            break;
        }
        finish(ScanResult::Outcome::BadAnswer, why);
    }

    void judgeComplete()
    {
        // The note starts at the third data byte, so the answer needs at least two bytes more than
        // the note; a shorter one would leave the copy below reading bytes that were not received.
        if (m_protocol.rx().RxCommand != ReadEepromCommand ||
            m_protocol.rx().RxByteCount < 2 + NoteBytes) {
            finish(ScanResult::Outcome::BadAnswer, QStringLiteral("neočekávaná odpověď"));
            return;
        }
        // This constructor copies the bytes, so the note does not depend on the parser's buffer.
        m_result.note = QByteArray(
            reinterpret_cast<const char *>(m_protocol.rx().RxData.data()) + 2, NoteBytes);
        finish(ScanResult::Outcome::Answered, {});
    }

    void onTimeout()
    {
        // m_received counts bytes since the request was sent, so silence is told from an answer
        // that never became complete. A short-address answer ends here as incomplete too, since
        // the parser accepts it but never finishes it.
        if (m_received == 0)
            finish(ScanResult::Outcome::NoAnswer, QStringLiteral("bez odpovědi"));
        else
            finish(ScanResult::Outcome::BadAnswer, QStringLiteral("neúplná odpověď"));
    }

    void onError(QSerialPort::SerialPortError error)
    {
        if (!m_opened || m_finished)
            return;
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
            error == QSerialPort::WriteError || error == QSerialPort::PermissionError)
            finish(ScanResult::Outcome::Lost,
                   QStringLiteral("Port zmizel během zkoušky (převodník odpojen?)."));
    }

    void cannotOpen(QSerialPort::SerialPortError error)
    {
        m_result.failure = classifyOpenFailure(m_result.device, error);
        // A result of CannotOpen thus always carries a cause other than None.
        if (m_result.failure == OpenFailure::None)
            m_result.failure = OpenFailure::Other;
        finish(ScanResult::Outcome::CannotOpen,
               describeOpenFailure(m_result.device, m_result.failure));
    }

    void finish(ScanResult::Outcome outcome, const QString &detail)
    {
        if (m_finished)
            return;
        // Set before the port and the connection are closed: a signal raised while closing may
        // come back here and must not report a second time.
        m_finished = true;
        m_timer.stop();
        m_protocol.disarmReception();
        if (m_port.isOpen())
            m_port.close();
        if (m_network)
            m_network->close();
        m_result.outcome = outcome;
        m_result.detail = detail;
        m_result.elapsedMs = int(m_clock->elapsed());
        // Comes last, with the result complete and the port closed, because the callback may run
        // slots that start the next scan.
        m_done(m_result);
    }

    QSerialPort m_port;
    std::unique_ptr<NetworkSerialConnection> m_network; // for a network port instead
    NetworkPortAddress m_address;
    LinkProtocol m_protocol;
    QTimer m_timer;
    // Belongs to the scan and is started once in start(), so elapsedMs counts from the start of
    // the scan, not from the opening of this port.
    QElapsedTimer *m_clock;
    std::function<void(ScanResult)> m_done;
    ScanResult m_result;
    qint64 m_received = 0;
    bool m_opened = false;
    bool m_finished = false;
};

TransmitterScan::TransmitterScan(QObject *parent) : QObject(parent) {}

TransmitterScan::~TransmitterScan() = default;

int TransmitterScan::portDeadlineMs()
{
    // Measured on the first call only, as the request is the same for every port.
    static const int length = requestLength();
    return SettleBeforeSendMs + lineTimeMs(length) + AnswerTimeoutMs;
}

bool TransmitterScan::start(const QStringList &devices)
{
    // After false no finished() follows, so a caller must not wait for one.
    if (m_running || devices.isEmpty())
        return false;
    // The probes of the last scan may still be on the call stack of one of their signals.
    for (Probe *p : std::as_const(m_probes))
        p->deleteLater();
    m_probes.clear();
    m_results.clear();
    m_running = true;
    m_pending = int(devices.size());
    m_clock.start();
    for (int i = 0; i < devices.size(); ++i) {
        ScanResult pending;
        pending.device = devices[i];
        m_results << pending;
        // The index ties a probe to its place in m_results, so results keep the order of the
        // devices whatever order they finish in, and a name listed twice keeps two entries. The
        // scan is the parent and deletes its probes with itself.
        m_probes << new Probe(
            devices[i], &m_clock, [this, i](const ScanResult &r) { onProbeFinished(i, r); }, this);
    }
    // Opened from the event loop, so that no result arrives before start() returns.
    QTimer::singleShot(0, this, [probes = m_probes] {
        // Walks the lambda's own copy of the list: if the last probe fails at once, a slot of
        // finished() may call start(), which empties and refills m_probes while this loop is still
        // running.
        for (Probe *p : probes)
            p->begin();
    });
    return true;
}

void TransmitterScan::onProbeFinished(int index, const ScanResult &result)
{
    m_results[index] = result;
    emit portFinished(result);
    // Each probe reports exactly once, so the count reaches zero with the last one, after its
    // portFinished().
    if (--m_pending == 0) {
        // Cleared before the signal, because start() refuses while it is set and a slot may want
        // to scan again.
        m_running = false;
        emit finished(m_results);
    }
}

} // namespace tk4
