#include "linerecorder.h"

#include "devicelink.h"
#include "framedecoding.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tk4 {

namespace {

constexpr int OtherOperation = 255; // the index once the table of names is full

// Any negative time becomes -1, and one above 2147483647 us, about 35.8 minutes, stays at that
// limit instead of wrapping round.
qint32 clipped(qint64 us)
{
    return qint32(std::clamp<qint64>(us, -1, std::numeric_limits<qint32>::max()));
}

// The monitor's verdict on an attempt: the link's outcome, and what its bytes and times show.
LineVerdict judge(const AttemptRecord &a, bool portOpen)
{
    const int n = int(std::min<qsizetype>(a.answer.size(), std::numeric_limits<int>::max()));
    // The mean spacing over n - 1 intervals: 5 bytes from 20000 to 28000 us give 2000 us. Fewer
    // than three bytes are not judged, which also keeps the divisor from being zero.
    const bool gaps =
        n >= 3 && (a.lastByteUs - a.firstByteUs) / (n - 1) > LineRecorder::GapSpacingUs;
    switch (a.verdict) {
    case ExchangeOutcome::Answered:
    case ExchangeOutcome::BadCheck: {
        // A good frame with more after it: the parser took the byte after the check byte for
        // another check byte.
        const int frame =
            answerFrameLength(reinterpret_cast<const quint8 *>(a.answer.constData()), n);
        // Tested before BadCheck, because the extra bytes may be what made the check fail. A frame
        // of 9 bytes among 10 received is Trailing; with exactly 9 the later tests decide.
        if (frame > 0 && frame < n)
            return LineVerdict::Trailing;
        if (a.verdict == ExchangeOutcome::BadCheck)
            return LineVerdict::BadCheck;
        // The first match wins: a late answer on attempt 2 is AnsweredLate, not AnsweredOnRetry.
        // The retry is still counted, since recordAttempt() goes by the attempt number.
        if (a.firstByteUs - a.requestWireUs() > LineRecorder::LateGapUs)
            return LineVerdict::AnsweredLate;
        if (gaps)
            return LineVerdict::AnsweredGaps;
        return a.number > 1 ? LineVerdict::AnsweredOnRetry : LineVerdict::Answered;
    }
    case ExchangeOutcome::Timeout:
        // A closed port explains the silence better than the bytes do, so it wins even when part
        // of an answer came.
        if (!portOpen)
            return LineVerdict::PortLost;
        if (n == 0)
            return LineVerdict::Timeout;
        return gaps ? LineVerdict::IncompleteGaps : LineVerdict::Incomplete;
    default:
        return lineVerdictOf(a.verdict);
    }
}

} // namespace

LineCounts LineCounts::operator-(const LineCounts &since) const
{
    // Meant for an earlier copy of the same totals. A counter added to the struct needs a line
    // here, or the difference leaves it at its default.
    LineCounts d;
    d.exchanges = exchanges - since.exchanges;
    d.failedExchanges = failedExchanges - since.failedExchanges;
    d.attempts = attempts - since.attempts;
    d.retries = retries - since.retries;
    d.unexpectedBytes = unexpectedBytes - since.unexpectedBytes;
    for (int i = 0; i < LineVerdictCount; ++i)
        d.rows[i] = rows[i] - since.rows[i];
    return d;
}

// At least one slot is made even for a zero or negative capacity, as serials are taken modulo the
// number of slots.
LineRecorder::LineRecorder(int capacity, QObject *parent)
    : QObject(parent), m_slots(std::size_t(std::max(1, capacity)))
{
    m_operations.reserve(OtherOperation);
    // Index 0 is the empty name, for rows without an operation; real names start at 1.
    m_operations.append(QString());
}

void LineRecorder::attach(DeviceLink &link)
{
    DeviceLink *l = &link;
    connect(l, &DeviceLink::attemptRecorded, this, [this, l](const AttemptRecord &attempt) {
        recordAttempt(attempt, l->operation(), l->serialPort->isOpen());
    });
    connect(l, &DeviceLink::exchangeFinished, this, &LineRecorder::recordExchange);
    connect(l, &DeviceLink::unexpectedBytes, this, &LineRecorder::recordUnexpected);
}

const LineEntry *LineRecorder::entry(qint64 serial) const
{
    // The pointer holds its row only until the slot is reused: with 1000 slots, serial 1500 takes
    // the slot of serial 500.
    if (serial < firstSerial() || serial >= m_end)
        return nullptr;
    return &m_slots[std::size_t(serial % qint64(m_slots.size()))];
}

