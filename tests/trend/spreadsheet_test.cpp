// The Czech dialect as LibreOffice Calc takes it in a Czech locale: the time a date and time,
// every value a number. Debian's LibreOffice converts the file headless; the test is skipped,
// with a message, where it is not installed.
#include "csvformat.h"
#include "samples.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using namespace trendtest;

struct Cell
{
    QString type; // "date", "float", "string", or empty for an empty cell
    QString value;
};

// The cells of the first sheet of a flat OpenDocument spreadsheet, row by row.
QList<QList<Cell>> sheetCells(const QByteArray &fods)
{
    QList<QList<Cell>> rows;
    QXmlStreamReader xml(fods);
    int tables = 0;
    while (!xml.atEnd() && tables < 2) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("table"))
            ++tables;
        else if (xml.name() == QLatin1String("table-row") && tables == 1)
            rows.append(QList<Cell>());
        else if (xml.name() == QLatin1String("table-cell") && !rows.isEmpty()) {
            const auto a = xml.attributes();
            Cell c;
            c.type = a.value(QLatin1String("office:value-type")).toString();
            c.value = c.type == QLatin1String("date")
                          ? a.value(QLatin1String("office:date-value")).toString()
                          : a.value(QLatin1String("office:value")).toString();
            const int repeated =
                std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            for (int i = 0; i < std::min(repeated, 16); ++i)
                rows.last().append(c);
        }
    }
    return rows;
}

TEST(Spreadsheet, CzechCalcReadsTheTimeAsDateAndTimeAndTheValuesAsNumbers)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/install-deps.sh installs "
                        "libreoffice-calc-nogui";
    const QList<tk4::MeasurementSample> samples = {
        reading(stamp(2026, 12, 21, 10, 15, 30, 250, 3600), 8103.73f, 123.4e-6f, 123e-6f, 25.0f,
                123.4e-6f),
        reading(stamp(2026, 12, 21, 10, 15, 35, 5, 3600), 1.0f / 3.0f, 1.5e-6f, -3.5e-6f, -0.5f,
                2000e-6f),
        failedReading(stamp(2026, 12, 21, 10, 15, 40, 999, 3600)),
    };
    QByteArray csv = tk4::formatCsvHeader(tk4::CsvDialect::Czech);
    for (const auto &s : samples)
        csv += tk4::formatCsvLine(s, tk4::CsvDialect::Czech);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mereni.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(csv);
    file.close();
    // The import of a Czech desktop: ';' between fields, '"' around text, UTF-8, from line 1,
    // the language Czech (1029).
    QProcess lo;
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=") +
                  QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
              QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:59,34,76,1,,1029"),
              QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"),
              dir.path(), path});
    ASSERT_TRUE(lo.waitForFinished(120000)) << "LibreOffice did not finish";
    QFile converted(dir.filePath(QStringLiteral("mereni.fods")));
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly))
        << "no converted file: " << lo.readAllStandardError().toStdString();
    const QList<QList<Cell>> rows = sheetCells(converted.readAll());
    ASSERT_GE(rows.size(), 4);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QList<Cell> &row = rows[i + 1];
        ASSERT_GE(row.size(), 6);
        EXPECT_EQ(row[0].type, QStringLiteral("date"));
        // The clock time; Calc's file keeps it to the hundredth of a second.
        const QDateTime clock = samples[i].time.toOffsetFromUtc(samples[i].time.offsetFromUtc());
        const QDateTime read = QDateTime::fromString(row[0].value, Qt::ISODateWithMs);
        ASSERT_TRUE(read.isValid()) << row[0].value.toStdString();
        EXPECT_EQ(read.date(), clock.date());
        EXPECT_NEAR(read.time().msecsTo(clock.time()), 0, 10) << row[0].value.toStdString();
        if (!samples[i].ok) {
            for (int c = 1; c < 6; ++c)
                EXPECT_TRUE(row[c].type.isEmpty()) << c; // a failed reading's empty fields
            continue;
        }
        const float values[] = {samples[i].value(tk4::Quantity::Resistance),
                                samples[i].value(tk4::Quantity::Conductance) * 1e6f,
                                samples[i].value(tk4::Quantity::ConductivityRaw) * 1e6f,
                                samples[i].value(tk4::Quantity::Temperature),
                                samples[i].value(tk4::Quantity::Conductivity) * 1e6f};
        for (int c = 1; c < 6; ++c) {
            EXPECT_EQ(row[c].type, QStringLiteral("float")) << c;
            EXPECT_NEAR(row[c].value.toDouble(), values[c - 1], std::abs(values[c - 1]) * 1e-6)
                << c;
        }
    }
}

} // namespace
