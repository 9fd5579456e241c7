/*
 * Turns the words typed after a tk4ctl command into checked values. The small readers
 * (realArgument, heldArgument, integerArgument, onOffArgument, hexArgument) each take one text and
 * either return its value or end in usageError, which does not come back. parseSet and parseRaw
 * build a whole request from them, choosing the checks by the setting or by the command's layout,
 * and filePaths makes one file name per port. Nothing here talks to a transmitter, so a mistyped
 * argument is refused while the request is still being built.
 */
#include "arguments.h"

#include "devicefloat.h"
#include "numbertext.h"
#include "usage.h"
#include "usernote.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace tk4::cli {

namespace {

// A mantissa with a digit other than 0: a number that is not zero, however small.
bool hasNonZeroDigit(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('e') || c == QLatin1Char('E'))
            return false;
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

// What the arguments of `raw` may hold for a command of each layout.
struct RawShape
{
    int maxAddress = 0; // 0: the command has no address
    int dataBytes = 0;  // the bytes HEXDATA must hold; -1: COUNT bytes
    bool carriesCount = false;
};

RawShape rawShape(CommandLayout layout)
{
    switch (layout) {
    case CommandLayout::Empty:
        return {0, 0, false};
    case CommandLayout::Data1:
        return {0, 1, false};
    case CommandLayout::Data2:
        return {0, 2, false};
    case CommandLayout::Data4:
        return {0, 4, false};
    case CommandLayout::Lo:
        return {255, 0, false};
    case CommandLayout::LoCount:
        return {255, 0, true};
    case CommandLayout::LoCountData:
        return {255, -1, true};
    case CommandLayout::HiLoCount:
        return {65535, 0, true};
    case CommandLayout::HiLoCountData:
        return {65535, -1, true};
    }
    // Reached only by a value outside the enumerators; it then counts as a command with no
    // address, count or data. The switch has no default, so a compiler can warn about a layout
    // that was added but not handled.
    return {};
}

} // namespace

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The text is always read with a point, whatever the system's locale, so that scripts behave the
// same everywhere. The dereference below relies on usageError not returning.
float realArgument(const QString &text, const QString &what)
{
    const auto value = parseReal(text, QLatin1Char('.'));
    if (!value)
        usageError(QStringLiteral("%1: %2 is not a number (the point as the decimal separator, "
                                  "no group separators, within the range of a single)")
                       .arg(what, quoted(text)));
    return *value;
}

// The check is made on the number as it will be sent, but the typed one is returned, so callers go
// on in µS and must do the same single division when sending.
float heldArgument(const QString &text, const QString &what, bool microsiemens)
{
    const float typed = realArgument(text, what);
    const float sent = microsiemens ? typed / 1000000.0f : typed;
    DeviceFloatFit fit = deviceFloatFit(sent);
    // A result of 0 fits the transmitter's float, yet it is wrong when the user typed something
    // else. "1e-44" µS divided by a million is below the smallest single and becomes 0, so it is
    // reported as too small, while "0.000" stays valid.
    if (fit == DeviceFloatFit::Held && sent == 0 && hasNonZeroDigit(text))
        fit = DeviceFloatFit::TooSmall;
    const QString unit = microsiemens ? QStringLiteral(" µS") : QString();
    // A number that is too large would be kept at a quarter of its value, and the message shows
    // that: 2e38 would become 5e37.
    const QString kept = microsiemens
                             ? microsiemensText(fit == DeviceFloatFit::TooLarge ? sent / 4 : sent)
                             : singleText(fit == DeviceFloatFit::TooLarge ? sent / 4 : sent);
    if (fit == DeviceFloatFit::TooLarge)
        usageError(QStringLiteral("%1: %2 is beyond the transmitter's float, which holds "
                                  "magnitudes below %3%4: it would keep %5%4")
                       .arg(what, quoted(text),
                            microsiemens ? QStringLiteral("8.5070592e43")
                                         : QStringLiteral("8.5070592e37 (2^126)"),
                            unit, kept));
    // The limit is given in the unit that was typed: 1.1754944e-32 µS divided by 1,000,000 is the
    // 1.1754944e-38 of the plain case. An empty text for the kept number is shown as 0.
    if (fit == DeviceFloatFit::TooSmall)
        usageError(QStringLiteral("%1: %2 underflows: the transmitter's float holds no magnitude "
                                  "between 0 and %3%4: it would keep %5%4")
                       .arg(what, quoted(text),
                            microsiemens ? QStringLiteral("1.1754944e-32")
                                         : QStringLiteral("1.1754944e-38 (2^-126)"),
                            unit, kept.isEmpty() ? QStringLiteral("0") : kept));
    return typed;
}

// Both ends are allowed. With low equal to high just that one number passes, which parseRaw uses
// for commands whose count is fixed.
int integerArgument(const QString &text, const QString &what, int low, int high)
{
    const auto value = parseInteger(text);
    if (!value || *value < low || *value > high)
        usageError(QStringLiteral("%1: %2 is not a whole number from %3 to %4")
                       .arg(what, quoted(text))
                       .arg(low)
                       .arg(high));
    return *value;
}

