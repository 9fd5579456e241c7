// How the records reach stdout: one compact JSON object a line (--json), a readable table
// written once every port has ended, or for `watch` the CSV of the readings.
#pragma once

#include "worker.h"

#include <QList>

#include <cstdio>
#include <memory>

namespace tk4::cli {

// Writes a line of UTF-8 and flushes, so that a pipeline sees every line as it comes.
void writeLine(FILE *stream, const QString &text);

class JsonOutput : public RecordSink
{
public:
    void take(int portIndex, const Record &record, PortOutcome outcome) override;
};

// One port: its keys one under the other. Several: a row a port, in the order of -p, a
// column a key (a group's keys as "group.key").
class TableOutput : public RecordSink
{
public:
    void take(int portIndex, const Record &record, PortOutcome outcome) override;
    void finish();

private:
    QList<QPair<int, Record>> m_records;
};

// The readings of `watch` on one port as CSV in the plain dialect: the header, then a row a
// reading; a value not read is an empty field. A failure is written to stderr.
class CsvOutput : public RecordSink
{
public:
    static const QString Header;
    CsvOutput();
    void take(int portIndex, const Record &record, PortOutcome outcome) override;
};

// The table's text for records in this order.
QString tableText(const QList<Record> &records);

} // namespace tk4::cli
