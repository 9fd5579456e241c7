// The window "Převodníky" on a logbook built here: reached from the main window's "Soubor"
// menu, its table filtered and sorted, a transmitter's page with its charts, a registration
// refused for a serial number already taken and a probe moved after the question, the
// exports written whole where the test chose; the pictures of docs/ when asked for.
#include "logbooksource.h"
#include "mainwindow.h"
#include "portmapping.h"
#include "registerfixture.h"
#include "registerwindow.h"
#include "scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace registertest;

namespace {

QString shots()
{
    return qEnvironmentVariable("TK4_SCREENSHOT_DIR");
}

// Waits for the window's reads (on threads of their own) to end.
bool settled(RegisterWindow *w)
{
    return QTest::qWaitFor([w] { return !w->isReading(); }, 30000);
}

int seriesCount(QChartView *view)
{
    return int(view->chart()->series().size());
}

} // namespace

TEST(RegisterWindow, TablePageQuestionsAndExports)
{
    QTemporaryDir scratch;
    tk4::logbook::LogbookSettings settings;
    settings.localPath = scratch.filePath(QStringLiteral("logbook.sqlite"));
    settings.retryIntervalMs = 0;
    settings.technician = QStringLiteral("Jana Nováková");
    Logbook logbook(settings, QStringLiteral("test"));
    fill(logbook);
    LogbookSource::forgetResults();

    ScriptedDialogs dialogs;
    tk4::MainWindow form(&dialogs);
    installTransmitterRegister(form, form.statusBar(), logbook, dialogs);
    QAction *open = nullptr;
    for (QAction *a : form.fileMenu()->actions()) {
        if (a->text().remove(QLatin1Char('&')) == QStringLiteral("Převodníky…"))
            open = a;
    }
    ASSERT_NE(open, nullptr);
    open->trigger();
    RegisterWindow *w = form.findChild<RegisterWindow *>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Převodníky"));
    ASSERT_EQ(w->filter().rowCount(), 3);
    EXPECT_TRUE(
        w->statusLabel->text().contains(QStringLiteral("2 převodníky po termínu kalibrace")))
        << w->statusLabel->text().toStdString();

    // Filtered by state and by text; sorted by the due date.
    w->stateFilter->setCurrentIndex(w->stateFilter->findText(QStringLiteral("po termínu")));
    EXPECT_EQ(w->filter().rowCount(), 2);
    w->stateFilter->setCurrentIndex(0);
    w->searchEdit->setText(QStringLiteral("teplárna"));
    ASSERT_EQ(w->filter().rowCount(), 1);
    w->searchEdit->clear();
    w->registerTable->sortByColumn(RegisterModel::Due, Qt::DescendingOrder);
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w->filter().index(0, RegisterModel::Tag).data().toString(),
              QStringLiteral("Kotelna 2"));

    // Its page: three calibrations; K and the deviation with its band drawn.
    ASSERT_TRUE(w->select(QStringLiteral("1001")));
    ASSERT_TRUE(settled(w));
    ASSERT_TRUE(w->page());
    EXPECT_EQ(w->page()->events.size(), 3);
    EXPECT_EQ(seriesCount(w->kChart), 1);
    EXPECT_EQ(seriesCount(w->deviationChart), 2); // the tolerance band and the deviations
    EXPECT_EQ(seriesCount(w->zeroChart), 1);
    EXPECT_EQ(w->entryTable->rowCount(), 6);
    EXPECT_TRUE(w->pageHeader->text().contains(QStringLiteral("v pořádku")));
    if (!shots().isEmpty()) {
        w->resize(1250, 820);
        w->show();
        ASSERT_TRUE(settled(w));
        QApplication::processEvents();
        w->grab().save(QDir(shots()).filePath(QStringLiteral("register-window.png")));
    }

    // A serial number already taken: refused, both named, nothing recorded.
    const int before = int(w->currentRegister().rows.size());
    EXPECT_FALSE(w->registerTransmitter(id("1001", "Kotelna 3", "", 6)));
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last(),
              QStringLiteral("Výrobní číslo 1001 už má převodník „Kotelna 2“: převodník „Kotelna "
                             "3“ nelze zaevidovat se stejným číslem."));
    EXPECT_EQ(w->currentRegister().rows.size(), before);

    // The probe of Kotelna 2 put on a new transmitter: asked, refused, nothing recorded;
    // asked again and moved: the old holder has it no more.
    dialogs.answers = {false};
    EXPECT_FALSE(w->registerTransmitter(id("1003", "Kotelna 3", "P-1", 6)));
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(dialogs.questions.last().startsWith(
        QStringLiteral("Sonda P-1 je v evidenci u převodníku „Kotelna 2“")))
        << dialogs.questions.last().toStdString();
    EXPECT_EQ(w->currentRegister().rows.size(), before);
    dialogs.answers = {true};
    EXPECT_TRUE(w->registerTransmitter(id("1003", "Kotelna 3", "P-1", 6)));
    ASSERT_TRUE(settled(w));
    ASSERT_EQ(w->currentRegister().rows.size(), before + 1);
    EXPECT_EQ(w->page()->row.serial, QStringLiteral("1003")); // the new one is shown
    for (const RegisterRow &r : w->currentRegister().rows) {
        if (r.serial == QStringLiteral("1001")) {
            EXPECT_TRUE(r.probeSerial.isEmpty());
        }
        if (r.serial == QStringLiteral("1003")) {
            EXPECT_EQ(r.probeSerial, QStringLiteral("P-1"));
            // The probe's history came with it: found 1, then 1/0.98.
            ASSERT_TRUE(r.health.kFirst);
            EXPECT_DOUBLE_EQ(*r.health.kFirst, 1.0);
        }
    }
    // A rename is an entry of its own; the transmitter keeps its history.
    Identity renamed = id("1002", "Věž A", "P-2", 3);
    EXPECT_TRUE(w->changeTransmitter(renamed));
    ASSERT_TRUE(settled(w));
    ASSERT_TRUE(w->select(QStringLiteral("Věž A")));
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w->page()->events.size(), 2);
    EXPECT_EQ(w->page()->changes.last().operation, operation::Renamed);

    // An interval of 0 in the settings is refused and the default stays.
    w->intervalEdit->setText(QStringLiteral("0"));
    w->saveSettingsButton->click();
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(dialogs.messages.last(),
              QStringLiteral("Interval kalibrace musí být aspoň 1 měsíc (zadáno 0)."));
    EXPECT_EQ(w->intervalEdit->text(), QStringLiteral("6"));

    // The exports: where the test chose, whole.
    const QString csv = scratch.filePath(QStringLiteral("prevodniky.csv"));
    w->chooseCsvFile = [&] { return std::make_optional(std::make_pair(csv, true)); };
    ASSERT_TRUE(w->exportCsv());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")); // for a Czech spreadsheet
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Označení;Výrobní číslo;")));
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1 + 4);
    const QString pdf = scratch.filePath(QStringLiteral("prehled.pdf"));
    w->choosePdfFile = [&] { return pdf; };
    ASSERT_TRUE(w->exportPdf());
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdfFile.read(5) == "%PDF-");
    // A folder that does not exist: told, nothing written.
    w->choosePdfFile = [&] { return scratch.filePath(QStringLiteral("nic/prehled.pdf")); };
    EXPECT_FALSE(w->exportPdf());
    EXPECT_TRUE(dialogs.messages.last().startsWith(QStringLiteral("Soubor „")));
    if (!shots().isEmpty())
        QFile::copy(pdf, QDir(shots()).filePath(QStringLiteral("register-overview.pdf")));
}

