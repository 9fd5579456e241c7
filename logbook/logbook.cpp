/*
 * Keeps a log of entries in an SQLite journal on this computer and, when a server is set, carries
 * them on to it. store() first moves what waited earlier, then tries the journal, a spare file
 * beside it and at last memory, so that entries keep their order. A courier thread, shared by the
 * logbooks with the same journal and server, appends the waiting rows to the server and marks them
 * in the journal. Each side opens the journal by a connection of its own; poke() asks for a pass,
 * and courierChanged() comes back as a queued call.
 */
#include "logbook.h"

#include "logbooktrace.h"
#include "readsbeside.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace tk4::logbook {

// Only the exact text "postgresql" turns the server on; a missing or different Engine means the
// local file. The retry interval is not read here and keeps its default.
LogbookSettings LogbookSettings::load(QSettings &s)
{
    LogbookSettings out;
    s.beginGroup(QStringLiteral("Logbook"));
    out.useServer = s.value(QStringLiteral("Engine")).toString() == QLatin1String("postgresql");
    out.server.host = s.value(QStringLiteral("Host")).toString();
    out.server.port = s.value(QStringLiteral("Port"), 5432).toInt();
    out.server.database = s.value(QStringLiteral("Database")).toString();
    out.server.user = s.value(QStringLiteral("User")).toString();
    out.server.sslMode = s.value(QStringLiteral("SslMode")).toString();
    out.server.caFile = s.value(QStringLiteral("CaFile")).toString();
    out.required = s.value(QStringLiteral("Required"), false).toBool();
    out.localPath = s.value(QStringLiteral("File")).toString();
    out.technician = s.value(QStringLiteral("Technician")).toString();
    s.endGroup();
    return out;
}

void LogbookSettings::save(QSettings &s) const
{
    s.beginGroup(QStringLiteral("Logbook"));
    s.setValue(QStringLiteral("Engine"),
               useServer ? QStringLiteral("postgresql") : QStringLiteral("sqlite"));
    s.setValue(QStringLiteral("Host"), server.host);
    s.setValue(QStringLiteral("Port"), server.port);
    s.setValue(QStringLiteral("Database"), server.database);
    s.setValue(QStringLiteral("User"), server.user);
    s.setValue(QStringLiteral("SslMode"), server.sslMode);
    s.setValue(QStringLiteral("CaFile"), server.caFile);
    s.setValue(QStringLiteral("Required"), required);
    if (!localPath.isEmpty())
        s.setValue(QStringLiteral("File"), localPath);
    s.setValue(QStringLiteral("Technician"), technician);
    s.endGroup();
    // Written out at once, not at some later turn of the event loop, so that another process
    // loading the settings gets these values.
    s.sync();
}

QString defaultLogbookPath()
{
    // The window and tk4ctl keep one logbook: the data folder of the tool, whichever of the
    // two programs asks, from whichever thread.
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("APPDATA");
    // Without APPDATA the folder comes from Qt, which on Windows names the local, not the roaming,
    // data folder.
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    // The generic folder, because AppDataLocation would contain the name of the running program
    // and give each program a logbook of its own.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return QDir(base).filePath(QStringLiteral("QD/TK4/logbook.sqlite"));
}

// The file keeps its folder, and only its last suffix is cut: "my.log.sqlite" becomes
// "my.log-damaged-" with day and time and ".sqlite". Two calls within one second give the same
// name; QFile::rename() then refuses, it does not overwrite.
QString damagedLogbookPath(const QString &path, const QDateTime &when)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-damaged-") +
                               when.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                               QStringLiteral(".sqlite"));
}

// Derived from the journal's own name, so that two journals in one folder have separate spares:
// "logbook.sqlite" has "logbook-spare.sqlite".
QString spareLogbookPath(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-spare.sqlite"));
}

QString systemUserFullName()
{
#ifdef Q_OS_UNIX
    // getpwuid() gives null for a user without an entry. The full name is the first
    // comma-separated part of the GECOS field: "Full Name,Room 5,123" gives "Full Name". When that
    // part is blank the login name is used.
    if (const passwd *pw = getpwuid(getuid())) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "");
        const QString name = gecos.section(QLatin1Char(','), 0, 0).trimmed();
        if (!name.isEmpty())
            return name;
        return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    // USER is used only when USERNAME is not set at all; a USERNAME that is set but empty is
    // returned as it is.
    const QString user = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    return user;
}

QString computerName()
{
    return QSysInfo::machineHostName();
}

// ---- The courier -------------------------------------------------------------------------

struct Courier::Private
{
    QString journal;
    ServerSettings server;
    int retryMs = 30000;

    // Guards the fields from `requested` to `listeners`. The journal, the server and the retry
    // time are set before the thread starts and do not change afterwards, so the thread reads them
    // without it.
    mutable std::mutex lock;
    // Signalled for a new request and for stopping; `passed` goes the other way, signalled after
    // each pass and when the thread ends.
    std::condition_variable wake;
    std::condition_variable passed;
    // A counter, not a flag: run() compares it with the number it last took, so a request made
    // during a pass is not lost.
    quint64 requested = 0; // passes asked for
    bool withSetAside = false;
    bool stopping = false;
    bool ended = false;
    bool running = false; // a pass is under way
    CourierState state;
    QList<QObject *> listeners;
    std::thread thread;

