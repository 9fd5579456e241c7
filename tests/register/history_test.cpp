// Due dates and the probe's health from histories computed by hand, and the events read from
// the results the calibration stores.
#include "history.h"
#include "identity.h"
#include "qtprinters.h"
#include "transmitterregister.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace tk4::registry;

namespace {

// Builds a moment at 10:00 UTC on an ISO day. The fixed zone keeps the tables independent of the
// machine's time zone, and at that hour the local calendar date is the same from UTC-10 to UTC+13.
QDateTime at(const char *day)
{
    return QDateTime(QDate::fromString(QString::fromLatin1(day), Qt::ISODate), QTime(10, 0),
                     QTimeZone::utc());
}

// Years after 1 January 2020 00:00 UTC, in years of 365.25 days.
QDateTime years(double y)
{
    // The step is counted in milliseconds and needs 64 bits: half a year is 182.625 days, or 15
    // 778 800 000 ms. A year here is not a calendar year: years(1) is 365.25 days into the leap
    // year 2020, so 31 December 2020 at 06:00 UTC.
    return QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc())
        .addMSecs(qint64(std::llround(y * 365.25 * 86400000.0)));
}

// Fills just what the due-date and health rules are tested on; the other members of the event keep
// their defaults. An omitted kFound or asFound stays an empty optional, which means "not measured"
// and not zero. With the default tolerance of 1 %, an as-found deviation of 1.5 or -1.2 is out and
// 0.5 is in.
CalibrationEvent event(const QDateTime &time, Verdict verdict, std::optional<double> kFound = {},
                       std::optional<double> asFound = {}, double tolerance = 1)
{
    CalibrationEvent e;
    e.time = time;
    e.verdict = verdict;
    e.kFound = kFound;
    e.asFoundDeviationPercent = asFound;
    e.tolerancePercent = tolerance;
    return e;
}

} // namespace

// One row of the due-date table: a history, an interval and a current day go in; a date, a state
// and a remark are expected back. The current day is part of the row, so the outcome does not
// depend on when the test runs.
struct DueCase
{
    // Shown when a row fails. The generated test names use the row's index instead, because
    // GoogleTest does not accept spaces in a test name.
    const char *name;
    // The rows list their events oldest first.
    QList<CalibrationEvent> events;
    int months;
    const char *today;
    const char *due; // "" for none
    // A probe without a passing event has no due date, yet it counts as Overdue and not as Ok: see
    // "never calibrated" and "never passed".
    DueState state;
    // Empty when the latest event passed; otherwise it says what became of that event, with its
    // date. The due date still runs from the earlier pass: passed on 10 January and failed on 1
    // March with 6 months gives 10 July and a remark about 1 March.
    const char *remark;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of DueCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const DueCase &c, std::ostream *out)
{
    *out << c.name;
}

class DueDates : public testing::TestWithParam<DueCase>
{
};

TEST_P(DueDates, FromTheLastPassingCalibrationOrCheck)
{
    const DueCase &c = GetParam();
    // The 30 is the number of days before the due date at which Ok turns into Soon. It is the same
    // for the whole table: with a due date of 15 July, 20 June lies inside the window and 1 May
    // outside it.
    const DueDate d = dueDate(c.events, c.months, 30,
                              QDate::fromString(QString::fromLatin1(c.today), Qt::ISODate));
    // Text that is no ISO date parses to a null QDate, so a row that expects no date requires
    // dueDate to return a null one.
    EXPECT_EQ(d.due, QDate::fromString(QString::fromLatin1(c.due), Qt::ISODate)) << c.name;
    EXPECT_EQ(d.state, c.state) << c.name;
    // The remarks hold Czech letters in UTF-8; fromLatin1, enough for the dates above, would
    // garble them.
    EXPECT_EQ(d.remark, QString::fromUtf8(c.remark)) << c.name;
}

