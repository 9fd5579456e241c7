// The recorder on its own, fed as the link feeds it: the ring's bound, bursts of unexpected
// bytes, the verdicts that come from the bytes and their times, the counts, and the saved
// text log and CSV read back.
#include "framedecoding.h"
#include "linelog.h"
#include "linerecorder.h"
#include "logparse.h"
#include "monitortest.h"

#include <QDateTime>

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using tk4::AttemptRecord;
using tk4::ExchangeOutcome;
using tk4::LineRecorder;
using tk4::LineRowKind;
using tk4::LineVerdict;

// Both frames stand above JudgeCases, which is built from them at start-up: within one file such
// objects are initialised in the order they are defined, so a table placed higher would read
// arrays not yet built.
const QByteArray ProbeRequest = requestFrame(113, bytes({0x04, 0x6C, 4}));
const QByteArray ProbeAnswer = answerFrame(113, bytes({0x81, 0x20, 0, 0}));
constexpr qint64 T0 = 1'800'000'000'000; // ms since the epoch

// An attempt as the link reports it: sent at T0 + atMs, answer bytes from firstUs to lastUs.
AttemptRecord attempt(int number, ExchangeOutcome verdict, const QByteArray &answer = {},
                      qint64 atMs = 0, qint64 firstUs = 90000, qint64 lastUs = 180000)
{
    AttemptRecord a;
    a.number = number;
    a.request = ProbeRequest;
    a.answer = answer;
    a.sentAtMs = T0 + atMs;
    // -1 says that no byte came; without an answer the times passed in are ignored and the attempt
    // ends after 1.04 s. With one it ends 100 µs after the last byte, so the defaults give 180.1
    // ms.
    a.firstByteUs = answer.isEmpty() ? -1 : firstUs;
    a.lastByteUs = answer.isEmpty() ? -1 : lastUs;
    a.endedUs = answer.isEmpty() ? 1040000 : lastUs + 100;
    a.verdict = verdict;
    return a;
}

// The attempts added here are empty: they give the report its number of attempts, not their
// content. A test about which attempt decided the result passes 0 and appends its own.
tk4::ExchangeReport report(ExchangeOutcome outcome, int attempts)
{
    tk4::ExchangeReport r;
    r.operation = QStringLiteral("Čtení K_sondy");
    r.outcome = outcome;
    for (int i = 0; i < attempts; ++i)
        r.attempts << AttemptRecord();
    return r;
}

QList<LineVerdict> verdicts(const LineRecorder &rec)
{
    QList<LineVerdict> out;
    for (qint64 s = rec.firstSerial(); s < rec.endSerial(); ++s)
        out << rec.entry(s)->verdict;
    return out;
}

#ifdef __GLIBC__
// Bytes that glibc's main heap has handed out and not got back, without the large blocks it maps
// separately. Made signed so that a difference below zero stays below zero.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}
#endif

TEST(LineRing, KeepsTheNewestRowsUpToItsCapacity)
{
    LineRecorder rec(4);
    // Six rows into four slots: serials 0 and 1 go, 2 to 5 stay. A serial keeps naming the same
    // row after others are dropped, so serial 2 still has its time of 2 * 300 = 600 ms. Each
    // attempt is numbered 1 and so opens a new exchange, which makes the last one the sixth.
    for (int i = 0; i < 6; ++i)
        rec.recordAttempt(attempt(1, ExchangeOutcome::Answered, ProbeAnswer, i * 300),
                          QStringLiteral("Čtení K_sondy"), true);
    EXPECT_EQ(rec.size(), 4);
    EXPECT_EQ(rec.firstSerial(), 2);
    EXPECT_EQ(rec.endSerial(), 6);
    EXPECT_EQ(rec.dropped(), 2);
    // A dropped serial and one not recorded yet both give null, so a caller that kept a serial has
    // to check before it reads.
    EXPECT_EQ(rec.entry(1), nullptr);
    ASSERT_NE(rec.entry(2), nullptr);
    EXPECT_EQ(rec.entry(2)->atMs, T0 + 600);
    EXPECT_EQ(rec.entry(5)->atMs, T0 + 1500);
    EXPECT_EQ(rec.entry(5)->exchange, 6u);
    EXPECT_EQ(rec.entry(6), nullptr);
    EXPECT_EQ(rec.counts().attempts, 6);
}