TEST(RegisterWindow, StatusLineCountsTheOverdueAtStartUp)
{
    QTemporaryDir scratch;
    tk4::logbook::LogbookSettings settings;
    settings.localPath = scratch.filePath(QStringLiteral("logbook.sqlite"));
    settings.technician = QStringLiteral("Jana Nováková");
    Logbook logbook(settings, QStringLiteral("test"));
    fill(logbook);
    tk4::openToolSettings()->remove(QStringLiteral("Register/LastNotice"));

    ScriptedDialogs dialogs;
    tk4::MainWindow form(&dialogs);
    installTransmitterRegister(form, form.statusBar(), logbook, dialogs);
    QLabel *label = form.statusBar()->findChild<QLabel *>(QStringLiteral("registerOverdue"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 30000));
    EXPECT_EQ(label->text(), QStringLiteral("2 převodníky po termínu kalibrace"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 30000));
    EXPECT_EQ(dialogs.messages.first(), QStringLiteral("2 převodníky po termínu kalibrace. "
                                                       "Podrobnosti: Soubor → Převodníky…"));

    // Once a day: a second start the same day says it in the status line only.
    ScriptedDialogs again;
    tk4::MainWindow second(&again);
    installTransmitterRegister(second, second.statusBar(), logbook, again);
    QLabel *secondLabel =
        second.statusBar()->findChild<QLabel *>(QStringLiteral("registerOverdue"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !secondLabel->text().isEmpty(); }, 30000));
    // The message, when there is one, comes in the same step as the label's text.
    EXPECT_TRUE(again.messages.isEmpty());
}