// 15 January + 6 months = 15 July: 75 days before it "v pořádku", 25 days "brzy", on the day
// still "brzy", the day after "po termínu".
INSTANTIATE_TEST_SUITE_P(
    Table, DueDates,
    testing::Values(
        DueCase{"well before",
                {event(at("2026-01-15"), Verdict::Passed)},
                6,
                "2026-05-01",
                "2026-07-15",
                DueState::Ok,
                ""},
        DueCase{"within 30 days",
                {event(at("2026-01-15"), Verdict::Passed)},
                6,
                "2026-06-20",
                "2026-07-15",
                DueState::Soon,
                ""},
        DueCase{"on the day",
                {event(at("2026-01-15"), Verdict::Passed)},
                6,
                "2026-07-15",
                "2026-07-15",
                DueState::Soon,
                ""},
        DueCase{"the day after",
                {event(at("2026-01-15"), Verdict::Passed)},
                6,
                "2026-07-16",
                "2026-07-15",
                DueState::Overdue,
                ""},
        // 31 August + 6 months: February has no 31st, its last day.
        DueCase{"month end",
                {event(at("2025-08-31"), Verdict::Passed)},
                6,
                "2025-09-01",
                "2026-02-28",
                DueState::Ok,
                ""},
        DueCase{"a check counts",
                {event(at("2026-02-01"), Verdict::Passed)},
                3,
                "2026-03-01",
                "2026-05-01",
                DueState::Ok,
                ""},
        DueCase{
            "a later failure",
            {event(at("2026-01-10"), Verdict::Passed), event(at("2026-03-01"), Verdict::Failed)},
            6,
            "2026-04-01",
            "2026-07-10",
            DueState::Ok,
            "poslední kalibrace (1. 3. 2026) nevyhověla"},
        DueCase{
            "a hole: the outcome is missing",
            {event(at("2025-06-01"), Verdict::Passed), event(at("2026-01-10"), Verdict::Missing)},
            12,
            "2026-03-01",
            "2026-06-01",
            DueState::Ok,
            "výsledek poslední kalibrace (10. 1. 2026) chybí"},
        DueCase{
            "never calibrated", {}, 6, "2026-03-01", "", DueState::Overdue, "dosud bez kalibrace"},
        DueCase{"never passed",
                {event(at("2026-01-10"), Verdict::Failed),
                 event(at("2026-01-11"), Verdict::Incomplete)},
                6,
                "2026-03-01",
                "",
                DueState::Overdue,
                "žádná kalibrace ani ověření nevyhověly; poslední kalibrace (11. 1. 2026) nebyla "
                "dokončena"}),
    [](const testing::TestParamInfo<DueCase> &info) { return std::to_string(info.index); });

// One row of the health table. Drift, change and band are worked out from the probe constants
// (kFound), the run from the as-found deviations, so a row can fill one group and leave the other
// empty.
struct HealthCase
{
    const char *name;
    QList<CalibrationEvent> events;
    // The slope of the fitted line as a percentage of the first constant, not of the latest. Empty
    // when there is no constant or when the constants lie too close in time: 1.00 and 1.01 ten
    // days apart would extrapolate to about 36.5 %/year, so no drift is given.
    std::optional<double> drift; // %/year
    // The last constant against the very first one, even where the fit uses just the last four. It
    // needs no minimum time span: the ten-day row has a change of +1.0 % and no drift.
    std::optional<double> change;
    // The day the fitted line leaves the band of ±20 % around the first constant. For 1.00 then
    // 1.12 a year later, 0.2 / 0.12 = 1.6667 years, or 608.75 days after 1 January 2020: 31 August
    // 2021. Without a drift there is no line and so no date.
    const char *leaves; // "" for none
    // The count of out-of-tolerance as-found deviations in a row, by absolute value, so -1.2
    // counts against a tolerance of 1 %.
    int run;
    // Compared as a list, so the order matters too: the change since the first calibration comes
    // before the drift per year.
    QStringList warnings;
    // Shows the drift if there is one, and puts "sonda stárne" in front once there is a warning of
    // whatever kind. At +0.7 %/year the drift is within its limit, but the change of -30 % alone
    // brings the prefix. With a warning and no drift the prefix stands alone.
    const char *summary;
};

// Same purpose as the overload for DueCase: a readable row name in failure output.
void PrintTo(const HealthCase &c, std::ostream *out)
{
    *out << c.name;
}

class Health : public testing::TestWithParam<HealthCase>
{
};

