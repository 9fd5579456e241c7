#include "commandline.h"

#include "calibrationjob.h"
#include "devicefloat.h"
#include "fileio.h"
#include "jobs.h"
#include "numbertext.h"
#include "record.h"
#include "settings.h"
#include "usage.h"
#include "usernote.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace tk4::cli {

namespace {

// A negative number is an argument, not an option: such arguments are marked before the
// parser sees them and unmarked after.
const QChar NumberMark(0x1F);

QStringList markNegativeNumbers(const QStringList &arguments)
{
    static const QRegularExpression negative(QStringLiteral("^-(\\d|\\.\\d)"));
    QStringList out;
    for (const QString &a : arguments)
        out << (negative.match(a).hasMatch() ? NumberMark + a : a);
    return out;
}

QString unmarked(const QString &text)
{
    return text.startsWith(NumberMark) ? text.mid(1) : text;
}

struct Options
{
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("COM1..COM8 (mapped as the window maps them), a "
                                           "device, or a network serial server "
                                           "(rfc2217://HOST:PORT, tcp://HOST:PORT); repeatable "
                                           "or comma-separated. Default: the port chosen in the "
                                           "window."),
                            QStringLiteral("PORT")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("One JSON object per line and per port.")};
    QCommandLineOption yes{{QStringLiteral("y"), QStringLiteral("yes")},
                           QStringLiteral("Answer yes to the questions the window asks (and let "
                                          "raw send a command that writes).")};
    QCommandLineOption interval{QStringLiteral("interval"),
                                QStringLiteral("watch: seconds from one reading to the next "
                                               "(default 5)."),
                                QStringLiteral("S")};
    QCommandLineOption count{QStringLiteral("count"),
                             QStringLiteral("watch: number of readings (default: until Ctrl+C)."),
                             QStringLiteral("N")};
    QCommandLineOption compensation{QStringLiteral("compensation"),
                                    QStringLiteral("set range: temperature compensation on|off."),
                                    QStringLiteral("on|off")};
    QCommandLineOption sensor{QStringLiteral("sensor"),
                              QStringLiteral("set range: Pt1000|Pt100|NTC3k0|Ni1000|Ni5000."),
                              QStringLiteral("TYPE")};
    QCommandLineOption tag{QStringLiteral("tag"),
                           QStringLiteral("The transmitter's name in the service logbook's "
                                          "entries of this run."),
                           QStringLiteral("TAG")};
    QCommandLineOption transmitter{QStringLiteral("transmitter"),
                                   QStringLiteral("log: the entries of this transmitter only."),
                                   QStringLiteral("T")};
    QCommandLineOption since{QStringLiteral("since"),
                             QStringLiteral("log: entries from this date or time on (ISO 8601)."),
                             QStringLiteral("D")};
    QCommandLineOption until{QStringLiteral("until"),
                             QStringLiteral("log: entries before this date or time (ISO 8601; a "
                                            "date: up to its end)."),
                             QStringLiteral("D")};
    QCommandLineOption operation{QStringLiteral("operation"),
                                 QStringLiteral("log: the entries of this operation only (its "
                                                "Czech name, e.g. \"Zápis K_sondy\")."),
                                 QStringLiteral("O")};
    QCommandLineOption dueWithin{QStringLiteral("due-within"),
                                 QStringLiteral("register: the transmitters due within DAYS "
                                                "(the overdue ones too)."),
                                 QStringLiteral("DAYS")};
    QCommandLineOption overdue{QStringLiteral("overdue"),
                               QStringLiteral("register: the overdue transmitters only.")};
    QCommandLineOption only{QStringLiteral("only"),
                            QStringLiteral("restore: only these settings (comma-separated)."),
                            QStringLiteral("SETTING,...")};
    QCommandLineOption includeCalibration{
        QStringLiteral("include-calibration"),
        QStringLiteral("restore: also the probe constant and the zero calibration, which "
                       "belong to one probe and one transmitter and are left out by default.")};
    QCommandLineOption allowPartial{
        QStringLiteral("allow-partial"),
        QStringLiteral("save: replace an existing FILE also when some settings could not be "
                       "read.")};
    QCommandLineOption withEeprom{
        QStringLiteral("with-eeprom"),
        QStringLiteral("save: also the whole 2048-byte EEPROM image, as a service record "
                       "(103 more reads, about 40 s at 2400 baud).")};
    // calibrate and check
    QCommandLineOption standard{QStringLiteral("standard"),
                                QStringLiteral("calibrate, check: the standard, built in (%1) or "
                                               "a certificate FILE.")
                                    .arg(builtInStandardIds()),
                                QStringLiteral("NAME|FILE")};
    QCommandLineOption lot{QStringLiteral("lot"),
                           QStringLiteral("calibrate, check: the standard's lot number."),
                           QStringLiteral("L")};
    QCommandLineOption expires{QStringLiteral("expires"),
                               QStringLiteral("calibrate, check: the standard's expiry date "
                                              "(YYYY-MM-DD)."),
                               QStringLiteral("DATE")};
    QCommandLineOption tolerance{QStringLiteral("tolerance"),
                                 QStringLiteral("calibrate, check: pass within ±% (default 1)."),
                                 QStringLiteral("%")};
    QCommandLineOption stableFor{QStringLiteral("stable-for"),
                                 QStringLiteral("calibrate, check: the stability window in s "
                                                "(default 60)."),
                                 QStringLiteral("S")};
    QCommandLineOption spread{QStringLiteral("spread"),
                              QStringLiteral("calibrate, check: the conductivity's largest "
                                             "spread over the window in % (default 0.2)."),
                              QStringLiteral("%")};
    QCommandLineOption temperatureSpread{QStringLiteral("temperature-spread"),
                                         QStringLiteral("calibrate, check: the temperature's "
                                                        "largest spread in °C (default 0.1)."),
                                         QStringLiteral("C")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("calibrate, check: give up when not stable after S "
                                              "seconds (default 600)."),
                               QStringLiteral("S")};
    QCommandLineOption maxChange{QStringLiteral("max-change"),
                                 QStringLiteral("calibrate: a larger change of the constant in % "
                                                "asks first, needs -y (default 20)."),
                                 QStringLiteral("%")};
    QCommandLineOption write{QStringLiteral("write"),
                             QStringLiteral("calibrate: write the new constant (else nothing is "
                                            "written).")};
    QCommandLineOption pdf{QStringLiteral("pdf"),
                           QStringLiteral("calibrate, check: the certificate as PDF (with several "
                                          "ports FILE holds {port})."),
                           QStringLiteral("FILE")};
};