LineEntry &LineRecorder::append()
{
    LineEntry &e = m_slots[std::size_t(m_end % qint64(m_slots.size()))];
    // Wipes what the overwritten row left, so callers set only the fields that apply to their kind
    // of row.
    e = LineEntry();
    e.serial = m_end++;
    m_held = std::min<qint64>(m_held + 1, qint64(m_slots.size()));
    ++m_revision;
    return e;
}

quint8 LineRecorder::operationIndex(const QString &name)
{
    if (name.isEmpty())
        return 0;
    // The same name as last time, usually the very same string: no comparison of characters.
    const QString &last = m_operations[m_lastOperation];
    if (last.constData() == name.constData() || last == name)
        return quint8(m_lastOperation);
    for (int i = 1; i < m_operations.size(); ++i) {
        if (m_operations[i] == name) {
            m_lastOperation = i;
            return quint8(i);
        }
    }
    // At most 255 names are stored, with indexes 0 to 254, so 255 can never mean a stored name and
    // operationName() gives its general text for it.
    if (m_operations.size() >= OtherOperation)
        return quint8(OtherOperation);
    m_operations.append(name);
    m_lastOperation = int(m_operations.size()) - 1;
    return quint8(m_lastOperation);
}

QString LineRecorder::operationName(quint8 index) const
{
    if (index < m_operations.size())
        return m_operations[index];
    return QStringLiteral("(jiná operace)");
}

void LineRecorder::recordAttempt(const AttemptRecord &attempt, const QString &operation,
                                 bool portOpen)
{
    // The link stamps every attempt, a failed open too; one without a time is stamped now.
    const qint64 at = attempt.sentAtMs > 0 ? attempt.sentAtMs : QDateTime::currentMSecsSinceEpoch();
    LineEntry &e = append();
    e.kind = LineRowKind::Attempt;
    e.atMs = at;
    e.firstByteUs = clipped(attempt.firstByteUs);
    e.lastByteUs = clipped(attempt.lastByteUs);
    e.endedUs = clipped(attempt.endedUs);
    // Attempt 1 opens a new exchange and later attempts share its number. The test for 0 covers a
    // recorder that first hears of an exchange at its second attempt.
    if (attempt.number <= 1 || m_currentExchange == 0)
        m_currentExchange = ++m_exchanges;
    e.exchange = m_currentExchange;
    e.attempt = quint8(std::clamp(attempt.number, 0, 255));
    e.requestSize = quint8(std::min<qsizetype>(attempt.request.size(), LineEntry::RequestCapacity));
    std::memcpy(e.request.data(), attempt.request.constData(), e.requestSize);
    // The size records the length received, up to 65535, while the bytes copied are limited by
    // answerKept().
    e.answerSize = quint16(std::min<qsizetype>(attempt.answer.size(), 0xFFFF));
    std::memcpy(e.answer.data(), attempt.answer.constData(), std::size_t(e.answerKept()));
    e.operation = operationIndex(operation);
    e.verdict = judge(attempt, portOpen);

    ++m_counts.attempts;
    if (attempt.number > 1)
        ++m_counts.retries;
    ++m_counts.rows[int(e.verdict)];
    // recordUnexpected() measures from this time whether bytes trail the answer: sent at 5000 ms
    // and ended after 160400 us gives 5160 ms.
    m_lastRowEndMs = at + std::max<qint64>(0, attempt.endedUs) / 1000;
}

void LineRecorder::recordExchange(const ExchangeReport &report)
{
    ++m_counts.exchanges;
    if (!report.ok())
        ++m_counts.failedExchanges;
    ++m_revision; // the counts changed
    if (!report.attempts.isEmpty()) {
        settleExchange(report);
        return;
    }
    // Nothing was sent: the exchange is a row of its own.
    LineEntry &e = append();
    e.kind = LineRowKind::Refused;
    e.atMs = QDateTime::currentMSecsSinceEpoch();
    // Takes the next number but leaves m_currentExchange alone, as no attempts will follow for
    // this exchange.
    e.exchange = ++m_exchanges;
    e.verdict = lineVerdictOf(report.outcome);
    e.operation = operationIndex(report.operation);
    e.command = report.command;
    e.address = report.address;
    e.count = report.count;
    ++m_counts.rows[int(e.verdict)];
    m_lastRowEndMs = e.atMs;
}

