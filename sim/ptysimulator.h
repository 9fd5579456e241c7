// The simulated transmitter behind a pseudo-terminal, for the tool to open as its serial
// port (POSIX only).
//
// The simulator holds the master side and one descriptor of the slave side of its own, so
// the tool may close and reopen the port at every attempt without the master ever seeing a
// hang-up. The slave is put into raw mode (nothing is echoed or translated) and published
// under a stable path, a symbolic link: the caller's path, or /tmp/tk4-sim-XXXXXX/ttyTK4.
// The tool opens that path with QSerialPort (2400 8O1); QSerialPort's exclusive mode does
// not stand in the way, as the simulator's own descriptor was opened before it.
//
// Bytes of an answer that the tool never read stay in the terminal until it reads them or
// discards them; the tool discards pending input whenever it opens the port.
//
// Everything runs on the thread's event loop: a socket notifier on the master reads the
// requests, timers of SimulatedLine write the answers.
//
// vanish() takes the port away as a pulled USB adapter would: master and slave closed, the
// link removed; a tool that has the port open gets a hang-up. reappear() brings a new
// pseudo-terminal back under the same path.
#pragma once

#include "simulatedline.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace tk4sim {

// The line settings of the pseudo-terminal as its last user (the tool, a serial server such
// as ser2net) left them. A Linux pseudo-terminal keeps the speed, the parity's odd flag and
// the stop bits it is given, but always reports 8 data bits and its parity flag (PARENB) off.
struct PtyLineSettings
{
    int baud = 0;           // 0 when the speed is none of the usual ones
    int dataBits = 8;       // 5 to 8
    bool parity = false;    // PARENB
    bool oddParity = false; // PARODD
    int stopBits = 1;       // 1 or 2
    friend bool operator==(const PtyLineSettings &, const PtyLineSettings &) = default;
    // "2400 8 odd 1", "9600 8 even/none 2", ...
    QString text() const;
};

class PtySimulator : public QObject
{
    Q_OBJECT

public:
    explicit PtySimulator(QObject *parent = nullptr);
    ~PtySimulator() override;

    // Opens the pseudo-terminal and publishes it at linkPath (a fresh temporary path when
    // empty). An existing symbolic link at the path is replaced; any other file is not.
    bool start(const QString &linkPath = {});
    bool isRunning() const { return m_master >= 0; }
    // The path the tool opens, and the pseudo-terminal it points to.
    QString linkPath() const { return m_linkPath; }
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }

    void setPaced(bool paced) { m_line.setPaced(paced); }
    bool paced() const { return m_line.paced(); }
    void setTurnaroundMs(int ms) { m_line.setTurnaroundMs(ms); }
    int turnaroundMs() const { return m_line.turnaroundMs(); }

    Transmitter &transmitter() { return m_line.transmitter(); }
    SimulatedLine &line() { return m_line; }

    QList<RequestLogEntry> requestLog() const { return m_line.requestLog(); }
    void clearLog()
    {
        m_line.clearLog();
        m_requestLines.clear();
    }
    // The line settings now, and as they were when each request of the log came in.
    PtyLineSettings lineSettings() const;
    QList<PtyLineSettings> requestLineSettings() const { return m_requestLines; }
    // Sets the terminal's line (speed, parity's odd flag, stop bits), e.g. to something else
    // than 2400 8O1 before a serial server takes it over; false when the system refuses.
    bool setLineSettings(const PtyLineSettings &settings);
    void addFault(const FaultRule &rule) { m_line.addFault(rule); }
    void clearFaults() { m_line.clearFaults(); }

    // The port goes away; the transmitter keeps its memory.
    void vanish();
    // A new pseudo-terminal at the same path.
    bool reappear();

signals:
    void requestReceived(const tk4sim::RequestLogEntry &entry);
    void answerSent(int index, const QByteArray &bytes);
    void vanished();
    void reappeared();

private:
    void readMaster();
    void write(const QByteArray &bytes);
    void closeAll();
    bool fail(const QString &why);

    SimulatedLine m_line;
    int m_master = -1;
    int m_slave = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_linkPath;
    QString m_slavePath;
    QString m_ownDir; // the temporary directory made for the link, removed at the end
    QString m_error;
    QList<PtyLineSettings> m_requestLines;
};

} // namespace tk4sim