const char *const Description =
    "The TK4 conductivity transmitter from the command line, on one port or on many at once,\n"
    "with the functions and requests of the window TK4_KONF.";

const char *const Epilog = R"(
Commands:
  read                  The single reading, the window's "Čtení vodivosti".
  watch [--interval S] [--count N]
                        The repeated reading: a line per reading, every S seconds
                        (default 5) from the start of the first, N readings (default: until
                        Ctrl+C). CSV on one port without --json. The first failed reading
                        ends the watch of its port, as it ends the window's.
  get SETTING...        Reads settings; "get all" reads every one.
  set SETTING VALUE...  Writes one setting.
  save FILE [--allow-partial] [--with-eeprom]
                        The transmitter's configuration into FILE (with --with-eeprom also
                        the whole EEPROM image, as the window's save offers). With several ports FILE
                        holds "{port}", replaced by each port's name. Nothing is written
                        after Ctrl+C or when no setting could be read, and an existing FILE
                        is not replaced when some settings could not be read (unless
                        --allow-partial): stderr says why, the exit status is not 0.
  compare FILE          The transmitter against FILE; exit status 3 when they differ.
  restore FILE [--only SETTING,...] [--include-calibration]
                        Writes the configuration of FILE (asks: needs -y): every setting it
                        holds but probe-constant and zero-calibration, which belong to one
                        probe and one transmitter (the window's restore leaves them
                        unticked). --include-calibration writes them too; --only writes
                        the settings named, these two included. Then it reads the
                        transmitter again: exit status 3 when it holds otherwise.
  log [--transmitter T] [--since D] [--until D] [--operation O]
                        The service logbook's entries, newest first: every write of the
                        window and of tk4ctl, and each configuration saved, compared or
                        reported. --json: one entry a line with the keys id, time,
                        technician, computer, program, port, port_by_id, transmitter,
                        operation, written, before, outcome (started, done, failed,
                        cancelled), link_outcome, step, message, result, finished,
                        corrects.
  register [--due-within DAYS] [--overdue]
                        The transmitters' register from the logbook: tag, serial, measuring
                        point, customer, probe, the last calibration or check and its
                        result, the as-found deviation, K now, the due date, the state (ok,
                        soon, overdue) and the probe's health. --json: one transmitter a
                        line with the keys tag, serial, registered, note, measuring_point,
                        customer, probe_serial, interval_months, last_calibration, result,
                        as_found_percent, k_now, due, state, drift_percent_per_year,
                        k_change_percent, leaves_band, warnings, remark. Exit status 3 when
                        any transmitter is overdue (for a scheduled job). With the server
                        away it reads this computer's logbook and says so on stderr.
  history TAG|SERIAL    One transmitter's calibrations and checks, oldest first, with its
                        due date and its probe's health. --json: one object with the keys
                        transmitter, due, health, events.
  ports                 The serial ports of the system.
  find                  Which ports answer: one read of the note's first 20 bytes, one
                        attempt of 600 ms, on every port at once (-p, else every port the
                        system lists and the devices of COM1..COM8).
  calibrate --standard NAME|FILE [--lot L] [--expires DATE] [--tolerance %]
            [--stable-for S] [--spread %] [--temperature-spread C] [--timeout S]
            [--max-change %] [--write] [--pdf FILE]
                        The probe constant from a conductivity standard: reads (the single
                        reading's requests) until stable, the as-found deviation and the
                        new constant; with --write writes it (WriteEEPROM 1132, then Reset),
                        reads until stable again and judges the as-left deviation. Without
                        --write nothing is written. Progress on stderr. On many ports at once
                        each probe is in its own bath.
  check --standard NAME|FILE [...]
                        The same without the write: the as-found deviation and pass/fail.
  raw COMMAND ADDRESS COUNT [HEXDATA]
                        One exchange with any command of the transmitter's table, named
                        exactly (ReadRAM, ReadEEPROM, WriteEEPROM, Stop, ...); ADDRESS and
                        COUNT in decimal, 0 where the command has none; HEXDATA the bytes a
                        command carries. A command that writes needs -y.

Settings (get and set) and their JSON keys:
  range START_US END_US --compensation on|off --sensor Pt1000|Pt100|NTC3k0|Ni1000|Ni5000
        "range": {"start_us", "end_us", "compensation", "sensor"}. The configuration
        write with the factory configuration; asks, needs -y.
  probe-constant K          "probe_constant"
  coefficient C             "coefficient": the liquid's temperature coefficient
  comparator ON_US OFF_US ON_S OFF_S, or comparator off
        "comparator": {"state", "on_us", "off_us", "on_delay_s", "off_delay_s"}, or
        "absent" (get all, no switching output). Delays are whole seconds 0 to 255: the
        command line refuses any other value, where the window's entry keeps its low
        eight bits. "off" asks, needs -y.
  zero-calibration US|measure|clear
        "zero_calibration" in µS. measure stores the zero error measured now (the probe
        out of the liquid). All three ask, need -y.
  polarization on|off       "polarization"
  note TEXT                 "note": up to 60 characters of Windows-1250

Numbers are typed with the point as the decimal separator, whatever the locale: no
group separators, no nan or inf, within the range of a single. A negative number may be
written as it is (set coefficient -0.5). Conductivities are in microsiemens (µS). set
refuses what the transmitter's float does not give back, as sent: a magnitude of
8.5070592e37 (2^126) or more (it would keep a quarter), and one that is not zero but below
1.1754944e-38 (2^-126; a conductivity below 1.1754944e-32 µS), which underflows.

Output with --json: one object per line and per port. Every object has
  "port"      the port as given (COM1..COM8 or the device)
  "ok"        true when the command succeeded there
and a failure
  "error"     the link's outcome: timeout, bad_check, bad_address, bad_delimiter,
              overrun, open_failed, not_written; or the function's own: cancelled,
              no_switching_output, invalid_calibration, unreadable; or
              read_back_differs (restore)
  "step"      the request that failed ("ReadEEPROM 36")
  "message"   the Czech text the window would show
  read:   "rvod_ohm", "conductance_us", "conductivity_raw_us", "temperature_c",
          "conductivity_us" (null: not read)
  watch:  "time" (ISO 8601 with offset) and the keys of read
  get, set: the key of each setting; a failed set has none, its value is "requested"
  raw:    "command", "address", "count", "outcome", "attempts", "response_code",
          "device_status", "data" (the answer's payload in hex)
  find:   "note_start"
  ports:  "description", "manufacturer", "serial_number", "vid_pid", "com"
  save:   "file", "unread" (settings not read), "saved" (false: nothing written)
  compare: "file" and the comparison
  restore: "file", "written", "partly_written", "not_written", "refused",
          "different_after", "differences_after"
  set range, restore: "resumed" when Continue or Reset failed in the configuration
          write (the port vanished): true when they went out on a try again
  calibrate, check: "mode", "standard" {"id", "name", "nominal_us", "source", "lot",
          "expiry", "expired"}, "as_found" and "as_left" {"time", "temperature_c",
          "standard_us", "measured_us", "conductance_us", "deviation_percent",
          "probe_constant", "stable", "accepted_early", "spread_percent",
          "temperature_spread_c", "window_s", "readings"}, "k_before", "k_proposed",
          "k_change_percent", "zero_us", "k_after", "written", "tolerance_percent",
          "max_change_percent", "max_spread_percent", "max_temperature_spread_c",
          "early_acceptance", "verdict" (pass, fail, null), "outcome" (passed, failed,
          incomplete), "problem", "note", "started", "finished"
Numbers are written with enough digits to read back as the same single.
Without --json a table (one port: a key a line); watch writes the CSV
  time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,conductivity_us

Ports: COM1..COM8 open the device the window maps the choice to (on Linux the setting
Devices/Com<k>, else /dev/ttyS<k-1>); any other value is a device. Every port runs on a
worker of its own: the ports never wait for each other.

Exit status: 0 every port succeeded; 1 a transmitter or a link failed on some port (find:
no port answered; save: nothing written); 2 a usage error or bad input, nothing sent; 3
compare found a difference, or restore read one back, or calibrate/check failed (beyond
the tolerance, not stable, a reading or a constant refused; nothing written), or register
found a transmitter overdue; 130 cut short
by Ctrl+C (143 SIGTERM, 129 SIGHUP), which ends the command between two exchanges: a
configuration write still sends Continue and Reset. A second signal ends at once, unless a
transmitter is stopped in the middle of a configuration write: then tk4ctl ends once
Continue and Reset have gone out. When the port vanishes in the middle of the write,
Continue and Reset are tried again for up to 10 s.
)";

void setUp(QCommandLineParser &parser, const Options &o)
{
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const QCommandLineOption *option : {&o.port,         &o.json,       &o.yes,
                                             &o.interval,     &o.count,      &o.compensation,
                                             &o.sensor,       &o.only,       &o.includeCalibration,
                                             &o.allowPartial, &o.withEeprom, &o.standard,
                                             &o.lot,          &o.expires,    &o.tolerance,
                                             &o.stableFor,    &o.spread,     &o.temperatureSpread,
                                             &o.timeout,      &o.maxChange,  &o.write,
                                             &o.pdf,          &o.tag,        &o.transmitter,
                                             &o.since,        &o.until,      &o.operation,
                                             &o.dueWithin,    &o.overdue})
        parser.addOption(*option);
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("read, watch, get, set, save, compare, restore, "
                       "ports, find, raw, calibrate, check, log, register, "
                       "history."),
        QStringLiteral("COMMAND"));
    parser.addPositionalArgument(QStringLiteral("arguments"),
                                 QStringLiteral("The command's arguments."),
                                 QStringLiteral("[ARGUMENTS...]"));
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

