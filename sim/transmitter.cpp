/*
 * Acts as the transmitter itself: it carries out requests on memories held as byte arrays and
 * simulates the measurement whose results they show. A raw frame is parsed into a request, checked
 * for address and check byte, executed, and its outcome wrapped into an answer. Measuring happens
 * on demand, when a command or caller needs fresh values, and leaves its results in RAM records,
 * from which they are read back. The EEPROM supplies the settings: the zero calibration, liquid
 * coefficient and compensation switch are read at each measurement, but the probe constant is
 * copied to RAM at a reset and used from there.
 */
#include "transmitter.h"

#include "simstandards.h"

#include "devicefloat.h"
#include "linkprotocol.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tk4sim {

namespace {

// Writes without a range check, as putFloat() does; the caller keeps address and length inside the
// memory.
void putBytes(QByteArray &memory, int address, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        memory[address++] = char(quint8(b));
}

void putFloat(QByteArray &memory, int address, float value)
{
    const tk4::DeviceFloat d = tk4::singleToDeviceBytes(value);
    for (int k = 0; k < 4; ++k)
        memory[address + k] = char(d[k]);
}

// Counterpart of putFloat(): floats lie in the memories in the device's own byte format, so they
// must go through these conversions and not be copied as native floats.
float getFloat(const QByteArray &memory, int address)
{
    const auto *p = reinterpret_cast<const quint8 *>(memory.constData()) + address;
    return tk4::DeviceToSingle(p);
}

// Data bytes of a request as unsigned values.
int dataByte(const Request &request, int i)
{
    // The cast matters where char is signed: FF must count as 255, not -1, in addresses and
    // counts.
    return quint8(request.data.at(i));
}

// High byte first: 04 38 gives 4 * 256 + 56 = 1080. The request must hold at least two data bytes,
// which execute() checks beforehand.
int hiLo(const Request &request)
{
    return dataByte(request, 0) << 8 | dataByte(request, 1);
}

} // namespace

// Builds the EEPROM content that a new Transmitter starts with. Conductances are stored in
// siemens, so 0.002 stands for 2000 µS.
QByteArray Transmitter::factoryImage()
{
    // Cells that no function uses are erased (FF), as on a fresh chip.
    QByteArray e(EepromSize, char(0xFF));

    // Factory configuration: twelve words high byte first, then the fixed bytes.
    putBytes(e, 0, {0x81, 0x23, 0x02, 0x00, 0x80, 0x02, 0x00, 0x04, 0x05, 0x15, 0x83, 0x11});
    putBytes(e, 12, {0x00, 0x16, 0x83, 0x17, 0, 0, 0, 0, 0, 0, 0, 0});
    putBytes(e, 24, {22, 86, 0, 0});
    putBytes(e, 96, {236, 3, 255, 3});
    putBytes(e, 100, {124, 255, 160, 28, 5, 0}); // sensor setup of the Pt1000
    putBytes(e, 106, {124, 253, 130, 9, 0, 0});
    putBytes(e, 112, {24, 64, 0, 0}); // 113 = 64: temperature compensation on
    e[1127] = char(20);

    // Calibration of the current output: F0 and F1 are the D/A values at the currents
    // F2 = 4 mA and F3 = 20 mA.
    putFloat(e, cell::CalibrationF0, 818.0f);
    putFloat(e, cell::CalibrationF0 + 4, 4090.0f);
    putFloat(e, cell::CalibrationF0 + 8, 4.0f);
    putFloat(e, cell::CalibrationF0 + 12, 20.0f);
    // Measuring range 0 to 2000 µS and the values derived from it and from F0..F3.
    const float ql = 0.0f;
    const float qh = 0.002f;
    putFloat(e, cell::RangeStart, ql);
    putFloat(e, cell::RangeEnd, qh);
    putFloat(e, cell::DerivedP1, 818.0f);
    // D/A steps per siemens over the measuring range: 3272 / 0.002, about 1,636,000.
    putFloat(e, cell::DerivedP2, float((4090.0 - 818.0) / (double(qh) - ql) * 16.0 / 16.0));
    // The range widened by a tenth of its span at either end, 0.0022 and -0.0002, followed by a
    // twentieth of the span, 0.0001.
    putFloat(e, cell::DerivedV1, float(double(qh) + (double(qh) - ql) / 10));
    putFloat(e, cell::DerivedV1 + 4, float(double(ql) - (double(qh) - ql) / 10));
    putFloat(e, cell::DerivedV1 + 8, float((double(qh) - ql) / 20));

    putFloat(e, cell::LiquidCoefficient, 2.0f); // %/°C, water-like
    e[cell::SensorType] = char(0);              // Pt1000

    // Polynomial of the Pt1000 (t as a function of R), c4 first.
    e[171] = char(4);
    const quint32 pt1000[] = {0x2A8360A8, 0xAFBB3E64, 0x371D718D, 0x3E72E47A, 0xC376C6DC};
    // The coefficients are given as bit patterns and cast, so that no decimal rounding alters
    // them. They fill cells 172 to 191.
    for (int i = 0; i < 5; ++i)
        putFloat(e, 172 + 4 * i, std::bit_cast<float>(pt1000[i]));
    putBytes(e, 605, {1, 0}); // 606 = 0: electrode polarization compensation off

    // Parameters of the polarization compensation, kept for when it is switched on.
    e[127] = char(2);
    putFloat(e, 128, 15.82003f);
    putFloat(e, 132, 0.9714918f);
    putFloat(e, 136, 2.123997e-06f);
    putFloat(e, 448, 500000.0f);
    putFloat(e, 452, -0.01f);
    putFloat(e, 456, 500000.0f);
    putFloat(e, 460, -0.01f);

    // Note: 60 spaces.
    for (int i = 0; i < cell::NoteLength; ++i)
        e[cell::Note + i] = ' ';

    // Limit comparator with a switching output: on at 1500 µS, off at 1400 µS, 5 s each.
    putFloat(e, cell::LimitOn, 0.0015f);
    putFloat(e, cell::LimitOff, 0.0014f);
    putBytes(e, cell::DelayOn, {5, 5, 0, 0});
    putBytes(e, cell::ComparatorEnable, {1, 0, 0, 0, 1, 0, 0, 0}); // 1080 on, 1084 present

    putFloat(e, cell::ProbeConstant, 1.0f);
    for (int i = 0; i < 16; ++i)
        e[cell::ZeroCalibration + i] = 0; // no zero calibration
    return e;
}