void expectArguments(const QStringList &args, int count, const QString &usage)
{
    if (args.size() < count)
        usageError(QStringLiteral("missing argument: %1").arg(usage));
    // Names the first argument too many: with a count of 2 that is args[2], the third.
    if (args.size() > count)
        usageError(QStringLiteral("unexpected argument %1: %2").arg(quoted(args[count]), usage));
}

Setting settingArgument(const QString &text)
{
    const auto s = settingFromName(text);
    if (!s)
        usageError(
            QStringLiteral("unknown setting %1 (settings: %2)").arg(quoted(text), settingNames()));
    return *s;
}

// The words are matched exactly, so "ON" or "1" is refused.
bool onOffArgument(const QString &text, const QString &what)
{
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    usageError(QStringLiteral("%1: %2 is neither on nor off").arg(what, quoted(text)));
}

// Fills the fields of SetRequest that belong to the chosen setting and leaves the others at their
// defaults; q.setting tells which ones count.
SetRequest parseSet(const QStringList &args, const std::optional<QString> &compensation,
                    const std::optional<QString> &sensor)
{
    if (args.isEmpty())
        usageError(QStringLiteral("missing argument: set SETTING VALUE... (settings: %1)")
                       .arg(settingNames()));
    SetRequest q;
    q.setting = settingArgument(args.first());
    const QStringList values = args.mid(1);
    switch (q.setting) {
    // Start and end are typed in µS but compared below as singles in siemens, as they are sent.
    // Two numbers that differ when typed can round to the same single there, and are then refused
    // as equal.
    case Setting::Range: {
        const QString usage =
            QStringLiteral("set range START_US END_US --compensation on|off --sensor "
                           "Pt1000|Pt100|NTC3k0|Ni1000|Ni5000");
        expectArguments(values, 2, usage);
        q.startUs = heldArgument(values[0], QStringLiteral("range start"), true);
        q.endUs = heldArgument(values[1], QStringLiteral("range end"), true);
        if (!compensation)
            usageError(QStringLiteral("set range needs --compensation on|off"));
        if (!sensor)
            usageError(
                QStringLiteral("set range needs --sensor Pt1000|Pt100|NTC3k0|Ni1000|Ni5000"));
        // The option says whether compensation is on and the field holds the opposite:
        // "--compensation on" gives compensationOff = false.
        q.compensationOff = !onOffArgument(*compensation, QStringLiteral("--compensation"));
        const auto type = sensorFromName(*sensor);
        if (!type)
            usageError(QStringLiteral("--sensor: %1 is none of Pt1000, Pt100, NTC3k0, Ni1000, "
                                      "Ni5000")
                           .arg(quoted(*sensor)));
        q.sensor = *type;
        // The window refuses the same: the transmitter's range needs two different ends.
        if (q.startUs / 1000000.0f == q.endUs / 1000000.0f)
            usageError(QStringLiteral("range start and end must differ"));
        break;
    }
    case Setting::ProbeConstant:
        expectArguments(values, 1, QStringLiteral("set probe-constant K"));
        q.number = heldArgument(values[0], QStringLiteral("probe constant"));
        break;
    case Setting::Coefficient:
        expectArguments(values, 1, QStringLiteral("set coefficient C"));
        q.number = heldArgument(values[0], QStringLiteral("coefficient"));
        break;
    case Setting::Comparator:
        // "off" counts only as the sole value. Any other single word goes on to expectArguments
        // and is reported as a missing argument.
        if (values.size() == 1 && values[0] == QLatin1String("off")) {
            q.off = true;
            break;
        }
        expectArguments(values, 4,
                        QStringLiteral("set comparator ON_US OFF_US ON_S OFF_S, or "
                                       "set comparator off"));
        q.number = heldArgument(values[0], QStringLiteral("switch-on limit"), true);
        q.offUs = heldArgument(values[1], QStringLiteral("switch-off limit"), true);
        // The limit of 255 is what lets the delay fit in a quint8; without it the cast would wrap
        // 256 to 0.
        q.onDelayS = quint8(integerArgument(values[2], QStringLiteral("switch-on delay"), 0, 255));
        q.offDelayS =
            quint8(integerArgument(values[3], QStringLiteral("switch-off delay"), 0, 255));
        break;
    case Setting::ZeroCalibration:
        // The two words are tried before the number, so anything else is reported as a bad number
        // by heldArgument.
        expectArguments(values, 1, QStringLiteral("set zero-calibration US|measure|clear"));
        if (values[0] == QLatin1String("measure"))
            q.zero = SetRequest::Zero::Measure;
        else if (values[0] == QLatin1String("clear"))
            q.zero = SetRequest::Zero::Clear;
        else
            q.number = heldArgument(values[0], QStringLiteral("zero calibration"), true);
        break;
    case Setting::Polarization:
        expectArguments(values, 1, QStringLiteral("set polarization on|off"));
        q.on = onOffArgument(values[0], QStringLiteral("polarization"));
        break;
    case Setting::Note: {
        // A note with spaces that was not quoted arrives as several arguments and is refused here,
        // not cut to its first word.
        expectArguments(values, 1, QStringLiteral("set note TEXT (one argument: quote it)"));
        q.text = values[0];
        // The window's edit takes no control character either.
        if (const auto fault = noteFault(q.text))
            usageError(QStringLiteral("note: ") + noteFaultText(*fault, true));
        break;
    }
    }
    return q;
}