    // The thread's own.
    std::unique_ptr<LogStore> journalStore;
    // Opened when there is a first row to deliver, then kept from pass to pass until an error
    // other than a refused row drops it.
    std::unique_ptr<LogStore> serverStore;
    bool checked = false;
    // Makes run() wait with a time limit, so that the next attempt comes without a request.
    bool failedLastPass = false;
    QString checkProblem;   // what the journal's check found
    QStringList asideTexts; // the rows set aside, and why, until none is
};

namespace {

// True for a failure put down to the row itself: pass() sets that row aside and goes on with the
// next. With any other problem the row keeps waiting and the pass ends.
bool permanent(StoreProblem p)
{
    return p == StoreProblem::BadEntry || p == StoreProblem::NoRight;
}

// Chooses the wording only: these problems need somebody to act, the others may pass by
// themselves. The courier tries again at the same interval in both cases.
bool waitsForACause(StoreProblem p)
{
    switch (p) {
    case StoreProblem::LoginRefused:
    case StoreProblem::NewerSchema:
    case StoreProblem::NoSchema:
    case StoreProblem::NoRight:
    case StoreProblem::WrongCa:
    case StoreProblem::PasswordFileOpen:
    case StoreProblem::DriverMissing:
        return true;
    default:
        return false;
    }
}

// For messages and the trace; an empty host is shown as localhost, so port 5432 and database "log"
// give "server localhost:5432/log".
QString serverPlace(const ServerSettings &server)
{
    return QStringLiteral("server %1:%2/%3")
        .arg(server.host.isEmpty() ? QStringLiteral("localhost") : server.host)
        .arg(server.port)
        .arg(server.database);
}

QString kindText(const Row &r)
{
    return r.kind == QLatin1String("start") ? QStringLiteral("začátek")
                                            : QStringLiteral("výsledek");
}

} // namespace

Courier::Courier(const QString &journal, const ServerSettings &server, int retryIntervalMs)
    : d(std::make_unique<Private>())
{
    d->journal = journal;
    d->server = server;
    d->retryMs = retryIntervalMs;
    // Last in the constructor: run() starts at once and reads the fields set above without the
    // lock.
    d->thread = std::thread([this] { run(); });
}

// Waits for the thread, since run() uses `d` to its end. A pass under way is not interrupted, so
// this can take as long as the pass does. The lock must be free before join(), because run() takes
// it again after a pass.
Courier::~Courier()
{
    {
        std::lock_guard<std::mutex> guard(d->lock);
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

// Gives the thread up to `ms` to end and tells whether it has; by then its stores are closed. It
// does not join, the destructor does. After this call no new pass starts, and rows not yet
// delivered stay in the journal.
bool Courier::stop(int ms)
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->stopping = true;
    d->wake.notify_all();
    return d->passed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return d->ended; });
}

// Returns at once. Pokes that come before the thread wakes are served by one pass, and
// `withSetAside` sticks until a pass takes it: poke(true) followed by poke(false) still sends the
// rows set aside.
void Courier::poke(bool withSetAside)
{
    {
        std::lock_guard<std::mutex> guard(d->lock);
        ++d->requested;
        d->withSetAside = d->withSetAside || withSetAside;
    }
    d->wake.notify_all();
}

// Blocks the caller until a pass that began after this request is over. With 5 passes done and the
// courier idle it waits for the count 6; with a pass running, for 7, as the sixth may have read
// its rows already. After a time-out, or when the thread has ended, it returns the state as it is
// then.
CourierState Courier::waitForPass(int ms, bool withSetAside)
{
    std::unique_lock<std::mutex> guard(d->lock);
    ++d->requested;
    d->withSetAside = d->withSetAside || withSetAside;
    // A pass under way may have started before this request: the next one sees it.
    const quint64 target = d->state.passes + (d->running ? 2 : 1);
    d->wake.notify_all();
    d->passed.wait_for(guard, std::chrono::milliseconds(ms),
                       [&] { return d->state.passes >= target || d->ended; });
    return d->state;
}

// A copy, because the courier's thread goes on changing the original.
CourierState Courier::state() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->state;
}

// The list holds plain pointers and does not own them. A listener needs an invokable
// courierChanged() and must be removed before it is deleted.
void Courier::addListener(QObject *listener)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->listeners << listener;
}

void Courier::removeListener(QObject *listener)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->listeners.removeAll(listener);
}

// The caller holds the lock already, and std::mutex cannot be locked twice by one thread. The
// calls are queued so that they run on the listener's thread; a direct one would come back into
// state() and block on the same lock.
void Courier::notify()
{
    // Under the lock: a listener leaves only under it, and an event posted to a listener that
    // is deleted later is dropped with it.
    for (QObject *l : std::as_const(d->listeners))
        QMetaObject::invokeMethod(l, "courierChanged", Qt::QueuedConnection);
}