TEST_P(Health, DriftChangeAndRuns)
{
    const HealthCase &c = GetParam();
    // The default limits are part of what the table checks: its expected texts quote ±10 % and ±3
    // %/year, and two outs in a row already warn. Changing a default means changing the rows.
    const ProbeHealth h = probeHealth(c.events, HealthLimits{});
    // ASSERT and not EXPECT: the test must stop here when just one side has a value, because the
    // next check dereferences both optionals.
    ASSERT_EQ(h.driftPercentPerYear.has_value(), c.drift.has_value()) << c.name;
    if (c.drift) {
        // The fit sums floating-point products, so the result is compared within a small margin
        // and not exactly.
        EXPECT_NEAR(*h.driftPercentPerYear, *c.drift, 1e-9) << c.name;
    }
    ASSERT_EQ(h.kChangePercent.has_value(), c.change.has_value()) << c.name;
    if (c.change) {
        EXPECT_NEAR(*h.kChangePercent, *c.change, 1e-9) << c.name;
    }
    // Only the day is compared; the fraction is dropped. 1826.25 days after 1 January 2020 is
    // 06:00 on 31 December 2024 and counts as that day.
    EXPECT_EQ(h.leavesBand, QDate::fromString(QString::fromLatin1(c.leaves), Qt::ISODate))
        << c.name;
    EXPECT_EQ(h.outOfToleranceRun, c.run) << c.name;
    EXPECT_EQ(h.warnings, c.warnings) << c.name;
    EXPECT_EQ(h.summary, QString::fromUtf8(c.summary)) << c.name;
}

// By hand:
// - 1.00, 1.02, 1.04 at 0, ½ and 1 year: slope 0.04/year = +4 % of 1.00; the line reaches
//   1.20 after 0.2 / 0.04 = 5 years: 1826.25 days after 1 January 2020 = 31 December 2024.
// - 1.00, 1.03, 1.04 at 0, 1, 2 years: Σx 3, Σy 3.07, Σxx 5, Σxy 3.11; slope (3·3.11 − 3·3.07)
//   / (3·5 − 9) = 0.02 (+2 %/year); intercept (3.07 − 0.06) / 3 = 1.00333…; 1.20 after
//   0.19667 / 0.02 = 9.8333 years: 3591.6 days after 1 January 2020 = 31 October 2029.
// - 1.00 then 1.12 a year later: +12 % and +12 %/year, both warned.
// - 1.00 then 0.98 half a year later: −4 %/year; 0.80 after 5 years.
// - 1.5, 1.5, then 1.00 … 1.05 a year apart: the last four give +0.01/year, of the first
//   1.5 that is +0.667 %/year; K changed by (1.05 − 1.5) / 1.5 = −30 %; the line (1.02 four
//   years in) reaches 1.8 = 1.5 + 20 % after 78 more years: 1 January 2102.
// - as found (tolerance 1 %): 0.5, 1.5, −1.2 is out twice in a row; 1.5, 0.5, 1.2 once; a
//   hole between two outs neither breaks nor adds.
INSTANTIATE_TEST_SUITE_P(
    Table, Health,
    testing::Values(
        HealthCase{"linear rise",
                   {event(years(0), Verdict::Passed, 1.00),
                    event(years(0.5), Verdict::Passed, 1.02),
                    event(years(1), Verdict::Passed, 1.04)},
                   4.0,
                   4.0,
                   "2024-12-31",
                   0,
                   {QStringLiteral("K_sondy se mění o +4.0 % za rok (mez ±3 %/rok).")},
                   "sonda stárne: K +4.0 %/rok"},
        HealthCase{"least squares",
                   {event(years(0), Verdict::Passed, 1.00), event(years(1), Verdict::Passed, 1.03),
                    event(years(2), Verdict::Passed, 1.04)},
                   2.0,
                   4.0,
                   "2029-10-31",
                   0,
                   {},
                   "K +2.0 %/rok"},
        HealthCase{"changed beyond 10 %",
                   {event(years(0), Verdict::Passed, 1.00), event(years(1), Verdict::Passed, 1.12)},
                   12.0,
                   12.0,
                   "2021-08-31",
                   0,
                   {QStringLiteral("K_sondy se od první kalibrace sondy (1. 1. 2020) změnila o "
                                   "+12.0 % (mez ±10 %)."),
                    QStringLiteral("K_sondy se mění o +12.0 % za rok (mez ±3 %/rok).")},
                   "sonda stárne: K +12.0 %/rok"},
        HealthCase{
            "falling",
            {event(years(0), Verdict::Passed, 1.00), event(years(0.5), Verdict::Passed, 0.98)},
            -4.0,
            -2.0,
            "2024-12-31",
            0,
            {QStringLiteral("K_sondy se mění o -4.0 % za rok (mez ±3 %/rok).")},
            "sonda stárne: K -4.0 %/rok"},
        HealthCase{"only the last four fitted",
                   {event(years(0), Verdict::Passed, 1.5), event(years(1), Verdict::Passed, 1.5),
                    event(years(2), Verdict::Passed, 1.00), event(years(3), Verdict::Passed, 1.01),
                    event(years(4), Verdict::Passed, 1.02), event(years(5), Verdict::Passed, 1.03),
                    event(years(6), Verdict::Passed, 1.04), event(years(7), Verdict::Passed, 1.05)},
                   0.01 / 1.5 * 100,
                   -30.0,
                   "2102-01-01",
                   0,
                   {QStringLiteral("K_sondy se od první kalibrace sondy (1. 1. 2020) změnila o "
                                   "-30.0 % (mez ±10 %).")},
                   "sonda stárne: K +0.7 %/rok"},
        HealthCase{"too close for a drift",
                   {event(at("2026-01-01"), Verdict::Passed, 1.00),
                    event(at("2026-01-11"), Verdict::Passed, 1.01)},
                   std::nullopt,
                   1.0,
                   "",
                   0,
                   {},
                   ""},
        HealthCase{"out twice in a row",
                   {event(years(0), Verdict::Passed, std::nullopt, 0.5),
                    event(years(1), Verdict::Failed, std::nullopt, 1.5),
                    event(years(2), Verdict::Failed, std::nullopt, -1.2)},
                   std::nullopt,
                   std::nullopt,
                   "",
                   2,
                   {QStringLiteral("Odchylka jak nalezeno je mimo toleranci 2× po sobě.")},
                   "sonda stárne"},
        HealthCase{"out once",
                   {event(years(0), Verdict::Failed, std::nullopt, 1.5),
                    event(years(1), Verdict::Passed, std::nullopt, 0.5),
                    event(years(2), Verdict::Failed, std::nullopt, 1.2)},
                   std::nullopt,
                   std::nullopt,
                   "",
                   1,
                   {},
                   ""},
        HealthCase{"a hole between two outs",
                   {event(years(0), Verdict::Failed, std::nullopt, 1.5),
                    event(years(1), Verdict::Missing),
                    event(years(2), Verdict::Failed, std::nullopt, 1.3)},
                   std::nullopt,
                   std::nullopt,
                   "",
                   2,
                   {QStringLiteral("Odchylka jak nalezeno je mimo toleranci 2× po sobě.")},
                   "sonda stárne"}),
    [](const testing::TestParamInfo<HealthCase> &info) { return std::to_string(info.index); });

