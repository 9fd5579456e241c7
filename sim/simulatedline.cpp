/*
 * Turns received bytes into logged requests and sends the answers at their due times, with
 * configured faults worked in. receive() feeds m_reader and passes each complete request to
 * handle(), which asks m_transmitter for the answer and hands it to schedule(). That fills
 * m_chunks, and m_timer then drives sendDue() until they are sent. One answer is pending at a
 * time: the start of a new request drops it. Due times are absolute nanoseconds on m_clock.
 */
#include "simulatedline.h"

#include <algorithm>

namespace tk4sim {

namespace {

// A request whose bytes stop for this long is abandoned; the next byte starts afresh.
constexpr qint64 InterByteTimeoutNs = 100'000'000;

// Splits the raw data into address, count and data for the log. Data too short for its command is
// logged whole in e.data, with address and count left as they were.
void describeData(RequestLogEntry &e)
{
    const QByteArray &d = e.rawData;
    auto byte = [&d](int i) { return int(quint8(d.at(i))); };
    switch (e.command) {
    case ReadRAM:
    case WriteRAM:
    case ReadRTCC:
    case WriteRTCC:
        if (d.size() >= 2) {
            e.address = byte(0);
            e.count = byte(1);
            e.data = d.mid(2);
            return;
        }
        break;
    case ReadEEPROM:
    case WriteEEPROM:
    case WriteDA:
    case ReadEEPROM2:
    case WriteEEPROM2:
        // 124 and 125 with two data bytes are WriteCalRC and Kalibr_RC: no address.
        if (d.size() >= 3) {
            // The high byte comes first: 01 20 is address 0x0120, or 288.
            e.address = byte(0) << 8 | byte(1);
            e.count = byte(2);
            e.data = d.mid(3);
            return;
        }
        break;
    case STOPFAZ:
        if (d.size() >= 1) {
            e.address = byte(0);
            e.data = d.mid(1);
            return;
        }
        break;
    default:
        break;
    }
    e.data = d;
}

} // namespace

SimulatedLine::SimulatedLine(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<tk4sim::RequestLogEntry>();
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimulatedLine::sendDue);
}

// Numbering restarts as well, so the next request gets index 1, the number its fault rules are
// matched against.
void SimulatedLine::clearLog()
{
    m_log.clear();
    m_requestCount = 0;
}

void SimulatedLine::receive(const QByteArray &bytes)
{
    const qint64 now = m_clock.nsecsElapsed();
    // The pause is measured between calls, as the bytes of one call share one time. After 60 ms a
    // frame goes on; after 120 ms it is dropped.
    if (m_reader.inFrame() && now - m_lastByteNs > InterByteTimeoutNs)
        m_reader.reset();
    m_lastByteNs = now;

    for (char c : bytes) {
        const bool wasInFrame = m_reader.inFrame();
        std::optional<Request> request = m_reader.feed(quint8(c));
        // True at the first preamble byte, so a single 0xFF already cancels a pending answer. If
        // one call brings two requests, only the second can be answered, since sending waits for
        // the timer.
        if (!wasInFrame && m_reader.inFrame()) {
            m_frameStartNs = now;
            cancelAnswer();
            emit requestStarted();
        }
        if (request)
            handle(*request);
    }
}

// m_lastAnswerGood stays false, so sending the same request again counts as a retry.
void SimulatedLine::cancelAnswer()
{
    m_chunks.clear();
    m_timer.stop();
}

