/*
 * Turns the raw bytes exchanged with the transmitter into structures and then into Czech text. One
 * scan locates the parts of a frame, and both the request and the answer decoder build on it,
 * noting a fault in words where the bytes do not fit. Two tables, one of RAM records and one of
 * EEPROM cells, give names, formats and units to the data. The values in an answer are named by
 * the address in its request, so the texts that explain an exchange take both structures. A null
 * answer is accepted there and leaves the request described alone. Nothing here talks to the link
 * or keeps state between calls.
 */
#include "framedecoding.h"

#include "devicefloat.h"
#include "factoryconfig.h"
#include "linkprotocol.h"
#include "memorymap.h"
#include "windows1250.h"

#include <QStringList>

#include <algorithm>

namespace tk4 {

namespace {

// The delimiter tells the direction of a frame and its address form: five address bytes after the
// long ones, one after the short one.
constexpr quint8 MasterLongDelimiter = 0x82;
constexpr quint8 SlaveLongDelimiter = 0x86;
constexpr quint8 SlaveShortDelimiter = 0x06;

// Where the parts of a frame lie: preamble, delimiter, address, command, byte count, data,
// check byte. `end` is one past the check byte, or -1 when the frame is not complete.
struct FrameScan
{
    // Positions are indexes into the scanned buffer, and -1 means the scan stopped before that
    // part. Only `end` proves that the whole frame is there: commandPos and dataPos may be set and
    // still point past the last byte.
    int delimiterPos = -1;
    quint8 delimiter = 0;
    int addressLength = 5;
    int commandPos = -1;
    int dataPos = -1;
    int byteCount = -1;
    int end = -1;
    bool checkOk = false;
};

// The first byte counts as preamble whatever its value (a receiver often garbles the byte it
// synchronises on), as the link's own parser has it; for a request every leading FF does.
FrameScan scanFrame(const quint8 *b, int n, bool answer)
{
    FrameScan s;
    int i = answer && n > 0 ? 1 : 0;
    while (i < n && b[i] == 0xFF)
        ++i;
    // Nothing but preamble, or no bytes at all: delimiterPos stays -1, which the decoders test
    // before anything else.
    if (i >= n)
        return s;
    s.delimiterPos = i;
    s.delimiter = b[i];
    // Only an answer can be short. For an answer starting FF FF 86 the delimiter is at 2, the
    // command at 2 + 1 + 5 = 8, the byte count at 9 and the data at 10.
    s.addressLength = (answer && s.delimiter == SlaveShortDelimiter) ? 1 : 5;
    s.commandPos = i + 1 + s.addressLength;
    // Tests the byte count's index, one past the command, so the next read stays inside the
    // buffer. commandPos is already set here, so callers compare it with n before they use it.
    if (s.commandPos + 1 >= n)
        return s;
    s.byteCount = b[s.commandPos + 1];
    s.dataPos = s.commandPos + 2;
    const int checkPos = s.dataPos + s.byteCount;
    // The check byte follows the data: with data at 10 and a byte count of 2 it is at 12, and
    // `end` becomes 13. A buffer that stops earlier leaves `end` at -1.
    if (checkPos >= n)
        return s;
    quint8 x = 0;
    // The check byte is the XOR of everything from the delimiter to the last data byte. The
    // preamble is left out, so its length and a garbled first byte do not matter.
    for (int k = s.delimiterPos; k < checkPos; ++k)
        x ^= b[k];
    s.checkOk = x == b[checkPos];
    s.end = checkPos + 1;
    return s;
}

const quint8 *bytesOf(QByteArrayView v)
{
    return reinterpret_cast<const quint8 *>(v.data());
}

QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// Reads four bytes from `offset` without a bounds check; callers make sure that offset + 4 does
// not pass the end.
float floatAt(const QByteArray &bytes, int offset)
{
    return DeviceToSingle(reinterpret_cast<const quint8 *>(bytes.constData()) + offset);
}

// How a value is shown: the unit it is given in, and the factor from the device's unit.
enum class Unit { None, MicroSiemens, Ohm, Celsius, PercentPerCelsius, Seconds };

QString withUnit(double value, Unit unit)
{
    switch (unit) {
    case Unit::None:
        return number(value);
    // The device's value is in siemens: 0.000125 is shown as "125 µS".
    case Unit::MicroSiemens:
        return number(value * 1e6) + QStringLiteral(" µS");
    case Unit::Ohm:
        return number(value) + QStringLiteral(" Ω");
    case Unit::Celsius:
        return number(value) + QStringLiteral(" °C");
    case Unit::PercentPerCelsius:
        return number(value) + QStringLiteral(" %/°C");
    case Unit::Seconds:
        return number(value) + QStringLiteral(" s");
    }
    return number(value);
}

// The values of the RAM records, at their payload offsets.
struct RamValue
{
    quint16 record;
    // Counted from the start of the payload, which no longer holds the two status bytes that
    // decodeAnswer takes off.
    quint8 offset;
    const char *name;
    Unit unit;
};

// Rows may share a record, so one answer can yield several values: the Conductance record gives
// those at 4, 8 and 12. The texts come out in the order of the rows.
const RamValue RamValues[] = {
    {cells::ram::Resistance, 12, "Rvod", Unit::Ohm},
    {cells::ram::Temperature, 8, "teplota", Unit::Celsius},
    {cells::ram::Conductance, 4, "1/Rvod", Unit::MicroSiemens},
    {cells::ram::Conductance, 8, "vodivost před kompenzací", Unit::MicroSiemens},
    {cells::ram::Conductance, 12, "vodivost po kompenzaci", Unit::MicroSiemens},
    {cells::ram::ProbeRecord, 8, "konstanta sondy", Unit::None},
    {cells::ram::ProbeRecord, 16, "vodivost (jen konstanta sondy)", Unit::MicroSiemens},
};

// The EEPROM cells, as the tool reads and writes them.
enum class CellKind {
    // A cell may hold several floats; its size divided by four gives their number, and `unit`
    // applies to each.
    Floats,   // device floats, `unit`
    Byte,     // a number, `unit`
    Bytes,    // shown as hex
    Words,    // 16-bit words, high byte first, shown as hex
    Text,     // the note, Windows-1250; also a part of it
    Sensor,   // the sensor choice 0..4
    Bit,      // bit `bit` set: `on`, else `off`
    EqualsOne // 1: `on`, else `off`
};

struct EepromCell
{
    quint16 address;
    quint8 size;
    CellKind kind;
    const char *name;
    // The defaults let a row of the table stop after the name; `bit`, `on` and `off` matter only
    // to the kinds that choose between two texts.
    Unit unit = Unit::None;
    int bit = 0;
    const char *on = nullptr;
    const char *off = nullptr;
};

using namespace cells::eeprom;

constexpr quint8 NoteBytes = 60; // the note: 60 bytes from UserNote

// The order of the rows is the order of the values in the text. Neighbouring values with names of
// their own have separate rows, so a transfer of just the four bytes at Range still names the
// start of the range. For CompensationSwitch the set bit means that the compensation is off, hence
// "vypnuta" stands first, in the place of `on`.
const EepromCell EepromCells[] = {
    {FactoryWords, 12, CellKind::Words, "tovární slova 1–6"},
    {FactoryWords2, 12, CellKind::Words, "tovární slova 7–12"},
    {FactoryBytes24, 4, CellKind::Bytes, "tovární bajty 24–27"},
    {CalibrationPoints, 16, CellKind::Floats, "kalibrační body F0–F3"},
    {CalibrationLine, 8, CellKind::Floats, "kalibrační přímka P1, P2"},
    {Range, 4, CellKind::Floats, "začátek rozsahu", Unit::MicroSiemens},
    {Range + 4, 4, CellKind::Floats, "konec rozsahu", Unit::MicroSiemens},
    {LiquidCoefficient, 4, CellKind::Floats, "teplotní koeficient kapaliny",
     Unit::PercentPerCelsius},
    {FactoryBytes96, 4, CellKind::Bytes, "tovární bajty 96–99"},
    {SensorSetup, 6, CellKind::Bytes, "nastavení čidla"},
    {SensorSetup + 6, 6, CellKind::Bytes, "pevné nastavení 106–111"},
    {FactoryBytes112, 4, CellKind::Bytes, "tovární bajty 112–115"},
    {CompensationSwitch, 1, CellKind::Bit, "teplotní kompenzace", Unit::None, 5, "vypnuta",
     "zapnuta"},
    {PolarizationMode, 1, CellKind::Byte, "režim polarizace"},
    {PolarizationParameters, 12, CellKind::Floats, "parametry polarizace"},
    {PolynomialDegree, 1, CellKind::Byte, "stupeň polynomu čidla"},
    {SensorPolynomial, 20, CellKind::Floats, "polynom čidla c4–c0"},
    {SensorType, 1, CellKind::Sensor, "čidlo"},
    {RangeLimits, 12, CellKind::Floats, "meze rozsahu V1–V3", Unit::MicroSiemens},
    {FactoryFloats448, 16, CellKind::Floats, "tovární hodnoty 448–463"},
    {UserNote, NoteBytes, CellKind::Text, "poznámka"},
    {SensorKind, 1, CellKind::Byte, "druh čidla"},
    {PolarizationSwitch, 1, CellKind::EqualsOne, "kompenzace polarizace", Unit::None, 0, "zapnuta",
     "vypnuta"},
    {ComparatorLimits, 4, CellKind::Floats, "mez sepnutí komparátoru", Unit::MicroSiemens},
    {ComparatorOffLimit, 4, CellKind::Floats, "mez rozepnutí komparátoru", Unit::MicroSiemens},
    {ComparatorDelays, 1, CellKind::Byte, "zpoždění sepnutí", Unit::Seconds},
    {ComparatorDelays + 1, 1, CellKind::Byte, "zpoždění rozepnutí", Unit::Seconds},
    {ComparatorEnable, 1, CellKind::Bit, "komparátor", Unit::None, 0, "zapnut", "vypnut"},
    {ComparatorPresence, 1, CellKind::EqualsOne, "spínací výstup", Unit::None, 0, "osazen",
     "chybí"},
    {FactoryByte1127, 1, CellKind::Byte, "tovární bajt 1127"},
    {ProbeConstant, 4, CellKind::Floats, "konstanta sondy"},
    {ZeroCalibration, 16, CellKind::Floats, "kalibrace nuly", Unit::MicroSiemens},
};

// Indexed by the byte stored in the SensorType cell, so the order of the names must follow those
// numbers.
const char *const SensorNames[SensorCount] = {"Pt1000", "Pt100", "NTC3k0", "Ni1000(6180)",
                                              "Ni5000(6180)"};

QString noteText(const QByteArray &bytes)
{
    QString text = decodeWindows1250(bytes);
    for (QChar &c : text) {
        // Keeps line breaks and other control characters out of a text that is meant to stay on
        // one line.
        if (c.unicode() < 0x20)
            c = QChar(0x00B7); // a control character, shown as a middle dot
    }
    return text;
}

// The cell's value from its bytes (exactly the cell's size).
QString cellValue(const EepromCell &cell, const QByteArray &b)
{
    // Needs at least one byte. eepromMeaning guarantees it: it passes whole cells, or a piece of
    // the note that is not empty.
    const quint8 first = quint8(b[0]);
    switch (cell.kind) {
    case CellKind::Floats: {
        QStringList values;
        for (int k = 0; k + 4 <= b.size(); k += 4)
            values << withUnit(floatAt(b, k), cell.unit);
        return values.join(QStringLiteral(", "));
    }
    case CellKind::Byte:
        return withUnit(first, cell.unit);
    case CellKind::Bytes:
        return hexText(b);
    case CellKind::Words: {
        QStringList words;
        // High byte first: the bytes 12 AB give "12AB". The casts to quint8 matter because a plain
        // char may be signed, and a low byte from 80 up would then overwrite the high one.
        for (int k = 0; k + 2 <= b.size(); k += 2)
            words << QStringLiteral("%1")
                         .arg(quint16(quint8(b[k]) << 8 | quint8(b[k + 1])), 4, 16,
                              QLatin1Char('0'))
                         .toUpper();
        return words.join(QLatin1Char(' '));
    }
    case CellKind::Text:
        return QLatin1Char('"') + noteText(b) + QLatin1Char('"');
    case CellKind::Sensor:
        // The byte comes from the device and may lie beyond the names; a 5 is shown as "5
        // (neznámé)" instead of indexing past the array.
        return first < SensorCount ? QString::fromLatin1(SensorNames[first])
                                   : QStringLiteral("%1 (neznámé)").arg(first);
    case CellKind::Bit:
        return QString::fromUtf8((first >> cell.bit) & 1 ? cell.on : cell.off);
    case CellKind::EqualsOne:
        return QString::fromUtf8(first == 1 ? cell.on : cell.off);
    }
    return {};
}

// The cells within the bytes `b` that start at `address`: whole cells, and the part of the
// note that lies there.
QString eepromMeaning(quint16 address, const QByteArray &b)
{
    // Held as int, so that an address plus a length beyond 65535 does not wrap round.
    const int from = address;
    const int to = address + int(b.size()); // one past
    QStringList parts;
    for (const EepromCell &cell : EepromCells) {
        const int cellEnd = cell.address + cell.size;
        // The note is text, so any piece of it can be read; the piece is the overlap of the
        // transfer and the cell. With the note at 512 to 571, a transfer of 24 bytes from 512
        // gives lo = 512 and hi = 536, named "poznámka 512–535"; the full note goes without the
        // numbers.
        if (cell.kind == CellKind::Text) {
            const int lo = std::max<int>(from, cell.address);
            const int hi = std::min(to, cellEnd);
            if (lo >= hi)
                continue;
            const QString name = lo == cell.address && hi == cellEnd
                                     ? QString::fromUtf8(cell.name)
                                     : QStringLiteral("%1 %2–%3")
                                           .arg(QString::fromUtf8(cell.name))
                                           .arg(lo)
                                           .arg(hi - 1);
            parts << name + QStringLiteral(" = ") + cellValue(cell, b.mid(lo - from, hi - lo));
            continue;
        }
        // A cell cut by either end of the transfer is skipped, since part of a float or of a word
        // has no value to show. This is also what gives cellValue its full number of bytes.
        if (cell.address < from || cellEnd > to)
            continue;
        parts << QString::fromUtf8(cell.name) + QStringLiteral(" = ") +
                     cellValue(cell, b.mid(cell.address - from, cell.size));
    }
    return parts.join(QStringLiteral("; "));
}

QString ramMeaning(quint16 record, const QByteArray &payload)
{
    QStringList parts;
    for (const RamValue &v : RamValues) {
        // A payload too short for a value drops that value and keeps the others; the test also
        // keeps floatAt inside the payload.
        if (v.record != record || v.offset + 4 > payload.size())
            continue;
        parts << QString::fromUtf8(v.name) + QStringLiteral(" = ") +
                     withUnit(floatAt(payload, v.offset), v.unit);
    }
    return parts.join(QStringLiteral("; "));
}

// Tells whether the data length agrees with a layout, including the count byte within the data
// where there is one. With LoCountData a count of 4 needs a byte count of 6: address, count and
// four bytes. The length is tested first, so data[1] and data[2] are read only when they exist.
bool layoutFits(CommandLayout layout, int byteCount, const quint8 *data)
{
    switch (layout) {
    case CommandLayout::Empty:
        return byteCount == 0;
    case CommandLayout::Data4:
        return byteCount == 4;
    case CommandLayout::Data1:
    case CommandLayout::Lo:
        return byteCount == 1;
    case CommandLayout::Data2:
    case CommandLayout::LoCount:
        return byteCount == 2;
    case CommandLayout::LoCountData:
        return byteCount >= 2 && byteCount == data[1] + 2;
    case CommandLayout::HiLoCount:
        return byteCount == 3;
    case CommandLayout::HiLoCountData:
        return byteCount >= 3 && byteCount == data[2] + 3;
    }
    return false;
}

// The two status bytes: response code and device status.
QString statusText(const DecodedAnswer &a)
{
    const char status[2] = {char(a.responseCode), char(a.deviceStatus)};
    return hexText(QByteArrayView(status, 2));
}

// hasAddress is tested as well because a request whose data do not fit its layout keeps its
// command but has no address taken from it.
bool isEepromRead(const DecodedRequest &r)
{
    return r.command == Command::ReadEEPROM && r.hasAddress;
}
bool isEepromWrite(const DecodedRequest &r)
{
    return r.command == Command::WriteEEPROM && r.hasAddress;
}

} // namespace

QString hexText(QByteArrayView bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    // Without this return the size computed below would be -1.
    if (bytes.isEmpty())
        return out;
    // Two digits for each byte and a space between: three bytes take 3 * 3 - 1 = 8 characters,
    // such as "06 1A FF". The loop fills exactly that many.
    out.resize(bytes.size() * 3 - 1);
    QChar *p = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = quint8(bytes[i]);
        if (i > 0)
            *p++ = QLatin1Char(' ');
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 15]);
    }
    return out;
}

