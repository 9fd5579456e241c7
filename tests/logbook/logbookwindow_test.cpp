// The logbook window on a real SQLite file, offscreen with QTest on its widgets: times with
// their offsets in the order of their instants, the count, the transmitter's filter in any
// case on Return, the export of the selected row, the PDF's heading and pages, the question
// before a large PDF, and an export that runs beside the window and is cancelled.
#include "logbookfill.h"
#include "logbookwindow.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tk4::logbook;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of a PDF by pdftotext (poppler-utils), without its white space.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext (poppler-utils, scripts/install-deps.sh) did not run";
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput())
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

class LogbookWindowTest : public testing::Test
{
protected:
    LogbookSettings settings() const
    {
        LogbookSettings s;
        s.localPath = dir.filePath(QStringLiteral("logbook.sqlite"));
        s.technician = QStringLiteral("Jana Nováková");
        return s;
    }
    // A logbook of `entries` generated entries, and the window on it.
    void open(int entries, const QList<Entry> &more = {})
    {
        StoreStatus status;
        {
            auto store = LogStore::openSqlite(settings().localPath, &status);
            ASSERT_TRUE(store) << problemText(status).toStdString();
            if (entries > 0)
                fillLogbook(*store, entries);
            for (const Entry &e : more)
                ASSERT_TRUE(store->put(e, Delivery::Kept, &status));
        }
        logbook = std::make_unique<Logbook>(settings(), QStringLiteral("test"));
        window = std::make_unique<LogbookWindow>(*logbook, dialogs);
        window->resize(1100, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    // The window's reads run on its reader's thread.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->reading(); }, 60000));
    }
    // Starts the export and waits for its end; true when the file was written.
    bool exported(const std::function<bool()> &start)
    {
        bool written = false, ended = false;
        QMetaObject::Connection c = QObject::connect(window.get(), &LogbookWindow::exportFinished,
                                                     [&](bool w) { written = w, ended = true; });
        if (!start()) {
            QObject::disconnect(c);
            return false;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 120000));
        QObject::disconnect(c);
        return written;
    }
    void exportTo(const QString &csv)
    {
        window->chooseCsvFile = [csv] {
            return std::optional<tk4::CsvTarget>({csv, tk4::CsvDialect::Plain});
        };
    }
    QStringList files() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("denik*")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<Logbook> logbook;
    std::unique_ptr<LogbookWindow> window;
};

Entry entryAt(const QString &iso, const QString &transmitter)
{
    Entry e = Entry::create(QStringLiteral("Zápis K_sondy"));
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    e.time = t.toOffsetFromUtc(t.offsetFromUtc());
    e.transmitter = transmitter;
    e.technician = QStringLiteral("Jana Nováková");
    e.outcome = Outcome::Done;
    return e;
}

} // namespace

TEST_F(LogbookWindowTest, TimesWithTheirOffsetsTheCountAndTheTransmitterInAnyCaseOnReturn)
{
    // Summer time, winter time and UTC: by the clock 10:00 comes last, by the instant first.
    open(0, {entryAt(QStringLiteral("2026-07-01T10:00:00+02:00"), QStringLiteral("Kotelna 2")),
             entryAt(QStringLiteral("2026-07-01T09:30:00+01:00"), QStringLiteral("KOTELNA 2")),
             entryAt(QStringLiteral("2026-07-01T08:45:00Z"), QStringLiteral("Kotelna 3"))});
    const EntryModel &m = window->model();
    ASSERT_EQ(m.rowCount(), 3);
    const QStringList times = {m.data(m.index(0, EntryModel::Time), Qt::DisplayRole).toString(),
                               m.data(m.index(1, EntryModel::Time), Qt::DisplayRole).toString(),
                               m.data(m.index(2, EntryModel::Time), Qt::DisplayRole).toString()};
    EXPECT_EQ(times, QStringList({"1. 7. 2026 08:45:00 +00:00", "1. 7. 2026 09:30:00 +01:00",
                                  "1. 7. 2026 10:00:00 +02:00"}));
    EXPECT_EQ(window->countLabel->text(), QStringLiteral("Záznamů: 3"));

    QLineEdit *typed = window->transmitterFilter->lineEdit();
    typed->setFocus();
    typed->selectAll(); // in place of "(vše)"
    QTest::keyClicks(typed, QStringLiteral("kotelna 2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(m.rowCount(), 3); // nothing while typing
    QTest::keyClick(typed, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.rowCount() == 2; }, 10000));
    EXPECT_EQ(m.entry(0).transmitter, QStringLiteral("KOTELNA 2"));
    EXPECT_EQ(m.entry(1).transmitter, QStringLiteral("Kotelna 2"));
    EXPECT_EQ(window->countLabel->text(), QStringLiteral("Záznamů: 2"));
}

