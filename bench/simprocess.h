// The simulated transmitter as a process of its own (tk4-sim), so that the processor time of
// the benchmark process is the tool's alone. Its trace (every request and answer, with the
// simulator's times) goes to a file and is read back after each operation: the exchanges and
// their byte counts come from there.
#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

struct TracedExchange
{
    int index = 0;
    QString request; // "ReadRAM address 1 count 20 attempt 1"
    int attempt = 1;
    int requestBytes = 0;
    int answerBytes = 0;  // 0 when no answer went out
    double requestMs = 0; // simulator clock: arrival of the request's first byte
    double answerMs = 0;  // simulator clock: the answer's last byte written
};

class SimProcess
{
public:
    SimProcess(QString program, QString linkPath, int turnaroundMs,
               QStringList extraArguments = {});
    ~SimProcess();

    bool start(QString *error);
    void stop();
    QString linkPath() const { return m_linkPath; }

    // Everything traced since the last call (only complete records).
    QList<TracedExchange> takeExchanges();

private:
    QString m_program;
    QString m_linkPath;
    QString m_tracePath;
    int m_turnaroundMs;
    QStringList m_extra;
    QProcess m_process;
    qint64 m_traceOffset = 0;
};

} // namespace bench