// Gives the length of the answer at the start of the buffer, its preamble included, or -1 while it
// is incomplete, has a wrong check byte or is not a long answer. Bytes after the frame do not
// count, so the result may be less than `size`.
int answerFrameLength(const quint8 *bytes, int size)
{
    const FrameScan s = scanFrame(bytes, size, true);
    return s.end > 0 && s.checkOk && s.delimiter == SlaveLongDelimiter ? s.end : -1;
}

DecodedRequest decodeRequest(QByteArrayView frame)
{
    DecodedRequest r;
    const quint8 *b = bytesOf(frame);
    const int n = int(frame.size());
    const FrameScan s = scanFrame(b, n, false);
    if (s.delimiterPos < 0) {
        r.fault = QStringLiteral("bez oddělovače");
        return r;
    }
    if (s.delimiter != MasterLongDelimiter) {
        r.fault = QStringLiteral("oddělovač %1").arg(hexText(frame.sliced(s.delimiterPos, 1)));
        return r;
    }
    if (s.end < 0) {
        r.fault = QStringLiteral("neúplný rámec (%1 B)").arg(n);
        // A frame broken off after its command byte still gives the number; `command` stays empty,
        // as the layout cannot be checked without all the data.
        if (s.commandPos < n)
            r.number = b[s.commandPos];
        return r;
    }
    r.number = b[s.commandPos];
    const quint8 *data = b + s.dataPos;
    // The number and the layout must both fit, so commands that share a number are told apart by
    // their data. The first match wins, which makes the order of the Command values matter where
    // two layouts accept the same bytes.
    for (int i = 0; i < CommandCount; ++i) {
        const auto c = static_cast<Command>(i);
        if (commandNumber(c) == r.number && layoutFits(commandLayout(c), s.byteCount, data)) {
            r.command = c;
            break;
        }
    }
    // No layout fits: the command is taken from the number alone, so that it can at least be
    // named, and may remain empty.
    if (!r.command)
        r.command = commandFromNumber(r.number);
    const auto bytesFrom = [&](int k) {
        // Gives an empty array when k is at or past the end of the data, as for a LoCount request,
        // whose two bytes are the address and the count.
        return QByteArray(reinterpret_cast<const char *>(data) + k, std::max(0, s.byteCount - k));
    };
    // An unknown command is treated as one without data, so whatever data it carries fails the
    // test below and is kept whole as raw bytes.
    const CommandLayout layout = r.command ? commandLayout(*r.command) : CommandLayout::Empty;
    if (!layoutFits(layout, s.byteCount, data)) {
        r.data = bytesFrom(0);
    } else {
        switch (layout) {
        case CommandLayout::Empty:
            break;
        case CommandLayout::Data4:
        case CommandLayout::Data1:
        case CommandLayout::Data2:
            r.data = bytesFrom(0);
            break;
        case CommandLayout::Lo:
            r.hasAddress = true;
            r.address = data[0];
            break;
        case CommandLayout::LoCount:
        case CommandLayout::LoCountData:
            r.hasAddress = r.hasCount = true;
            r.address = data[0];
            r.count = data[1];
            r.data = bytesFrom(2);
            break;
        case CommandLayout::HiLoCount:
        case CommandLayout::HiLoCountData:
            r.hasAddress = r.hasCount = true;
            // The address has its high byte first: the data 02 00 3C mean address 512 and a count
            // of 60.
            r.address = quint16(data[0] << 8 | data[1]);
            r.count = data[2];
            r.data = bytesFrom(3);
            break;
        }
    }
    // Validity depends on the check byte alone. Bytes after the end are reported in `fault`, yet
    // the request stays valid.
    r.valid = s.checkOk;
    if (!s.checkOk)
        r.fault = QStringLiteral("chybný kontrolní bajt");
    else if (s.end < n)
        r.fault = QStringLiteral("%1 B za koncem rámce").arg(n - s.end);
    return r;
}