float realArgument(const QString &text, const QString &what)
{
    const auto value = parseReal(text, QLatin1Char('.'));
    if (!value)
        usageError(QStringLiteral("%1: %2 is not a number (the point as the decimal separator, "
                                  "no group separators, within the range of a single)")
                       .arg(what, quoted(text)));
    return *value;
}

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

// A number as realArgument() takes it, that the transmitter's float holds once it is sent:
// conductivities are typed in µS and sent in siemens (the typed single divided by the single
// 1,000,000).
float heldArgument(const QString &text, const QString &what, bool microsiemens = false)
{
    const float typed = realArgument(text, what);
    const float sent = microsiemens ? typed / 1000000.0f : typed;
    DeviceFloatFit fit = deviceFloatFit(sent);
    if (fit == DeviceFloatFit::Held && sent == 0 && hasNonZeroDigit(text))
        fit = DeviceFloatFit::TooSmall;
    const QString unit = microsiemens ? QStringLiteral(" µS") : QString();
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
    if (fit == DeviceFloatFit::TooSmall)
        usageError(QStringLiteral("%1: %2 underflows: the transmitter's float holds no magnitude "
                                  "between 0 and %3%4: it would keep %5%4")
                       .arg(what, quoted(text),
                            microsiemens ? QStringLiteral("1.1754944e-32")
                                         : QStringLiteral("1.1754944e-38 (2^-126)"),
                            unit, kept.isEmpty() ? QStringLiteral("0") : kept));
    return typed;
}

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