TEST(RegisterWindow, NoteOnThePortNamesItsTransmitterOrAsks)
{
    QTemporaryDir scratch;
    tk4::logbook::LogbookSettings settings;
    settings.localPath = scratch.filePath(QStringLiteral("logbook.sqlite"));
    settings.technician = QStringLiteral("Jana Nováková");
    Logbook logbook(settings, QStringLiteral("test"));
    ScriptedDialogs dialogs;
    RegisterWindow w(logbook, dialogs);
    ASSERT_TRUE(settled(&w));
    Identity a = id("2001", "Linka 1", "", 6);
    a.note = QStringLiteral("TK4 linka");
    Identity b = id("2002", "Linka 2", "", 6);
    b.note = QStringLiteral("TK4 linka");
    Identity c = id("2003", "Sklad", "", 6);
    c.note = QStringLiteral("TK4 sklad");
    for (const Identity &i : {a, b, c}) {
        ASSERT_TRUE(w.registerTransmitter(i));
        ASSERT_TRUE(settled(&w));
    }
    // One transmitter has the note: said and selected, nothing asked.
    w.noteOnWire = [] { return QStringLiteral("TK4 sklad"); };
    w.refresh(true);
    ASSERT_TRUE(settled(&w));
    EXPECT_TRUE(dialogs.questions.isEmpty());
    ASSERT_TRUE(w.page());
    EXPECT_EQ(w.page()->row.tag, QStringLiteral("Sklad"));
    EXPECT_TRUE(w.statusLabel->text().startsWith(
        QStringLiteral("Na portu je převodník „Sklad“ (poznámka „TK4 sklad“).")));
    // Two share it: asked which one is on the port.
    w.noteOnWire = [] { return QStringLiteral("TK4 linka"); };
    dialogs.answers = {false, true};
    w.refresh(true);
    ASSERT_TRUE(settled(&w));
    ASSERT_EQ(dialogs.questions.size(), 2);
    EXPECT_EQ(dialogs.questions.first(),
              QStringLiteral("Poznámku „TK4 linka“ mají převodníky „Linka 1“, „Linka 2“. Je na "
                             "portu převodník „Linka 1“?"));
    ASSERT_TRUE(w.page());
    EXPECT_EQ(w.page()->row.tag, QStringLiteral("Linka 2"));
}