TEST_F(LogbookWindowTest, OneSelectedRowExportsThatRowNoneSelectedEveryEntry)
{
    open(30);
    EXPECT_EQ(window->countLabel->text(), QStringLiteral("Záznamů: 30"));
    // The file dialog names what it saves.
    QString title;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            d->reject();
        }
    });
    probe.start();
    EXPECT_FALSE(window->exportCsv());
    probe.stop();
    EXPECT_EQ(title, QStringLiteral("Uložit výpis ze servisního deníku jako CSV"));

    const QString csv = dir.filePath(QStringLiteral("denik.csv"));
    exportTo(csv);
    const QRect third = window->entryTable->visualRect(window->model().index(2, 1));
    QTest::mouseClick(window->entryTable->viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_EQ(window->entryTable->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(window->countLabel->text().startsWith(QStringLiteral("Záznamů: 30, vybráno: 1")));
    const QString id = window->model().entry(2).id;
    ASSERT_TRUE(exported([&] { return window->exportCsv(); }));
    QList<QByteArray> lines = fileBytes(csv).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(id.toUtf8()));

    window->entryTable->clearSelection();
    ASSERT_TRUE(exported([&] { return window->exportCsv(); }));
    lines = fileBytes(csv).trimmed().split('\n');
    EXPECT_EQ(lines.size(), 31);
}

TEST_F(LogbookWindowTest, PdfStatesWhatItIsAndCountsItsPages)
{
    open(300);
    const QString pdf = dir.filePath(QStringLiteral("denik.pdf"));
    window->choosePdfFile = [pdf] { return pdf; };
    window->technicianFilter->setCurrentText(QStringLiteral("Technik 1"));
    window->applyFilter();
    settle();
    ASSERT_EQ(window->total(), 100);
    ASSERT_TRUE(exported([&] { return window->exportPdf(); }));
    EXPECT_TRUE(dialogs.questions.isEmpty());
    const QString text = pdfText(pdf);
    auto has = [&](const QString &s) {
        return text.contains(QString(s).remove(QRegularExpression(QStringLiteral("\\s"))));
    };
    EXPECT_TRUE(has(QStringLiteral("Výpis ze servisního deníku TK4")));
    EXPECT_TRUE(has(QStringLiteral("Filtr: technik „Technik 1“")));
    EXPECT_TRUE(
        has(QStringLiteral("Databáze: soubor ") + QDir::toNativeSeparators(settings().localPath)));
    EXPECT_TRUE(has(QStringLiteral("Exportoval: Jana Nováková")));
    EXPECT_TRUE(has(QStringLiteral("Záznamů: 100")));
    {
        // The chain's last hash, as "Ověřit deník" finds it.
        StoreStatus status;
        auto store = LogStore::openSqlite(settings().localPath, &status);
        ASSERT_TRUE(store);
        const QString head = store->verify().lastHash;
        ASSERT_EQ(head.size(), 64);
        EXPECT_TRUE(has(QStringLiteral("Poslední haš řetězce záznamů: ") + head));
    }
    // Every entry's id (i = 1, 4, ..., 298), and "Strana x z y" on each of the y pages.
    for (int i = 1; i < 300; i += 3)
        EXPECT_TRUE(
            has(QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'))))
            << i;
    const int pages = int(text.count(QStringLiteral("Strana")));
    ASSERT_GE(pages, 2);
    for (int p = 1; p <= pages; ++p)
        EXPECT_TRUE(has(QStringLiteral("Strana %1 z %2").arg(p).arg(pages))) << p;
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))));
}