bool onOffArgument(const QString &text, const QString &what)
{
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    usageError(QStringLiteral("%1: %2 is neither on nor off").arg(what, quoted(text)));
}

SetRequest parseSet(const QStringList &args, const QCommandLineParser &parser, const Options &o)
{
    if (args.isEmpty())
        usageError(QStringLiteral("missing argument: set SETTING VALUE... (settings: %1)")
                       .arg(settingNames()));
    SetRequest q;
    q.setting = settingArgument(args.first());
    const QStringList values = args.mid(1);
    switch (q.setting) {
    case Setting::Range: {
        const QString usage =
            QStringLiteral("set range START_US END_US --compensation on|off --sensor "
                           "Pt1000|Pt100|NTC3k0|Ni1000|Ni5000");
        expectArguments(values, 2, usage);
        q.startUs = heldArgument(values[0], QStringLiteral("range start"), true);
        q.endUs = heldArgument(values[1], QStringLiteral("range end"), true);
        if (!parser.isSet(o.compensation))
            usageError(QStringLiteral("set range needs --compensation on|off"));
        if (!parser.isSet(o.sensor))
            usageError(
                QStringLiteral("set range needs --sensor Pt1000|Pt100|NTC3k0|Ni1000|Ni5000"));
        q.compensationOff =
            !onOffArgument(parser.value(o.compensation), QStringLiteral("--compensation"));
        const auto sensor = sensorFromName(parser.value(o.sensor));
        if (!sensor)
            usageError(QStringLiteral("--sensor: %1 is none of Pt1000, Pt100, NTC3k0, Ni1000, "
                                      "Ni5000")
                           .arg(quoted(parser.value(o.sensor))));
        q.sensor = *sensor;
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
        if (values.size() == 1 && values[0] == QLatin1String("off")) {
            q.off = true;
            break;
        }
        expectArguments(values, 4,
                        QStringLiteral("set comparator ON_US OFF_US ON_S OFF_S, or "
                                       "set comparator off"));
        q.number = heldArgument(values[0], QStringLiteral("switch-on limit"), true);
        q.offUs = heldArgument(values[1], QStringLiteral("switch-off limit"), true);
        q.onDelayS = quint8(integerArgument(values[2], QStringLiteral("switch-on delay"), 0, 255));
        q.offDelayS =
            quint8(integerArgument(values[3], QStringLiteral("switch-off delay"), 0, 255));
        break;
    case Setting::ZeroCalibration:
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
        expectArguments(values, 1, QStringLiteral("set note TEXT (one argument: quote it)"));
        q.text = values[0];
        if (const auto fault = noteFault(q.text)) {
            const QString code =
                QString::number(fault->codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
            switch (fault->kind) {
            case NoteFault::Kind::TooLong:
                usageError(
                    QStringLiteral("note: %1 characters, the note holds 60").arg(q.text.size()));
            case NoteFault::Kind::NotInCodePage:
                usageError(QStringLiteral("note: the character U+%1 cannot be stored (the note "
                                          "is kept in Windows-1250)")
                               .arg(code));
            case NoteFault::Kind::ControlCharacter:
                // The window's edit takes none either.
                usageError(QStringLiteral("note: the control character U+%1 cannot be stored "
                                          "(the note is a line of text)")
                               .arg(code));
            case NoteFault::Kind::TrailingBlank:
                usageError(QStringLiteral("note: it ends with a blank, which the transmitter "
                                          "takes for its padding: it would read back without "
                                          "it"));
            }
        }
        break;
    }
    }
    return q;
}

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
    return {};
}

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
    const int address =
        integerArgument(args[1], QStringLiteral("ADDRESS of %1").arg(args[0]), 0, shape.maxAddress);
    // A read may ask for any count (the transmitter answers what it can); a write carries its
    // count of data bytes, at most what one request holds; the rest have a fixed count.
    const int maxCount = shape.dataBytes < 0  ? WriteData::Capacity
                         : shape.carriesCount ? 255
                                              : shape.dataBytes;
    const int count = integerArgument(args[2], QStringLiteral("COUNT of %1").arg(args[0]),
                                      shape.carriesCount ? 0 : maxCount, maxCount);
    const QByteArray data = args.size() > 3 ? hexArgument(args[3]) : QByteArray();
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

