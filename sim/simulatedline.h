// The transmitter on its line: bytes from the tool in, answer bytes out at the right
// moments, with scripted faults and a log of every request. It has no device of its own;
// a transport (the pseudo-terminal of PtySimulator, or a test) feeds receive() and writes
// what transmit() hands it.
//
// Timing. Unpaced, an answer goes out as one block as soon as its request is complete
// (scripted delays and gaps still apply). Paced, the line runs at 2400 baud 8O1: a request
// of n bytes is on the wire for n byte times from the arrival of its first byte; the
// answer's first bit follows after the turnaround, and each of its bytes is handed over
// when its last bit would have arrived, so byte i of the answer goes out at
//   first byte of the request + (request bytes + i + 1) * 4.583 ms + turnaround.
// Moments are taken from one QElapsedTimer and hit with precise single-shot timers.
//
// Attempts. The tool repeats the identical request when an answer failed. A request is
// attempt n + 1 when it is identical to the previous request and that one was not answered
// in full and without fault (it was refused, met a fault that spoils the answer, or was cut
// short by the next request); otherwise it is attempt 1. After attempt 3 the count starts
// again at 1, as the tool gives up after three attempts.
//
// A request that arrives while an answer is still going out ends that answer: the field
// device falls silent when the master talks.
//
// Faults silence, late (before its attempt) and vanish mean that the transmitter never
// heard the request: it is not carried out. The other faults spoil the answer on its way
// back; the request itself is carried out.
#pragma once

#include "faultrule.h"
#include "transmitter.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace tk4sim {

struct RequestLogEntry
{
    int index = 0;     // from 1, counted since the start or the last clearLog()
    qint64 timeUs = 0; // arrival of the request's first byte, µs since the simulator started
    quint8 command = 0;
    int address = -1;   // memory address or RAM record; -1 for commands without one
    int count = -1;     // number of cells to read or write; -1 for commands without one
    QByteArray data;    // what follows address and count (the bytes to store), else all data
    QByteArray rawData; // every data byte of the request as on the wire
    QByteArray frame;   // the request from its first preamble byte through its check byte
    int attempt = 1;
    bool forMe = false; // this transmitter's address and a good check byte
    QStringList faults; // names of the faults applied to this request
};

class SimulatedLine : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxAttempts = 3;

    explicit SimulatedLine(QObject *parent = nullptr);

    Transmitter &transmitter() { return m_transmitter; }
    const Transmitter &transmitter() const { return m_transmitter; }

    void setPaced(bool paced) { m_paced = paced; }
    bool paced() const { return m_paced; }
    void setTurnaroundMs(int ms) { m_turnaroundMs = qMax(0, ms); }
    int turnaroundMs() const { return m_turnaroundMs; }

    void addFault(const FaultRule &rule) { m_faults.append(rule); }
    void clearFaults() { m_faults.clear(); }
    QList<FaultRule> faults() const { return m_faults; }

    QList<RequestLogEntry> requestLog() const { return m_log; }
    // Empties the log and starts the request index again at 1.
    void clearLog();

    // Microseconds since the simulator started, the time base of the log.
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    // Bytes that the tool sent.
    void receive(const QByteArray &bytes);
    // Drops what is still to be sent of the current answer.
    void cancelAnswer();
    bool answerPending() const { return !m_chunks.isEmpty(); }

signals:
    // Bytes for the tool, in order.
    void transmit(const QByteArray &bytes);
    // A request's first byte arrived; an answer still going out has been dropped.
    void requestStarted();
    void requestReceived(const tk4sim::RequestLogEntry &entry);
    // The last byte of an answer went out; bytes is the whole answer as sent.
    void answerSent(int index, const QByteArray &bytes);
    // A vanish fault fired; comebackMs > 0 asks for the port to return after that time.
    void vanishRequested(int comebackMs);

private:
    struct Chunk
    {
        qint64 dueNs;
        QByteArray bytes;
    };

    void handle(const Request &request);
    void schedule(const QByteArray &answer, qint64 startNs, int gapMs);
    void armTimer();
    void sendDue();

    Transmitter m_transmitter;
    RequestReader m_reader;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_paced = false;
    int m_turnaroundMs = 20;
    QList<FaultRule> m_faults;
    QList<RequestLogEntry> m_log;
    int m_requestCount = 0;

    qint64 m_frameStartNs = 0;
    qint64 m_lastByteNs = 0;

    QByteArray m_lastFrame;
    int m_lastAttempt = 0;
    bool m_lastAnswerGood = false;

    QList<Chunk> m_chunks;
    QByteArray m_answer;
    int m_answerIndex = 0;
    bool m_answerClean = false;
};

} // namespace tk4sim

Q_DECLARE_METATYPE(tk4sim::RequestLogEntry)