// A wrong device at another baud rate: a stream of noise that never pauses. It fills rows of
// 64 bytes, the oldest go, and the heap does not grow by a byte for it.
TEST(LineRing, AFloodOfNoiseStaysWithinTheBound)
{
    LineRecorder rec(1000);
    rec.recordAttempt(attempt(1, ExchangeOutcome::Answered, ProbeAnswer), QString(), true);
    QByteArray chunk(4096, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 7);
#ifdef __GLIBC__
    const qint64 before = heapInUse();
#endif
    constexpr int Chunks = 256; // 1 MiB
    for (int k = 0; k < Chunks; ++k)
        rec.recordUnexpected(chunk, T0 + 5000 + k); // 1 ms apart: one burst
#ifdef __GLIBC__
    EXPECT_LE(heapInUse() - before, 0);
#endif
    EXPECT_EQ(rec.size(), 1000);
    EXPECT_EQ(rec.counts().unexpectedBytes, qint64(Chunks) * 4096);
    EXPECT_EQ(rec.counts().rows[int(LineVerdict::Unexpected)], qint64(Chunks) * 4096 / 64);
    // The newest row holds the flood's last 64 bytes.
    const tk4::LineEntry *last = rec.entry(rec.endSerial() - 1);
    EXPECT_EQ(last->kind, LineRowKind::Unexpected);
    EXPECT_EQ(last->answerBytes(), chunk.right(64));
}

TEST(LineRing, RecordingAnAttemptAllocatesNothing)
{
    LineRecorder rec(100);
    const AttemptRecord a = attempt(1, ExchangeOutcome::Answered, ProbeAnswer);
    const QString operation = QStringLiteral("Čtení vodivosti");
    // The name's one entry in the table; the allocator's caches warmed by the reports.
    rec.recordAttempt(a, operation, true);
    rec.recordExchange(report(ExchangeOutcome::Answered, 1));
#ifdef __GLIBC__
    const qint64 before = heapInUse();
    // report() allocates and frees its own list on each turn, which is why the test compares bytes
    // still in use and not the number of allocations. With 5001 rows through 100 slots, the
    // overwriting of old rows is covered too.
    for (int i = 0; i < 5000; ++i) {
        rec.recordAttempt(a, operation, true);
        rec.recordExchange(report(ExchangeOutcome::Answered, 1));
    }
    EXPECT_LE(heapInUse() - before, 0);
#endif
    EXPECT_EQ(rec.operationName(rec.entry(rec.endSerial() - 1)->operation), operation);
}

TEST(LineRing, AnswerLongerThanItsSlotKeepsItsLength)
{
    LineRecorder rec(10);
    // The slot keeps the first 64 of the 300 bytes, while answerSize keeps the true length;
    // without it the cell could not tell a cut answer from a whole one.
    const QByteArray noise(300, char(0x55));
    rec.recordAttempt(attempt(1, ExchangeOutcome::Overrun, noise), QString(), true);
    const tk4::LineEntry *e = rec.entry(0);
    EXPECT_EQ(e->answerSize, 300);
    EXPECT_EQ(e->answerBytes(), noise.left(64));
    EXPECT_EQ(e->verdict, LineVerdict::Overrun);
    EXPECT_EQ(tk4::lineCellText(rec, *e, tk4::LineColumn::Answer),
              QStringList(64, QStringLiteral("55")).join(QLatin1Char(' ')) +
                  QStringLiteral(" … (300 B)"));
}