// The file of each port: "{port}" becomes the port's name (a device's file name).
QStringList filePaths(const QString &path, const QList<PortTarget> &ports)
{
    const QString placeholder = QStringLiteral("{port}");
    if (ports.size() > 1 && !path.contains(placeholder))
        usageError(QStringLiteral("save on %1 ports needs a file name with {port} in it")
                       .arg(ports.size()));
    QStringList out;
    for (const PortTarget &p : ports) {
        QString name = QFileInfo(p.name).fileName();
        name.replace(QLatin1Char(':'), QLatin1Char('_'));
        const QString expanded = QString(path).replace(placeholder, name);
        if (out.contains(expanded))
            usageError(QStringLiteral("save: two ports would write %1").arg(expanded));
        out << expanded;
    }
    return out;
}

// A number of an option within low..high.
double boundedOption(const QCommandLineParser &parser, const QCommandLineOption &option, double low,
                     double high, double otherwise)
{
    if (!parser.isSet(option))
        return otherwise;
    const QString name = QStringLiteral("--") + option.names().first();
    const QString text = unmarked(parser.value(option));
    const float v = realArgument(text, name);
    if (!(v >= low && v <= high))
        usageError(QStringLiteral("%1: %2 is not from %3 to %4")
                       .arg(name, quoted(text), QString::number(low), QString::number(high)));
    return v;
}

