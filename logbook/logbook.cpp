#include "logbook.h"

#include "logbooktrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace tk4::logbook {

LogbookSettings LogbookSettings::load(QSettings &s)
{
    LogbookSettings out;
    s.beginGroup(QStringLiteral("Logbook"));
    out.useServer = s.value(QStringLiteral("Engine")).toString() == QLatin1String("postgresql");
    out.server.host = s.value(QStringLiteral("Host")).toString();
    out.server.port = s.value(QStringLiteral("Port"), 5432).toInt();
    out.server.database = s.value(QStringLiteral("Database")).toString();
    out.server.user = s.value(QStringLiteral("User")).toString();
    out.server.sslMode = s.value(QStringLiteral("SslMode"), QStringLiteral("prefer")).toString();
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
    if (!localPath.isEmpty())
        s.setValue(QStringLiteral("File"), localPath);
    s.setValue(QStringLiteral("Technician"), technician);
    s.endGroup();
    s.sync();
}

QString defaultLogbookPath()
{
    // The window and tk4ctl keep one logbook: the data folder of the tool, whichever of the
    // two programs asks.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QStringLiteral("QD"));
    QCoreApplication::setApplicationName(QStringLiteral("TK4"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    return QDir(folder).filePath(QStringLiteral("logbook.sqlite"));
}

QString spareLogbookPath(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-spare.sqlite"));
}

QString systemUserFullName()
{
#ifdef Q_OS_UNIX
    if (const passwd *pw = getpwuid(getuid())) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "");
        const QString name = gecos.section(QLatin1Char(','), 0, 0).trimmed();
        if (!name.isEmpty())
            return name;
        return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    const QString user = qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
    return user;
}

QString computerName()
{
    return QSysInfo::machineHostName();
}

Logbook::Logbook(const LogbookSettings &settings, const QString &program, QObject *parent)
    : QObject(parent), m_settings(settings), m_program(program)
{
}

Logbook::~Logbook() = default;

void Logbook::setSettings(const LogbookSettings &settings)
{
    deliver();
    m_settings = settings;
    m_target.reset();
    m_outbox.reset();
    m_targetRetry.invalidate();
    m_outboxRetry.invalidate();
    m_lastWaiting = -1;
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
    // With the server as the target, this computer's file holds what waits for it; with the
    // file as the target, a spare file next to it.
    return m_settings.useServer ? localPath() : spareLogbookPath(localPath());
}

QString Logbook::targetPlace() const
{
    if (m_target)
        return m_target->place();
    if (m_settings.useServer)
        return QStringLiteral("server %1:%2/%3")
            .arg(m_settings.server.host.isEmpty() ? QStringLiteral("localhost")
                                                  : m_settings.server.host)
            .arg(m_settings.server.port)
            .arg(m_settings.server.database);
    return QStringLiteral("soubor %1").arg(QDir::toNativeSeparators(localPath()));
}

LogStore *Logbook::target()
{
    if (m_target)
        return m_target.get();
    if (m_targetRetry.isValid() && m_targetRetry.elapsed() < m_settings.retryIntervalMs)
        return nullptr;
    m_target = m_settings.useServer ? LogStore::openServer(m_settings.server, &m_targetStatus)
                                    : LogStore::openSqlite(localPath(), &m_targetStatus);
    if (!m_target)
        m_targetRetry.start();
    qCDebug(logbookTrace).noquote()
        << (m_target ? QStringLiteral("opened %1").arg(m_target->place())
                     : QStringLiteral("%1 does not open: %2")
                           .arg(targetPlace(), problemText(m_targetStatus)));
    return m_target.get();
}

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

LogStore *Logbook::readStore()
{
    return target();
}

void Logbook::begin(Entry &entry)
{
    entry.technician = technician();
    entry.computer = computerName();
    entry.program = m_program;
    entry.outcome = Outcome::Started;
    entry.finished = {};
    store(entry);
}

void Logbook::finish(Entry &entry, Outcome outcome, const QString &linkOutcome, const QString &step,
                     const QString &message)
{
    entry.outcome = outcome;
    entry.linkOutcome = linkOutcome;
    entry.step = step;
    entry.message = message;
    entry.finished = QDateTime::currentDateTime().toOffsetFromUtc(entry.time.offsetFromUtc());
    store(entry);
}

void Logbook::record(Entry &entry)
{
    entry.technician = technician();
    entry.computer = computerName();
    entry.program = m_program;
    if (entry.outcome == Outcome::Started)
        entry.outcome = Outcome::Done;
    entry.finished = entry.time;
    store(entry);
}

void Logbook::store(const Entry &entry)
{
    // An entry still in memory is completed there, and leaves with the others.
    for (Entry &kept : m_memory) {
        if (kept.id == entry.id) {
            if (kept.outcome == Outcome::Started)
                kept = entry;
            deliver();
            noteWaiting();
            return;
        }
    }
    // What waits goes first, so that the entries arrive in the order they were made.
    const bool earlierWait = !deliver();
    StoreStatus status;
    if (!earlierWait) {
        if (LogStore *t = target()) {
            if (t->put(entry, Delivery::Kept, &status)) {
                setProblem({});
                noteWaiting();
                return;
            }
            m_targetStatus = status;
            m_target.reset();
            m_targetRetry.start();
            qCDebug(logbookTrace).noquote()
                << QStringLiteral("entry %1 not stored in %2: %3")
                       .arg(entry.id, targetPlace(), problemText(m_targetStatus));
        }
    }
    if (m_memory.isEmpty()) {
        if (LogStore *o = outbox()) {
            if (o->put(entry, Delivery::Waiting, &status)) {
                qCDebug(logbookTrace).noquote()
                    << QStringLiteral("entry %1 kept in the spare %2").arg(entry.id, o->place());
                setProblem(
                    m_settings.useServer
                        ? QStringLiteral("Servisní deník: %1 – %2. Záznamy se ukládají do "
                                         "souboru %3 na tomto počítači a odešlou se na server, "
                                         "jakmile bude dostupný.")
                              .arg(targetPlace(), problemText(m_targetStatus),
                                   QDir::toNativeSeparators(outboxPath()))
                        : QStringLiteral("Servisní deník: %1 – %2. Záznamy se ukládají do "
                                         "náhradního souboru %3 a přenesou se do deníku, jakmile "
                                         "do něj půjde zapisovat.")
                              .arg(targetPlace(), problemText(m_targetStatus),
                                   QDir::toNativeSeparators(outboxPath())));
                noteWaiting();
                return;
            }
            m_outboxStatus = status;
            m_outbox.reset();
            m_outboxRetry.start();
        }
    }
    m_memory << entry;
    qCDebug(logbookTrace).noquote()
        << QStringLiteral("entry %1 kept in memory: %2 - %3; %4 - %5")
               .arg(entry.id, targetPlace(), problemText(m_targetStatus), outboxPath(),
                    problemText(m_outboxStatus));
    setProblem(QStringLiteral("Servisní deník: %1 – %2; soubor %3 – %4. Záznamy jsou zatím jen "
                              "v paměti programu a uloží se, jakmile to půjde; zavřením "
                              "programu by se ztratily.")
                   .arg(targetPlace(), problemText(m_targetStatus),
                        QDir::toNativeSeparators(outboxPath()), problemText(m_outboxStatus)));
    noteWaiting();
}

bool Logbook::deliver()
{
    StoreStatus status;
    // The outbox first: what is in it is older than what is in memory.
    const bool outboxExists = m_outbox || QFileInfo::exists(outboxPath());
    if (outboxExists) {
        LogStore *o = outbox();
        if (!o)
            return false;
        for (;;) {
            const QList<Entry> batch = o->waiting(100, &status);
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
            for (const Entry &e : batch) {
                if (!t->put(e, Delivery::Kept, &status)) {
                    m_targetStatus = status;
                    m_target.reset();
                    m_targetRetry.start();
                    return false;
                }
                // Delivered twice after a failure here is still one entry: the id is the key.
                if (!o->markDelivered(e.id, &status)) {
                    m_outboxStatus = status;
                    m_outbox.reset();
                    m_outboxRetry.start();
                    return false;
                }
            }
        }
    }
    while (!m_memory.isEmpty()) {
        const Entry &e = m_memory.first();
        LogStore *t = target();
        if (t && t->put(e, Delivery::Kept, &status)) {
            m_memory.removeFirst();
            continue;
        }
        if (t) {
            m_targetStatus = status;
            m_target.reset();
            m_targetRetry.start();
        }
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
    if (outboxExists && m_outbox) {
        if (m_outbox->waitingCount(&status) > 0)
            return false;
    }
    return true;
}

int Logbook::waitingCount()
{
    int count = int(m_memory.size());
    if (m_outbox || QFileInfo::exists(outboxPath())) {
        if (LogStore *o = outbox()) {
            StoreStatus status;
            count += o->waitingCount(&status);
        }
    }
    return count;
}

void Logbook::setProblem(const QString &message)
{
    if (message == m_problem)
        return;
    m_problem = message;
    emit problemChanged(message);
}

void Logbook::noteWaiting()
{
    const int count = waitingCount();
    if (count != m_lastWaiting) {
        m_lastWaiting = count;
        emit waitingChanged(count);
    }
}

} // namespace tk4::logbook