TEST(UnexpectedBytes, BurstsMergeAndPausesSplit)
{
    LineRecorder rec(10);
    rec.recordUnexpected(bytes({1, 2, 3}), T0);
    rec.recordUnexpected(bytes({4, 5}), T0 + 150); // less than 200 ms later: same burst
    rec.recordUnexpected(bytes({6}), T0 + 400);    // after a pause: a row of its own
    ASSERT_EQ(rec.size(), 2);
    EXPECT_EQ(rec.entry(0)->answerBytes(), bytes({1, 2, 3, 4, 5}));
    // The duration runs from the first call's time to the last one's, 150 ms here, given in
    // microseconds; the calls carry milliseconds, so it is no finer than that. The next bytes come
    // 250 ms later and open a new row.
    EXPECT_EQ(rec.entry(0)->answerDurationUs(), 150000);
    EXPECT_EQ(rec.entry(1)->answerBytes(), bytes({6}));
    EXPECT_EQ(rec.entry(1)->atMs, T0 + 400);
    EXPECT_EQ(verdicts(rec),
              (QList<LineVerdict>{LineVerdict::Unexpected, LineVerdict::Unexpected}));
    EXPECT_EQ(rec.counts().unexpectedBytes, 6);
}

TEST(UnexpectedBytes, JustAfterAnAnswerTheyTrailIt)
{
    LineRecorder rec(10);
    // Answer ended at T0 + 180.1 ms; a byte 4.6 ms later, another burst a second later.
    rec.recordAttempt(attempt(1, ExchangeOutcome::Answered, ProbeAnswer), QString(), true);
    // Time against the end of the last answer decides: 185 lies just after 180.1 and trails; 1185
    // lies a second on, too late to trail, and too long after the trailing byte to join its row.
    rec.recordUnexpected(bytes({0x42}), T0 + 185);
    rec.recordUnexpected(bytes({0x43}), T0 + 1185);
    EXPECT_EQ(verdicts(rec), (QList<LineVerdict>{LineVerdict::Answered, LineVerdict::Trailing,
                                                 LineVerdict::Unexpected}));
    // After an attempt without an answer the bytes are a late answer's, not trailing.
    rec.recordAttempt(attempt(1, ExchangeOutcome::Timeout, {}, 3000), QString(), true);
    rec.recordUnexpected(ProbeAnswer, T0 + 4045);
    EXPECT_EQ(rec.entry(rec.endSerial() - 1)->verdict, LineVerdict::Unexpected);
}

// One attempt with what the link said of it, and the verdict the recorder must reach. The two
// differ where the bytes or their times tell more than the link's outcome.
struct JudgeCase
{
    // Also becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    AttemptRecord attempt;
    // Decides what a timeout with no bytes means: a silent device while the port is open, a lost
    // port when it is not.
    bool portOpen;
    LineVerdict verdict;
};

// GoogleTest finds this through the argument's namespace and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const JudgeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Answer of 20 bytes: at 2400 baud 8O1 its bytes are 4.583 ms apart, 87 ms in all; the
// request of 18 bytes is 82.5 ms on the line.
const JudgeCase JudgeCases[] = {
    {"Answered", attempt(1, ExchangeOutcome::Answered, ProbeAnswer, 0, 100000, 187000), true,
     LineVerdict::Answered},
    {"OnRetry", attempt(2, ExchangeOutcome::Answered, ProbeAnswer, 0, 100000, 187000), true,
     LineVerdict::AnsweredOnRetry},
    {"Late", attempt(1, ExchangeOutcome::Answered, ProbeAnswer, 0, 82500 + 151000, 320000), true,
     LineVerdict::AnsweredLate},
    {"NotYetLate", attempt(1, ExchangeOutcome::Answered, ProbeAnswer, 0, 82500 + 149000, 318000),
     true, LineVerdict::Answered},
    // 19 gaps of 14 ms: more than three byte times (13.75 ms) apart on average.
    {"Gaps", attempt(1, ExchangeOutcome::Answered, ProbeAnswer, 0, 100000, 100000 + 19 * 14000),
     true, LineVerdict::AnsweredGaps},
    {"TrailingParsedAsCheck",
     attempt(1, ExchangeOutcome::BadCheck, ProbeAnswer + char(0x42), 0, 100000, 100000), true,
     LineVerdict::Trailing},
    {"BadCheck",
     attempt(1, ExchangeOutcome::BadCheck, ProbeAnswer.chopped(1) + char(0x42), 0, 100000, 100000),
     true, LineVerdict::BadCheck},
    {"Silent", attempt(1, ExchangeOutcome::Timeout), true, LineVerdict::Timeout},
    {"PortGone", attempt(1, ExchangeOutcome::Timeout), false, LineVerdict::PortLost},
    {"Cut", attempt(1, ExchangeOutcome::Timeout, ProbeAnswer.left(9), 0, 100000, 140000), true,
     LineVerdict::Incomplete},
    {"CutWithGaps",
     attempt(1, ExchangeOutcome::Timeout, ProbeAnswer.left(9), 0, 100000, 100000 + 8 * 60000), true,
     LineVerdict::IncompleteGaps},
    {"BadAddress", attempt(1, ExchangeOutcome::BadAddress, ProbeAnswer), true,
     LineVerdict::BadAddress},
    {"OpenFailed", attempt(1, ExchangeOutcome::OpenFailed), false, LineVerdict::OpenFailed},
};