std::shared_ptr<CalibrationCommand>
parseCalibration(const QString &command, const QStringList &args, const QCommandLineParser &parser,
                 const Options &o, const QList<PortTarget> &ports)
{
    expectArguments(args, 0, command + QStringLiteral(" --standard NAME|FILE [options]"));
    auto out = std::make_shared<CalibrationCommand>();
    CalibrationRequest &q = out->request;
    q.mode =
        command == QLatin1String("calibrate") ? CalibrationMode::Calibrate : CalibrationMode::Check;
    if (!parser.isSet(o.standard))
        usageError(QStringLiteral("%1 needs --standard NAME|FILE (built in: %2)")
                       .arg(command, builtInStandardIds()));
    const QString standard = unmarked(parser.value(o.standard));
    if (const auto builtIn = builtInStandard(standard)) {
        q.standard = *builtIn;
    } else {
        const LimitedRead read =
            QFileInfo(standard).isFile() ? readFileUpTo(standard, 1 << 20) : LimitedRead{};
        if (!QFileInfo(standard).isFile() || !read.ok())
            usageError(QStringLiteral("--standard: %1 is neither a built-in standard (%2) nor a "
                                      "readable certificate file of at most 1 MB")
                           .arg(quoted(standard), builtInStandardIds()));
        const ParsedStandard parsed = parseStandardFile(read.bytes, standard);
        if (!parsed.standard)
            usageError(QStringLiteral("--standard %1: %2").arg(standard, parsed.problem.english));
        q.standard = *parsed.standard;
        if (q.standard.source.isEmpty())
            q.standard.source = QFileInfo(standard).fileName();
    }
    q.lot = unmarked(parser.value(o.lot));
    if (parser.isSet(o.expires)) {
        q.expiry = QDate::fromString(unmarked(parser.value(o.expires)), Qt::ISODate);
        if (!q.expiry.isValid())
            usageError(QStringLiteral("--expires: %1 is not a date YYYY-MM-DD")
                           .arg(quoted(unmarked(parser.value(o.expires)))));
    }
    CalibrationSettings &s = q.settings;
    s.tolerancePercent = boundedOption(parser, o.tolerance, 0.001, 100, s.tolerancePercent);
    s.stability.windowS = boundedOption(parser, o.stableFor, 0.1, 86400, s.stability.windowS);
    s.stability.maxSpreadPercent =
        boundedOption(parser, o.spread, 0.0001, 100, s.stability.maxSpreadPercent);
    s.stability.maxTemperatureSpreadC =
        boundedOption(parser, o.temperatureSpread, 0.0001, 100, s.stability.maxTemperatureSpreadC);
    s.timeoutS = boundedOption(parser, o.timeout, 0.1, 864000, s.timeoutS);
    s.maxChangePercent = boundedOption(parser, o.maxChange, 0, 100000, s.maxChangePercent);
    q.write = parser.isSet(o.write);
    if (parser.isSet(o.pdf)) {
        const QString path = unmarked(parser.value(o.pdf));
        const QString placeholder = QStringLiteral("{port}");
        if (ports.size() > 1 && !path.contains(placeholder))
            usageError(QStringLiteral("--pdf on %1 ports needs a file name with {port} in it")
                           .arg(ports.size()));
        for (const PortTarget &p : ports) {
            QString name = QFileInfo(p.name).fileName();
            name.replace(QLatin1Char(':'), QLatin1Char('_'));
            const QString expanded = QString(path).replace(placeholder, name);
            if (out->pdfPaths.contains(expanded))
                usageError(QStringLiteral("--pdf: two ports would write %1").arg(expanded));
            out->pdfPaths << expanded;
        }
    }
    return out;
}

} // namespace

QString helpText()
{
    QCommandLineParser parser;
    Options o;
    setUp(parser, o);
    return parser.helpText() + QString::fromUtf8(Epilog);
}