Transmitter::Transmitter()
    : m_eeprom(factoryImage()), m_eeprom2(EepromSize, char(0xFF)),
      m_ram(RamRecordCount * RamRecordSize, 0), m_rtcc(RtccSize, 0)
{
    // The clock chip: seconds, minutes, hours, weekday, day, month, year in BCD.
    putBytes(m_rtcc, 0, {0x00, 0x30, 0x12, 0x03, 0x11, 0x06, 0x24});
    // Needs the EEPROM image in place, as it copies the probe constant from there and measures at
    // once.
    reset();
    // reset() has just counted itself; start-up is not to show as a reset.
    m_resets = 0;
}

// Compares the low six bits of the first byte and the other four bytes in full. In a HART long
// address the top two bits of the first byte carry the master and burst flags, so they may differ
// for the same device.
bool Transmitter::isForMe(const Address &address)
{
    if ((address[0] & 0x3F) != (tk4::DeviceAddress[0] & 0x3F))
        return false;
    for (int k = 1; k < 5; ++k) {
        if (address[k] != tk4::DeviceAddress[k])
            return false;
    }
    return true;
}

// An address outside the memory reads as 0, and setEeprom() ignores it; the float versions do the
// same unless all four bytes fit, so their last valid address is EepromSize - 4.
quint8 Transmitter::eeprom(int address) const
{
    if (address < 0 || address >= EepromSize)
        return 0;
    return quint8(m_eeprom.at(address));
}

void Transmitter::setEeprom(int address, quint8 value)
{
    if (address < 0 || address >= EepromSize)
        return;
    m_eeprom[address] = char(value);
}

float Transmitter::eepromFloat(int address) const
{
    if (address < 0 || address + 4 > EepromSize)
        return 0.0f;
    return getFloat(m_eeprom, address);
}

void Transmitter::setEepromFloat(int address, float value)
{
    if (address < 0 || address + 4 > EepromSize)
        return;
    putFloat(m_eeprom, address, value);
}

// Takes an image of exactly EepromSize bytes and otherwise leaves the memory as it was. The RAM is
// not refreshed here: a new probe constant counts from the next reset(), the other settings from
// the next measure().
bool Transmitter::setEepromImage(const QByteArray &image)
{
    if (image.size() != EepromSize)
        return false;
    m_eeprom = image;
    return true;
}