TEST(RegisterWindow, ASilentServerNeverHoldsTheWindow)
{
    // A server that takes the connection and never answers: the window opens and goes on
    // serving its events while the read waits; it ends with this computer's logbook, told
    // as possibly incomplete.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir scratch;
    tk4::logbook::LogbookSettings settings;
    settings.localPath = scratch.filePath(QStringLiteral("logbook.sqlite"));
    settings.technician = QStringLiteral("Jana Nováková");
    {
        Logbook local(settings, QStringLiteral("test"));
        fill(local);
    }
    settings.useServer = true;
    settings.server.host = QStringLiteral("127.0.0.1");
    settings.server.port = silent.serverPort();
    settings.server.database = QStringLiteral("tk4");
    settings.server.user = QStringLiteral("tk4");
    settings.server.sslMode = QStringLiteral("disable");
    settings.server.connectTimeoutS = 2;
    settings.retryIntervalMs = 3600000; // the logbook itself leaves the server alone meanwhile
    Logbook logbook(settings, QStringLiteral("test"));
    ScriptedDialogs dialogs;
    RegisterWindow w(logbook, dialogs);
    EXPECT_TRUE(w.isReading());
    bool served = false;
    QTimer::singleShot(0, &w, [&] { served = w.isReading(); });
    ASSERT_TRUE(settled(&w));
    EXPECT_TRUE(served); // an event of the window ran while the read waited on the server
    EXPECT_TRUE(w.statusLabel->text().startsWith(incompleteText()))
        << w.statusLabel->text().toStdString();
    EXPECT_EQ(w.currentRegister().rows.size(), 3);
    EXPECT_TRUE(w.currentRegister().possiblyIncomplete);
}

TEST(RegisterWindow, IdentityDialogRefusesABadIntervalAndKeepsTheSerialOfAChange)
{
    Identity proposal = id("3001", "Linka 3", "P-30", 0);
    IdentityDialog fresh(proposal, false, 6);
    EXPECT_EQ(fresh.intervalEdit->text(), QStringLiteral("6")); // the default proposed
    for (const char *bad : {"0", "-2", "půl roku"}) {
        fresh.intervalEdit->setText(QString::fromUtf8(bad));
        fresh.buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(fresh.result(), QDialog::Rejected) << bad;
        EXPECT_FALSE(fresh.statusLabel->text().isEmpty()) << bad;
    }
    EXPECT_EQ(fresh.statusLabel->text(),
              QStringLiteral("Interval kalibrace „půl roku“ není celý počet měsíců."));
    fresh.intervalEdit->setText(QStringLiteral("12"));
    fresh.buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(fresh.result(), QDialog::Accepted);
    EXPECT_EQ(fresh.identity().intervalMonths, 12);
    EXPECT_EQ(fresh.identity().probeSerial, QStringLiteral("P-30"));

    IdentityDialog change(proposal, true, 6);
    EXPECT_TRUE(change.serialEdit->isReadOnly());
}

namespace {

// The identity's dialog that a click opens (modal, in its own event loop): `fill` reads and
// types into it, then it is accepted with "OK". False when no dialog came.
void answerIdentityDialog(std::function<void(IdentityDialog &)> fill, bool *answered,
                          int attempts = 100)
{
    QTimer::singleShot(0, [fill, answered, attempts] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<IdentityDialog *>(w);
            if (dialog && dialog->isVisible()) {
                fill(*dialog);
                dialog->buttons->button(QDialogButtonBox::Ok)->click();
                *answered = true;
                return;
            }
        }
        if (attempts > 0)
            answerIdentityDialog(fill, answered, attempts - 1);
    });
}

struct Proposed
{
    QString tag, serial, note, customer, point, interval;
};

Proposed proposedBy(const IdentityDialog &d)
{
    return {d.tagEdit->text(),      d.serialEdit->text(), d.noteEdit->text(),
            d.customerEdit->text(), d.pointEdit->text(),  d.intervalEdit->text()};
}

// A logbook of the register's tests in a folder of its own.
struct ScratchLogbook
{
    ScratchLogbook()
    {
        settings.localPath = scratch.filePath(QStringLiteral("logbook.sqlite"));
        settings.technician = QStringLiteral("Jana Nováková");
        logbook = std::make_unique<Logbook>(settings, QStringLiteral("test"));
        fill(*logbook);
        LogbookSource::forgetResults();
    }
    QTemporaryDir scratch;
    tk4::logbook::LogbookSettings settings;
    std::unique_ptr<Logbook> logbook;
};

const RegisterRow *rowOf(const Register &reg, const QString &serial)
{
    for (const RegisterRow &r : reg.rows) {
        if (r.serial == serial)
            return &r;
    }
    return nullptr;
}