// Builds the request from its parameters when there is no frame to decode. `data` is not filled,
// so a write described this way shows its address and count but no values.
DecodedRequest describedRequest(Command command, quint16 address, quint8 count)
{
    DecodedRequest r;
    r.valid = true;
    r.command = command;
    r.number = commandNumber(command);
    switch (commandLayout(command)) {
    case CommandLayout::Lo:
        r.hasAddress = true;
        break;
    case CommandLayout::LoCount:
    case CommandLayout::LoCountData:
    case CommandLayout::HiLoCount:
    case CommandLayout::HiLoCountData:
        r.hasAddress = r.hasCount = true;
        break;
    default:
        break;
    }
    // A layout without an address or a count ignores the argument given for it.
    r.address = r.hasAddress ? address : 0;
    r.count = r.hasCount ? count : 0;
    return r;
}

DecodedAnswer decodeAnswer(QByteArrayView bytes)
{
    DecodedAnswer a;
    const quint8 *b = bytesOf(bytes);
    const int n = int(bytes.size());
    // No bytes means no answer, and it is no fault: frameMeaning and frameDetails recognise it by
    // a zero frameLength with an empty fault.
    if (n == 0)
        return a;
    const FrameScan s = scanFrame(b, n, true);
    if (s.delimiterPos < 0) {
        a.fault = QStringLiteral("jen preambule (%1 B)").arg(n);
        return a;
    }
    a.shortFrame = s.delimiter == SlaveShortDelimiter;
    if (s.delimiter != SlaveLongDelimiter && !a.shortFrame) {
        a.fault = QStringLiteral("oddělovač %1").arg(hexText(bytes.sliced(s.delimiterPos, 1)));
        return a;
    }
    if (s.commandPos < n)
        a.command = b[s.commandPos];
    if (s.end < 0) {
        a.fault = QStringLiteral("neúplná (%1 B)").arg(n);
        return a;
    }
    a.byteCount = quint8(s.byteCount);
    const char *data = reinterpret_cast<const char *>(b + s.dataPos);
    if (s.byteCount >= 1)
        a.responseCode = quint8(data[0]);
    if (s.byteCount >= 2)
        a.deviceStatus = quint8(data[1]);
    // The first two data bytes are the status and the rest is the payload: a byte count of 18
    // leaves 16 bytes, just enough for a RAM value at offset 12.
    if (s.byteCount > 2)
        a.payload = QByteArray(data + 2, s.byteCount - 2);
    // Set before the check byte is judged, so a frame of full length with a wrong check byte still
    // shows its status and data in the details.
    a.frameLength = s.end;
    a.trailing = n - s.end;
    if (!s.checkOk) {
        a.fault = QStringLiteral("chybný kontrolní bajt");
        return a;
    }
    // The five address bytes must equal DeviceAddress. A short frame has no such address and
    // passes without the comparison.
    if (!a.shortFrame) {
        for (int k = 0; k < 5; ++k) {
            if (b[s.delimiterPos + 1 + k] != DeviceAddress[k]) {
                a.fault = QStringLiteral("cizí adresa");
                return a;
            }
        }
    }
    // Reached only with the whole frame present, its check byte right and the address accepted;
    // valueMeaning interprets no answer without it.
    a.complete = true;
    return a;
}

