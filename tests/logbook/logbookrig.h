// The logbook's databases for the tests: a scratch SQLite file, or a fresh database on the
// throwaway PostgreSQL cluster that the test fixture started (TK4_TEST_PG_DIR names its
// folder; without it the server's tests are skipped).
#pragma once

#include "logbook.h"
#include "operationlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace tk4test {

enum class Engine { Sqlite, Postgres };

inline QString engineName(Engine e)
{
    return e == Engine::Sqlite ? QStringLiteral("Sqlite") : QStringLiteral("Postgres");
}

inline void PrintTo(Engine e, std::ostream *out)
{
    *out << engineName(e).toStdString();
}

// The cluster of the test fixture.
struct PgCluster
{
    QString dir; // where the server's socket is
    int port = 0;
    QString scriptFolder; // the folder the script was given

    static std::optional<PgCluster> fromEnvironment()
    {
        const QString dir = qEnvironmentVariable("TK4_TEST_PG_DIR");
        if (dir.isEmpty())
            return std::nullopt;
        return inFolder(dir);
    }

    // The cluster that scripts/pg-test-cluster.sh started for `dir`: its socket's folder is
    // named in dir/cluster, its port in dir/port.
    static std::optional<PgCluster> inFolder(const QString &dir)
    {
        QFile portFile(dir + QStringLiteral("/port"));
        QFile clusterFile(dir + QStringLiteral("/cluster"));
        if (!portFile.open(QIODevice::ReadOnly) || !clusterFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        return PgCluster{QString::fromLocal8Bit(clusterFile.readAll().trimmed()),
                         portFile.readAll().trimmed().toInt(), dir};
    }

    tk4::logbook::ServerSettings server(const QString &database) const
    {
        tk4::logbook::ServerSettings s;
        s.host = dir;
        s.port = port;
        s.database = database;
        s.user = QStringLiteral("tk4");
        s.sslMode = QStringLiteral("disable");
        s.connectTimeoutS = 2;
        return s;
    }

    // Runs SQL as the cluster's owner; true when it worked.
    bool admin(const QString &database, const QString &sql) const
    {
        const QString name = QStringLiteral("admin-") + QUuid::createUuid().toString();
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(dir);
            db.setPort(port);
            db.setDatabaseName(database);
            db.setUserName(QStringLiteral("tk4"));
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(sql);
                if (!ok)
                    ADD_FAILURE() << qPrintable(q.lastError().text());
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    // pause / resume: stops the server and starts it again.
    bool control(const QString &action) const
    {
        const QString script = QStringLiteral(TK4_SOURCE_DIR "/scripts/pg-test-cluster.sh");
        return QProcess::execute(script, {action, scriptFolder}) == 0;
    }
};

// One engine's logbook for a test: its settings (retries at once), a fresh database.
class LogbookRig
{
public:
    explicit LogbookRig(Engine engine) : m_engine(engine)
    {
        settings.localPath = m_scratch.filePath(QStringLiteral("logbook.sqlite"));
        settings.retryIntervalMs = 0;
        settings.technician = QStringLiteral("Jana Nováková");
        if (engine == Engine::Postgres) {
            cluster = PgCluster::fromEnvironment();
            if (!cluster)
                return;
            database =
                QStringLiteral("t_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
            cluster->admin(QStringLiteral("postgres"),
                           QStringLiteral("CREATE DATABASE %1").arg(database));
            settings.useServer = true;
            settings.server = cluster->server(database);
        }
    }
    ~LogbookRig()
    {
        if (cluster && !database.isEmpty())
            cluster->admin(QStringLiteral("postgres"),
                           QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    }

    bool available() const { return m_engine == Engine::Sqlite || cluster.has_value(); }
    Engine engine() const { return m_engine; }
    QString folder() const { return m_scratch.path(); }

    // The target database itself, opened afresh.
    std::unique_ptr<tk4::logbook::LogStore> open(tk4::logbook::StoreStatus *status,
                                                 int upTo = tk4::logbook::LogStore::SchemaVersion)
    {
        return m_engine == Engine::Sqlite
                   ? tk4::logbook::LogStore::openSqlite(settings.localPath, status, upTo)
                   : tk4::logbook::LogStore::openServer(settings.server, status, upTo);
    }

    tk4::logbook::LogbookSettings settings;
    std::optional<PgCluster> cluster;
    QString database;

private:
    Engine m_engine;
    QTemporaryDir m_scratch;
};

} // namespace tk4test