// The identity entry of this operation among the page's logbook entries, as stored.
std::optional<IdentityChange> storedChange(const TransmitterPage &page, const QString &operation)
{
    for (const Entry &e : page.entries) {
        if (e.operation == operation)
            return identityChangeOf(e);
    }
    return std::nullopt;
}

bool entryTableHas(QTableWidget *table, const QString &operation)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 2) && table->item(r, 2)->text() == operation)
            return true;
    }
    return false;
}

} // namespace

// "Zaevidovat…" proposes what the tool knows already: the note last read on the port, the
// tag typed in the logbook's settings, and for a transmitter the logbook knows only by its
// name, its last service report's serial number, customer and measuring point. The
// registration is a logbook entry; the register and the new transmitter's page show it.
TEST(RegisterWindow, RegistrationProposesWhatIsKnownAndIsALogbookEntry)
{
    const struct
    {
        const char *what;
        const char *tagTyped;
        const char *select; // the row selected before the click
        Proposed proposed;
    } cases[] = {
        {"the note read on the port",
         "",
         "Kotelna 2",
         {"TK4 kotel 9", "", "TK4 kotel 9", "", "", "6"}},
        {"the tag typed", "Kotelna 9", "Kotelna 2", {"Kotelna 9", "", "TK4 kotel 9", "", "", "6"}},
        {"the service report of an unregistered one",
         "Kotelna 9",
         "TK4 sklad",
         {"TK4 sklad", "1005", "TK4 kotel 9", "Mlékárna Kolín", "Sklad louhu", "6"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchLogbook book;
        // Two service reports of TK4 sklad: the newer one's details are proposed.
        for (const auto &[days, serial, customer] :
             {std::tuple{40, "1004", "Mlékárna"}, {5, "1005", "Mlékárna Kolín"}}) {
            Entry report = Entry::create(QStringLiteral("Vydání protokolu o nastavení"));
            report.time = daysAgo(days);
            report.transmitter = QStringLiteral("TK4 sklad");
            report.written.insert(QStringLiteral("serial_number"), QLatin1String(serial));
            report.written.insert(QStringLiteral("customer"), QString::fromUtf8(customer));
            report.written.insert(QStringLiteral("measuring_point"), QStringLiteral("Sklad louhu"));
            report.outcome = tk4::logbook::Outcome::Done;
            book.logbook->record(report);
        }
        ScriptedDialogs dialogs;
        RegisterWindow w(*book.logbook, dialogs);
        w.noteOnWire = [] { return QStringLiteral(" TK4 kotel 9 "); };
        const QString typed = QString::fromUtf8(c.tagTyped);
        w.tagTyped = [typed] { return typed; };
        ASSERT_TRUE(settled(&w));
        ASSERT_TRUE(w.select(QString::fromUtf8(c.select)));
        ASSERT_TRUE(settled(&w));

        Proposed proposed;
        bool answered = false;
        answerIdentityDialog(
            [&](IdentityDialog &d) {
                proposed = proposedBy(d);
                EXPECT_FALSE(d.serialEdit->isReadOnly());
                if (d.serialEdit->text().isEmpty())
                    d.serialEdit->setText(QStringLiteral("1009"));
                d.probeEdit->setText(QStringLiteral("P-9"));
                d.intervalEdit->setText(QStringLiteral("12"));
            },
            &answered);
        w.addButton->click();
        ASSERT_TRUE(answered);
        const Proposed &want = c.proposed;
        EXPECT_EQ(proposed.tag, want.tag);
        EXPECT_EQ(proposed.serial, want.serial);
        EXPECT_EQ(proposed.note, want.note);
        EXPECT_EQ(proposed.customer, want.customer);
        EXPECT_EQ(proposed.point, want.point);
        EXPECT_EQ(proposed.interval, want.interval); // the default, 6 months
        ASSERT_TRUE(settled(&w));
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();

        const QString serial = want.serial.isEmpty() ? QStringLiteral("1009") : want.serial;
        const RegisterRow *row = rowOf(w.currentRegister(), serial);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->registered);
        EXPECT_EQ(row->tag, want.tag);
        EXPECT_EQ(row->note, QStringLiteral("TK4 kotel 9"));
        EXPECT_EQ(row->probeSerial, QStringLiteral("P-9"));
        EXPECT_EQ(row->intervalMonths, 12);
        EXPECT_EQ(row->customer, want.customer);
        EXPECT_EQ(w.currentRegister().rows.size(), 3 + (want.serial.isEmpty() ? 1 : 0));
        // Its page, with the entry of its registration among its logbook entries.
        ASSERT_TRUE(w.page());
        EXPECT_EQ(w.page()->row.serial, serial);
        ASSERT_FALSE(w.page()->changes.isEmpty());
        EXPECT_EQ(w.page()->changes.last().operation, operation::Created);
        const std::optional<IdentityChange> stored = storedChange(*w.page(), operation::Created);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->identity.serial, serial);
        EXPECT_EQ(stored->identity.tag, want.tag);
        EXPECT_EQ(stored->identity.note, QStringLiteral("TK4 kotel 9"));
        EXPECT_EQ(stored->identity.probeSerial, QStringLiteral("P-9"));
        EXPECT_EQ(stored->identity.intervalMonths, 12);
        EXPECT_EQ(stored->identity.measuringPoint, want.point);
        EXPECT_EQ(stored->technician, QStringLiteral("Jana Nováková"));
        EXPECT_TRUE(entryTableHas(w.entryTable, operation::Created));
        // TK4 sklad, registered under its name, keeps its failed check of 50 days ago.
        EXPECT_EQ(w.page()->events.size(), want.serial.isEmpty() ? 0 : 1);
    }
}