// A plain TEST may share the name Health with the table above, because the instantiated suite is
// called Table/Health. One history is judged under two sets of limits, each chosen so that exactly
// one of the three rules speaks.
TEST(Health, LimitsAreAdjustable)
{
    // The constant rises by 4 % within one year, so the change is +4 % and the drift +4 %/year,
    // and both as-found deviations exceed the default tolerance of 1 %: a run of two.
    const QList<CalibrationEvent> events = {event(years(0), Verdict::Passed, 1.00, 1.5),
                                            event(years(1), Verdict::Failed, 1.04, 1.5)};
    // Against these limits the change of 4 % exceeds 3 and warns, the drift of 4 stays below 5,
    // and the run of two falls short of 3.
    HealthLimits strict;
    strict.kChangePercent = 3;
    strict.driftPercentPerYear = 5;
    strict.outOfToleranceRun = 3;
    const ProbeHealth h = probeHealth(events, strict);
    // Must stop the test on an empty list, since first() below needs an element.
    ASSERT_EQ(h.warnings.size(), 1);
    EXPECT_EQ(h.warnings.first(),
              QStringLiteral("K_sondy se od první kalibrace sondy (1. 1. 2020) změnila o +4.0 % "
                             "(mez ±3 %)."));
    // Here the change limit stays at its default of 10 % and the run limit at 2. The drift limit
    // has to be raised, or 4 %/year would exceed the default 3 and add a second warning.
    HealthLimits lax;
    lax.driftPercentPerYear = 5;
    // The first of the two events passed and still counts towards the run: it is the as-found
    // deviation that is judged, not the verdict.
    EXPECT_TRUE(probeHealth(events, lax).warnings.size() == 1); // the run of two
}

