// A logbook of many entries made fast for a test: one INSERT of generated rows (each an
// entry of its own id, a minute apart, newest last), the same on both engines' schema.
#pragma once

#include "logstore.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

inline void fillLogbook(tk4::logbook::LogStore &store, int entries)
{
    QSqlQuery q(store.database());
    const QString columns = QStringLiteral(
        "id, at_utc, utc_offset, technician, computer, program, port, port_by_id, transmitter, "
        "operation, written, before_values, outcome, link_outcome, step, message, finished_utc, "
        "corrects, delivery");
    const QString rest = QStringLiteral(
        "3600, 'Technik ' || (i % 3), 'pc', 'test', 'COM1', '', 'TK4-' || (i % 10), "
        "'Zápis K_sondy', '{\"probe_constant\":{\"value\":1.25}}', '{}', 'done', '', '', '', '', "
        "'', 0");
    QString sql;
    if (store.isServer()) {
        sql = QStringLiteral("INSERT INTO logbook_entries (%1) SELECT lpad(to_hex(i), 8, '0') || "
                             "'-0000-4000-8000-000000000000', to_char(to_timestamp(1767225600 + "
                             "i * 60) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                             "%2 FROM generate_series(0, %3) AS g(i)");
        sql.replace(QStringLiteral("%3"), QString::number(entries - 1));
    } else {
        sql = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %3) "
            "INSERT INTO logbook_entries (%1) SELECT printf('%08x-0000-4000-8000-000000000000', "
            "i), strftime('%Y-%m-%dT%H:%M:%fZ', 1767225600 + i * 60, 'unixepoch'), %2 FROM n");
        sql.replace(QStringLiteral("%3"), QString::number(entries));
    }
    // By hand: the generators' own format strings hold % signs that arg() would take.
    sql.replace(QStringLiteral("%1"), columns).replace(QStringLiteral("%2"), rest);
    ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
}
