// What one exchange with the transmitter came to, as a value: its outcome, the attempts it
// took, and for each attempt the frames that went over the line with their times. The line
// monitor and the command line read it; the window only needs ok().
#pragma once

#include "commands.h"
#include "devicefloat.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tk4 {

enum class ExchangeOutcome {
    Answered,     // a verified answer, and no attempt of the exchange was refused
    Timeout,      // no complete answer within the time-out of the last attempt
    BadCheck,     // an answer's check byte did not match
    BadAddress,   // an answer echoed another address
    BadDelimiter, // an answer did not start as a field device's long frame
    Overrun,      // an answer ran longer than any answer can be
    OpenFailed,   // the port could not be opened: nothing was sent
    NotWritten,   // the request did not reach the line
    Busy          // another exchange was running: nothing was sent
};

// "answered", "timeout", "bad_check", ... as the command line's JSON and the logs spell it.
QString outcomeKey(ExchangeOutcome outcome);
// The Czech verdict the line monitor shows.
QString outcomeText(ExchangeOutcome outcome);

struct AttemptRecord
{
    int number = 0;     // 1 to 3
    QByteArray request; // the bytes handed to the port
    QByteArray answer;  // every byte received while the attempt waited
    // Wall clock at the write (ms since the epoch, UTC); for an attempt whose port did not
    // open, at the open.
    qint64 sentAtMs = 0;
    // Monotonic times from the write, in microseconds; -1 where nothing came.
    qint64 firstByteUs = -1;
    qint64 lastByteUs = -1;
    qint64 endedUs = 0; // the attempt's end (answer complete, time-out or failure)
    ExchangeOutcome verdict = ExchangeOutcome::Timeout;

    // The time the request takes on the line: 11 bits a byte at 2400 baud, 8O1.
    qint64 requestWireUs() const { return qint64(request.size()) * 11 * 1000000 / 2400; }
    // From the first to the last answer byte; -1 when nothing came.
    qint64 answerDurationUs() const { return firstByteUs < 0 ? -1 : lastByteUs - firstByteUs; }
};

struct ExchangeReport
{
    QString operation; // the function it belongs to ("Čtení vodivosti", ...), may be empty
    Command command = Command::ReadRAM;
    quint16 address = 0;
    quint8 count = 0;
    ExchangeOutcome outcome = ExchangeOutcome::Timeout;
    QList<AttemptRecord> attempts;
    QByteArray data; // the answer's data bytes (two status bytes, then the payload)

    bool ok() const { return outcome == ExchangeOutcome::Answered; }
    int attemptsUsed() const { return int(attempts.size()); }
    QByteArray payload() const { return data.mid(2); }
    quint8 payloadByte(int k) const { return 2 + k < data.size() ? quint8(data[2 + k]) : 0; }
    // The device float at payload offset k.
    float payloadFloat(int k) const;
    // Whether the transmitter may have received the request: some attempt wrote it to the
    // port. A request that went out unanswered may still have been carried out.
    bool mayHaveReachedLine() const;
};

} // namespace tk4