namespace {

// Malformed text gives a null document and so an empty object, not an error. A typo in one of the
// literals below would therefore show up as missing values in the event.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Follows stored entries into events: a finished check, a run that was started and left, a write
// whose judgement is still to come, and that write merged with its later result.
TEST(Events, FromTheStoredResults)
{
    // A check 2 % high with K 1.02 in use: the probe's constant is 1.02 / 1.02 = 1.
    CalibrationEvent e =
        eventOf(QStringLiteral("a"), at("2026-01-01"), QStringLiteral("Kotelna"),
                QStringLiteral("Ověření v kalibračním roztoku"), QStringLiteral("failed"),
                json(R"({"mode":"check","as_found":{"deviation_percent":2,"probe_constant":1.02},
                 "k_before":1.02,"tolerance_percent":1,"outcome":"failed","written":false})"));
    // The verdict follows the outcome stored in the result, and the mode "check" sets the check
    // flag tested next.
    EXPECT_EQ(e.verdict, Verdict::Failed);
    EXPECT_TRUE(e.check);
    ASSERT_TRUE(e.kFound);
    // The stored probe_constant is 1.02, the same as k_before, so the expected value has to come
    // from the deviation: 1.02 / (1 + 2 / 100) = 1.0.
    EXPECT_DOUBLE_EQ(*e.kFound, 1.0);
    // A check writes nothing, so the constant in use stays k_before.
    EXPECT_EQ(e.kNow(), 1.02);

    // Never completed: a hole.
    e = eventOf(QStringLiteral("b"), at("2026-01-01"), QStringLiteral("Kotelna"),
                QStringLiteral("Kalibrace v kalibračním roztoku"), QStringLiteral("started"), {});
    // Missing is not the same as Incomplete: the due-date remark says "chybí" for the first and
    // "nebyla dokončena" for the second.
    EXPECT_EQ(e.verdict, Verdict::Missing);

    // The write's own entry, stored before the run was judged, with no result after it: the
    // constant went out (the entry is done), its verdict is missing.
    e = eventOf(QStringLiteral("c"), at("2026-01-01"), QStringLiteral("Kotelna"),
                QStringLiteral("Kalibrace v kalibračním roztoku"), QStringLiteral("done"),
                json(R"({"mode":"calibrate","as_found":{"deviation_percent":-9.0909,
                         "probe_constant":1.0},"k_before":1.0,"k_proposed":1.1,"written":false,
                         "outcome":"incomplete","problem":null,"started":"S1"})"));
    // The stored outcome says "incomplete", but it was saved before the run was judged, so it must
    // not be taken as the verdict.
    EXPECT_EQ(e.verdict, Verdict::Missing);
    // The entry's status "done" outweighs the "written":false inside its JSON, which dates from
    // before the write.
    EXPECT_TRUE(e.written);
    // There is no k_after yet, so k_proposed stands in for the constant now in the transmitter.
    EXPECT_EQ(e.kNow(), 1.1);

    // Its result, later: one run, one event, the result's findings.
    const CalibrationEvent result = eventOf(
        QStringLiteral("d"), at("2026-01-01").addSecs(300), QStringLiteral("Kotelna"),
        QStringLiteral("Výsledek kalibrace"), QStringLiteral("done"),
        json(R"({"mode":"calibrate","as_found":{"deviation_percent":-9.0909,"probe_constant":1.0},
                 "as_left":{"deviation_percent":0.1},"k_before":1.0,"k_proposed":1.1,
                 "k_after":1.1,"written":true,"tolerance_percent":1,"outcome":"passed",
                 "started":"S1"})"));
    // The two entries differ in id, time and operation text but carry the same "started" value,
    // S1, which marks them as one run. Counted separately, they would put a hole next to a pass in
    // the history.
    const QList<CalibrationEvent> merged = mergeRuns({e, result});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first().verdict, Verdict::Passed);
    // This value exists in the result entry alone, so finding it shows that the merged event took
    // over the result's data.
    EXPECT_EQ(merged.first().asLeftDeviationPercent, 0.1);
    EXPECT_EQ(merged.first().kNow(), 1.1);
    // The merged event keeps the id of the result, "d", and not that of the earlier write, "c".
    EXPECT_EQ(merged.first().entryId, QStringLiteral("d"));
}