void Courier::run()
{
    std::unique_lock<std::mutex> guard(d->lock);
    quint64 done = 0;
    for (;;) {
        // Idle until asked; after a failed pass with rows waiting, until the retry is due (no
        // sooner than 100 ms: never a spin).
        const bool retry = d->failedLastPass;
        // Counted anew from the end of the last pass. With a retry time of 0 the wait is still 100
        // ms.
        const auto due =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(100, d->retryMs));
        auto woken = [&] { return d->stopping || d->requested > done; };
        if (retry)
            d->wake.wait_until(guard, due, woken);
        else
            d->wake.wait(guard, woken);
        // Looked at before the requests, so stopping wins over a pass that was asked for.
        if (d->stopping)
            break;
        // Taken before the lock is let go. If it is 3 here and a poke during the pass makes
        // `requested` 4, the next wait returns at once and another pass follows.
        done = d->requested;
        const bool withSetAside = d->withSetAside;
        d->withSetAside = false;
        d->running = true;
        // A pass talks to the server and may be slow; with the lock free, poke() and state() do
        // not wait for it.
        guard.unlock();
        pass(withSetAside);
        guard.lock();
        d->running = false;
        ++d->state.passes;
        notify();
        d->passed.notify_all();
    }
    // A Qt database connection may be used only on the thread that made it, so the stores are
    // closed here and not in the destructor. It happens before `ended` is set: who sees the thread
    // ended can count on the files being closed.
    guard.unlock();
    d->serverStore.reset();
    d->journalStore.reset();
    guard.lock();
    d->ended = true;
    d->passed.notify_all();
}

