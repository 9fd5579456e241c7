/*
 * Runs the simulator as a child process and turns the trace it writes to standard error into
 * request and answer records. start() must succeed before the port's path is usable, since it
 * waits for the child to report that path. Each takeExchanges() call reads on from a saved file
 * offset, so a record is delivered once. The destructor stops a child that still runs.
 */
#include "simprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace bench {

SimProcess::SimProcess(QString program, QString linkPath, int turnaroundMs,
                       QStringList extraArguments)
    : m_program(std::move(program)), m_linkPath(std::move(linkPath)),
      m_tracePath(m_linkPath + QStringLiteral(".trace")), m_turnaroundMs(turnaroundMs),
      m_extra(std::move(extraArguments))
{
}

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(QString *error)
{
    QFile::remove(m_tracePath);
    // A new run writes its trace from the beginning, so an offset kept from an earlier run would
    // skip its first records.
    m_traceOffset = 0;
    m_process.setProgram(m_program);
    m_process.setArguments(QStringList{QStringLiteral("--link"), m_linkPath,
                                       QStringLiteral("--turnaround"),
                                       QString::number(m_turnaroundMs),
                                       QStringLiteral("--no-noise"), QStringLiteral("--trace")} +
                           m_extra);
    m_process.setStandardErrorFile(m_tracePath);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("%1: %2").arg(m_program, m_process.errorString());
        return false;
    }
    // The simulator prints its port's path once the port is there.
    while (!m_process.canReadLine()) {
        // The 5 s limit applies to each wait for more output, not to the whole start. After a
        // failure here the child may still be running until stop() or the destructor ends it.
        if (!m_process.waitForReadyRead(5000)) {
            *error = QStringLiteral("%1 did not report its port").arg(m_program);
            return false;
        }
    }
    const QString reported = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (reported != m_linkPath || !QFileInfo::exists(m_linkPath)) {
        *error = QStringLiteral("%1 reported %2").arg(m_program, reported);
        return false;
    }
    return true;
}

void SimProcess::stop()
{
    // This makes a second stop, or the destructor after an explicit stop, do nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QList<TracedExchange> SimProcess::takeExchanges()
{
    QFile file(m_tracePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(m_traceOffset);
    const QByteArray all = file.readAll();
    // Records are two lines each; a record still being written is left for the next call.
    QList<QByteArray> lines = all.split('\n');
    lines.removeLast(); // after the last newline: empty, or a line not yet complete
    // An odd count means that a head line has arrived without its body. With "a\nb\nc\n" the lines
    // are a, b and c; c is dropped here and read again next time.
    if (lines.size() % 2 != 0)
        lines.removeLast();
    qint64 used = 0;
    for (const QByteArray &line : lines)
        used += line.size() + 1;
    // Only the consumed lines count, each with its newline: for a and b above the offset moves by
    // 4 bytes, to the start of c.
    m_traceOffset += used;

    static const QRegularExpression requestLine(QStringLiteral(R"(^\s*([0-9.]+) #(\d+) -> (.*)$)"));
    static const QRegularExpression answerLine(
        QStringLiteral(R"(^\s*([0-9.]+) #(\d+) <- (\d+) bytes$)"));
    static const QRegularExpression attemptPart(QStringLiteral(R"(attempt (\d+))"));

    QList<TracedExchange> out;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        const QString head = QString::fromUtf8(lines[i]);
        const QString body = QString::fromUtf8(lines[i + 1]).trimmed();
        // The body is split at single spaces, one piece a byte: "01 02 03" gives 3.
        const int bytes = body.isEmpty() ? 0 : int(body.split(QLatin1Char(' ')).size());
        if (const auto m = requestLine.match(head); m.hasMatch()) {
            TracedExchange e;
            e.requestMs = m.captured(1).toDouble();
            e.index = m.captured(2).toInt();
            e.request = m.captured(3);
            if (const auto a = attemptPart.match(e.request); a.hasMatch())
                e.attempt = a.captured(1).toInt();
            e.requestBytes = bytes;
            out.append(e);
        } else if (const auto m = answerLine.match(head); m.hasMatch()) {
            const int index = m.captured(2).toInt();
            // The search runs backwards, so if an index occurs twice the answer goes to the latest
            // request. Only requests read in this same call can be matched.
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (it->index == index) {
                    it->answerBytes = m.captured(3).toInt();
                    it->answerMs = m.captured(1).toDouble();
                    break;
                }
            }
        }
    }
    return out;
}

} // namespace bench
