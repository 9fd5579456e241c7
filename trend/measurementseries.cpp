/*
 * Packs samples into fixed-size blocks and rebuilds them on request. Writing and reading share one
 * packed word for the UTC offset and the ok flag, so both sides must change together. sampleAdded
 * goes out after the count has grown, so a receiver already finds the new sample by its index.
 */
#include "measurementseries.h"
#include "utcoffsettime.h"

#include <limits>

namespace tk4 {

float MeasurementSample::value(Quantity q) const
{
    switch (q) {
    case Quantity::Resistance:
        return resistanceOhm;
    case Quantity::Conductance:
        return conductanceS;
    case Quantity::ConductivityRaw:
        return conductivityRawS;
    case Quantity::Temperature:
        return temperatureC;
    case Quantity::Conductivity:
        return conductivityS;
    }
    // Reached only with a number outside the enum.
    return 0;
}

void MeasurementSample::setValue(Quantity q, float v)
{
    switch (q) {
    case Quantity::Resistance:
        resistanceOhm = v;
        return;
    case Quantity::Conductance:
        conductanceS = v;
        return;
    case Quantity::ConductivityRaw:
        conductivityRawS = v;
        return;
    case Quantity::Temperature:
        temperatureC = v;
        return;
    case Quantity::Conductivity:
        conductivityS = v;
        return;
    }
}

QDateTime currentSampleTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The same instant, now tied to a fixed offset instead of the computer's time zone.
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

MeasurementSeries::MeasurementSeries(QObject *parent) : QObject(parent) {}

MeasurementSeries::~MeasurementSeries() = default;

void MeasurementSeries::append(const MeasurementSample &sample)
{
    Q_ASSERT(sample.time.isValid());
    // True for an empty series and whenever the last block is full: with one block, 4096 == 1 *
    // 4096, so the sample at index 4096 opens the second.
    if (m_size == qsizetype(m_blocks.size()) * BlockSize)
        m_blocks.push_back(std::make_unique<Stored[]>(size_t(BlockSize)));
    Stored &s = m_blocks.back()[size_t(m_size % BlockSize)];
    s.msecs = sample.time.toMSecsSinceEpoch();
    // Doubling frees bit 0 for the flag: 3600 with ok is 7201, and 7201 >> 1 is 3600 again.
    s.offsetAndOk = qint32(sample.time.offsetFromUtc()) * 2 + (sample.ok ? 1 : 0);
    for (Quantity q : AllQuantities)
        s.values[size_t(q)] = sample.ok ? sample.value(q) : std::numeric_limits<float>::quiet_NaN();
    ++m_size;
    emit sampleAdded(at(m_size - 1));
}

MeasurementSample MeasurementSeries::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    const Stored &s = stored(i);
    MeasurementSample sample;
    sample.time = dateTimeAtUtcOffset(s.msecs, s.offsetAndOk >> 1);
    sample.ok = s.offsetAndOk & 1;
    for (Quantity q : AllQuantities)
        sample.setValue(q, s.values[size_t(q)]);
    return sample;
}

int MeasurementSeries::utcOffsetSeconds(qsizetype i) const
{
    return stored(i).offsetAndOk >> 1; // arithmetic shift: negative offsets stay negative
}

void MeasurementSeries::clear()
{
    m_blocks.clear();
    // clear() alone keeps the capacity, which memoryBytes() counts.
    m_blocks.shrink_to_fit();
    m_size = 0;
    emit cleared();
}

qsizetype MeasurementSeries::memoryBytes() const
{
    return qsizetype(m_blocks.size()) * BlockSize * qsizetype(sizeof(Stored)) +
           qsizetype(m_blocks.capacity() * sizeof(m_blocks[0]));
}

} // namespace tk4