// Runs on the courier's thread without the lock; each change of the shared state takes it for a
// moment through setState(). Whatever goes wrong leaves rows waiting in the journal, and
// `failedLastPass` brings the next attempt.
void Courier::pass(bool withSetAside)
{
    auto setState = [&](const std::function<void(CourierState &)> &change) {
        std::lock_guard<std::mutex> guard(d->lock);
        change(d->state);
    };
    StoreStatus status;
    if (!d->journalStore) {
        d->journalStore = LogStore::openSqlite(d->journal, &status);
        if (!d->journalStore) {
            // With no journal there is nothing to count: the numbers in the state stay those of
            // the pass before, and only the problem and the damage flag change.
            d->failedLastPass = true;
            setState([&](CourierState &s) {
                s.problem = QStringLiteral("Servisní deník: soubor %1 – %2.")
                                .arg(QDir::toNativeSeparators(d->journal), problemText(status));
                s.corrupt = status.problem == StoreProblem::Corrupt;
            });
            return;
        }
        // The synced marks of delivery cost the window's writes nothing: a mark lost in a
        // power cut only sends a row again, which the server takes once.
        QSqlQuery(d->journalStore->database()).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    // Once in the courier's life, also when the journal is opened again later. What it finds is
    // kept in `checkProblem`, as later passes write the problem text anew. Delivery goes on even
    // after a bad check.
    if (!d->checked) {
        d->checked = true;
        const StoreStatus check = d->journalStore->quickCheck();
        if (!check.ok()) {
            d->checkProblem =
                QStringLiteral("Servisní deník: soubor %1 – %2. Soubor lze odložit (zůstane "
                               "zachován) a začít nový.")
                    .arg(QDir::toNativeSeparators(d->journal), problemText(check));
            setState([&](CourierState &s) { s.corrupt = check.problem == StoreProblem::Corrupt; });
        }
    }
    QStringList setAsideNow;
    QString serverProblem;
    bool failed = false;
    // At most 1000 rounds of 200 rows, so a pass has an end even if rows keep coming. With 450
    // rows that all go through, the rounds take 200, 200 and 50, and the fourth finds none.
    for (int round = 0; round < 1000; ++round) {
        const QList<Row> batch = d->journalStore->waiting(200, withSetAside, &status);
        if (!status.ok()) {
            serverProblem = QStringLiteral("Servisní deník: soubor %1 – %2.")
                                .arg(QDir::toNativeSeparators(d->journal), problemText(status));
            // Dropped, so that the next pass opens the file afresh instead of using a connection
            // that has failed.
            d->journalStore.reset();
            failed = true;
            break;
        }
        if (batch.isEmpty())
            break;
        // Opened only now that there is a row to send: with nothing waiting, a server that is down
        // is neither contacted nor reported.
        if (!d->serverStore) {
            d->serverStore = LogStore::openServer(d->server, &status);
            qCDebug(logbookTrace).noquote()
                << (d->serverStore
                        ? QStringLiteral("courier: opened %1").arg(serverPlace(d->server))
                        : QStringLiteral("courier: %1 does not open: %2")
                              .arg(serverPlace(d->server), problemText(status)));
            if (!d->serverStore) {
                const QString tail =
                    waitsForACause(status.problem)
                        ? QStringLiteral("Záznamy zůstávají uložené v souboru %1 na tomto "
                                         "počítači a odešlou se, až bude příčina odstraněna.")
                        : QStringLiteral("Záznamy se ukládají do souboru %1 na tomto počítači a "
                                         "odešlou se na server, jakmile bude dostupný.");
                serverProblem = QStringLiteral("Servisní deník: %1 – %2. ")
                                    .arg(serverPlace(d->server), problemText(status)) +
                                tail.arg(QDir::toNativeSeparators(d->journal));
                failed = true;
                break;
            }
        }
        QList<qint64> delivered;
        bool broke = false;
        // In journal order. If the server refuses the second of rows 7, 8 and 9 for good, 8 is set
        // aside while 7 and 9 are delivered. If the connection breaks at 8 instead, 7 is marked
        // delivered and 8 and 9 go on waiting.
        for (const Row &r : batch) {
            if (d->serverStore->appendRow(r, &status)) {
                delivered << r.seq;
                continue;
            }
            qCDebug(logbookTrace).noquote()
                << QStringLiteral("courier: entry %1 not delivered to %2: %3")
                       .arg(r.entryId, serverPlace(d->server), problemText(status));
            if (permanent(status.problem)) {
                // This row, and only this one, waits for a request.
                StoreStatus marked;
                d->journalStore->markDelivery({r.seq}, Delivery::SetAside, problemText(status),
                                              &marked);
                setAsideNow << QStringLiteral("záznam %1 (%2, %3 – %4): %5")
                                   .arg(r.entryId, kindText(r),
                                        r.operation.isEmpty() ? r.outcome : r.operation, r.atUtc,
                                        problemText(status));
                continue;
            }
            serverProblem =
                QStringLiteral("Servisní deník: %1 – %2. Záznamy se ukládají do souboru %3 na "
                               "tomto počítači a odešlou se na server, jakmile bude dostupný.")
                    .arg(serverPlace(d->server), problemText(status),
                         QDir::toNativeSeparators(d->journal));
            d->serverStore.reset();
            broke = true;
            break;
        }
        // A hook, called when it is set: the batch is on the server by now, but the journal does
        // not say so yet.
        if (betweenReadAndMark)
            betweenReadAndMark();
        StoreStatus marked;
        d->journalStore->markDelivery(delivered, Delivery::Delivered, {}, &marked);
        // The rows are on the server but still count as waiting, so a later pass sends them again.
        if (!marked.ok()) {
            d->journalStore.reset();
            failed = true;
            break;
        }
        // Only after the marks, so that the rows delivered before the break are not sent again.
        if (broke) {
            failed = true;
            break;
        }
        // Without this a row refused again would come back in every following round of the same
        // pass.
        withSetAside = false; // each set-aside row once per request
    }
    d->failedLastPass = failed;
    int waiting = 0;
    int aside = 0;
    if (d->journalStore) {
        StoreStatus s;
        waiting = d->journalStore->waitingCount(&s);
        aside = int(d->journalStore->setAside(&s).size());
    }
    // The texts outlive the pass that made them: later passes do not read the rows set aside again
    // and could not say why they were refused.
    if (aside == 0)
        d->asideTexts.clear();
    // A row refused again for the same reason gives the same text, which is listed once.
    for (const QString &t : std::as_const(setAsideNow)) {
        if (!d->asideTexts.contains(t))
            d->asideTexts << t;
    }
    // All in one change, so that a reader gets counts and a problem text from the same pass.
    setState([&](CourierState &s) {
        s.waiting = waiting;
        s.setAside = aside;
        QStringList problems;
        if (!d->checkProblem.isEmpty())
            problems << d->checkProblem;
        if (!serverProblem.isEmpty())
            problems << serverProblem;
        if (!d->asideTexts.isEmpty())
            problems << QStringLiteral("Servisní deník: server odmítl %1. Odmítnuté záznamy "
                                       "zůstávají v souboru %2 stranou a odešlou se znovu jen na "
                                       "požádání („Odeslat čekající záznamy“); ostatní se "
                                       "odesílají dál.")
                            .arg(d->asideTexts.join(QStringLiteral("; ")),
                                 QDir::toNativeSeparators(d->journal));
        s.problem = problems.join(QLatin1Char(' '));
    });
}

// ---- The logbook -------------------------------------------------------------------------

namespace {

// Guards the map below; logbooks may live on different threads.
std::mutex couriersLock;
// Weak, so the map keeps no courier alive: it ends when the last logbook lets go of it. An expired
// entry is replaced at the next request for its key.
std::map<QString, std::weak_ptr<Courier>> couriers;

// Every setting that makes a different delivery is in the key; the absolute path makes two
// spellings of one file equal. The separator keeps neighbouring parts apart: "a" and "bc" do not
// equal "ab" and "c". The retry interval is not in it, so a shared courier keeps that of the
// logbook that made it.
QString courierKey(const QString &journal, const ServerSettings &s)
{
    return QStringList({QFileInfo(journal).absoluteFilePath(), s.host, QString::number(s.port),
                        s.database, s.user, s.effectiveSslMode(), s.caFile})
        .join(QChar(0x1F));
}

} // namespace

// Null without a server. The lock is held from the search to the insertion, so two logbooks asking
// at the same time share one courier and the same rows are not sent by two threads.
std::shared_ptr<Courier> Logbook::courierFor(const LogbookSettings &settings)
{
    if (!settings.useServer)
        return nullptr;
    const QString journal =
        settings.localPath.isEmpty() ? defaultLogbookPath() : settings.localPath;
    const QString key = courierKey(journal, settings.server);
    std::lock_guard<std::mutex> guard(couriersLock);
    if (auto found = couriers[key].lock())
        return found;
    auto made = std::make_shared<Courier>(journal, settings.server, settings.retryIntervalMs);
    couriers[key] = made;
    return made;
}

Logbook::Logbook(const LogbookSettings &settings, const QString &program, QObject *parent)
    : QObject(parent), m_settings(settings), m_program(program)
{
    shareCourier();
}

// Other logbooks may keep the courier running, and it must not call into this one any more. If
// this was the last to hold it, the courier ends with the members, after any pass under way.
Logbook::~Logbook()
{
    if (m_courier)
        m_courier->removeListener(this);
}

void Logbook::shareCourier()
{
    if (m_courier)
        m_courier->removeListener(this);
    // Lets go of the old courier; when no other logbook holds it, this waits for its thread to
    // end.
    m_courier = courierFor(m_settings);
    if (m_courier) {
        m_courier->addListener(this);
        m_courier->poke(); // what an earlier run left waiting
    }
}

void Logbook::setSettings(const LogbookSettings &settings)
{
    // Still with the old settings: what waits in the spare file or in memory belongs to the old
    // journal.
    deliver();
    m_settings = settings;
    m_target.reset();
    m_outbox.reset();
    m_targetRetry.invalidate();
    m_outboxRetry.invalidate();
    // No count is -1, so the noteWaiting() below reports the number for the new journal even if it
    // equals the old one.
    m_lastWaiting = -1;
    shareCourier();
    setProblem({});
    noteWaiting();
}

QString Logbook::technician() const
{
    return m_settings.technician.isEmpty() ? systemUserFullName() : m_settings.technician;
}

QString Logbook::localPath() const
{
    return m_settings.localPath.isEmpty() ? defaultLogbookPath() : m_settings.localPath;
}

QString Logbook::outboxPath() const
{
    // The spare file next to the journal, for entries that the journal does not take.
    return spareLogbookPath(localPath());
}

QString Logbook::targetPlace() const
{
    if (m_settings.useServer)
        return serverPlace(m_settings.server);
    return QStringLiteral("soubor %1").arg(QDir::toNativeSeparators(localPath()));
}

// Opened at first use and kept. Null when it does not open, and then for the whole retry interval
// without a new attempt, so that a failing disk does not slow down every entry. The pointer is
// good only until `m_target` is reset.
LogStore *Logbook::target()
{
    // The journal: this computer's file.
    if (m_target)
        return m_target.get();
    if (m_targetRetry.isValid() && m_targetRetry.elapsed() < m_settings.retryIntervalMs)
        return nullptr;
    m_target = LogStore::openSqlite(localPath(), &m_targetStatus);
    if (!m_target)
        m_targetRetry.start();
    qCDebug(logbookTrace).noquote()
        << (m_target ? QStringLiteral("opened %1").arg(m_target->place())
                     : QStringLiteral("the journal %1 does not open: %2")
                           .arg(localPath(), problemText(m_targetStatus)));
    return m_target.get();
}

// Works as target() does, with a status and a retry timer of its own, so that trouble with one
// file does not hold up the other.
LogStore *Logbook::outbox()
{
    if (m_outbox)
        return m_outbox.get();
    if (m_outboxRetry.isValid() && m_outboxRetry.elapsed() < m_settings.retryIntervalMs)
        return nullptr;
    m_outbox = LogStore::openSqlite(outboxPath(), &m_outboxStatus);
    if (!m_outbox)
        m_outboxRetry.start();
    qCDebug(logbookTrace).noquote()
        << (m_outbox ? QStringLiteral("opened the spare %1").arg(m_outbox->place())
                     : QStringLiteral("the spare %1 does not open: %2")
                           .arg(outboxPath(), problemText(m_outboxStatus)));
    return m_outbox.get();
}

// Where entries are read from: the journal, or with a server the server itself. That takes a
// second connection, as the courier's belongs to its thread. Null while the server does not open.
LogStore *Logbook::readStore()
{
    if (!m_settings.useServer)
        return target();
    if (m_reader)
        return m_reader.get();
    if (m_readerRetry.isValid() && m_readerRetry.elapsed() < m_settings.retryIntervalMs)
        return nullptr;
    StoreStatus status;
    m_reader = LogStore::openServer(m_settings.server, &status);
    if (!m_reader)
        m_readerRetry.start();
    return m_reader.get();
}

namespace {

// Changes the entry in place before it is stored, so that the journal, the spare file and memory
// all get the same text. A new text field of Entry has to be added to this list.
void makeHoldable(Entry &e)
{
    for (QString *t : {&e.technician, &e.computer, &e.program, &e.port, &e.portById, &e.transmitter,
                       &e.operation, &e.linkOutcome, &e.step, &e.message, &e.corrects})
        *t = holdableText(*t);
}

} // namespace

// Fills in who, where and which program, overwriting what the caller had there, and stores the
// entry as started. The same entry, with its id, goes to finish() later. False means it is not
// known to be on disk.
bool Logbook::begin(Entry &entry)
{
    entry.technician = technician();
    entry.computer = computerName();
    entry.program = m_program;
    entry.outcome = Outcome::Started;
    entry.finished = {};
    makeHoldable(entry);
    return store(entry);
}

void Logbook::finish(Entry &entry, Outcome outcome, const QString &linkOutcome, const QString &step,
                     const QString &message)
{
    entry.outcome = outcome;
    entry.linkOutcome = linkOutcome;
    entry.step = step;
    entry.message = message;
    // In the UTC offset of the start, so that both times read alike: a start at +02:00 and an end
    // at 10:05 UTC give 12:05 +02:00.
    entry.finished = QDateTime::currentDateTime().toOffsetFromUtc(entry.time.offsetFromUtc());
    makeHoldable(entry);
    store(entry);
}

// For an entry complete in one step: it ends at the time it began. Started becomes Done, as no
// finish() will follow.
bool Logbook::record(Entry &entry)
{
    entry.technician = technician();
    entry.computer = computerName();
    entry.program = m_program;
    if (entry.outcome == Outcome::Started)
        entry.outcome = Outcome::Done;
    entry.finished = entry.time;
    makeHoldable(entry);
    return store(entry);
}

// Tries the journal, then the spare file, then memory, and tells through setProblem() which of
// them the entries have to make do with. A connection that failed a write is dropped and rests for
// the retry interval.
bool Logbook::store(const Entry &entry)
{
    // An entry still in memory is completed there, and leaves with the others.
    for (Entry &kept : m_memory) {
        if (kept.id == entry.id) {
            // A start that never left memory is replaced by its result. deliver() may remove
            // entries from the list being walked here, so the function has to return right after
            // it.
            if (kept.outcome == Outcome::Started)
                kept = entry;
            deliver();
            noteWaiting();
            return false;
        }
    }
    // Waiting rows are for the courier; without a server the journal is the end of the way, and
    // the row is just kept.
    const Delivery mark = m_settings.useServer ? Delivery::Waiting : Delivery::Kept;
    // What waits goes first, so that the entries arrive in the order they were made.
    const bool earlierWait = !moveLocal();
    StoreStatus status;
    // While something earlier is stuck, the journal is passed over even if it could be written, or
    // this entry would overtake the others.
    if (!earlierWait) {
        if (LogStore *t = target()) {
            if (t->put(entry, mark, &status)) {
                setProblem({});
                if (m_courier)
                    m_courier->poke();
                noteWaiting();
                return true;
            }
            m_targetStatus = status;
            m_target.reset();
            m_targetRetry.start();
            qCDebug(logbookTrace).noquote()
                << QStringLiteral("entry %1 not stored in the journal %2: %3")
                       .arg(entry.id, localPath(), problemText(m_targetStatus));
        }
    }
    // With entries in memory this one has to queue behind them: moveLocal() empties the spare file
    // first, so there it would get ahead.
    if (m_memory.isEmpty()) {
        if (LogStore *o = outbox()) {
            // Waiting with or without a server, since moveLocal() finds the rows to bring over by
            // that mark.
            if (o->put(entry, Delivery::Waiting, &status)) {
                qCDebug(logbookTrace).noquote()
                    << QStringLiteral("entry %1 kept in the spare %2").arg(entry.id, o->place());
                setProblem(QStringLiteral("Servisní deník: soubor %1 – %2. Záznamy se ukládají do "
                                          "náhradního souboru %3 a přenesou se do deníku, jakmile "
                                          "do něj půjde zapisovat.")
                               .arg(QDir::toNativeSeparators(localPath()),
                                    problemText(m_targetStatus),
                                    QDir::toNativeSeparators(outboxPath())));
                noteWaiting();
                return true;
            }
            m_outboxStatus = status;
            m_outbox.reset();
            m_outboxRetry.start();
        }
    }
    m_memory << entry;
    qCDebug(logbookTrace).noquote() << QStringLiteral("entry %1 kept in memory: %2 - %3; %4 - %5")
                                           .arg(entry.id, localPath(), problemText(m_targetStatus),
                                                outboxPath(), problemText(m_outboxStatus));
    setProblem(QStringLiteral("Servisní deník: soubor %1 – %2; soubor %3 – %4. Záznamy jsou zatím "
                              "jen v paměti programu a uloží se, jakmile to půjde; zavřením "
                              "programu by se ztratily.")
                   .arg(QDir::toNativeSeparators(localPath()), problemText(m_targetStatus),
                        QDir::toNativeSeparators(outboxPath()), problemText(m_outboxStatus)));
    noteWaiting();
    return false;
}

// Brings earlier entries into the journal, oldest first. False when a store fails or something is
// still left in the spare file; the callers then treat the entries as not yet in place.
bool Logbook::moveLocal()
{
    StoreStatus status;
    const Delivery mark = m_settings.useServer ? Delivery::Waiting : Delivery::Kept;
    // The spare file first: what is in it is older than what is in memory.
    const bool outboxExists = m_outbox || QFileInfo::exists(outboxPath());
    if (outboxExists) {
        LogStore *o = outbox();
        if (!o)
            return false;
        for (;;) {
            const QList<Row> batch = o->waiting(100, false, &status);
            if (!status.ok()) {
                m_outboxStatus = status;
                m_outbox.reset();
                m_outboxRetry.start();
                return false;
            }
            if (batch.isEmpty())
                break;
            LogStore *t = target();
            if (!t)
                return false;
            QList<qint64> moved;
            for (const Row &r : batch) {
                if (!t->appendRow(r, &status, mark)) {
                    // If the third of five rows fails, the first two are marked as moved, and the
                    // other three stay in the spare file for the next attempt.
                    m_targetStatus = status;
                    m_target.reset();
                    m_targetRetry.start();
                    StoreStatus ignored;
                    o->markDelivery(moved, Delivery::Delivered, {}, &ignored);
                    return false;
                }
                moved << r.seq;
            }
            // Moved twice after a failure here is still one row: the entry and kind are its key.
            if (!o->markDelivery(moved, Delivery::Delivered, {}, &status)) {
                m_outboxStatus = status;
                m_outbox.reset();
                m_outboxRetry.start();
                return false;
            }
        }
    }
    while (!m_memory.isEmpty()) {
        // A reference into the list, not valid after removeFirst(); hence the `continue` right
        // after each removal.
        const Entry &e = m_memory.first();
        LogStore *t = target();
        if (t && t->put(e, mark, &status)) {
            m_memory.removeFirst();
            continue;
        }
        if (t) {
            m_targetStatus = status;
            m_target.reset();
            m_targetRetry.start();
        }
        // The journal does not take it, but the spare file may: on disk the entry survives the end
        // of the program.
        LogStore *o = outbox();
        if (o && o->put(e, Delivery::Waiting, &status)) {
            m_memory.removeFirst();
            continue;
        }
        if (o) {
            m_outboxStatus = status;
            m_outbox.reset();
            m_outboxRetry.start();
        }
        return false;
    }
    // Entries from memory may have gone into the spare file just now, and then they are still not
    // in the journal.
    if (outboxExists && m_outbox) {
        if (m_outbox->waitingCount(&status) > 0)
            return false;
    }
    return true;
}

// Does not wait for the courier: a row it has yet to send makes the result false. True with a
// server means that no row is waiting any more.
bool Logbook::deliver()
{
    const bool local = moveLocal();
    if (m_courier)
        m_courier->poke();
    if (!local)
        return false;
    if (m_settings.useServer) {
        StoreStatus status;
        LogStore *t = target();
        // The count comes first and fills `status`, so a 0 from a failed read does not pass for an
        // empty journal.
        return t && t->waitingCount(&status) == 0 && status.ok();
    }
    return true;
}

void Logbook::requestDelivery(bool withSetAside)
{
    moveLocal();
    if (m_courier)
        m_courier->poke(withSetAside);
}

// Blocks the calling thread for up to `waitMs`. Without a server it only moves the local entries.
bool Logbook::deliverNow(int waitMs, bool withSetAside)
{
    const bool local = moveLocal();
    if (!m_courier)
        return local;
    const CourierState s = m_courier->waitForPass(waitMs, withSetAside);
    // Called directly, because the courier's own call is queued and arrives only when the event
    // loop runs again.
    courierChanged();
    return local && s.waiting == 0;
}

QList<Row> Logbook::setAsideRows()
{
    StoreStatus status;
    LogStore *t = target();
    return t ? t->setAside(&status) : QList<Row>();
}

bool Logbook::setAsideDamagedFile(QString *newPath, QString *error)
{
    // Closed before the renaming: Windows refuses to rename an open file, and on Unix the
    // connection would go on writing to the renamed one.
    m_target.reset();
    m_targetRetry.invalidate();
    m_checkStatus = {};
    m_checkProblem.clear();
    // A check of the old file may still be running; its result is then ignored.
    ++m_journalGeneration;
    if (m_courier) {
        // The courier lets go of the file too: a new one is made for the new journal.
        m_courier->removeListener(this);
        m_courier.reset();
        std::lock_guard<std::mutex> guard(couriersLock);
        // Another logbook may still hold the old courier; without this, courierFor() would hand it
        // out again for the new journal.
        couriers.erase(courierKey(localPath(), m_settings.server));
    }
    const QString path = localPath();
    const QString aside = damagedLogbookPath(path, QDateTime::currentDateTime());
    bool ok = QFile::rename(path, aside);
    // SQLite finds its write-ahead log by the name of the database. The log may hold entries not
    // yet in the main file, so it moves along under the new name and does not stay beside the new
    // journal.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString extra = path + QLatin1String(suffix);
        if (ok && QFileInfo::exists(extra))
            ok = QFile::rename(extra, aside + QLatin1String(suffix));
    }
    if (!ok) {
        if (error)
            *error =
                QStringLiteral("soubor %1 nelze přejmenovat").arg(QDir::toNativeSeparators(path));
        // The courier was given up above, so the logbook needs one again although the file stays
        // in place.
        shareCourier();
        return false;
    }
    if (newPath)
        *newPath = aside;
    shareCourier();
    setProblem({});
    noteWaiting();
    return true;
}

