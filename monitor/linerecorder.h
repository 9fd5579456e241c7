// The line monitor's recorder: every attempt of every exchange, every refused exchange and
// every byte that came while no attempt waited, in a ring of fixed slots.
//
// It records from the moment it is attached to the link, whether or not a window shows it.
// Recording must cost the exchange nothing that can be measured, so a record is a copy of
// the bytes and a few numbers into a slot allocated up front: no text is formed, nothing is
// allocated (the operation's name is kept as an index into a short table of the names seen).
// The text of a row is formed only when it is shown or saved (linelog.h).
//
// The ring holds `capacity` rows; the oldest row makes room for the newest. A row keeps at
// most RequestCapacity request bytes (more than any request frame has) and AnswerCapacity
// answer bytes (a complete answer is at most 39 bytes); longer answers keep their first bytes
// and their full length. Bytes that come while no attempt waits are merged into rows of
// AnswerCapacity bytes while they keep coming (less than BurstGapMs apart), so a flood of
// noise fills rows, not memory.
#pragma once

#include "exchangereport.h"
#include "lineverdict.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <limits>
#include <vector>

namespace tk4 {

class DeviceLink;

enum class LineRowKind : quint8 {
    Attempt,    // an attempt: the request sent, what came back
    Refused,    // an exchange that sent nothing (another one was running, a frame refused)
    Unexpected, // bytes that came while no attempt waited for them
};

// What the exchange of an attempt's row came to: known only once its last attempt is over.
enum class LineExchangeResult : quint8 {
    Pending, // the exchange still runs (or the row is no attempt)
    Succeeded,
    Failed,
};

struct LineEntry
{
    static constexpr int RequestCapacity = 50;
    static constexpr int AnswerCapacity = 64;

    qint64 serial = 0; // the row's number since the recorder started, from 0
    qint64 atMs = 0;   // wall clock (ms since the epoch, UTC): the request's write, the first
                       // unexpected byte, or the refusal
    // From the write, in µs; -1 where nothing came. An unexpected row keeps the time of its
    // last byte after its first in lastByteUs (firstByteUs 0).
    qint32 firstByteUs = -1;
    qint32 lastByteUs = -1;
    qint32 endedUs = 0;
    quint32 exchange = 0;   // the exchange's number since the start, from 1; 0 for unexpected
    quint16 answerSize = 0; // bytes received (saturating); the first AnswerCapacity are kept
    quint8 requestSize = 0; // bytes kept of the request
    LineRowKind kind = LineRowKind::Attempt;
    quint8 attempt = 0; // 1 to 3; 0 for the other rows
    LineVerdict verdict = LineVerdict::Timeout;
    // The exchange's result on each of its attempt rows; for a failed one its outcome and the
    // attempt that decided it (the link keeps the first fault: a bad check byte in attempt 1
    // fails the exchange even when attempt 2 is answered well).
    LineExchangeResult exchangeResult = LineExchangeResult::Pending;
    quint8 exchangeFaultAttempt = 0;
    ExchangeOutcome exchangeOutcome = ExchangeOutcome::Answered;
    quint8 operation = 0;               // index into LineRecorder::operationName()
    Command command = Command::ReadRAM; // of a refused exchange (its request was never built)
    quint16 address = 0;
    quint8 count = 0;
    std::array<quint8, RequestCapacity> request{};
    std::array<quint8, AnswerCapacity> answer{};