// The cases lie close to the limits. A first byte 149 ms after the request has left the line is in
// time, one at 151 ms is late. Gaps are averaged: 9 bytes in 40 ms are 8 gaps of 5 ms and just cut
// short, in 480 ms they are 60 ms apart. A whole good answer with one byte more is trailing,
// though the link took that byte for the check byte; at the right length a wrong last byte is a
// bad check byte.
class Judge : public testing::TestWithParam<JudgeCase>
{
};

TEST_P(Judge, Attempt)
{
    LineRecorder rec(4);
    rec.recordAttempt(GetParam().attempt, QString(), GetParam().portOpen);
    EXPECT_EQ(rec.entry(0)->verdict, GetParam().verdict)
        << tk4::lineVerdictText(rec.entry(0)->verdict).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Verdicts, Judge, testing::ValuesIn(JudgeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LineCounts, ExchangesAttemptsRetriesAndRefusals)
{
    LineRecorder rec(20);
    const QString op = QStringLiteral("Čtení K_sondy");
    rec.recordAttempt(attempt(1, ExchangeOutcome::Timeout), op, true);
    rec.recordAttempt(attempt(2, ExchangeOutcome::Answered, ProbeAnswer), op, true);
    rec.recordExchange(report(ExchangeOutcome::Answered, 2));
    // Refused while nothing was sent: a row of its own, its request told by its parts.
    tk4::ExchangeReport busy = report(ExchangeOutcome::Busy, 0);
    busy.command = tk4::Command::ReadRAM;
    busy.address = 9;
    busy.count = 20;
    // A refusal counts as an exchange and as a failed one, yet not as an attempt, since no bytes
    // went out. There is no request frame to decode, so the meaning column depends on the three
    // fields set above.
    rec.recordExchange(busy);
    rec.recordAttempt(attempt(1, ExchangeOutcome::BadCheck, ProbeAnswer), op, true);
    rec.recordExchange(report(ExchangeOutcome::BadCheck, 1));

    const tk4::LineCounts &c = rec.counts();
    // Three exchanges: answered on the second attempt, refused, and failed on the check byte, so
    // two failed. Attempts are 2 + 0 + 1 = 3, and one of them, number 2 of the first exchange, is
    // a retry.
    EXPECT_EQ(c.exchanges, 3);
    EXPECT_EQ(c.failedExchanges, 2);
    EXPECT_EQ(c.attempts, 3);
    EXPECT_EQ(c.retries, 1);
    EXPECT_EQ(c.rows[int(LineVerdict::Timeout)], 1);
    EXPECT_EQ(c.rows[int(LineVerdict::AnsweredOnRetry)], 1);
    EXPECT_EQ(c.rows[int(LineVerdict::Busy)], 1);
    EXPECT_EQ(c.rows[int(LineVerdict::BadCheck)], 1);
    ASSERT_EQ(rec.size(), 4);
    EXPECT_EQ(rec.entry(0)->exchange, 1u);
    EXPECT_EQ(rec.entry(1)->exchange, 1u);
    EXPECT_EQ(rec.entry(2)->kind, LineRowKind::Refused);
    EXPECT_EQ(rec.entry(2)->exchange, 2u);
    EXPECT_EQ(rec.entry(3)->exchange, 3u);
    EXPECT_EQ(tk4::lineCellText(rec, *rec.entry(2), tk4::LineColumn::Meaning),
              QStringLiteral("ReadRAM(111) 9/20"));
    EXPECT_EQ(tk4::lineCellText(rec, *rec.entry(2), tk4::LineColumn::Verdict),
              QStringLiteral("odmítnuto, probíhá jiná výměna"));
}

// A refused exchange that comes in while another waits between its attempts keeps the
// numbering of the running one.
TEST(ExchangeResult, AGoodAnswerAfterABadCheckByteIsShownAsThrownAway)
{
    // The link keeps the first fault: attempt 2's verified answer does not save the exchange.
    LineRecorder rec(20);
    const QString op = QStringLiteral("Čtení K_sondy");
    rec.recordAttempt(attempt(1, ExchangeOutcome::BadCheck, ProbeAnswer.chopped(1) + char(0x42)),
                      op, true);
    // A stray byte between the attempts takes serial 1, so the exchange's rows are 0 and 2, not
    // next to each other. It belongs to no exchange and gets no result.
    rec.recordUnexpected(bytes({0x00}), T0 + 1500);
    rec.recordAttempt(attempt(2, ExchangeOutcome::Answered, ProbeAnswer, 2000), op, true);
    EXPECT_EQ(rec.entry(2)->exchangeResult, tk4::LineExchangeResult::Pending);
    tk4::ExchangeReport r = report(ExchangeOutcome::BadCheck, 0);
    r.attempts << attempt(1, ExchangeOutcome::BadCheck) << attempt(2, ExchangeOutcome::Answered);
    rec.recordExchange(r);
    // The range is half-open and runs from the first row of the exchange to past its last, so it
    // takes in the stray byte's row as well. A display that redraws it reaches both attempts.
    EXPECT_EQ(rec.settledFirst(), 0);
    EXPECT_EQ(rec.settledEnd(), 3);

    const QString failed = QStringLiteral("výměna selhala: chybný kontrolní bajt v pokusu 1");
    // The attempt that decided it names itself; the thrown-away answer names the failure.
    EXPECT_EQ(tk4::lineCellText(rec, *rec.entry(0), tk4::LineColumn::Verdict),
              QStringLiteral("chybný kontrolní bajt"));
    EXPECT_EQ(tk4::lineCellText(rec, *rec.entry(2), tk4::LineColumn::Verdict), failed);
    EXPECT_TRUE(tk4::lineRowFailed(*rec.entry(0)));
    EXPECT_TRUE(tk4::lineRowFailed(*rec.entry(2)));
    EXPECT_TRUE(tk4::lineDetails(rec, *rec.entry(2)).contains(failed));

    const QList<LogLine> lines = parseTextLog(tk4::lineTextLog(rec, 0));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].exchange, failed);
    EXPECT_EQ(lines[1].exchange, QStringLiteral("—")); // the unexpected byte
    EXPECT_EQ(lines[2].exchange, failed);
    const QList<QStringList> records = parseCsv(tk4::lineCsv(rec, 0));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0][9], QStringLiteral("Výsledek výměny"));
    EXPECT_EQ(records[3][9], failed);

    // All three attempts silent: the last one decided it.
    LineRecorder silent(20);
    tk4::ExchangeReport t = report(ExchangeOutcome::Timeout, 0);
    for (int n = 1; n <= 3; ++n) {
        silent.recordAttempt(attempt(n, ExchangeOutcome::Timeout), op, true);
        t.attempts << attempt(n, ExchangeOutcome::Timeout);
    }
    silent.recordExchange(t);
    // With the same fault in all three, the text names attempt 3, also when it is asked of the
    // first row; the third row itself keeps the plain verdict.
    EXPECT_EQ(tk4::lineExchangeText(*silent.entry(0)),
              QStringLiteral("výměna selhala: bez odpovědi v pokusu 3"));
    EXPECT_EQ(tk4::lineCellText(silent, *silent.entry(2), tk4::LineColumn::Verdict),
              QStringLiteral("bez odpovědi"));
}