QString requestSummary(const DecodedRequest &r)
{
    QString s = r.command ? commandName(*r.command) : QStringLiteral("příkaz");
    s += QStringLiteral("(%1)").arg(r.number);
    if (r.hasAddress)
        s += QStringLiteral(" %1").arg(r.address);
    if (r.hasCount)
        s += QStringLiteral("/%1").arg(r.count);
    // Raw data are shown only when there is no address; an addressed write has its bytes explained
    // by valueMeaning instead. An address of 512 and a count of 60 appear as " 512/60".
    if (!r.hasAddress && !r.data.isEmpty())
        s += QStringLiteral(" = ") + hexText(r.data);
    if (!r.fault.isEmpty())
        s += QStringLiteral(" [") + r.fault + QLatin1Char(']');
    return s;
}

QString valueMeaning(const DecodedRequest &r, const DecodedAnswer *answer)
{
    if (!r.command)
        return {};
    // What a write sends is known from the request, so it is explained even with no answer or a
    // faulty one.
    if (isEepromWrite(r) && !r.data.isEmpty())
        return eepromMeaning(r.address, r.data);
    if (!answer || !answer->complete)
        return {};
    // Bytes beyond the requested count are cut off, so they are not taken for the cells that
    // follow. A shorter answer yields the cells that it holds completely.
    if (isEepromRead(r))
        return eepromMeaning(r.address, answer->payload.left(r.count));
    if (r.command == Command::ReadRAM && r.hasAddress)
        return ramMeaning(r.address, answer->payload);
    return {};
}