Plan parseCommandLine(const QStringList &arguments,
                      const std::shared_ptr<ConfigurationFileBackend> &files)
{
    QCommandLineParser parser;
    Options o;
    setUp(parser, o);
    if (!parser.parse(markNegativeNumbers(arguments)))
        usageError(parser.errorText().replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed());

    Plan plan;
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        return plan;
    if (parser.isSet(QStringLiteral("version"))) {
        plan.action = Plan::Action::Version;
        return plan;
    }

    QStringList args;
    for (const QString &a : parser.positionalArguments())
        args << unmarked(a);
    if (args.isEmpty())
        usageError(QStringLiteral("no command given (see tk4ctl --help)"));
    const QString command = args.takeFirst();
    plan.yes = parser.isSet(o.yes);
    plan.style = parser.isSet(o.json) ? OutputStyle::Json : OutputStyle::Table;

    // Options of one command only, and at most once each.
    const struct
    {
        const QCommandLineOption &option;
        const char *owner;
    } owned[] = {
        {o.interval, "watch"},     {o.count, "watch"},     {o.compensation, "set range"},
        {o.sensor, "set range"},   {o.only, "restore"},    {o.includeCalibration, "restore"},
        {o.allowPartial, "save"},  {o.withEeprom, "save"}, {o.transmitter, "log"},
        {o.since, "log"},          {o.until, "log"},       {o.operation, "log"},
        {o.dueWithin, "register"}, {o.overdue, "register"}};
    const QString commandWithSetting =
        command == QLatin1String("set") && !args.isEmpty() && args.first() == QLatin1String("range")
            ? QStringLiteral("set range")
            : command;
    for (const auto &own : owned) {
        const QString name = QStringLiteral("--") + own.option.names().first();
        if (parser.values(own.option).size() > 1)
            usageError(QStringLiteral("%1 is given twice").arg(name));
        if (parser.isSet(own.option) && commandWithSetting != QLatin1String(own.owner))
            usageError(QStringLiteral("%1 belongs to %2").arg(name, QLatin1String(own.owner)));
    }
    auto value = [&](const QCommandLineOption &option) { return unmarked(parser.value(option)); };
    const bool calibrationCommand =
        command == QLatin1String("calibrate") || command == QLatin1String("check");
    for (const QCommandLineOption *option :
         {&o.standard, &o.lot, &o.expires, &o.tolerance, &o.stableFor, &o.spread,
          &o.temperatureSpread, &o.timeout, &o.pdf, &o.maxChange, &o.write}) {
        const QString name = QStringLiteral("--") + option->names().first();
        if (parser.values(*option).size() > 1)
            usageError(QStringLiteral("%1 is given twice").arg(name));
        const bool calibrateOnly = option == &o.maxChange || option == &o.write;
        if (parser.isSet(*option) &&
            !(calibrateOnly ? command == QLatin1String("calibrate") : calibrationCommand))
            usageError(QStringLiteral("%1 belongs to %2")
                           .arg(name, calibrateOnly ? QStringLiteral("calibrate")
                                                    : QStringLiteral("calibrate and check")));
    }

    const QStringList portValues = parser.values(o.port);
    auto ports = [&] { return resolvePorts(portValues); };
    auto refuseUnasked = [&](const QString &what, const QString &question) {
        if (!plan.yes)
            usageError(QStringLiteral("%1 asks %2: add -y (--yes) to answer yes")
                           .arg(what, quoted(question)));
    };

    setTransmitterTag(value(o.tag).trimmed());
    if (command == QLatin1String("log")) {
        expectArguments(args, 0,
                        QStringLiteral("log [--transmitter T] [--since D] [--until D] "
                                       "[--operation O]"));
        if (!portValues.isEmpty())
            usageError(QStringLiteral("log reads the logbook: it takes no -p"));
        auto moment = [&](const QCommandLineOption &option, bool end) {
            const QString text = value(option).trimmed();
            QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!t.isValid()) {
                const QDate d = QDate::fromString(text, Qt::ISODate);
                if (d.isValid())
                    t = (end ? d.addDays(1) : d).startOfDay();
            }
            if (!t.isValid())
                usageError(QStringLiteral("--%1: %2 is no date (2026-12-21) or time "
                                          "(2026-12-21T10:15, also with an offset)")
                               .arg(option.names().first(), quoted(text)));
            return t;
        };
        plan.logFilter.transmitter = value(o.transmitter);
        plan.logFilter.operation = value(o.operation);
        if (parser.isSet(o.since))
            plan.logFilter.since = moment(o.since, false);
        if (parser.isSet(o.until))
            plan.logFilter.until = moment(o.until, true);
        plan.action = Plan::Action::Log;
        return plan;
    }
    if (command == QLatin1String("register") || command == QLatin1String("history")) {
        if (!portValues.isEmpty())
            usageError(QStringLiteral("%1 reads the logbook: it takes no -p").arg(command));
        if (command == QLatin1String("register")) {
            expectArguments(args, 0, QStringLiteral("register [--due-within DAYS] [--overdue]"));
            if (parser.isSet(o.dueWithin)) {
                bool ok = false;
                const int days = value(o.dueWithin).trimmed().toInt(&ok);
                if (!ok || days < 0)
                    usageError(QStringLiteral("--due-within: %1 is no number of days (0 or more)")
                                   .arg(quoted(value(o.dueWithin))));
                plan.register_.dueWithinDays = days;
            }
            plan.register_.overdueOnly = parser.isSet(o.overdue);
            plan.action = Plan::Action::Register;
        } else {
            expectArguments(args, 1, QStringLiteral("history TAG|SERIAL"));
            plan.register_.transmitter = args.first().trimmed();
            if (plan.register_.transmitter.isEmpty())
                usageError(QStringLiteral("history: the transmitter's tag or serial number is "
                                          "empty"));
            plan.action = Plan::Action::History;
        }
        return plan;
    }
    if (command == QLatin1String("read")) {
        expectArguments(args, 0, QStringLiteral("read"));
        plan.ports = ports();
        plan.job = readJob();
    } else if (command == QLatin1String("watch")) {
        expectArguments(args, 0, QStringLiteral("watch [--interval S] [--count N]"));
        qint64 intervalMs = 5000;
        if (parser.isSet(o.interval)) {
            const float s = realArgument(value(o.interval), QStringLiteral("--interval"));
            if (s < 0 || s > 86400)
                usageError(QStringLiteral("--interval: %1 is not from 0 to 86400 seconds")
                               .arg(quoted(value(o.interval))));
            intervalMs = qRound64(double(s) * 1000.0);
        }
        int count = 0;
        if (parser.isSet(o.count))
            count = integerArgument(value(o.count), QStringLiteral("--count"), 1,
                                    std::numeric_limits<qint32>::max());
        plan.ports = ports();
        if (plan.style == OutputStyle::Table) {
            if (plan.ports.size() > 1)
                usageError(QStringLiteral("watch writes CSV for one port; add --json for %1 ports")
                               .arg(plan.ports.size()));
            plan.style = OutputStyle::Csv;
        }
        plan.job = watchJob(intervalMs, count);
    } else if (command == QLatin1String("get")) {
        if (args.isEmpty())
            usageError(QStringLiteral("missing argument: get SETTING... or get all (settings: %1)")
                           .arg(settingNames()));
        QList<Setting> settings;
        const bool all = args == QStringList{QStringLiteral("all")};
        if (all) {
            settings = QList<Setting>(std::begin(AllSettings), std::end(AllSettings));
        } else {
            for (const QString &a : args) {
                if (a == QLatin1String("all"))
                    usageError(QStringLiteral("get all takes no other setting"));
                const Setting s = settingArgument(a);
                if (settings.contains(s))
                    usageError(QStringLiteral("setting %1 is given twice").arg(settingName(s)));
                settings << s;
            }
        }
        plan.ports = ports();
        plan.job = getJob(settings, all);
    } else if (command == QLatin1String("set")) {
        const SetRequest request = parseSet(args, parser, o);
        plan.ports = ports();
        if (const auto question = questionOf(request))
            refuseUnasked(QStringLiteral("set ") + settingName(request.setting), *question);
        plan.job = setJob(request);
    } else if (command == QLatin1String("save") || command == QLatin1String("compare") ||
               command == QLatin1String("restore")) {
        FileCommandRequest request;
        request.command = command == QLatin1String("save")      ? FileCommand::Save
                          : command == QLatin1String("compare") ? FileCommand::Compare
                                                                : FileCommand::Restore;
        expectArguments(args, 1,
                        request.command == FileCommand::Restore
                            ? QStringLiteral("restore FILE [--only SETTING,...] "
                                             "[--include-calibration]")
                        : request.command == FileCommand::Save
                            ? QStringLiteral("save FILE [--allow-partial] [--with-eeprom]")
                            : command + QStringLiteral(" FILE"));
        request.path = args[0];
        if (parser.isSet(o.only)) {
            for (const QString &item : value(o.only).split(QLatin1Char(','))) {
                const Setting s = settingArgument(item.trimmed());
                if (request.only.contains(settingKey(s)))
                    usageError(
                        QStringLiteral("--only: setting %1 is given twice").arg(settingName(s)));
                request.only << settingKey(s);
            }
        }
        if (parser.isSet(o.only) && parser.isSet(o.includeCalibration))
            usageError(QStringLiteral("--include-calibration adds to what restore writes by "
                                      "default; with --only name every setting there"));
        request.includeCalibration = parser.isSet(o.includeCalibration);
        request.allowPartial = parser.isSet(o.allowPartial);
        request.withEepromImage = parser.isSet(o.withEeprom);
        plan.ports = ports();
        const QStringList paths =
            request.command == FileCommand::Save
                ? filePaths(request.path, plan.ports)
                : QStringList(QList<QString>(plan.ports.size(), request.path));
        if (request.command == FileCommand::Restore && !plan.yes)
            usageError(QStringLiteral("restore writes the configuration and asks before it: add "
                                      "-y (--yes) to answer yes"));
        if (const QString refusal = files->check(request); !refusal.isEmpty())
            usageError(refusal);
        plan.job = fileJob(files, request, paths);
    } else if (command == QLatin1String("calibrate") || command == QLatin1String("check")) {
        plan.ports = ports();
        plan.calibration = parseCalibration(command, args, parser, o, plan.ports);
        plan.job = calibrationJob(*plan.calibration, plan.calibrationResults);
    } else if (command == QLatin1String("ports")) {
        expectArguments(args, 0, QStringLiteral("ports"));
        if (!portValues.isEmpty())
            usageError(QStringLiteral("ports lists every port: it takes no -p"));
        plan.action = Plan::Action::ListPorts;
        return plan;
    } else if (command == QLatin1String("find")) {
        expectArguments(args, 0, QStringLiteral("find"));
        plan.ports = portValues.isEmpty() ? findCandidates() : ports();
        plan.job = findJob();
        plan.find = true;
    } else if (command == QLatin1String("raw")) {
        const Request request = parseRaw(args);
        plan.ports = ports();
        if (commandWrites(request.command) && !plan.yes)
            usageError(QStringLiteral("raw %1 changes the transmitter: add -y (--yes) to send it")
                           .arg(commandName(request.command)));
        plan.job = rawJob(request);
    } else {
        usageError(QStringLiteral("unknown command %1 (commands: read, watch, get, set, save, "
                                  "compare, restore, ports, find, raw, calibrate, check, log)")
                       .arg(quoted(command)));
    }
    plan.action = Plan::Action::RunOnPorts;
    return plan;
}

} // namespace tk4::cli