// Spaces may group the digits, so "0A ff" and "0Aff" both give two bytes, and an empty text gives
// none. The pattern has to be checked first because fromHex skips characters that are not hex
// instead of failing: "0x12" would otherwise pass.
QByteArray hexArgument(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
    if (!hex.match(digits).hasMatch())
        usageError(QStringLiteral("HEXDATA: %1 is not bytes in hex (two digits a byte)")
                       .arg(quoted(text)));
    return QByteArray::fromHex(digits.toLatin1());
}

// COMMAND is resolved first, because its layout decides what the other arguments may be. A command
// with two fixed data bytes, for example, takes ADDRESS 0, COUNT 2 and exactly two bytes of
// HEXDATA.
Request parseRaw(const QStringList &args)
{
    const QString usage = QStringLiteral("raw COMMAND ADDRESS COUNT [HEXDATA]");
    if (args.size() < 3)
        usageError(QStringLiteral("missing argument: %1").arg(usage));
    if (args.size() > 4)
        usageError(QStringLiteral("unexpected argument %1: %2").arg(quoted(args[4]), usage));
    const auto command = commandFromName(args[0]);
    if (!command)
        usageError(QStringLiteral("unknown command %1 of the transmitter (names as in its table: "
                                  "ReadRAM, ReadEEPROM, WriteEEPROM, ...)")
                       .arg(quoted(args[0])));
    const RawShape shape = rawShape(commandLayout(*command));
    // A command without an address still needs the argument, and only 0 is accepted, since
    // maxAddress is then 0.
    const int address =
        integerArgument(args[1], QStringLiteral("ADDRESS of %1").arg(args[0]), 0, shape.maxAddress);
    // A read may ask for any count (the transmitter answers what it can); a write carries its
    // count of data bytes, at most what one request holds; the rest have a fixed count.
    const int maxCount = shape.dataBytes < 0  ? WriteData::Capacity
                         : shape.carriesCount ? 255
                                              : shape.dataBytes;
    // Without a free count the lower limit equals the upper one, so COUNT must be typed as the
    // exact number, 0 for a command that carries no data.
    const int count = integerArgument(args[2], QStringLiteral("COUNT of %1").arg(args[0]),
                                      shape.carriesCount ? 0 : maxCount, maxCount);
    const QByteArray data = args.size() > 3 ? hexArgument(args[3]) : QByteArray();
    // A write must bring as many bytes as its COUNT says. For a read the number wanted is 0
    // whatever its COUNT, so HEXDATA has to be absent or empty.
    const int wanted = shape.dataBytes < 0 ? count : shape.dataBytes;
    if (data.size() != wanted)
        usageError(wanted == 0 ? QStringLiteral("%1 carries no data").arg(args[0])
                               : QStringLiteral("%1 carries %2 data bytes, HEXDATA has %3")
                                     .arg(args[0])
                                     .arg(wanted)
                                     .arg(data.size()));
    Request request;
    request.command = *command;
    request.address = quint16(address);
    request.count = quint8(count);
    request.data.appendBytes(data);
    return request;
}

// The names come back in the order of the ports. A single port may do without the placeholder and
// then gets the path as typed.
QStringList filePaths(const QString &path, const QList<PortTarget> &ports)
{
    const QString placeholder = QStringLiteral("{port}");
    if (ports.size() > 1 && !path.contains(placeholder))
        usageError(QStringLiteral("save on %1 ports needs a file name with {port} in it")
                       .arg(ports.size()));
    QStringList out;
    for (const PortTarget &p : ports) {
        // Just the last part of a device path is used, since its slashes would add folders:
        // /dev/ttyUSB0 gives ttyUSB0. A colon, which Windows does not allow in file names, becomes
        // an underscore.
        QString name = QFileInfo(p.name).fileName();
        name.replace(QLatin1Char(':'), QLatin1Char('_'));
        const QString expanded = QString(path).replace(placeholder, name);
        // Different ports can end up with one name, as "a:1" and "a_1" do, and the second file
        // would overwrite the first.
        if (out.contains(expanded))
            usageError(QStringLiteral("save: two ports would write %1").arg(expanded));
        out << expanded;
    }
    return out;
}

} // namespace tk4::cli
