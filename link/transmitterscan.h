// "Find the transmitter": one harmless read on every given serial port at the same time, to
// tell which of them has a TK4 on the line.
//
// Each port gets its own QSerialPort, opened at 2400 baud, 8 data bits, odd parity, 1 stop
// bit, no flow control, DTR and RTS on, and one request: "ReadEEPROM" of the note's first
// 20 bytes (address 512). Nothing is written to the transmitter. There is one attempt and a
// short time-out, and the ports wait side by side, so the whole scan takes about one
// time-out however many ports there are. Everything runs on the thread's event loop.
#pragma once

#include "openfailure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tk4 {

struct ScanResult
{
    enum class Outcome {
        Pending,    // still waiting
        Answered,   // a TK4 answered; `note` holds the note's first bytes
        NoAnswer,   // nothing came back in time
        BadAnswer,  // bytes came back, but no valid answer; `detail` says what was wrong
        CannotOpen, // the port did not open; `failure` and `detail` say why
        Lost,       // the port went away during the scan (adapter pulled out); `detail`
    };

    QString device;
    Outcome outcome = Outcome::Pending;
    QByteArray note; // Windows-1250, as stored in the transmitter
    OpenFailure failure = OpenFailure::None;
    QString detail;    // Czech
    int elapsedMs = 0; // from the start of the scan to this port's verdict
};

class TransmitterScan : public QObject
{
    Q_OBJECT

public:
    // After the request is on the line; a TK4 starts its answer within a few tens of ms.
    static constexpr int AnswerTimeoutMs = 700;
    // DTR and RTS settle (and power a line-fed interface) before the request goes out.
    static constexpr int SettleBeforeSendMs = 20;
    static constexpr int NoteAddress = 512;
    static constexpr int NoteBytes = 20;

    explicit TransmitterScan(QObject *parent = nullptr);
    ~TransmitterScan() override;

    // Starts the scan of `devices`; results arrive through the signals, never from inside
    // this call. False, and nothing done, while a scan runs or when `devices` is empty.
    bool start(const QStringList &devices);
    bool isRunning() const { return m_running; }
    // One result per device of the last scan, in the order given.
    QList<ScanResult> results() const { return m_results; }

    // The longest a single port can take: settling, the request on the line, the time-out.
    static int portDeadlineMs();

signals:
    void portFinished(const tk4::ScanResult &result);
    void finished(const QList<tk4::ScanResult> &results);

private:
    class Probe;
    void onProbeFinished(int index, const ScanResult &result);

    QList<Probe *> m_probes;
    QList<ScanResult> m_results;
    QElapsedTimer m_clock;
    int m_pending = 0;
    bool m_running = false;
};

} // namespace tk4