TEST(Gap, BytesDuringTheRequestHaveNoNegativeGap)
{
    // 18 request bytes are 82.5 ms on the line; the first byte came 20 ms after the write.
    LineRecorder rec(20);
    // 20 - 82.5 would be a gap of -62.5 ms, which means nothing to a reader. Words take its place
    // in the cell, the log, the CSV and the details.
    rec.recordAttempt(attempt(1, ExchangeOutcome::Answered, ProbeAnswer, 0, 20000, 110000),
                      QString(), true);
    const tk4::LineEntry &e = *rec.entry(0);
    EXPECT_EQ(tk4::lineCellText(rec, e, tk4::LineColumn::Gap), QStringLiteral("během požadavku"));
    EXPECT_EQ(parseTextLog(tk4::lineTextLog(rec, 0)).value(0).gap,
              QStringLiteral("prodleva během požadavku"));
    EXPECT_EQ(parseCsv(tk4::lineCsv(rec, 0)).value(1).value(11), QStringLiteral("během požadavku"));
    EXPECT_TRUE(tk4::lineDetails(rec, e).contains(QStringLiteral("prodleva během požadavku")));
}

TEST(LineCounts, ARefusalBetweenAttemptsKeepsTheRunningExchange)
{
    LineRecorder rec(20);
    rec.recordAttempt(attempt(1, ExchangeOutcome::Timeout), QString(), true);
    // The refusal takes the next number, 2, and must not close exchange 1: the attempt numbered 2
    // that follows goes back to it. If the refusal became the running exchange, the retry would be
    // filed under the wrong request.
    rec.recordExchange(report(ExchangeOutcome::Busy, 0));
    rec.recordAttempt(attempt(2, ExchangeOutcome::Answered, ProbeAnswer), QString(), true);
    EXPECT_EQ(rec.entry(0)->exchange, 1u);
    EXPECT_EQ(rec.entry(1)->exchange, 2u);
    EXPECT_EQ(rec.entry(2)->exchange, 1u);
}