// Adds up the three places: 2 in memory, 3 in the spare file and 5 waiting in the journal make 10.
// Without a server the journal's rows have nowhere to go and are not counted. A file that does not
// open adds nothing.
int Logbook::waitingCount()
{
    int count = int(m_memory.size());
    StoreStatus status;
    if (m_outbox || QFileInfo::exists(outboxPath())) {
        if (LogStore *o = outbox())
            count += o->waitingCount(&status);
    }
    if (m_settings.useServer) {
        if (LogStore *t = target())
            count += t->waitingCount(&status);
    }
    return count;
}

// Joins what this logbook met itself, what the check of the file found and what the courier
// reports; empty when all is well.
QString Logbook::problem() const
{
    QStringList parts;
    if (!m_problem.isEmpty())
        parts << m_problem;
    if (!m_checkProblem.isEmpty())
        parts << m_checkProblem;
    if (m_courier) {
        const QString courier = m_courier->state().problem;
        if (!courier.isEmpty())
            parts << courier;
    }
    return parts.join(QLatin1Char(' '));
}

bool Logbook::journalDamaged() const
{
    return (m_courier && m_courier->state().corrupt) ||
           m_targetStatus.problem == StoreProblem::Corrupt ||
           m_checkStatus.problem == StoreProblem::Corrupt;
}