// "Upravit…" shows the transmitter as registered, its serial number fixed; each change is
// a logbook entry of its own, and the transmitter keeps its history.
TEST(RegisterWindow, EditingRenamesOrChangesTheProbeAsEntriesOfTheirOwn)
{
    const struct
    {
        const char *what;
        const char *tag;
        const char *probe;
        const char *customer;
        const QString &operation;
        const char *previousTag;
        const char *previousProbe;
    } cases[] = {
        {"renamed", "Kotelna 2A", "P-1", "Teplárna Sever", operation::Renamed, "Kotelna 2", ""},
        {"probe changed", "Kotelna 2", "P-5", "Teplárna Sever", operation::ProbeChanged, "", "P-1"},
        {"customer changed", "Kotelna 2", "P-1", "Teplárna Jih", operation::DetailsChanged, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchLogbook book;
        ScriptedDialogs dialogs;
        RegisterWindow w(*book.logbook, dialogs);
        ASSERT_TRUE(settled(&w));
        ASSERT_TRUE(w.select(QStringLiteral("Kotelna 2")));
        ASSERT_TRUE(settled(&w));
        ASSERT_TRUE(w.editButton->isEnabled());

        Proposed shown;
        bool readOnly = false;
        bool answered = false;
        answerIdentityDialog(
            [&](IdentityDialog &d) {
                shown = proposedBy(d);
                readOnly = d.serialEdit->isReadOnly();
                d.tagEdit->setText(QString::fromUtf8(c.tag));
                d.probeEdit->setText(QString::fromUtf8(c.probe));
                d.customerEdit->setText(QString::fromUtf8(c.customer));
            },
            &answered);
        w.editButton->click();
        ASSERT_TRUE(answered);
        EXPECT_EQ(shown.tag, QStringLiteral("Kotelna 2"));
        EXPECT_EQ(shown.serial, QStringLiteral("1001"));
        EXPECT_TRUE(readOnly);
        EXPECT_EQ(shown.customer, QStringLiteral("Teplárna Sever"));
        EXPECT_EQ(shown.point, QStringLiteral("Kotel K2"));
        EXPECT_EQ(shown.interval, QStringLiteral("6"));
        ASSERT_TRUE(settled(&w));
        EXPECT_TRUE(dialogs.questions.isEmpty()); // P-5 is recorded with no one
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();

        const RegisterRow *row = rowOf(w.currentRegister(), QStringLiteral("1001"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->tag, QString::fromUtf8(c.tag));
        EXPECT_EQ(row->probeSerial, QString::fromUtf8(c.probe));
        EXPECT_EQ(row->customer, QString::fromUtf8(c.customer));
        EXPECT_EQ(w.currentRegister().rows.size(), 3);
        ASSERT_TRUE(w.page());
        EXPECT_EQ(w.page()->row.serial, QStringLiteral("1001"));
        ASSERT_EQ(w.page()->changes.size(), 2); // registered, then this change
        EXPECT_EQ(w.page()->changes.last().operation, c.operation);
        const std::optional<IdentityChange> stored = storedChange(*w.page(), c.operation);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->identity.tag, QString::fromUtf8(c.tag));
        EXPECT_EQ(stored->previousTag, QString::fromUtf8(c.previousTag));
        EXPECT_EQ(stored->previousProbe, QString::fromUtf8(c.previousProbe));
        EXPECT_EQ(stored->identity.probeSerial, QString::fromUtf8(c.probe));
        EXPECT_TRUE(entryTableHas(w.entryTable, c.operation));
        // Its three calibrations and checks stay its own under any name.
        EXPECT_EQ(w.page()->events.size(), 3);
        // The probe's history is the probe's: P-1 was found 1, then 1/0.98; P-5 not yet.
        if (QString::fromUtf8(c.probe) == QStringLiteral("P-1")) {
            ASSERT_TRUE(row->health.kFirst);
            EXPECT_DOUBLE_EQ(*row->health.kFirst, 1.0);
        } else {
            EXPECT_FALSE(row->health.kFirst);
        }
        if (QString::fromUtf8(c.previousTag) == QStringLiteral("Kotelna 2")) {
            EXPECT_TRUE(w.select(QStringLiteral("Kotelna 2A")));
            EXPECT_FALSE(w.select(QStringLiteral("Kotelna 2")));
        }
    }
}

// With the notice switched off in the window ("OverdueNotice=false"), a start says nothing
// of the overdue: neither a message nor the status line.
TEST(RegisterWindow, NoticeSwitchedOffSaysNothingAtStartUp)
{
    ScratchLogbook book;
    // The register's settings of this test go with it, whatever becomes of it.
    struct Defaults
    {
        Defaults() { tk4::openToolSettings()->remove(QStringLiteral("Register")); }
        ~Defaults() { tk4::openToolSettings()->remove(QStringLiteral("Register")); }
    } defaults;
    {
        ScriptedDialogs dialogs;
        RegisterWindow w(*book.logbook, dialogs);
        ASSERT_TRUE(settled(&w));
        EXPECT_TRUE(w.noticeCheck->isChecked()); // on unless switched off
        w.noticeCheck->setChecked(false);
        w.saveSettingsButton->click();
        ASSERT_TRUE(settled(&w));
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    }
    {
        const std::unique_ptr<QSettings> s = tk4::openToolSettings();
        ASSERT_TRUE(s->contains(QStringLiteral("Register/OverdueNotice")));
        EXPECT_FALSE(s->value(QStringLiteral("Register/OverdueNotice")).toBool());
        s->remove(QStringLiteral("Register/LastNotice"));
    }

    ScriptedDialogs dialogs;
    tk4::MainWindow form(&dialogs);
    installTransmitterRegister(form, form.statusBar(), *book.logbook, dialogs);
    QLabel *label = form.statusBar()->findChild<QLabel *>(QStringLiteral("registerOverdue"));
    ASSERT_NE(label, nullptr);
    // The register opened after the start: by the end of its read, a read begun at the
    // start would have told its count (2 overdue) too.
    for (QAction *a : form.fileMenu()->actions()) {
        if (a->text().remove(QLatin1Char('&')) == QStringLiteral("Převodníky…"))
            a->trigger();
    }
    RegisterWindow *w = form.findChild<RegisterWindow *>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(settled(w));
    EXPECT_FALSE(w->noticeCheck->isChecked());
    EXPECT_EQ(w->currentRegister().overdueCount(), 2);
    QApplication::processEvents();
    EXPECT_TRUE(label->text().isEmpty()) << label->text().toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    EXPECT_FALSE(tk4::openToolSettings()->contains(QStringLiteral("Register/LastNotice")));
}