class SavedFiles : public testing::Test
{
protected:
    SavedFiles()
    {
        // Four rows in the end: serial 0 is a silent attempt and 1 its answered retry, 2 is
        // unexpected bytes, and 3 an answer whose exchange gets no report. The tests below share
        // them, so a row added here changes their counts.
        rec.recordAttempt(attempt(1, ExchangeOutcome::Timeout, {}, 0), op, true);
        rec.recordAttempt(attempt(2, ExchangeOutcome::Answered, ProbeAnswer, 1100, 100000, 187000),
                          op, true);
        rec.recordExchange(report(ExchangeOutcome::Answered, 2));
        rec.recordUnexpected(bytes({0x00, 0xFF, 0x7E}), T0 + 5000);
        // A note with the separator and quotes in it.
        tk4::AttemptRecord note = attempt(1, ExchangeOutcome::Answered, {}, 6000);
        // 0x0200 is 512, and the text is exactly 8 bytes long, as the request says. attempt() was
        // given no answer and so left the times at -1; they have to be set by hand together with
        // the bytes.
        note.request = requestFrame(113, bytes({0x02, 0x00, 8}));
        note.answer = answerFrame(113, QByteArray("a | \"b\","));
        note.firstByteUs = 90000;
        note.lastByteUs = 160000;
        rec.recordAttempt(note, QStringLiteral("Čtení poznámky"), true);
    }

    const QString op = QStringLiteral("Čtení K_sondy");
    LineRecorder rec{100};
};