QString frameMeaning(const DecodedRequest &r, const DecodedAnswer *answer)
{
    QString s = requestSummary(r);
    if (isEepromWrite(r)) {
        const QString written = valueMeaning(r);
        if (!written.isEmpty())
            s += QStringLiteral(": ") + written;
    }
    // No answer, or an empty one: the line ends with the request.
    if (!answer || (answer->frameLength == 0 && answer->fault.isEmpty()))
        return s;
    if (!answer->complete) {
        s += QStringLiteral(" → ") + answer->fault;
    } else {
        s += QStringLiteral(" → stav ") + statusText(*answer);
        // The written values already stand before the arrow; valueMeaning would return the same
        // text again here.
        if (!isEepromWrite(r)) {
            const QString read = valueMeaning(r, answer);
            if (!read.isEmpty())
                s += QStringLiteral(": ") + read;
        }
    }
    if (answer->trailing > 0)
        s += QStringLiteral(" (+%1 B za koncem)").arg(answer->trailing);
    return s;
}

QString frameDetails(const DecodedRequest &r, const DecodedAnswer *answer)
{
    QStringList lines;
    lines << QStringLiteral("Příkaz: %1 (%2)")
                 .arg(r.command ? commandName(*r.command) : QStringLiteral("neznámý"))
                 .arg(r.number);
    if (r.hasAddress)
        lines << QStringLiteral("Adresa: %1").arg(r.address);
    if (r.hasCount)
        lines << QStringLiteral("Počet bajtů: %1").arg(r.count);
    if (!r.data.isEmpty())
        lines << QStringLiteral("Data: ") + hexText(r.data);
    if (!r.fault.isEmpty())
        lines << QStringLiteral("Požadavek: ") + r.fault;
    if (isEepromWrite(r)) {
        const QString written = valueMeaning(r);
        if (!written.isEmpty())
            lines << QStringLiteral("Zapisuje: ") + written;
    }
    if (answer && (answer->frameLength > 0 || !answer->fault.isEmpty())) {
        // The length, not `complete`, decides: a frame with a wrong check byte or another address
        // shows its status and data next to the fault, while "Význam" stays out because
        // valueMeaning returns nothing for it.
        if (answer->frameLength > 0) {
            lines << QStringLiteral("Stav: ") + statusText(*answer);
            lines << QStringLiteral("Data odpovědi: ") + (answer->payload.isEmpty()
                                                              ? QStringLiteral("žádná")
                                                              : hexText(answer->payload));
        }
        if (!answer->fault.isEmpty())
            lines << QStringLiteral("Odpověď: ") + answer->fault;
        if (!isEepromWrite(r)) {
            const QString read = valueMeaning(r, answer);
            if (!read.isEmpty())
                lines << QStringLiteral("Význam: ") + read;
        }
        if (answer->trailing > 0)
            lines << QStringLiteral("Za koncem odpovědi: %1 B").arg(answer->trailing);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tk4