void SimulatedLine::handle(const Request &request)
{
    RequestLogEntry entry;
    entry.index = ++m_requestCount;
    entry.timeUs = m_frameStartNs / 1000;
    entry.command = request.command;
    entry.rawData = request.data;
    entry.frame = request.frame;
    entry.forMe = request.checkOk && Transmitter::isForMe(request.address);
    describeData(entry);

    // A retry is the same frame byte for byte, preamble included, after an answer that was
    // missing, damaged or cut off. Beyond MaxAttempts the count starts again at 1.
    const bool retry =
        request.frame == m_lastFrame && !m_lastAnswerGood && m_lastAttempt < MaxAttempts;
    entry.attempt = retry ? m_lastAttempt + 1 : 1;
    m_lastFrame = request.frame;
    m_lastAttempt = entry.attempt;
    m_lastAnswerGood = false;

    // Which rules fire on this request; a rule with a count is spent when it reaches 0.
    // Requests that the transmitter does not take (another address, a bad check byte) are
    // left alone and use up no rule.
    QList<FaultRule> active;
    for (auto it = m_faults.begin(); entry.forMe && it != m_faults.end();) {
        if (!it->matches(entry.index, request.command)) {
            ++it;
            continue;
        }
        // Copied before the count changes, because the rule may be erased next. A rule whose times
        // is 0 from the start is never counted down and keeps firing.
        active.append(*it);
        if (it->times > 0 && --it->times == 0)
            it = m_faults.erase(it);
        else
            ++it;
    }

    bool unheard = false;
    // -1 means no vanish, because 0 is a valid comeback time.
    int vanishComeback = -1;
    for (const FaultRule &rule : std::as_const(active)) {
        // With fromAttempt 3, attempts 1 and 2 go unheard and the third is answered. The rule's
        // count is used up on each of them.
        if (rule.kind == FaultKind::Late && entry.attempt >= rule.fromAttempt)
            continue; // late, but this attempt is answered
        entry.faults << faultKindName(rule.kind);
        if (rule.kind == FaultKind::Silence || rule.kind == FaultKind::Late)
            unheard = true;
        if (rule.kind == FaultKind::Vanish) {
            unheard = true;
            vanishComeback = rule.comebackMs();
        }
    }

    m_log.append(entry);
    emit requestReceived(entry);

    if (vanishComeback >= 0) {
        emit vanishRequested(vanishComeback);
        return;
    }
    // Returns before respond(), so the transmitter does not act on a request it is meant not to
    // hear.
    if (unheard || !entry.forMe)
        return;

    QByteArray answer = m_transmitter.respond(request);
    if (answer.isEmpty())
        return;

    // Says whether the answer goes out undamaged; delays and gaps do not count as damage.
    bool clean = true;
    qint64 extraDelayNs = 0;
    int gapMs = -1;
    auto recheck = [&answer] {
        answer[answerCheckPos(answer)] =
            char(xorOf(answer, AnswerDelimiterPos, answerCheckPos(answer) - AnswerDelimiterPos));
    };
    // The faults are applied in passes. Changes to covered bytes come first because recheck()
    // makes the check byte valid again, which would undo a BadCheck applied earlier.
    for (const FaultRule &rule : std::as_const(active)) {
        switch (rule.kind) {
        case FaultKind::BadAddress:
            answer[AnswerDelimiterPos + 5] = char(quint8(answer.at(AnswerDelimiterPos + 5)) ^ 0x01);
            recheck();
            clean = false;
            break;
        case FaultKind::BadDelimiter:
            answer[AnswerDelimiterPos] = char(0x87);
            recheck();
            clean = false;
            break;
        default:
            break;
        }
    }
    const quint8 check = quint8(answer.at(answerCheckPos(answer)));
    for (const FaultRule &rule : std::as_const(active)) {
        switch (rule.kind) {
        case FaultKind::BadCheck:
            // Inverting all the bits guarantees a wrong value.
            answer[answerCheckPos(answer)] = char(check ^ 0xFF);
            clean = false;
            break;
        case FaultKind::Delay:
            extraDelayNs += qint64(rule.delayMs()) * 1'000'000;
            break;
        case FaultKind::Gaps:
            // Several delays add up, but of several gaps the longest wins.
            gapMs = std::max(gapMs, rule.gapMs());
            break;
        default:
            break;
        }
    }
    // Appended after the check byte has been dealt with, as answerCheckPos() points at the last
    // byte and would now find the extra one.
    for (const FaultRule &rule : std::as_const(active)) {
        if (rule.kind == FaultKind::Trailing) {
            answer.append(char(rule.value >= 0 ? quint8(rule.value) : quint8(check ^ 0xFF)));
            clean = false;
        }
    }
    for (const FaultRule &rule : std::as_const(active)) {
        if (rule.kind == FaultKind::Truncated) {
            const int keep = rule.keep >= 0 ? rule.keep : int(answer.size()) - 3;
            // At least one byte is always lost: for 15 bytes the default keeps 12, and a keep of
            // 40 is cut to 14.
            answer.truncate(std::clamp(keep, 0, int(answer.size()) - 1));
            clean = false;
        }
    }

    qint64 startNs = m_clock.nsecsElapsed();
    if (m_paced) {
        // The bytes may arrive in a burst, so the end is worked out from line speed: 14 bytes take
        // about 64 ms from the frame's start. The turnaround counts from there.
        const qint64 requestEnd = m_frameStartNs + qint64(request.frame.size()) * ByteTimeNs;
        startNs = std::max(startNs, requestEnd + qint64(m_turnaroundMs) * 1'000'000);
    }
    m_answerIndex = entry.index;
    m_answerClean = clean;
    schedule(answer, startNs + extraDelayNs, gapMs);
}

void SimulatedLine::schedule(const QByteArray &answer, qint64 startNs, int gapMs)
{
    m_answer = answer;
    m_chunks.clear();
    if (!m_paced && gapMs < 0) {
        m_chunks.append({startNs, answer});
    } else {
        const qint64 wire = m_paced ? ByteTimeNs : 0;
        // The gap runs from one byte to the next and includes the wire time. Paced with a 20 ms
        // gap, bytes fall due about 4.6, 24.6 and 44.6 ms after startNs.
        const qint64 spacing = std::max(wire, qint64(std::max(gapMs, 0)) * 1'000'000);
        for (int i = 0; i < answer.size(); ++i)
            m_chunks.append({startNs + wire + i * spacing, answer.mid(i, 1)});
    }
    armTimer();
}

void SimulatedLine::armTimer()
{
    if (m_chunks.isEmpty())
        return;
    // Measured against the absolute due time, so the rounding of one wait does not add to the
    // next.
    const qint64 waitNs = m_chunks.front().dueNs - m_clock.nsecsElapsed();
    // Rounded up: a timer never fires before its time, so nothing goes out early.
    const int ms = waitNs <= 0 ? 0 : int((waitNs + 999'999) / 1'000'000);
    m_timer.start(ms);
}

void SimulatedLine::sendDue()
{
    const qint64 now = m_clock.nsecsElapsed();
    QByteArray due;
    // A late timer catches up here by sending all overdue bytes together.
    while (!m_chunks.isEmpty() && m_chunks.front().dueNs <= now)
        due.append(m_chunks.takeFirst().bytes);
    if (!due.isEmpty())
        emit transmit(due);
    if (!m_chunks.isEmpty()) {
        armTimer();
        return;
    }
    // Reached once the last chunk is out. The indexes differ if clearLog() was called meanwhile,
    // and the answer then does not count as good.
    if (m_answerClean && m_answerIndex == m_requestCount)
        m_lastAnswerGood = true;
    emit answerSent(m_answerIndex, m_answer);
}

} // namespace tk4sim