TEST_F(SavedFiles, TextLogReadsBack)
{
    const QByteArray log = tk4::lineTextLog(rec, 0);
    const QList<LogLine> lines = parseTextLog(log);
    ASSERT_EQ(lines.size(), 4) << log.toStdString();
    for (int i = 0; i < 4; ++i) {
        const tk4::LineEntry &e = *rec.entry(i);
        EXPECT_EQ(lines[i].atMs, e.atMs) << i;
        EXPECT_EQ(lines[i].request, e.requestBytes()) << i;
        EXPECT_EQ(lines[i].answer, e.answerBytes()) << i;
        EXPECT_EQ(lines[i].verdict, tk4::lineVerdictText(e.verdict)) << i;
    }
    EXPECT_EQ(lines[0].operation, op);
    EXPECT_EQ(lines[0].attempt, QStringLiteral("výměna 1, pokus 1"));
    EXPECT_EQ(lines[0].verdict, QStringLiteral("bez odpovědi"));
    EXPECT_EQ(lines[0].gap, QStringLiteral("prodleva —"));
    EXPECT_EQ(lines[1].attempt, QStringLiteral("výměna 1, pokus 2"));
    EXPECT_EQ(lines[1].verdict, QStringLiteral("odpověď na opakovaný pokus"));
    EXPECT_EQ(lines[1].exchange, QStringLiteral("výměna v pořádku"));
    EXPECT_EQ(lines[2].exchange, QStringLiteral("—"));
    // 18 request bytes: 82.5 ms on the line; first answer byte 100 ms after the write.
    EXPECT_EQ(lines[1].wire, QStringLiteral("na lince 82.5 ms"));
    EXPECT_EQ(lines[1].gap, QStringLiteral("prodleva 17.5 ms"));
    EXPECT_EQ(lines[1].duration, QStringLiteral("odpověď 87.0 ms"));
    EXPECT_EQ(lines[1].meaning,
              QStringLiteral("ReadEEPROM(113) 1132/4 → stav 00 00: konstanta sondy = 1.25"));
    EXPECT_EQ(lines[2].operation, QStringLiteral("—"));
    EXPECT_EQ(lines[2].verdict, QStringLiteral("nečekané bajty"));
    EXPECT_TRUE(lines[2].request.isEmpty());
    // The note holds the log's own separator and quotes; it must come back whole as one field.
    EXPECT_EQ(lines[3].meaning,
              QStringLiteral("ReadEEPROM(113) 512/8 → stav 00 00: poznámka 512–519 = \"a | "
                             "\"b\",\""));
    // Greppable: one line a row, the verdict on it.
    EXPECT_EQ(log.count("bez odpovědi"), 1);
}

TEST_F(SavedFiles, CsvReadsBack)
{
    const QList<QStringList> records = parseCsv(tk4::lineCsv(rec, 0));
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0], tk4::lineCsvHeader());
    // The comma and quotes of the note would split or merge fields if they were not escaped, and a
    // record of another length would show it.
    for (const QStringList &r : records)
        EXPECT_EQ(r.size(), 13);
    EXPECT_EQ(records[2][1], op);
    EXPECT_EQ(records[2][2], QStringLiteral("1"));
    EXPECT_EQ(records[2][3], QStringLiteral("2"));
    EXPECT_EQ(QByteArray::fromHex(records[2][4].toLatin1()), ProbeRequest);
    EXPECT_EQ(QByteArray::fromHex(records[2][5].toLatin1()), ProbeAnswer);
    EXPECT_EQ(records[2][6], QStringLiteral("20"));
    EXPECT_EQ(records[2][8], QStringLiteral("odpověď na opakovaný pokus"));
    EXPECT_EQ(records[2][9], QStringLiteral("výměna v pořádku"));
    EXPECT_EQ(records[2][10], QStringLiteral("82.5"));
    EXPECT_EQ(records[2][11], QStringLiteral("17.5"));
    EXPECT_EQ(records[2][12], QStringLiteral("87.0"));
    EXPECT_EQ(records[4][9], QString()); // its exchange has not ended
    EXPECT_EQ(records[3][8], QStringLiteral("nečekané bajty"));
    EXPECT_EQ(records[4][7],
              QStringLiteral("ReadEEPROM(113) 512/8 → stav 00 00: poznámka 512–519 = \"a | "
                             "\"b\",\""));
    EXPECT_EQ(QDateTime::fromString(records[1][0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                  .toMSecsSinceEpoch(),
              T0);
}

TEST_F(SavedFiles, FromAMarkOn)
{
    // The second argument is the first serial to write. From 2 leaves serials 2 and 3; from 4,
    // which is endSerial(), leaves the CSV with its header alone.
    EXPECT_EQ(parseTextLog(tk4::lineTextLog(rec, 2)).size(), 2);
    EXPECT_EQ(parseCsv(tk4::lineCsv(rec, 4)).size(), 1);
}

} // namespace