    int answerKept() const { return answerSize < AnswerCapacity ? answerSize : AnswerCapacity; }
    QByteArray requestBytes() const
    {
        return QByteArray(reinterpret_cast<const char *>(request.data()), requestSize);
    }
    QByteArray answerBytes() const
    {
        return QByteArray(reinterpret_cast<const char *>(answer.data()), answerKept());
    }
    // The request's time on the line (11 bits a byte at 2400 baud), in µs.
    qint64 requestWireUs() const { return qint64(requestSize) * 11 * 1000000 / 2400; }
    // A time that does not apply (nothing came).
    static constexpr qint64 NoTime = std::numeric_limits<qint64>::min();
    // From the request's end on the line to the first answer byte received. Negative when
    // bytes came while the request was still going out (noise, an echo, or a line faster than
    // 2400 baud, such as the unpaced simulator's pseudo-terminal): the monitor says "během
    // požadavku" for it.
    qint64 gapUs() const
    {
        return kind == LineRowKind::Attempt && firstByteUs >= 0 ? firstByteUs - requestWireUs()
                                                                : NoTime;
    }
    // From the first to the last byte received.
    qint64 answerDurationUs() const { return firstByteUs < 0 ? NoTime : lastByteUs - firstByteUs; }
};

// Running totals since the recorder started. A window shows the difference to the totals it
// kept when it was cleared.
struct LineCounts
{
    qint64 exchanges = 0;
    qint64 failedExchanges = 0;
    qint64 attempts = 0;
    qint64 retries = 0; // attempts after the first of their exchange
    qint64 unexpectedBytes = 0;
    std::array<qint64, LineVerdictCount> rows{}; // rows by verdict

    LineCounts operator-(const LineCounts &since) const;
};

class LineRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultCapacity = 10000;
    // Unexpected bytes that come closer together than this continue the same row.
    static constexpr int BurstGapMs = 200;
    // Bytes this soon after a verified answer are the answer's trailing bytes.
    static constexpr int TrailingWithinMs = 50;
    // An answer whose first byte came later than this after the request's end is late.
    static constexpr int LateGapUs = 150000;
    // An answer whose bytes came more than three byte times apart on average has gaps.
    static constexpr int GapSpacingUs = 3 * 11 * 1000000 / 2400;

    explicit LineRecorder(int capacity = DefaultCapacity, QObject *parent = nullptr);

    // Records the link's attempts, exchanges and unexpected bytes from now on.
    void attach(DeviceLink &link);

    // The recording itself (what attach() connects); `portOpen` tells whether the port was
    // still open when the attempt ended.
    void recordAttempt(const AttemptRecord &attempt, const QString &operation, bool portOpen);
    void recordExchange(const ExchangeReport &report);
    void recordUnexpected(const QByteArray &bytes, qint64 atMs);

    int capacity() const { return int(m_slots.size()); }
    // The memory of the ring: its slots, allocated once at the start.
    qint64 memoryBytes() const { return qint64(m_slots.size()) * qint64(sizeof(LineEntry)); }

    // Rows held: serials from firstSerial() up to, not including, endSerial().
    qint64 firstSerial() const { return m_end - m_held; }
    qint64 endSerial() const { return m_end; }
    qint64 size() const { return m_held; }
    // Rows the ring has let go to make room.
    qint64 dropped() const { return firstSerial(); }
    // The row of `serial`, or null when it is not (or no longer) held.
    const LineEntry *entry(qint64 serial) const;
    // Counts up at every change (a new row, bytes added to the last one, an exchange counted).
    quint64 revision() const { return m_revision; }
    const LineCounts &counts() const { return m_counts; }
    // The rows whose exchange result was set last (serials from first to end): the rows of
    // the exchange that ended, which a view shows anew.
    qint64 settledFirst() const { return m_settledFirst; }
    qint64 settledEnd() const { return m_settledEnd; }

    QString operationName(quint8 index) const;
    // The operation names seen so far (index 0, the empty name, included).
    int operationCount() const { return int(m_operations.size()); }

private:
    LineEntry &append();
    void settleExchange(const ExchangeReport &report);
    quint8 operationIndex(const QString &name);

    std::vector<LineEntry> m_slots;
    qint64 m_end = 0;
    qint64 m_held = 0;
    quint64 m_revision = 0;
    LineCounts m_counts;
    quint32 m_exchanges = 0;
    quint32 m_currentExchange = 0;
    // The last row's end on the wall clock, for merging bursts and spotting trailing bytes.
    qint64 m_lastRowEndMs = 0;
    qint64 m_settledFirst = 0;
    qint64 m_settledEnd = 0;
    QList<QString> m_operations; // index 0 is the empty name
    int m_lastOperation = 0;
};

} // namespace tk4
