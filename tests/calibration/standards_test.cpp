// The standards' tables, the interpolation between their points and the certificate file.
#include "simstandards.h"
#include "standards.h"
#include "userstandards.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

namespace {

using tk4::StandardSolution;

// Every inner point of each NIST table, left out of the table, comes back within 0.02 %
// from the interpolation through the others (a straight line misses 5 °C by 0.4 %).
TEST(Standards, LeftOutNistPointsComeBackWithinTwoHundredthsOfAPercent)
{
    // The largest error over the three tables, kept for the test report.
    double worst = 0;
    for (const char *id : {"kcl-0.01", "kcl-0.1", "kcl-1.0"}) {
        const StandardSolution full = *tk4::builtInStandard(QString::fromLatin1(id));
        // The first and the last point stay in: without them their own temperature would lie
        // outside the shortened table and be refused.
        for (qsizetype i = 1; i + 1 < full.table.size(); ++i) {
            StandardSolution s = full;
            // Taken out of the copy alone, so index i of the full table still gives the expected
            // value.
            s.table.removeAt(i);
            const auto v = tk4::standardValueAt(s, full.table[i].temperatureC);
            // Stops the test before an empty value is dereferenced in the next line.
            ASSERT_TRUE(v.valueUs) << id;
            const double error = std::abs(*v.valueUs / full.table[i].conductivityUs - 1) * 100;
            EXPECT_LT(error, 0.02) << id << " at " << full.table[i].temperatureC << " °C";
            worst = std::max(worst, error);
        }
    }
    RecordProperty("worst_percent", QString::number(worst, 'f', 4).toStdString());
}

TEST(Standards, BuiltInTablesAreSoundAndExactAtTheirPoints)
{
    // The order counts too, since the ids are compared as one text.
    EXPECT_EQ(tk4::builtInStandardIds(), "kcl-0.01, kcl-0.1, kcl-1.0, 84us, 1413us, 12.88ms");
    for (const StandardSolution &s : tk4::builtInStandards()) {
        EXPECT_TRUE(tk4::checkStandard(s).isEmpty()) << s.id.toStdString();
        EXPECT_FALSE(s.source.isEmpty()) << s.id.toStdString();
        // The nominal value and the table's value at 25 °C are two separate entries; this keeps
        // them from drifting apart.
        EXPECT_DOUBLE_EQ(*tk4::standardValueAt(s, 25.0).valueUs, s.nominalUs) << s.id.toStdString();
        for (const auto &p : s.table)
            EXPECT_NEAR(*tk4::standardValueAt(s, p.temperatureC).valueUs, p.conductivityUs, 1e-9);
        // Monotone between the points: no overshoot anywhere in the table.
        double previous = 0;
        // Steps of 0.05 °C look inside the intervals, where a curve through correct points could
        // still bulge. Starting from zero, the first comparison also demands a positive value.
        for (double t = s.lowC(); t <= s.highC(); t += 0.05) {
            const double v = *tk4::standardValueAt(s, t).valueUs;
            EXPECT_GT(v, previous) << s.id.toStdString() << " at " << t;
            previous = v;
        }
    }
    // Between two points, by hand: 1413 µS/cm at 25.5 °C lies between 1413 and 1440.
    const double v = *tk4::standardValueAt(*tk4::builtInStandard("1413us"), 25.5).valueUs;
    // Halfway between the two points a straight line gives (1413 + 1440) / 2 = 1426.5; the curve
    // may differ from it by 0.1 at most.
    EXPECT_NEAR(v, 1426.5, 0.1);
}

TEST(Standards, TemperatureOutsideTheTableIsRefusedNotExtrapolated)
{
    const StandardSolution s = *tk4::builtInStandard("84us"); // 5 to 35 °C
    const auto below = tk4::standardValueAt(s, 4.99);
    EXPECT_FALSE(below.valueUs);
    EXPECT_EQ(below.problem.english.toStdString(),
              "the temperature 4.99 °C is outside the table of the standard \"Standard 84 µS/cm\" "
              "(5.0 to 35.0 °C)");
    EXPECT_TRUE(below.problem.czech.startsWith(QStringLiteral("Teplota 4")));
    EXPECT_FALSE(tk4::standardValueAt(s, 35.01).valueUs);
    // Judged as the message shows it: a mean of 4.996 °C is "5.00 °C", on the table's end.
    EXPECT_DOUBLE_EQ(tk4::standardValueAt(s, 4.996).valueUs.value_or(0), 53.02);
    EXPECT_DOUBLE_EQ(tk4::standardValueAt(s, 35.004).valueUs.value_or(0), 100.92);
    const auto justBelow = tk4::standardValueAt(s, 4.994);
    EXPECT_TRUE(justBelow.problem.english.startsWith("the temperature 4.99 °C is outside"))
        << justBelow.problem.english.toStdString();
    EXPECT_FALSE(tk4::standardValueAt(s, std::nan("")).valueUs);
    EXPECT_TRUE(tk4::standardValueAt(s, 35.0).valueUs);
}

// The tool's tables and interpolation against the simulator's own copy of the published
// points and its own evaluation (a cubic through the four nearest points): every table at
// 0.1 °C steps. They agree within 0.02 %, except where the published table itself is not
// smooth: the 84 µS/cm column rises by 7.32, 7.27, then 8.19 µS/cm per 5 °C, and two sound
// interpolations of it differ by up to 0.11 % between 10 and 20 °C.
TEST(Standards, ToolAndSimulatorAgreeOnEveryTable)
{
    ASSERT_EQ(tk4sim::simStandardIds(), tk4::builtInStandardIds());
    for (const StandardSolution &s : tk4::builtInStandards()) {
        const tk4sim::SimStandard *sim = tk4sim::simStandard(s.id);
        ASSERT_TRUE(sim) << s.id.toStdString();
        const double limit = s.id == QLatin1String("84us") ? 0.12 : 0.02;
        double worst = 0;
        const int steps = int(std::lround((s.highC() - s.lowC()) * 10));
        for (int i = 0; i <= steps; ++i) {
            const double t = s.lowC() + i / 10.0;
            const double tool = *tk4::standardValueAt(s, t).valueUs;
            worst = std::max(worst, std::abs(tk4sim::simStandardValue(*sim, t) / tool - 1) * 100);
        }
        EXPECT_LT(worst, limit) << s.id.toStdString();
        RecordProperty((s.id + QStringLiteral("_worst_percent")).toStdString(),
                       QString::number(worst, 'f', 4).toStdString());
    }
}

// The NIST KCl values are the solution's without its solvent; the source says so and names
// the papers the values are from. A lot's own certified value and uncertainty replace the
// table's when typed.
TEST(Standards, KclSourceAndTheLotsOwnCertificate)
{
    for (const char *id : {"kcl-0.01", "kcl-0.1", "kcl-1.0"}) {
        const StandardSolution s = *tk4::builtInStandard(QString::fromLatin1(id));
        EXPECT_TRUE(s.solventExcluded) << id;
        EXPECT_TRUE(s.source.contains("K. W. Pratt") && s.source.contains("96 (1991) 191") &&
                    s.source.contains("99 (1994) 241"))
            << s.source.toStdString();
        EXPECT_DOUBLE_EQ(s.uncertaintyPercent.value_or(0), 0.08);
    }
    StandardSolution s = *tk4::builtInStandard("1413us");
    EXPECT_FALSE(s.uncertaintyPercent); // the manufacturer's table states none
    tk4::Bilingual note;
    EXPECT_TRUE(tk4::applyLotCertificate(s, "1408", "0,5", &note).isEmpty());
    EXPECT_DOUBLE_EQ(s.nominalUs, 1408);
    EXPECT_NEAR(*tk4::standardValueAt(s, 20).valueUs, 1278 * 1408.0 / 1413, 1e-9);
    EXPECT_DOUBLE_EQ(*s.uncertaintyPercent, 0.5);
    EXPECT_TRUE(s.fromLotCertificate);
    EXPECT_FALSE(note.isEmpty());
    StandardSolution t = *tk4::builtInStandard("1413us");
    EXPECT_TRUE(tk4::applyLotCertificate(t, "abc", "", nullptr)
                    .english.startsWith("the lot's certified value at 25 °C must be"));
    EXPECT_TRUE(tk4::applyLotCertificate(t, "1200", "", nullptr)
                    .english.startsWith("the value at 25 °C (1200 µS/cm) contradicts"));
    EXPECT_DOUBLE_EQ(t.nominalUs, 1413); // unchanged by a refusal
}

struct FileCase
{
    const char *text;
    const char *english; // the start of the problem; nullptr: accepted
};

TEST(Standards, CertificateFile)
{
    const FileCase cases[] = {
        {"", "the standard has neither a table"},
        {"name: X\n25 1413\n", "the standard's table needs at least two points, it has 1"},
        {"20 1278\n20 1300\n", "the temperatures of the standard's table must rise: point 2"},
        {"25 1413\n20 1278\n", "the temperatures of the standard's table must rise: point 2"},
        {"20 1278\n25 -1413\n", "point 2 of the standard's table (25.0 °C) has no positive"},
        {"20 1278\n25 0\n", "point 2 of the standard's table"},
        {"20 1278\n25 abc\n", "line 2 of the standard's certificate cannot be read: \"25 abc\""},
        {"20 1278 5\n", "line 1 of the standard's certificate cannot be read"},
        {"colour: blue\n", "line 1 of the standard's certificate cannot be read"},
        {"value25: 1413\ncoefficient: 1.9\n20 1278\n25 1413\n", "the standard's certificate has "
                                                                "both a table and"},
        {"value25: 1413\ncoefficient: -5\nrange: 0 50\n", "the temperature coefficient -5.00"},
        {"value25: -3\ncoefficient: 2\n", "the standard's value at 25 °C must be a positive"},
        {"# bottle 7\nname: Lab 1413\nsource: lot certificate\n15;1147\n20\t1278\n25 1413\n30 "
         "1548,0\n",
         nullptr},
        {"value25: 500\ncoefficient: 1,9\n", nullptr},
        // Implausible for a conductivity standard, each with its reason.
        {"20 1300\n25 1278\n", "the conductivity of the standard's table falls with the "
                               "temperature: 1278 µS/cm at 25.0 °C after 1300"},
        {"20 1000\n25 1413\n", "the standard's temperature coefficient between 20.0 and 25.0 °C "
                               "is 5.85 %/°C, outside the 0.5 to 3.5 %/°C"},
        {"0 0.001\n25 1\n", "the standard's temperature coefficient between 0.0 and 25.0 °C is "
                            "4.00 %/°C"},
        {"value25: 500\ncoefficient: 0.1\n", "the standard's temperature coefficient between "
                                             "15.0 and 35.0 °C is 0.10 %/°C"},
        {"30 1548\n35 1687\n", "the standard's table does not reach 25 °C (30.0 to 35.0 °C) and "
                               "no value at 25 °C is given"},
        // A certified value that contradicts its table beyond 5 % is refused.
        {"value25: 1300\n20 1278\n25 1413\n30 1548\n",
         "the value at 25 °C (1300 µS/cm) contradicts the certificate's table (1413 µS/cm at "
         "25 °C) by -8.00 %"},
        {"value25: 1408\n30 1548\n35 1687\n", nullptr}, // the table does not reach 25 °C
    };
    for (const FileCase &c : cases) {
        const auto parsed = tk4::parseStandardFile(QByteArray(c.text), QStringLiteral("lab.txt"));
        if (c.english) {
            EXPECT_FALSE(parsed.standard) << c.text;
            EXPECT_TRUE(parsed.problem.english.startsWith(QString::fromUtf8(c.english)))
                << c.text << " gives " << parsed.problem.english.toStdString();
            EXPECT_FALSE(parsed.problem.czech.isEmpty());
        } else {
            ASSERT_TRUE(parsed.standard) << c.text << parsed.problem.english.toStdString();
        }
    }
    const auto lab =
        *tk4::parseStandardFile("name: Lab 1413\n20 1278\n25 1413\n30 1548\n", "x.txt").standard;
    EXPECT_EQ(lab.name, "Lab 1413");
    EXPECT_DOUBLE_EQ(lab.nominalUs, 1413); // taken from the table at 25 °C
    const auto linear =
        *tk4::parseStandardFile("value25: 500\ncoefficient: 2\n", "lin.txt").standard;
    EXPECT_EQ(linear.name, "lin");
    EXPECT_DOUBLE_EQ(*tk4::standardValueAt(linear, 20).valueUs, 450); // 500 × (1 − 0.1)
    EXPECT_FALSE(tk4::standardValueAt(linear, 36).valueUs);           // 15 to 35 °C by default

    // A bottle's certified value at 25 °C that differs from its table's: the table is scaled
    // to it (what the computation uses is what the certificate shows), and it is said so.
    const auto bottle =
        tk4::parseStandardFile("value25: 1408\n20 1278\n25 1413\n30 1548\n", "b.txt");
    ASSERT_TRUE(bottle.standard);
    EXPECT_DOUBLE_EQ(bottle.standard->nominalUs, 1408);
    EXPECT_NEAR(*tk4::standardValueAt(*bottle.standard, 25).valueUs, 1408, 1e-9);
    EXPECT_NEAR(*tk4::standardValueAt(*bottle.standard, 20).valueUs, 1278 * 1408.0 / 1413, 1e-9);
    EXPECT_NEAR(bottle.standard->tableScale, 1408.0 / 1413, 1e-12);
    EXPECT_EQ(bottle.note.english.toStdString(),
              "the certificate's table (1413 µS/cm at 25 °C) is scaled to the certified value "
              "1408 µS/cm (x0.99646)");
    // Written and read back, it is the same standard with the same note.
    const auto again = tk4::parseStandardFile(tk4::standardFileText(*bottle.standard), "c.txt");
    ASSERT_TRUE(again.standard);
    EXPECT_NEAR(again.standard->table[0].conductivityUs, bottle.standard->table[0].conductivityUs,
                1e-6);
    EXPECT_FALSE(again.note.isEmpty());

    // What standardFileText writes reads back the same.
    const auto back = *tk4::parseStandardFile(tk4::standardFileText(lab), "y.txt").standard;
    EXPECT_EQ(back.name, lab.name);
    ASSERT_EQ(back.table.size(), 3);
    EXPECT_EQ(back.table[2].conductivityUs, 1548);
}

TEST(Standards, UserStandardsAreKeptForTheNextTime)
{
    QTemporaryDir dir;
    // The folder "data" does not exist in the new temporary directory, so saving has to create it.
    const QString path = dir.filePath(QStringLiteral("data/standards.json"));
    // A missing file counts as an empty list.
    EXPECT_TRUE(tk4::loadUserStandards(path).standards.isEmpty()); // none yet
    auto a = *tk4::parseStandardFile("name: A\n20 1278\n25 1413\n", "a").standard;
    auto b = *tk4::parseStandardFile("name: B\nvalue25: 500\ncoefficient: 1.8\nrange: 10 30\n", "b")
                  .standard;
    auto list = tk4::withStandard({}, a);
    list = tk4::withStandard(list, b);
    // The list already holds its own copy of A, so this change reaches it through the next call
    // alone.
    a.table[1].conductivityUs = 1412;
    list = tk4::withStandard(list, a); // the same name replaces
    // An empty problem means that the save succeeded.
    ASSERT_TRUE(tk4::saveUserStandards(list, path).isEmpty());
    const auto loaded = tk4::loadUserStandards(path);
    // Two and not three: the second A took the place of the first, and B stayed behind it.
    ASSERT_EQ(loaded.standards.size(), 2);
    EXPECT_EQ(loaded.standards[0].table[1].conductivityUs, 1412);
    EXPECT_EQ(*loaded.standards[1].linearCoefficient, 1.8);
    EXPECT_EQ(loaded.standards[1].linearHighC, 30);
}

#ifdef Q_OS_UNIX
// A disk that takes only part of the file (a file size limit for this process, RLIMIT_FSIZE,
// writes beyond it fail as on a full disk): reported, and the kept file stays as it was.
TEST(Standards, KeptStandardsOnAFullDiskAreReportedAndNothingIsLost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("standards.json"));
    const auto a = *tk4::parseStandardFile("name: A\n20 1278\n25 1413\n", "a").standard;
    ASSERT_TRUE(tk4::saveUserStandards({a}, path).isEmpty());
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The exact bytes of the good file, for the comparison after the failed save.
    const QByteArray before = kept.readAll();
    kept.close();

    // Declared outside the block so that it is judged after the limit is lifted; a test report
    // written to a file would run into the limit as well.
    tk4::Bilingual problem;
    {
        // By default this signal ends the process. Ignored, it lets the write return an error that
        // the saving code can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Starts from the old values so that just the soft limit changes. The hard limit stays,
        // and a process may raise its soft limit back up to it without special rights.
        rlimit limit = old;
        // Exactly the size of the file with one standard, so the three standards saved below
        // cannot fit.
        limit.rlim_cur = rlim_t(before.size());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        problem = tk4::saveUserStandards({a, a, a}, path);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_TRUE(problem.czech.startsWith(QStringLiteral("Roztok nelze uložit do")))
        << problem.czech.toStdString();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Writing straight into the kept file would have cut it short; it has to be byte for byte the
    // same.
    EXPECT_EQ(kept.readAll(), before);
    // No half-written temporary file may stay beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"standards.json"});
}
#endif

} // namespace
