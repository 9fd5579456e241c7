/*
 * Turns recorded line entries into Czech text: table cells, a detailed description, a text log and
 * a CSV file. These forms share small helpers that decide from a row's kind and verdict what it
 * can show, and the frames are decoded afresh from the entry whenever their meaning is wanted. The
 * two savers walk the recorder's serial numbers and pass each entry to a row builder, whose field
 * order has to match the header written before the rows.
 */
#include "linelog.h"

#include "framedecoding.h"

#include <QDateTime>

namespace tk4 {

namespace {

const QString Dash = QStringLiteral("—");
const QString Separator = QStringLiteral(" | ");

// The request of a row as decoded: from its bytes, or for a refused exchange from its parts.
DecodedRequest requestOf(const LineEntry &e)
{
    if (e.kind == LineRowKind::Refused)
        return describedRequest(e.command, e.address, e.count);
    return decodeRequest(QByteArrayView(e.request.data(), e.requestSize));
}

// A view into the entry's own buffer, valid no longer than the entry. It spans the kept bytes,
// which can be fewer than the answerSize bytes received.
QByteArrayView answerView(const LineEntry &e)
{
    return QByteArrayView(e.answer.data(), e.answerKept());
}

// Decides whether a wire time can be shown. Refused and unexpected rows fail on their kind;
// attempts fail on the two verdicts that mean the request did not go out.
bool wasSent(const LineEntry &e)
{
    return e.kind == LineRowKind::Attempt && e.verdict != LineVerdict::OpenFailed &&
           e.verdict != LineVerdict::NotWritten;
}

QString answerHex(const LineEntry &e)
{
    QString s = hexText(answerView(e));
    // With 300 bytes received and fewer kept, the kept ones are followed by " … (300 B)", so a cut
    // answer cannot pass for a whole one.
    if (e.answerSize > e.answerKept())
        s += QStringLiteral(" … (%1 B)").arg(e.answerSize);
    return s;
}

// Unexpected bytes belong to no request, so their count stands in for a meaning. A refused
// exchange is described from its request alone, and an attempt from both frames.
QString meaningOf(const LineEntry &e)
{
    if (e.kind == LineRowKind::Unexpected)
        return QStringLiteral("%1 B mimo výměnu").arg(e.answerSize);
    const DecodedRequest request = requestOf(e);
    if (e.kind == LineRowKind::Refused)
        return frameMeaning(request, nullptr);
    const DecodedAnswer answer = decodeAnswer(answerView(e));
    return frameMeaning(request, &answer);
}

QString wireText(const LineEntry &e)
{
    return wasSent(e) ? lineDurationText(e.requestWireUs()) : Dash;
}

// The gap from the request's end to the first answer byte. Bytes that came while the request
// was still going out have no gap: they came during the request.
QString gapText(const LineEntry &e)
{
    const qint64 gap = e.gapUs();
    // NoTime is ruled out before the sign is looked at, so a missing gap falls through to the dash
    // and is not reported as bytes that came early.
    if (gap != LineEntry::NoTime && gap < 0)
        return QStringLiteral("během požadavku");
    return lineDurationText(gap);
}

// Milliseconds without a unit for the CSV, where the header names the unit: 12345 µs gives "12.3",
// and NoTime gives an empty field instead of a dash. QString::number ignores the locale, so the
// decimal mark is a point and does not clash with the comma between fields.
QString msNumber(qint64 us)
{
    return us == LineEntry::NoTime ? QString() : QString::number(double(us) / 1000.0, 'f', 1);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a "b" becomes "a ""b""".
QString csvField(const QString &field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString lineColumnTitle(LineColumn column)
{
    switch (column) {
    case LineColumn::Time:
        return QStringLiteral("Čas");
    case LineColumn::Operation:
        return QStringLiteral("Operace");
    case LineColumn::Attempt:
        return QStringLiteral("Pokus");
    case LineColumn::Request:
        return QStringLiteral("Požadavek (hex)");
    case LineColumn::Answer:
        return QStringLiteral("Odpověď (hex)");
    case LineColumn::Meaning:
        return QStringLiteral("Význam");
    case LineColumn::Verdict:
        return QStringLiteral("Výsledek");
    case LineColumn::WireTime:
        return QStringLiteral("Čas na lince");
    case LineColumn::Gap:
        return QStringLiteral("Prodleva");
    case LineColumn::AnswerDuration:
        return QStringLiteral("Trvání odpovědi");
    }
    return {};
}

// Empty for rows that are not attempts and while the result is pending; callers take the empty
// text as nothing to show. A failure names the outcome and the attempt that decided it, which may
// be another attempt than this row's.
QString lineExchangeText(const LineEntry &e)
{
    if (e.kind != LineRowKind::Attempt)
        return {};
    switch (e.exchangeResult) {
    case LineExchangeResult::Pending:
        return {};
    case LineExchangeResult::Succeeded:
        return QStringLiteral("výměna v pořádku");
    case LineExchangeResult::Failed:
        break;
    }
    return QStringLiteral("výměna selhala: %1 v pokusu %2")
        .arg(outcomeText(e.exchangeOutcome))
        .arg(e.exchangeFaultAttempt);
}

// Either cause is enough: a bad attempt still counts as failed when its exchange later succeeded,
// and a good answer counts as failed when its exchange did not.
bool lineRowFailed(const LineEntry &e)
{
    return !lineVerdictAnswered(e.verdict) || e.exchangeResult == LineExchangeResult::Failed;
}

QString lineTimeText(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString lineDurationText(qint64 us)
{
    if (us == LineEntry::NoTime)
        return Dash;
    return QString::number(double(us) / 1000.0, 'f', 1) + QStringLiteral(" ms");
}

// Has no default case, so a compiler with switch warnings on can point out a column added to the
// enum but not handled here. A value outside the enum gives an empty text.
QString lineCellText(const LineRecorder &recorder, const LineEntry &e, LineColumn column)
{
    switch (column) {
    case LineColumn::Time:
        // The day is in the tool tip and in the saved files.
        return QDateTime::fromMSecsSinceEpoch(e.atMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    case LineColumn::Operation:
        return recorder.operationName(e.operation);
    case LineColumn::Attempt:
        return e.kind == LineRowKind::Attempt ? QString::number(e.attempt) : QString();
    case LineColumn::Request:
        return hexText(QByteArrayView(e.request.data(), e.requestSize));
    case LineColumn::Answer:
        return answerHex(e);
    case LineColumn::Meaning:
        return meaningOf(e);
    case LineColumn::Verdict:
        // A good answer that its exchange threw away (an earlier attempt's wrong answer
        // decided it) reads as the exchange's failure; its own verdict is in the tool tip.
        if (e.exchangeResult == LineExchangeResult::Failed && lineVerdictAnswered(e.verdict))
            return lineExchangeText(e);
        return lineVerdictText(e.verdict);
    case LineColumn::WireTime:
        return wireText(e);
    case LineColumn::Gap:
        return gapText(e);
    case LineColumn::AnswerDuration:
        return lineDurationText(e.answerDurationUs());
    }
    return {};
}

QString lineDetails(const LineRecorder &recorder, const LineEntry &e)
{
    QStringList lines;
    lines << lineTimeText(e.atMs) + QStringLiteral("  ") + lineVerdictText(e.verdict);
    if (const QString exchange = lineExchangeText(e); !exchange.isEmpty())
        lines << exchange;
    // Rows outside an exchange end here, because the rest describes a request, an exchange number
    // and an attempt.
    if (e.kind == LineRowKind::Unexpected) {
        lines << QStringLiteral("%1 B mimo výměnu, během %2")
                     .arg(e.answerSize)
                     .arg(lineDurationText(e.answerDurationUs()));
        lines << hexText(answerView(e));
        return lines.join(QLatin1Char('\n'));
    }
    const QString operation = recorder.operationName(e.operation);
    lines << (operation.isEmpty() ? QString() : operation + QStringLiteral(", ")) +
                 (e.kind == LineRowKind::Attempt
                      ? QStringLiteral("výměna %1, pokus %2").arg(e.exchange).arg(e.attempt)
                      : QStringLiteral("výměna %1, nic neodesláno").arg(e.exchange));
    const DecodedRequest request = requestOf(e);
    const DecodedAnswer answer = decodeAnswer(answerView(e));
    // A refused row passes no answer: its buffer was decoded above, but the result would describe
    // an answer to a request that was not sent.
    lines << frameDetails(request, e.kind == LineRowKind::Attempt ? &answer : nullptr);
    if (e.kind == LineRowKind::Attempt) {
        lines << QStringLiteral("Požadavek: ") +
                     hexText(QByteArrayView(e.request.data(), e.requestSize));
        if (e.answerSize > 0)
            lines << QStringLiteral("Přijato (%1 B): ").arg(e.answerSize) + answerHex(e);
        // The four texts go into one arg() call, which fills the places in a single pass, so a
        // percent sign inside one of them is not taken for a place.
        lines << QStringLiteral("Čas na lince %1, prodleva %2, trvání odpovědi %3, pokus "
                                "skončil po %4")
                     .arg(wireText(e), gapText(e), lineDurationText(e.answerDurationUs()),
                          wasSent(e) ? lineDurationText(e.endedUs) : Dash);
    }
    return lines.join(QLatin1Char('\n'));
}

// One entry as a single line. Absent parts are mostly written as a dash, so the number of fields
// stays the same for each kind of row.
QString lineLogLine(const LineRecorder &recorder, const LineEntry &e)
{
    QString attempt;
    switch (e.kind) {
    case LineRowKind::Attempt:
        attempt = QStringLiteral("výměna %1, pokus %2").arg(e.exchange).arg(e.attempt);
        break;
    case LineRowKind::Refused:
        attempt = QStringLiteral("výměna %1").arg(e.exchange);
        break;
    case LineRowKind::Unexpected:
        attempt = Dash;
        break;
    }
    QString operation = recorder.operationName(e.operation);
    if (operation.isEmpty())
        operation = Dash;
    // The order is that of the "# čas | operace | …" line in lineTextLog; a field added or moved
    // here needs the same change there.
    const QStringList fields = {
        lineTimeText(e.atMs),
        operation,
        attempt,
        lineVerdictText(e.verdict),
        e.kind == LineRowKind::Attempt && e.exchangeResult != LineExchangeResult::Pending
            ? lineExchangeText(e)
            : Dash,
        QStringLiteral("na lince ") + wireText(e),
        QStringLiteral("prodleva ") + gapText(e),
        QStringLiteral("odpověď ") + lineDurationText(e.answerDurationUs()),
        QStringLiteral("> ") + hexText(QByteArrayView(e.request.data(), e.requestSize)),
        QStringLiteral("< ") + answerHex(e),
        meaningOf(e),
    };
    return fields.join(Separator);
}

QByteArray lineTextLog(const LineRecorder &recorder, qint64 from)
{
    // Starts no earlier than the oldest serial the recorder gives: from 5 with a first serial of 8
    // and an end of 12 writes serials 8 to 11.
    const qint64 first = std::max(from, recorder.firstSerial());
    QString text;
    // The end serial is exclusive, so the count is end minus first, here 12 - 8 = 4. A start
    // beyond the end would make it negative; it is then written as 0 and the loop does not run.
    text += QStringLiteral("# Monitor linky TK4_KONF, uloženo %1, %2 řádků\n")
                .arg(lineTimeText(QDateTime::currentMSecsSinceEpoch()))
                .arg(std::max<qint64>(0, recorder.endSerial() - first));
    text += QStringLiteral("# čas | operace | výměna, pokus | výsledek | výsledek výměny | "
                           "čas na lince | prodleva | trvání odpovědi | > požadavek | < odpověď | "
                           "význam\n");
    for (qint64 s = first; s < recorder.endSerial(); ++s) {
        // A serial without an entry is passed over.
        if (const LineEntry *e = recorder.entry(s))
            text += lineLogLine(recorder, *e) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QStringList lineCsvHeader()
{
    return {QStringLiteral("Čas"),
            QStringLiteral("Operace"),
            QStringLiteral("Výměna"),
            QStringLiteral("Pokus"),
            QStringLiteral("Požadavek"),
            QStringLiteral("Odpověď"),
            QStringLiteral("Přijato bajtů"),
            QStringLiteral("Význam"),
            QStringLiteral("Výsledek"),
            QStringLiteral("Výsledek výměny"),
            QStringLiteral("Čas na lince [ms]"),
            QStringLiteral("Prodleva [ms]"),
            QStringLiteral("Trvání odpovědi [ms]")};
}

// Follows the order of lineCsvHeader. The answer is given without the "(… B)" remark of the table,
// since the received count has a field of its own. A negative gap is written as words even in this
// numeric column, because the bytes came during the request.
QStringList lineCsvFields(const LineRecorder &recorder, const LineEntry &e)
{
    return {lineTimeText(e.atMs),
            recorder.operationName(e.operation),
            e.exchange > 0 ? QString::number(e.exchange) : QString(),
            e.kind == LineRowKind::Attempt ? QString::number(e.attempt) : QString(),
            hexText(QByteArrayView(e.request.data(), e.requestSize)),
            hexText(answerView(e)),
            QString::number(e.answerSize),
            meaningOf(e),
            lineVerdictText(e.verdict),
            lineExchangeText(e),
            wasSent(e) ? msNumber(e.requestWireUs()) : QString(),
            e.gapUs() < 0 && e.gapUs() != LineEntry::NoTime ? gapText(e) : msNumber(e.gapUs()),
            msNumber(e.answerDurationUs())};
}

QByteArray lineCsv(const LineRecorder &recorder, qint64 from)
{
    // Each record, the header included, ends in CR LF, and the quoting is applied here, so
    // lineCsvFields returns plain texts.
    auto record = [](const QStringList &fields) {
        QStringList quoted;
        quoted.reserve(fields.size());
        for (const QString &f : fields)
            quoted << csvField(f);
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    // The byte order mark becomes EF BB BF in UTF-8, by which spreadsheet programs recognise the
    // encoding and show the Czech letters properly.
    QString text = QChar(0xFEFF) + record(lineCsvHeader());
    for (qint64 s = std::max(from, recorder.firstSerial()); s < recorder.endSerial(); ++s) {
        if (const LineEntry *e = recorder.entry(s))
            text += record(lineCsvFields(recorder, *e));
    }
    return text.toUtf8();
}

} // namespace tk4
