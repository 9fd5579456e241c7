// The readings of a session, kept in the order they arrived, for the trend window, the
// reading log and the CSV export. QtCore only.
#pragma once

#include <QDateTime>
#include <QObject>

#include <array>
#include <memory>
#include <vector>

namespace tk4 {

// The five values of one reading, in the order the main window shows them.
enum class Quantity {
    Resistance,      // Rvod [Ohm]
    Conductance,     // 1/Rvod [S]
    ConductivityRaw, // conductivity before temperature compensation [S]
    Temperature,     // [°C]
    Conductivity,    // conductivity after temperature compensation [S]
};
inline constexpr int QuantityCount = 5;
inline constexpr std::array<Quantity, QuantityCount> AllQuantities{
    Quantity::Resistance, Quantity::Conductance, Quantity::ConductivityRaw, Quantity::Temperature,
    Quantity::Conductivity};

// One reading of the five values. A failed reading is kept as a gap: ok is false, and the
// series keeps its values as NaN, never as numbers (they are not shown, written or counted).
// A reading that came keeps its values as they came, also one that is not a finite number
// (the CSV writes it as nan, inf or -inf); the trend window draws no point for such a value
// and breaks that quantity's line there as at a failed reading, and its statistics leave it out.
struct MeasurementSample
{
    QDateTime time; // local clock time with its UTC offset, to the millisecond
    bool ok = false;
    float resistanceOhm = 0;
    float conductanceS = 0;
    float conductivityRawS = 0;
    float temperatureC = 0;
    float conductivityS = 0;

    float value(Quantity q) const;
    void setValue(Quantity q, float v);
};

// The local time now with the current UTC offset: the time stamp of a reading just made.
QDateTime currentSampleTime();

// Every sample of the session in arrival order. The clock may go back (daylight saving
// ending, the clock corrected): nothing is ever reordered by time.
//
// Memory: a sample takes 32 bytes (time in ms since the epoch, UTC offset and the ok flag
// packed into one 32-bit word, five floats), held in blocks of 4096 samples (128 KiB) so
// that growing never copies what is kept and at most one block is partly empty. A week of
// readings every 5 s (120,960 samples) takes 30 blocks, 3.93 MB; tk4-bench measures it on
// the heap. There is no limit on the count: a month of 5 s readings is about 17 MB.
class MeasurementSeries : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype BlockSize = 4096;

    explicit MeasurementSeries(QObject *parent = nullptr);
    ~MeasurementSeries() override;

    // Keeps the sample (its time must be valid) and emits sampleAdded.
    void append(const MeasurementSample &sample);
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The sample at index i (0 <= i < size()), its time with the UTC offset it had.
    MeasurementSample at(qsizetype i) const;
    // Drops every sample and emits cleared.
    void clear();

    // Direct reads for loops over many samples (no QDateTime is made).
    qint64 msecsSinceEpoch(qsizetype i) const { return stored(i).msecs; }
    int utcOffsetSeconds(qsizetype i) const;
    bool isOk(qsizetype i) const { return stored(i).offsetAndOk & 1; }
    float value(qsizetype i, Quantity q) const { return stored(i).values[int(q)]; }

    // Bytes held for the samples (the blocks and their index), as allocated.
    qsizetype memoryBytes() const;

signals:
    void sampleAdded(const tk4::MeasurementSample &sample);
    void cleared();

private:
    struct Stored
    {
        qint64 msecs;
        std::array<float, QuantityCount> values;
        qint32 offsetAndOk; // UTC offset in seconds times 2, plus 1 when the reading is ok
    };
    static_assert(sizeof(Stored) == 32);

    const Stored &stored(qsizetype i) const
    {
        return m_blocks[size_t(i / BlockSize)][size_t(i % BlockSize)];
    }

    std::vector<std::unique_ptr<Stored[]>> m_blocks;
    qsizetype m_size = 0;
};

} // namespace tk4

Q_DECLARE_METATYPE(tk4::MeasurementSample)