bool Transmitter::loadEepromImage(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // One byte more than an image may have, so that a longer file fails the size check without
    // being read whole.
    const QByteArray image = file.read(EepromSize + 1);
    if (!setEepromImage(image)) {
        if (error)
            *error = QStringLiteral("an EEPROM image has %1 bytes, %2 has %3")
                         .arg(EepromSize)
                         .arg(path)
                         .arg(image.size());
        return false;
    }
    return true;
}

bool Transmitter::saveEepromImage(const QString &path, QString *error) const
{
    QFile file(path);
    // QFile buffers what is written; the flush brings a failure of the actual write to light
    // before success is reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(m_eeprom) != EepromSize || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Returns a copy of the record, empty when the number is out of range; WriteRAM relies on that to
// refuse such records.
QByteArray Transmitter::ramRecord(int record) const
{
    if (record < 0 || record >= RamRecordCount)
        return {};
    return m_ram.mid(record * RamRecordSize, RamRecordSize);
}

float Transmitter::ramFloat(int record, int offset) const
{
    // The float must lie within its record, even where the bytes after it belong to a next one.
    if (record < 0 || record >= RamRecordCount || offset < 0 || offset + 4 > RamRecordSize)
        return 0.0f;
    return getFloat(m_ram, record * RamRecordSize + offset);
}

// The working copy in record 9, which reset() loads from the EEPROM. A WriteRAM that reaches
// offset 8 changes it until the next reset, while a write to the EEPROM cell shows up here after
// one.
float Transmitter::probeConstantInUse() const
{
    return ramFloat(9, 8);
}

void Transmitter::putRamFloat(int record, int offset, float value)
{
    putFloat(m_ram, record * RamRecordSize + offset, value);
}

// The order counts: measure() does nothing while stopped and takes the probe constant from RAM, so
// the stop flag is cleared and the constant loaded first. EEPROM, clock chip and liquid keep their
// state.
void Transmitter::reset()
{
    m_ram.fill(0);
    m_stopped = false;
    putRamFloat(9, 8, eepromFloat(cell::ProbeConstant));
    ++m_resets;
    measure();
}

void Transmitter::setSettling(const TemperatureSettling &settling)
{
    m_settling = settling;
    // The bath is also the liquid's plain temperature, which temperatureNow() returns when the
    // time constant is not positive.
    m_liquid.temperature = settling.bathC;
    m_settlingClock.start();
}

double Transmitter::temperatureNow() const
{
    if (!m_settling || !(m_settling->timeConstantS > 0))
        return m_liquid.temperature;
    // Seconds, from the supplied clock if there is one, else since setSettling(). From 20 °C in a
    // bath of 25 °C with a time constant of 10 s, the result after 10 s is 25 - 5 * 0.368 = 23.16
    // °C.
    const double t = m_clock ? m_clock() : m_settlingClock.elapsed() / 1000.0;
    return m_settling->bathC +
           (m_settling->startC - m_settling->bathC) * std::exp(-t / m_settling->timeConstantS);
}

// Computes one measurement from the liquid to the displayed values and stores it in RAM. While
// stopped it returns at once, so the records keep the last values and readers see them frozen.
void Transmitter::measure()
{
    if (m_stopped)
        return;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The noise is a factor on the conductivity but an addition in °C on the temperature, each
    // drawn evenly from plus or minus its setting.
    const double kappaNoise = m_noise ? 1.0 + m_noisePercent / 100.0 * unit(m_random) : 1.0;
    const double tNoise = m_noise ? m_noiseC * unit(m_random) : 0.0;

    const Liquid &q = m_liquid;
    const double trueT = temperatureNow();
    const double t = trueT + m_temperatureOffset + tNoise;
    double kappaT = 0;
    // The tables are in µS/cm, hence the 1e-6 to S/cm. An empty or unknown id takes the other
    // branch.
    if (const SimStandard *standard = q.standard.isEmpty() ? nullptr : simStandard(q.standard)) {
        // The solution's own value at its true temperature; the sensor's noise is its own.
        kappaT = simStandardValue(*standard, trueT) * 1e-6 * kappaNoise;
    } else {
        const double liquidT = t - m_temperatureOffset; // the sensor's error is not the liquid's
        // Linear around 25 °C: with a coefficient of 2 %/°C the liquid has 0.9 of its nominal
        // conductivity at 20 °C.
        kappaT = q.conductivity * (1.0 + q.coefficient / 100.0 * (liquidT - 25.0)) * kappaNoise;
    }
    // Out of the liquid, the leak is all that still conducts.
    const double g = (q.outOfLiquid ? 0.0 : kappaT / q.cellConstant) + q.leakConductance;

    const double k = probeConstantInUse();
    const double z = eepromFloat(cell::ZeroCalibration);
    // Divisor that refers the value to 25 °C; it stays 1 when bit 0x20 of the switch is set, which
    // turns compensation off. At 2 %/°C and 30 °C it is 1.1. It uses the temperature as the sensor
    // reports it, so a sensor offset shifts the compensated value.
    double f = 1.0;
    if ((eeprom(cell::CompensationSwitch) & 0x20) == 0) {
        f = 1.0 + eepromFloat(cell::LiquidCoefficient) / 100.0 * (t - 25.0);
        // A factor near zero, negative or NaN would blow up or flip the result, so compensation is
        // dropped instead; 2 %/°C at -25 °C gives 0 and ends here. The negated comparison is what
        // catches NaN.
        if (!(f > 0.001))
            f = 1.0;
    }
    const double raw = k * g - z;

    putRamFloat(1, 12, float(1.0 / g));
    putRamFloat(2, 8, float(t));
    putRamFloat(3, 4, float(g));
    putRamFloat(3, 8, float(raw));
    // The compensated conductivity that compensatedNow() reads back. The value at record 9, offset
    // 16 is compensated too, but without the zero calibration subtracted.
    putRamFloat(3, 12, float(raw / f));
    putRamFloat(9, 16, float(k * g / f));
}

// Goes through the RAM record, so it has float precision and, while stopped, gives the frozen
// value.
double Transmitter::compensatedNow()
{
    measure();
    return ramFloat(3, 12);
}

QByteArray Transmitter::respond(const QByteArray &requestFrame)
{
    // A new reader for each call: no partial frame carries over. Only the first complete request
    // is answered, and without one the result is empty.
    RequestReader reader;
    for (char c : requestFrame) {
        if (auto request = reader.feed(quint8(c)))
            return respond(*request);
    }
    return {};
}

QByteArray Transmitter::respond(const Request &request)
{
    // Silence, not an error code: another device may be meant, or the bytes may be garbled.
    // Nothing is executed then.
    if (!request.checkOk || !isForMe(request.address))
        return {};
    const Outcome outcome = execute(request);
    // Refused commands are answered too, with their code and no payload. The address goes back as
    // received, flag bits included.
    return buildAnswer(request.address, request.command, outcome.code, 0, outcome.payload);
}

Transmitter::Outcome Transmitter::readBlock(const QByteArray &memory, int address, int count) const
{
    // The count is checked before the address, so a request wrong in both gets ParameterTooLarge.
    // A block may end exactly at the end of the memory.
    if (count > MaxTransferCount)
        return {ParameterTooLarge, {}};
    if (address + count > memory.size())
        return {InvalidSelection, {}};
    return {Success, memory.mid(address, count)};
}

Transmitter::Outcome Transmitter::writeBlock(QByteArray &memory, int address, int count,
                                             const QByteArray &bytes, const QByteArray &echo)
{
    // The bytes must match the announced count exactly, neither fewer nor more. Every refusal
    // comes before the replacement, so a block is written whole or not at all, and equal lengths
    // keep the memory's size.
    if (bytes.size() != count)
        return {TooFewDataBytes, {}};
    if (count > MaxTransferCount)
        return {ParameterTooLarge, {}};
    if (address + count > memory.size())
        return {InvalidSelection, {}};
    memory.replace(address, count, bytes);
    // A write answers with its address and count, not with the data.
    return {Success, echo};
}

Transmitter::Outcome Transmitter::execute(const Request &request)
{
    const QByteArray &d = request.data;
    const int n = int(d.size());
    // A minimum only: where a case checks with this, surplus bytes pass, unless writeBlock() then
    // finds that they do not match the count.
    auto needs = [n](int bytes) { return n >= bytes; };

    switch (request.command) {
    case ReadUniqIdent:
        // 254, manufacturer, device type, preambles wanted, HART revision, device revision,
        // software revision 25, hardware revision, flags, device id.
        return {Success, QByteArray::fromHex("FE3ABD050501190800EFB134")};

    case ReadPV: {
        // Unit code 67 (µS/cm), then the compensated conductivity in µS.
        const tk4::DeviceFloat pv = tk4::singleToDeviceBytes(float(compensatedNow() * 1e6));
        QByteArray payload(1, char(67));
        for (quint8 b : pv)
            payload.append(char(b));
        return {Success, payload};
    }

    case WriteCasKonst:
        if (!needs(4))
            return {TooFewDataBytes, {}};
        m_damping = tk4::DeviceToSingle(reinterpret_cast<const quint8 *>(d.constData()));
        return {Success, d.left(4)};

    case NastFS:
    case NastOfs: {
        // HART "set upper/lower range value": the present value becomes the range end/start.
        const float value = float(compensatedNow());
        // Stores the present compensated conductivity in siemens. Just this one range cell
        // changes; the cells derived from the range keep their values.
        setEepromFloat(request.command == NastFS ? cell::RangeEnd : cell::RangeStart, value);
        return {Success, {}};
    }

    case WriteRange:
        if (!needs(1))
            return {TooFewDataBytes, {}};
        m_rangeSelection = dataByte(request, 0);
        return {Success, d.left(1)};

    case ReadRAM:
        if (!needs(2))
            return {TooFewDataBytes, {}};
        measure();
        // Reading from a cut-out record keeps the count from running into the next one. A record
        // number past the end gives an empty piece, so a count from 1 to MaxTransferCount is
        // answered with InvalidSelection.
        return readBlock(m_ram.mid(dataByte(request, 0) * RamRecordSize, RamRecordSize), 0,
                         dataByte(request, 1));

    case WriteRAM: {
        if (!needs(2))
            return {TooFewDataBytes, {}};
        // The write works on a copy that goes back only on success, which confines it to one
        // record. It starts at the record's first byte: 09 04 and four bytes replace offsets 0 to
        // 3 of record 9.
        QByteArray record = ramRecord(dataByte(request, 0));
        Outcome o = writeBlock(record, 0, dataByte(request, 1), d.mid(2), d.left(2));
        if (o.code == Success)
            m_ram.replace(dataByte(request, 0) * RamRecordSize, RamRecordSize, record);
        return o;
    }

    case ReadEEPROM:
        if (!needs(3))
            return {TooFewDataBytes, {}};
        // Data 04 38 04 reads the four cells 1080 to 1083.
        return readBlock(m_eeprom, hiLo(request), dataByte(request, 2));

    case WriteEEPROM:
        if (!needs(3))
            return {TooFewDataBytes, {}};
        return writeBlock(m_eeprom, hiLo(request), dataByte(request, 2), d.mid(3), d.left(3));

    case ReadEEPROM2: // and WriteCalRC, which carries two bytes
        // Two commands share this number and the length tells them apart: two bytes are stored in
        // m_rc, three are address and count of a read. Any other length is refused.
        if (n == 2) {
            m_rc = {quint8(d.at(0)), quint8(d.at(1))};
            return {Success, d};
        }
        if (n != 3)
            return {TooFewDataBytes, {}};
        return readBlock(m_eeprom2, hiLo(request), dataByte(request, 2));

    case WriteEEPROM2: // and Kalibr_RC, which carries two bytes
        // Length decides here as well, so this test must come before the minimum of three; a
        // two-byte request sets the same m_rc as above.
        if (n == 2) {
            m_rc = {quint8(d.at(0)), quint8(d.at(1))};
            return {Success, d};
        }
        if (!needs(3))
            return {TooFewDataBytes, {}};
        return writeBlock(m_eeprom2, hiLo(request), dataByte(request, 2), d.mid(3), d.left(3));

    case ReadRTCC:
        if (!needs(2))
            return {TooFewDataBytes, {}};
        // The clock chip's address is a single byte, so the count follows at index 1 and, in a
        // write, the data at index 2.
        return readBlock(m_rtcc, dataByte(request, 0), dataByte(request, 1));

    case WriteRTCC:
        if (!needs(2))
            return {TooFewDataBytes, {}};
        return writeBlock(m_rtcc, dataByte(request, 0), dataByte(request, 1), d.mid(2), d.left(2));

    case Stop:
        // Measuring is suspended until Continue or Reset; other commands are still carried out.
        m_stopped = true;
        return {Success, {}};

    case Continue:
        m_stopped = false;
        return {Success, {}};

    case WriteDA:
        if (!needs(3))
            return {TooFewDataBytes, {}};
        // The first two bytes are the D/A value; the third must be present and is echoed but not
        // stored.
        m_daValue = quint16(hiLo(request));
        return {Success, d.left(3)};

    case Reset:
        // The answer to this request is still built afterwards, as respond() holds all it needs in
        // the request.
        reset();
        return {Success, {}};

    case STOPFAZ:
        if (!needs(1))
            return {TooFewDataBytes, {}};
        m_phaseStop = dataByte(request, 0);
        return {Success, d.left(1)};

    default:
        return {CommandNotImplemented, {}};
    }
}

} // namespace tk4sim