// parseIntervalMonths returns the message to show, or an empty string on success, and hands the
// number back through the pointer.
TEST(Identity, IntervalMustBeWholePositiveMonths)
{
    int months = 0;
    EXPECT_EQ(parseIntervalMonths(QStringLiteral("0"), &months),
              QStringLiteral("Interval kalibrace musí být aspoň 1 měsíc (zadáno 0)."));
    EXPECT_EQ(parseIntervalMonths(QStringLiteral("-3"), &months),
              QStringLiteral("Interval kalibrace musí být aspoň 1 měsíc (zadáno -3)."));
    // Text that is no number gets its own message, while 0 and -3 are numbers below the minimum
    // and are quoted as entered.
    EXPECT_EQ(parseIntervalMonths(QStringLiteral("šest"), &months),
              QStringLiteral("Interval kalibrace „šest“ není celý počet měsíců."));
    // Surrounding spaces are accepted. The comparison with QString() works for a null and for an
    // empty result alike, because Qt treats the two as equal.
    EXPECT_EQ(parseIntervalMonths(QStringLiteral(" 12 "), &months), QString());
    EXPECT_EQ(months, 12);
}

// The transmitters that a note read on the port names, by their notes now: registered in
// this order, "Linka 2" first; "Sklad" had the note "TK4 starý" until it was changed.
TEST(Identity, NoteOnThePortNamesTheTransmittersThatHaveItNow)
{
    // Makes one entry of the register's history. The operation is the stored Czech text, hence
    // fromUtf8.
    auto change = [](const char *operation, const char *day, const char *serial, const char *tag,
                     const char *note) {
        IdentityChange c;
        c.operation = QString::fromUtf8(operation);
        c.time = at(day);
        c.identity.serial = QString::fromUtf8(serial);
        c.identity.tag = QString::fromUtf8(tag);
        c.identity.note = QString::fromUtf8(note);
        return c;
    };
    // The book is built from the changes in time order. Serial 2003 appears twice, and its later
    // entry replaces the note of the earlier one.
    const IdentityBook book({
        change("Zaevidování převodníku", "2026-01-10", "2002", "Linka 2", "TK4 linka"),
        change("Zaevidování převodníku", "2026-02-10", "2001", "Linka 1", "TK4 linka"),
        change("Zaevidování převodníku", "2026-03-10", "2003", "Sklad", "TK4 starý"),
        change("Změna údajů převodníku", "2026-04-10", "2003", "Sklad", "TK4 sklad"),
    });
    // Matching ignores leading spaces but is otherwise exact: a different case or a mere beginning
    // such as "TK4" finds nothing, and a blank note names no transmitter. "Linka 1" is expected
    // before "Linka 2" although it was registered later, so the order is not that of registration.
    const struct
    {
        const char *note;
        QStringList tags;
    } cases[] = {
        {"TK4 sklad", {"Sklad"}},
        {"  TK4 sklad", {"Sklad"}},            // as the wire gives it, spaces before
        {"TK4 linka", {"Linka 1", "Linka 2"}}, // shared: both, in the register's order
        {"TK4 starý", {}},                     // its note before: no longer
        {"tk4 sklad", {}},
        {"TK4", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(transmittersWithNote(book, QString::fromUtf8(c.note)), c.tags) << c.note;

    // The note is quoted without the leading spaces it was read with.
    EXPECT_EQ(onThePortText(QStringLiteral("Sklad"), QStringLiteral("  TK4 sklad")),
              QStringLiteral("Na portu je převodník „Sklad“ (poznámka „TK4 sklad“)."));
    // The question lists all transmitters sharing the note and then asks about the one passed
    // last, which need not be the first in the list.
    EXPECT_EQ(sharedNoteQuestion(QStringLiteral("TK4 linka"),
                                 {QStringLiteral("Linka 1"), QStringLiteral("Linka 2")},
                                 QStringLiteral("Linka 2")),
              QStringLiteral("Poznámku „TK4 linka“ mají převodníky „Linka 1“, „Linka 2“. Je na "
                             "portu převodník „Linka 2“?"));
}