void LineRecorder::settleExchange(const ExchangeReport &report)
{
    // The attempt that decided a failed exchange: the first fault, else the last attempt
    // (nothing came in time, or the port went).
    quint8 faultAttempt = 0;
    if (!report.ok()) {
        faultAttempt = quint8(std::clamp(report.attempts.last().number, 0, 255));
        for (const AttemptRecord &a : report.attempts) {
            // With attempts BadCheck, Timeout, Timeout, an outcome of BadCheck points to attempt
            // 1, while an outcome of Timeout keeps the last, attempt 3.
            if (a.verdict == report.outcome && a.verdict != ExchangeOutcome::Timeout) {
                faultAttempt = quint8(std::clamp(a.number, 0, 255));
                break;
            }
        }
    }
    // The exchange's rows are the last attempt rows of its number; unexpected bytes may lie
    // between them.
    qint64 first = m_end;
    // Goes back from the newest row and stops at the first one of another exchange, or where older
    // attempts have already been overwritten.
    for (qint64 s = m_end - 1; s >= firstSerial(); --s) {
        LineEntry &e = m_slots[std::size_t(s % qint64(m_slots.size()))];
        if (e.kind == LineRowKind::Unexpected)
            continue;
        if (e.kind != LineRowKind::Attempt || e.exchange != m_currentExchange)
            break;
        e.exchangeResult = report.ok() ? LineExchangeResult::Succeeded : LineExchangeResult::Failed;
        e.exchangeOutcome = report.outcome;
        e.exchangeFaultAttempt = faultAttempt;
        first = s;
    }
    // The half-open range of rows this report touched, including unexpected bytes after its first
    // row; if no attempt row is held any more, both ends are equal and it is empty.
    m_settledFirst = first;
    m_settledEnd = m_end;
}

void LineRecorder::recordUnexpected(const QByteArray &bytes, qint64 atMs)
{
    const auto *b = reinterpret_cast<const quint8 *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n <= 0)
        return;
    m_counts.unexpectedBytes += n;

    // Looked up before the loop, which may append rows and so change which one is the newest.
    const LineEntry *previous = m_held > 0 ? entry(m_end - 1) : nullptr;
    // Bytes just after a verified answer are its trailing bytes.
    bool trailing = previous && previous->kind == LineRowKind::Attempt &&
                    lineVerdictAnswered(previous->verdict) &&
                    atMs - m_lastRowEndMs <= TrailingWithinMs;
    qsizetype pos = 0;
    while (pos < n) {
        LineEntry *last =
            m_held > 0 ? &m_slots[std::size_t((m_end - 1) % qint64(m_slots.size()))] : nullptr;
        // A trailing row is of this kind too, so it grows like any other until it is full or the
        // line has been quiet for BurstGapMs.
        const bool continues = last && last->kind == LineRowKind::Unexpected &&
                               last->answerSize < LineEntry::AnswerCapacity &&
                               atMs - m_lastRowEndMs < BurstGapMs;
        if (!continues) {
            last = &append();
            last->kind = LineRowKind::Unexpected;
            last->atMs = atMs;
            last->firstByteUs = 0;
            last->lastByteUs = 0;
            last->verdict = trailing ? LineVerdict::Trailing : LineVerdict::Unexpected;
            trailing = false;
            ++m_counts.rows[int(last->verdict)];
        } else {
            // No row is added here, so the revision is raised by hand; otherwise the longer row
            // would go unnoticed.
            ++m_revision;
        }
        // Bytes beyond the room left go to a new row on the next pass: with room for 10, a
        // delivery of 25 leaves 15 for it.
        const qsizetype room = LineEntry::AnswerCapacity - last->answerSize;
        const qsizetype take = std::min(room, n - pos);
        std::memcpy(last->answer.data() + last->answerSize, b + pos, std::size_t(take));
        last->answerSize = quint16(last->answerSize + take);
        // Relative to the row's own start: a row begun at 1000 ms that gets bytes at 1012 ms ends
        // at 12000 us.
        last->lastByteUs = clipped((atMs - last->atMs) * 1000);
        pos += take;
    }
    // Set only after the loop, so every piece of one delivery is measured against the time before
    // it.
    m_lastRowEndMs = atMs;
}

} // namespace tk4