TEST_F(LogbookWindowTest, PdfOfManyEntriesAsksFirst)
{
    open(int(LogbookWindow::PdfAskAbove) + 1);
    bool chosen = false;
    window->choosePdfFile = [&] {
        chosen = true;
        return dir.filePath(QStringLiteral("denik.pdf"));
    };
    dialogs.answers = {false};
    EXPECT_FALSE(window->exportPdf());
    ASSERT_EQ(dialogs.questions.size(), 1);
    // The count with the Czech group separator (a no-break space of one width or another).
    EXPECT_TRUE(dialogs.questions[0].contains(QRegularExpression(
        QStringLiteral("\\b2\\s001\\b"), QRegularExpression::UseUnicodePropertiesOption)))
        << dialogs.questions[0].toStdString();
    EXPECT_FALSE(chosen);
    EXPECT_FALSE(window->exportRunning());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(LogbookWindowTest, ExportRunsBesideTheWindowAndItsCancelLeavesNoFile)
{
    // The window's own timer keeps firing while a large export runs; "Zrušit export" then
    // leaves the old file as it was and no other.
    open(40000);
    const QString csv = dir.filePath(QStringLiteral("denik.csv"));
    {
        QFile old(csv);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old export\n");
    }
    exportTo(csv);
    int ticksWhileExporting = 0;
    bool progressShown = false;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!window->exportRunning())
            return;
        progressShown = progressShown || (window->exportProgress->isVisible() &&
                                          window->cancelExportButton->isVisible());
        if (++ticksWhileExporting == 3)
            QTest::mouseClick(window->cancelExportButton, Qt::LeftButton);
    });
    tick.start();
    EXPECT_FALSE(exported([&] { return window->exportCsv(); }));
    tick.stop();
    EXPECT_GE(ticksWhileExporting, 3) << "the export ended before the window's timer fired";
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(window->exportProgress->isVisible());
    EXPECT_TRUE(window->csvButton->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(fileBytes(csv), QByteArray("the old export\n"));
    EXPECT_EQ(files(), QStringList({"denik.csv"}));
    EXPECT_TRUE(window->exportLabel->text().contains(QStringLiteral("zrušen")));

    // The window closed in the middle of an export: the same, once the export has ended on
    // its own.
    ASSERT_TRUE(window->exportCsv());
    window.reset();
    EXPECT_TRUE(
        QTest::qWaitFor([] { return qApp->findChildren<BackgroundExport *>().isEmpty(); }, 120000));
    EXPECT_EQ(fileBytes(csv), QByteArray("the old export\n"));
    EXPECT_EQ(files(), QStringList({"denik.csv"}));
}

TEST_F(LogbookWindowTest, ASilentServerLeavesTheWindowFreeAndThenShowsTheJournal)
{
    // A server that accepts the connection and never answers: the window opens at once, its
    // own timer keeps firing while the read waits, then this computer's journal is shown.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    {
        StoreStatus status;
        auto store = LogStore::openSqlite(settings().localPath, &status);
        ASSERT_TRUE(store);
        fillLogbook(*store, 5);
    }
    LogbookSettings s = settings();
    s.useServer = true;
    s.server.host = QStringLiteral("127.0.0.1");
    s.server.port = silent.serverPort();
    s.server.database = QStringLiteral("tk4");
    s.server.sslMode = QStringLiteral("disable");
    s.server.connectTimeoutS = 4;
    logbook = std::make_unique<Logbook>(s, QStringLiteral("test"));
    window = std::make_unique<LogbookWindow>(*logbook, dialogs);
    window->show();
    EXPECT_TRUE(window->reading());
    EXPECT_EQ(window->statusLabel->text(), QStringLiteral("načítám…"));
    int ticksWhileReading = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (window->reading() && !held.isEmpty())
            ++ticksWhileReading;
    });
    tick.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->reading(); }, 120000));
    tick.stop();
    EXPECT_GE(ticksWhileReading, 3) << "the read ended before the window's timer fired";
    EXPECT_EQ(window->model().rowCount(), 5);
    EXPECT_EQ(window->total(), 5);
    EXPECT_TRUE(window->statusLabel->text().contains(
        QStringLiteral("Server není dostupný, zobrazuje se deník tohoto počítače.")))
        << window->statusLabel->text().toStdString();
    EXPECT_GT(window->transmitterFilter->count(), 1); // the journal's choices
    window.reset();
    silent.close(); // an attempt started meanwhile is refused at once, not held
    for (QTcpSocket *h : std::as_const(held))
        h->abort();
    if (logbook->courier()) {
        EXPECT_TRUE(logbook->courier()->stop(30000));
    }
}

TEST_F(LogbookWindowTest, TheTableReadsItsNextPagesOnTheReadersThread)
{
    open(450);
    EntryModel &m = window->model();
    ASSERT_EQ(m.rowCount(), EntryModel::PageSize);
    for (int expected : {400, 450}) {
        ASSERT_TRUE(m.canFetchMore({}));
        m.fetchMore({});
        EXPECT_FALSE(m.canFetchMore({})); // asked once until the page is there
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.rowCount() == expected; }, 60000));
    }
    EXPECT_FALSE(m.canFetchMore({}));
    QSet<QString> ids;
    for (int r = 0; r < m.rowCount(); ++r)
        ids.insert(m.entry(r).id);
    EXPECT_EQ(ids.size(), 450);
}
