// tk4ctl calibrate and check: the calibration core on each port, its progress on stderr, its
// result as a record, and the certificates written once every port has ended.
#pragma once

#include "calibration.h"
#include "worker.h"

#include <QMutex>
#include <QStringList>

#include <memory>

namespace tk4::cli {

struct CalibrationCommand
{
    CalibrationRequest request;
    QStringList pdfPaths; // one a port, in the order of the ports; empty: no certificate
};

// The results of every port, kept for the certificates.
class CalibrationResults
{
public:
    void put(int portIndex, const CalibrationResult &result);
    QList<QPair<int, CalibrationResult>> all() const;

private:
    mutable QMutex m_mutex;
    QList<QPair<int, CalibrationResult>> m_results;
};

PortJob calibrationJob(const CalibrationCommand &command,
                       std::shared_ptr<CalibrationResults> results);

// The record of a result: the keys of calibrationResultJson, groups as groups.
Record calibrationRecord(const CalibrationResult &result);

// What a result counts as: passed 0, failed (and not settled, refused) 3, a link failure 1.
PortOutcome calibrationOutcome(const CalibrationResult &result);

} // namespace tk4::cli
