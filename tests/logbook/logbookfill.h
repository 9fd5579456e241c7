// A logbook of many entries made fast for a test, through the store's own put(): entry i has
// the id "%08x-0000-4000-8000-000000000000", the time 2026-01-01T00:00:00Z + i minutes (shown
// at +01:00), technician "Technik <i % 3>", transmitter "TK4-<i % 10>", the probe constant
// 1.25 written, done. An SQLite file skips its syncs meanwhile (this connection only).
#pragma once

#include "logstore.h"

#include <QFile>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

inline void fillLogbook(tk4::logbook::LogStore &store, int entries)
{
    using namespace tk4::logbook;
    QSqlQuery q(store.database());
    if (!store.isServer()) {
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous=OFF")));
    }
    QJsonObject constant;
    constant.insert(QStringLiteral("value"), 1.25);
    QJsonObject written;
    written.insert(QStringLiteral("probe_constant"), constant);
    for (int i = 0; i < entries; ++i) {
        Entry e;
        e.id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
        e.time = QDateTime::fromSecsSinceEpoch(1767225600LL + i * 60LL).toOffsetFromUtc(3600);
        e.technician = QStringLiteral("Technik %1").arg(i % 3);
        e.computer = QStringLiteral("pc");
        e.program = QStringLiteral("test");
        e.port = QStringLiteral("COM1");
        e.transmitter = QStringLiteral("TK4-%1").arg(i % 10);
        e.operation = QStringLiteral("Zápis K_sondy");
        e.written = written;
        e.outcome = Outcome::Done;
        StoreStatus status;
        ASSERT_TRUE(store.put(e, Delivery::Kept, &status)) << problemText(status).toStdString();
    }
    if (!store.isServer()) {
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous=FULL")));
    }
}

// A bad sector in an SQLite file: the middle one of the table's leaf pages (type 13, 4096
// bytes) that hold `marker` overwritten. At least `atLeast` such pages must be there.
inline void damageMiddleLeaf(const QString &path, const QByteArray &marker, int atLeast = 20)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    QList<qint64> leaves;
    for (qint64 at = 4096; at + 4096 <= bytes.size(); at += 4096) {
        const QByteArray page = bytes.mid(at, 4096);
        if (page.at(0) == 13 && page.contains(marker))
            leaves << at;
    }
    ASSERT_GT(leaves.size(), atLeast);
    f.seek(leaves.at(leaves.size() / 2));
    f.write(QByteArray(4096, '\x5A'));
}