void Logbook::noteJournalCheck(const StoreStatus &check, const QString &path)
{
    // Nothing to tell when the file is sound, when the settings have moved to another journal
    // meanwhile, or when the same problem is noted already.
    if (check.ok() || path != localPath() || m_checkStatus.problem == check.problem)
        return;
    m_checkStatus = check;
    m_checkProblem = (QStringLiteral("Servisní deník: soubor %1 – %2. Soubor lze odložit (zůstane "
                                     "zachován) a začít nový.")
                          .arg(QDir::toNativeSeparators(path), problemText(check)));
    courierChanged();
}

void Logbook::checkJournalLater()
{
    // With a server the courier checks it on its thread.
    if (m_checkStarted || m_settings.useServer)
        return;
    // Set before the file is looked for, so there is one attempt in the life of the logbook, even
    // when no file exists yet.
    m_checkStarted = true;
    const QString path = localPath();
    if (!QFileInfo::exists(path))
        return;
    // The logbook may be deleted while the check runs. The thread only passes this pointer on; it
    // is looked at in the function posted to the application object.
    QPointer<Logbook> self(this);
    const quint64 generation = m_journalGeneration;
    QThread *thread = QThread::create([self, path, generation] {
        StoreStatus status;
        StoreStatus check;
        {
            // A connection of its own, since that of target() belongs to another thread. The inner
            // block closes it before the result is posted.
            auto store = LogStore::openSqlite(path, &status);
            // A file that does not open at all is told by the entries' own path.
            if (store)
                check = store->quickCheck();
        }
        // Back on the logbook's thread; dropped when the logbook has gone meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, check, path, generation] {
                // Not for a journal started meanwhile (the damaged one set aside).
                if (self && self->m_journalGeneration == generation)
                    self->noteJournalCheck(check, path);
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("logbook check"));
    startBeside(thread);
}

// notify() calls this by name, so it must stay invokable under it. The signal goes out only when
// the joined text differs from the one last shown; passes without news stay quiet.
void Logbook::courierChanged()
{
    const QString now = problem();
    if (now != m_shownProblem) {
        m_shownProblem = now;
        emit problemChanged(now);
    }
    noteWaiting();
}

// Sets only this logbook's own part of the problem, an empty text meaning none; the signal carries
// the joined text.
void Logbook::setProblem(const QString &message)
{
    if (message == m_problem)
        return;
    m_problem = message;
    courierChanged();
}

// Counts anew each time, which may open the files, and signals only a changed number.
void Logbook::noteWaiting()
{
    const int count = waitingCount();
    if (count != m_lastWaiting) {
        m_lastWaiting = count;
        emit waitingChanged(count);
    }
}

} // namespace tk4::logbook
