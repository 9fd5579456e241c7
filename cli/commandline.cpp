/*
 * Turns the argument list of tk4ctl into a Plan: which ports, which job or logbook query, which
 * output style and which function runs it. parseCommandLine lets QCommandLineParser split the
 * text, refuses options that do not belong to the command, looks the command up in the table and
 * lets its parser fill in the plan. The same Options and the same table feed helpText, so what
 * --help lists and what is accepted come from one place. Wrong input ends in usageError, and the
 * code after such a call relies on it not returning. Negative numbers are marked before the parser
 * sees them, so texts taken from the parser go through unmarked before use as numbers.
 */
#include "commandline.h"

#include "arguments.h"
#include "calibrationjob.h"
#include "fileio.h"
#include "jobs.h"
#include "output.h"
#include "registercommands.h"
#include "runners.h"
#include "usage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace tk4::cli {

namespace {

// A negative number is an argument, not an option: such arguments are marked before the
// parser sees them and unmarked after.
const QChar NumberMark(0x1F);

// Puts NumberMark in front of an argument that starts like a negative number. Unmarked,
// QCommandLineParser would take "-0.5" in "set coefficient -0.5" for the short options 0, . and 5
// and refuse them. "-0.5" and "-.5" are marked; "-p", "--json" and "--ambient=-5" pass unchanged.
QStringList markNegativeNumbers(const QStringList &arguments)
{
    // A minus must be followed by a digit, or by a point and a digit; "-" alone and "-y" do not
    // match. No option may therefore get a digit as its short name: it would be marked and never
    // reach the parser as an option. Static, so the pattern is set up once.
    static const QRegularExpression negative(QStringLiteral("^-(\\d|\\.\\d)"));
    QStringList out;
    for (const QString &a : arguments)
        out << (negative.match(a).hasMatch() ? NumberMark + a : a);
    return out;
}

// The counterpart of markNegativeNumbers. Both positional arguments and option values can carry
// the mark, since "--ambient -5" is two arguments and the second one is marked.
QString unmarked(const QString &text)
{
    // Text without the mark comes back as it is, so calling this on words, or on a value typed as
    // "--ambient=-5", changes nothing.
    return text.startsWith(NumberMark) ? text.mid(1) : text;
}

// The options as objects, each set up where it is declared. The same object is registered with the
// parser by setUp and later handed back to it to ask for the value. The addresses of the members
// also serve as keys in checkOwnedOptions, so that check has to use one and the same Options
// object throughout.
struct Options
{
    // May be given several times, so it is read with values() and not value(). It has a short name
    // first, which is why code that builds "--" + names().first() for a message must not be used
    // with it.
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("COM1..COM8 (mapped as the window maps them), a "
                                           "device, or a network serial server "
                                           "(rfc2217://HOST:PORT, tcp://HOST:PORT); repeatable "
                                           "or comma-separated. Default: the port chosen in the "
                                           "window."),
                            QStringLiteral("PORT")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("One JSON object per line and per port.")};
    // Never leads to a prompt: the parsers of set, restore and raw refuse a request that needs a
    // yes when this is missing.
    QCommandLineOption yes{{QStringLiteral("y"), QStringLiteral("yes")},
                           QStringLiteral("Answer yes to the questions the window asks (and let "
                                          "raw send a command that writes).")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Trace every attempt with its frames in hex, the "
                                            "network ports and the service logbook on stderr "
                                            "(tk4.link*, tk4.network, tk4.logbook).")};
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
    // No command owns this one in commandTable, so it is accepted with each of them;
    // parseCommandLine passes it on before the command's own parser runs.
    QCommandLineOption tag{QStringLiteral("tag"),
                           QStringLiteral("The transmitter's name in the service logbook's "
                                          "entries of this run."),
                           QStringLiteral("TAG")};
    QCommandLineOption transmitter{
        QStringLiteral("transmitter"),
        QStringLiteral("log: the entries of this transmitter only (its name in any case)."),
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
    // Has two uses: a filter for log, and the name on the certificate for calibrate and check. The
    // table lists it both under log and in calibrationOptions, and each parser reads it into its
    // own field.
    QCommandLineOption technician{QStringLiteral("technician"),
                                  QStringLiteral("log: the entries of this technician only; "
                                                 "calibrate, check: who calibrated, on the "
                                                 "certificate (default the logbook's "
                                                 "technician)."),
                                  QStringLiteral("NAME")};
    QCommandLineOption outcome{QStringLiteral("outcome"),
                               QStringLiteral("log: the entries of this outcome only (started, "
                                              "done, failed, cancelled)."),
                               QStringLiteral("O")};
    QCommandLineOption limit{QStringLiteral("limit"),
                             QStringLiteral("log: at most N entries, the newest."),
                             QStringLiteral("N")};
    QCommandLineOption deliver{QStringLiteral("deliver"),
                               QStringLiteral("log: deliver the entries waiting for the team's "
                                              "server now, those set aside too.")};
    QCommandLineOption verify{QStringLiteral("verify"),
                              QStringLiteral("log: walk the hash chain of the logbook (and of "
                                             "this computer's journal) and report the first "
                                             "break.")};
    QCommandLineOption setupServer{QStringLiteral("setup-server"),
                                   QStringLiteral("log: print the SQL that sets up the team's "
                                                  "server (roles, schema, rights), for psql.")};
    QCommandLineOption requireLogbook{
        QStringLiteral("require-logbook"),
        QStringLiteral("Refuse a write whose logbook entry cannot be stored first (also the "
                       "setting Logbook/Required).")};
    QCommandLineOption noReadBefore{QStringLiteral("no-read-before"),
                                    QStringLiteral("set: do not read the setting (and the note) "
                                                   "before writing it for the logbook.")};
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
    QCommandLineOption certifiedValue{
        QStringLiteral("certified-value"),
        QStringLiteral("calibrate, check: the lot's certified value at 25 °C in µS/cm (the table "
                       "is scaled to it)."),
        QStringLiteral("US")};
    QCommandLineOption uncertainty{
        QStringLiteral("uncertainty"),
        QStringLiteral("calibrate, check: the standard's expanded uncertainty U (k = 2) in % from "
                       "the lot's certificate."),
        QStringLiteral("%")};
    QCommandLineOption thermometer{
        QStringLiteral("thermometer"),
        QStringLiteral(
            "calibrate, check: the reference thermometer in the bath (its identification)."),
        QStringLiteral("ID")};
    QCommandLineOption referenceTemperature{
        QStringLiteral("reference-temperature"),
        QStringLiteral("calibrate, check: what the reference thermometer reads, °C; beyond "
                       "--temperature-limit the result is accepted only with -y."),
        QStringLiteral("C")};
    QCommandLineOption temperatureLimit{
        QStringLiteral("temperature-limit"),
        QStringLiteral("calibrate, check: the transmitter's temperature against the reference, ±°C "
                       "(default 0.2)."),
        QStringLiteral("C")};
    QCommandLineOption decisionRule{
        QStringLiteral("decision-rule"),
        QStringLiteral("calibrate, check: simple (simple acceptance, the default) or guard-band (w "
                       "= U), after ILAC-G8."),
        QStringLiteral("RULE")};
    QCommandLineOption place{QStringLiteral("place"),
                             QStringLiteral("calibrate, check: where, on the certificate."),
                             QStringLiteral("PLACE")};
    QCommandLineOption customer{
        QStringLiteral("customer"),
        QStringLiteral("calibrate, check: the customer, on the certificate."),
        QStringLiteral("NAME")};
    QCommandLineOption measuringPoint{
        QStringLiteral("measuring-point"),
        QStringLiteral("calibrate, check: the measuring point, on the certificate."),
        QStringLiteral("POINT")};
    QCommandLineOption transmitterSerial{
        QStringLiteral("transmitter-serial"),
        QStringLiteral("calibrate, check: the transmitter's serial number, on the certificate."),
        QStringLiteral("SN")};
    QCommandLineOption probeSerial{
        QStringLiteral("probe-serial"),
        QStringLiteral("calibrate, check: the probe's serial number, on the certificate."),
        QStringLiteral("SN")};
    QCommandLineOption ambient{
        QStringLiteral("ambient"),
        QStringLiteral("calibrate, check: the ambient temperature in °C, on the certificate."),
        QStringLiteral("C")};
    QCommandLineOption approver{QStringLiteral("approver"),
                                QStringLiteral("calibrate, check: who authorizes the certificate."),
                                QStringLiteral("NAME")};
    QCommandLineOption pdf{QStringLiteral("pdf"),
                           QStringLiteral("calibrate, check: the certificate as PDF (with several "
                                          "ports FILE holds {port})."),
                           QStringLiteral("FILE")};

    // Every option, in the order --help lists them: a new option goes in here too.
    QList<const QCommandLineOption *> all() const
    {
        // setUp registers just what this list holds. An option left out would be unknown to the
        // parser: typing it is an error, and asking isSet() for it gives false with a warning from
        // Qt. The pointers lead into this object and are valid as long as it lives.
        return {&port,
                &json,
                &yes,
                &interval,
                &count,
                &compensation,
                &sensor,
                &only,
                &includeCalibration,
                &allowPartial,
                &withEeprom,
                &standard,
                &lot,
                &expires,
                &tolerance,
                &stableFor,
                &spread,
                &temperatureSpread,
                &timeout,
                &maxChange,
                &write,
                &pdf,
                &certifiedValue,
                &uncertainty,
                &thermometer,
                &referenceTemperature,
                &temperatureLimit,
                &decisionRule,
                &place,
                &customer,
                &measuringPoint,
                &transmitterSerial,
                &probeSerial,
                &ambient,
                &approver,
                &tag,
                &transmitter,
                &since,
                &until,
                &operation,
                &technician,
                &outcome,
                &limit,
                &deliver,
                &verify,
                &setupServer,
                &requireLogbook,
                &noReadBefore,
                &trace,
                &dueWithin,
                &overdue};
    }
};

// Kept as UTF-8 text with its line break set by hand; setUp converts it with fromUtf8.
const char *const Description =
    "The TK4 conductivity transmitter from the command line, on one port or on many at once,\n"
    "with the functions and requests of the window TK4_KONF.";

// --help after the commands.
const char *const SettingsHelp = R"(Settings (get and set) and their JSON keys:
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
          write (the port vanished, also right after Stop): true when they went out on a
          try again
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
found a transmitter overdue; 4 the writes went well but a logbook entry of them could be
stored nowhere; 130 cut short by Ctrl+C (143 SIGTERM, 129 SIGHUP), which ends the command
between two exchanges: a configuration write still sends Continue and Reset. A second
signal ends at once, unless a transmitter is stopped in the middle of a configuration
write: then tk4ctl ends once Continue and Reset have gone out. When the port vanishes in
the middle of the write, Continue and Reset are tried again for up to 10 s.
)";

// Declared ahead because setUp puts the names into the help, while the table they come from can
// only be defined after the parsers it points to.
QString commandNames();

// Used by helpText and by parseCommandLine, so both work with the same set of options. It must run
// before the parser parses or is asked for its help.
void setUp(QCommandLineParser &parser, const Options &o)
{
    parser.setApplicationDescription(QString::fromUtf8(Description));
    // One dash starts a row of single letters: "-yp COM1" is -y and then -p COM1, and "-pCOM1"
    // gives the port directly. It also means that "-port" is -p with the value "ort", so long
    // names need two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Only registers the options. Because parseCommandLine calls parse() and not process(),
    // nothing is printed and the program does not exit by itself; the flags are looked at there.
    parser.addHelpOption();
    parser.addVersionOption();
    for (const QCommandLineOption *option : o.all())
        parser.addOption(*option);
    // The positional arguments are described for the help text only. QCommandLineParser does not
    // enforce them, so a missing command is caught in parseCommandLine and the number of arguments
    // in each command's parser.
    parser.addPositionalArgument(QStringLiteral("command"), commandNames() + QLatin1Char('.'),
                                 QStringLiteral("COMMAND"));
    parser.addPositionalArgument(QStringLiteral("arguments"),
                                 QStringLiteral("The command's arguments."),
                                 QStringLiteral("[ARGUMENTS...]"));
}

// A number of an option within low..high.
double boundedOption(const QCommandLineParser &parser, const QCommandLineOption &option, double low,
                     double high, double otherwise)
{
    // The fallback is returned without a range check. Callers pass the setting's present value
    // here, so a default stays exactly as CalibrationSettings holds it.
    if (!parser.isSet(option))
        return otherwise;
    // Takes the first name as the long one. That holds for the options passed here, which have a
    // single name; one declared with a short name first would show up as "--p" in the message.
    const QString name = QStringLiteral("--") + option.names().first();
    const QString text = unmarked(parser.value(option));
    // The number goes through a single before it is widened to double: a typed 0.2 ends up as
    // about 0.200000003, while an untouched default keeps its full double value.
    const float v = realArgument(text, name);
    // Written as the negation of "inside" and not as "below or above", because a NaN makes both
    // comparisons false and is refused this way too.
    if (!(v >= low && v <= high))
        usageError(QStringLiteral("%1: %2 is not from %3 to %4")
                       .arg(name, quoted(text), QString::number(low), QString::number(high)));
    return v;
}

// Builds the request for calibrate and check. The standard comes first, as the lot's certificate
// is applied to it; then the settings, the texts for the certificate, and last the PDF paths,
// which need the resolved ports. Options that are not given leave the defaults of
// CalibrationRequest and CalibrationSettings in place. Files are read here, so a bad certificate
// file is reported before any port is opened.
std::shared_ptr<CalibrationCommand>
parseCalibration(const QString &command, const QStringList &args, const QCommandLineParser &parser,
                 const Options &o, const QList<PortTarget> &ports)
{
    expectArguments(args, 0, command + QStringLiteral(" --standard NAME|FILE [options]"));
    auto out = std::make_shared<CalibrationCommand>();
    CalibrationRequest &q = out->request;
    // Whatever is not "calibrate" counts as a check. This works because the table sends only those
    // two commands here; a third one would silently become a check.
    q.mode =
        command == QLatin1String("calibrate") ? CalibrationMode::Calibrate : CalibrationMode::Check;
    if (!parser.isSet(o.standard))
        usageError(QStringLiteral("%1 needs --standard NAME|FILE (built in: %2)")
                       .arg(command, builtInStandardIds()));
    const QString standard = unmarked(parser.value(o.standard));
    // A built-in name wins: a file of the same name in the current directory is not looked at.
    if (const auto builtIn = builtInStandard(standard)) {
        q.standard = *builtIn;
    } else {
        // Only a regular file is read, so a directory or a missing path never reaches
        // readFileUpTo. The limit of 1 << 20 is 1048576 bytes, the "1 MB" of the message below,
        // and keeps a wrongly chosen huge file from being loaded whole.
        const LimitedRead read =
            QFileInfo(standard).isFile() ? readFileUpTo(standard, 1 << 20) : LimitedRead{};
        // Asks isFile() again, so the refusal of a path that is no file does not depend on what
        // ok() says about the empty LimitedRead used in its place.
        if (!QFileInfo(standard).isFile() || !read.ok())
            usageError(QStringLiteral("--standard: %1 is neither a built-in standard (%2) nor a "
                                      "readable certificate file of at most 1 MB")
                           .arg(quoted(standard), builtInStandardIds()));
        const ParsedStandard parsed = parseStandardFile(read.bytes, standard);
        // A file that could be read but not understood is a usage error with the parser's own
        // explanation; a mere note, below, lets the run go on.
        if (!parsed.standard)
            usageError(QStringLiteral("--standard %1: %2").arg(standard, parsed.problem.english));
        q.standard = *parsed.standard;
        // Goes to stderr so that stdout carries nothing but the command's output, which matters
        // with --json.
        if (!parsed.note.isEmpty())
            writeLine(stderr,
                      QStringLiteral("--standard %1: %2").arg(standard, parsed.note.english));
        // A certificate that names no source gets the file's name without its directory, so the
        // result still tells where the values came from.
        if (q.standard.source.isEmpty())
            q.standard.source = QFileInfo(standard).fileName();
    }
    {
        // Runs for built-in standards and for files alike and changes q.standard in place, so it
        // has to come after the branch above. An option that was not given arrives as an empty
        // text. A problem ends the parse; a note is only printed.
        Bilingual note;
        const Bilingual problem =
            applyLotCertificate(q.standard, unmarked(parser.value(o.certifiedValue)),
                                unmarked(parser.value(o.uncertainty)), &note);
        if (!problem.isEmpty())
            usageError(QStringLiteral("--certified-value/--uncertainty: %1").arg(problem.english));
        if (!note.isEmpty())
            writeLine(stderr, QStringLiteral("--certified-value: %1").arg(note.english));
    }
    q.lot = unmarked(parser.value(o.lot));
    q.technician = unmarked(parser.value(o.technician)).trimmed();
    q.place = unmarked(parser.value(o.place)).trimmed();
    q.customer = unmarked(parser.value(o.customer)).trimmed();
    // Without the option the expiry stays as the request was created. With it, a day that does not
    // exist, such as 30 February, gives an invalid QDate and is refused rather than dropped.
    if (parser.isSet(o.expires)) {
        q.expiry = QDate::fromString(unmarked(parser.value(o.expires)), Qt::ISODate);
        if (!q.expiry.isValid())
            usageError(QStringLiteral("--expires: %1 is not a date YYYY-MM-DD")
                           .arg(quoted(unmarked(parser.value(o.expires)))));
    }
    // A reference into the request, so the assignments below change q itself. Each call passes the
    // field's present value as the fallback, which keeps the defaults in CalibrationSettings
    // alone. The defaults quoted in the help texts of Options are separate text and have to be
    // changed along with them.
    CalibrationSettings &s = q.settings;
    s.tolerancePercent = boundedOption(parser, o.tolerance, 0.001, 100, s.tolerancePercent);
    // The upper limits are in seconds: 86400 is one day for the stability window, and the 864000
    // used for the timeout below is ten days.
    s.stability.windowS = boundedOption(parser, o.stableFor, 0.1, 86400, s.stability.windowS);
    s.stability.maxSpreadPercent =
        boundedOption(parser, o.spread, 0.0001, 100, s.stability.maxSpreadPercent);
    s.stability.maxTemperatureSpreadC =
        boundedOption(parser, o.temperatureSpread, 0.0001, 100, s.stability.maxTemperatureSpreadC);
    s.timeoutS = boundedOption(parser, o.timeout, 0.1, 864000, s.timeoutS);
    // Unlike the other limits here this one may be 0.
    s.maxChangePercent = boundedOption(parser, o.maxChange, 0, 100000, s.maxChangePercent);
    s.temperatureLimitC =
        boundedOption(parser, o.temperatureLimit, 0.001, 100, s.temperatureLimitC);
    q.thermometer = unmarked(parser.value(o.thermometer)).trimmed();
    q.measuringPoint = unmarked(parser.value(o.measuringPoint)).trimmed();
    q.transmitterSerial = unmarked(parser.value(o.transmitterSerial)).trimmed();
    q.probeSerial = unmarked(parser.value(o.probeSerial)).trimmed();
    q.approver = unmarked(parser.value(o.approver)).trimmed();
    // Assigned only when the option is there, so that an ambient temperature of 0 °C stays
    // distinct from none given. The 0 passed as the fallback is therefore never used; the same
    // goes for the reference temperature below.
    if (parser.isSet(o.ambient))
        q.ambientC = boundedOption(parser, o.ambient, -50, 100, 0);
    if (parser.isSet(o.referenceTemperature))
        q.referenceTemperatureC = boundedOption(parser, o.referenceTemperature, -50, 200, 0);
    // Without the option the rule in CalibrationSettings stands. The two names must be typed
    // exactly, in lower case.
    if (parser.isSet(o.decisionRule)) {
        const QString rule = unmarked(parser.value(o.decisionRule)).trimmed();
        if (rule == QLatin1String("simple"))
            s.decisionRule = DecisionRule::SimpleAcceptance;
        else if (rule == QLatin1String("guard-band"))
            s.decisionRule = DecisionRule::GuardBand;
        else
            usageError(QStringLiteral("--decision-rule: %1 is neither simple nor guard-band")
                           .arg(quoted(rule)));
    }
    // Stays false for check: --write is owned by calibrate alone, and checkOwnedOptions has
    // already refused it with any other command by the time this runs.
    q.write = parser.isSet(o.write);
    if (parser.isSet(o.pdf)) {
        const QString path = unmarked(parser.value(o.pdf));
        const QString placeholder = QStringLiteral("{port}");
        // Refused up front, because without the placeholder each port's certificate would go to
        // the same path. One port may use a plain name, and {port} is replaced there too if it is
        // present.
        if (ports.size() > 1 && !path.contains(placeholder))
            usageError(QStringLiteral("--pdf on %1 ports needs a file name with {port} in it")
                           .arg(ports.size()));
        for (const PortTarget &p : ports) {
            QString name = QFileInfo(p.name).fileName();
            name.replace(QLatin1Char(':'), QLatin1Char('_'));
            // QString::replace changes the string it is called on, so a copy is taken; otherwise
            // the first port's name would be fixed in the path for the ones that follow.
            const QString expanded = QString(path).replace(placeholder, name);
            // Different ports can shorten to the same name, for instance two devices with the same
            // last part in different directories. One certificate would then overwrite the other,
            // so this is an error before anything is measured.
            if (out->pdfPaths.contains(expanded))
                usageError(QStringLiteral("--pdf: two ports would write %1").arg(expanded));
            out->pdfPaths << expanded;
        }
    }
    return out;
}

// One command line being read: what a command's parser reads and fills in.
struct CommandLine
{
    // References to locals of parseCommandLine, so a CommandLine lives no longer than that call. A
    // job outlives it: give a job values or shared pointers, never this struct or a reference into
    // it.
    const QCommandLineParser &parser;
    const Options &o;
    QString name;     // the command
    QString usage;    // the command's usage, as --help shows it
    QStringList args; // the arguments after the command
    // The -p values as typed, not resolved. Parsers test this list to refuse -p, and find uses it
    // to tell "no port given" from a choice of ports.
    QStringList portValues;
    const std::shared_ptr<ConfigurationFileBackend> &files;
    // The plan that parseCommandLine returns. Its yes, trace, style and run are already set when a
    // command's parser starts, and a parser may overwrite them.
    Plan &plan;

    // An option's value as typed (a negative number unmarked).
    QString value(const QCommandLineOption &option) const { return unmarked(parser.value(option)); }
    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    // Resolves at the time of the call. Leaving that to each command's parser means that log,
    // register, history and ports never look for a port they do not need.
    QList<PortTarget> ports() const { return resolvePorts(portValues); }
    // Stands in for the window's question: the command line does not ask, it ends with a usage
    // error that quotes the question and names the option that answers it.
    void refuseUnasked(const QString &what, const QString &question) const
    {
        if (!plan.yes)
            usageError(QStringLiteral("%1 asks %2: add -y (--yes) to answer yes")
                           .arg(what, quoted(question)));
    }
};

// The plainest parser and the pattern for the others: check the arguments, then resolve the ports,
// then create the job.
void parseRead(CommandLine &c)
{
    expectArguments(c.args, 0, c.usage);
    c.plan.ports = c.ports();
    c.plan.job = readJob();
}

// Turns --interval into milliseconds and --count into a number of readings, and settles the output
// style, which depends on how many ports there are.
void parseWatch(CommandLine &c)
{
    expectArguments(c.args, 0, c.usage);
    // The default of 5 seconds, which the help of --interval and the description of watch in the
    // table also state.
    qint64 intervalMs = 5000;
    if (c.isSet(c.o.interval)) {
        const float s = realArgument(c.value(c.o.interval), QStringLiteral("--interval"));
        if (s < 0 || s > 86400)
            usageError(QStringLiteral("--interval: %1 is not from 0 to 86400 seconds")
                           .arg(quoted(c.value(c.o.interval))));
        // Rounded to whole milliseconds: 0.5 becomes 500, and 0 is allowed and stays 0. At the
        // limit 86400 s gives 86400000 ms.
        intervalMs = qRound64(double(s) * 1000.0);
    }
    // 0 stands for "no limit". It cannot be typed, because --count accepts 1 and up, so it always
    // means that the option was not given.
    int count = 0;
    if (c.isSet(c.o.count))
        count = integerArgument(c.value(c.o.count), QStringLiteral("--count"), 1,
                                std::numeric_limits<qint32>::max());
    c.plan.ports = c.ports();
    // Without --json the style is Table at this point, and watch changes it to CSV. The CSV
    // columns do not include the port, so the rows of several ports could not be told apart; hence
    // the refusal. With --json the style is left alone and any number of ports will do.
    if (c.plan.style == OutputStyle::Table) {
        if (c.plan.ports.size() > 1)
            usageError(QStringLiteral("watch writes CSV for one port; add --json for %1 ports")
                           .arg(c.plan.ports.size()));
        c.plan.style = OutputStyle::Csv;
    }
    c.plan.job = watchJob(intervalMs, count);
}

// Accepts either the single word "all" or a list of different settings, kept in the order typed.
void parseGet(CommandLine &c)
{
    if (c.args.isEmpty())
        usageError(QStringLiteral("missing argument: get SETTING... or get all (settings: %1)")
                       .arg(settingNames()));
    QList<Setting> settings;
    // Compares the whole list, so it is true for exactly one argument "all". In "get all note" or
    // "get all all" it is false, and the loop below reports the stray "all".
    const bool all = c.args == QStringList{QStringLiteral("all")};
    if (all) {
        settings = QList<Setting>(std::begin(AllSettings), std::end(AllSettings));
    } else {
        for (const QString &a : std::as_const(c.args)) {
            if (a == QLatin1String("all"))
                usageError(QStringLiteral("get all takes no other setting"));
            const Setting s = settingArgument(a);
            // Compared as Setting values after settingArgument has read the text, not as typed
            // words.
            if (settings.contains(s))
                usageError(QStringLiteral("setting %1 is given twice").arg(settingName(s)));
            settings << s;
        }
    }
    c.plan.ports = c.ports();
    // The flag goes along with the list because the job could not otherwise tell "get all" from a
    // list that happens to name each setting.
    c.plan.job = getJob(settings, all);
}

// The meaning of the arguments is left to parseSet; this adds the two range options, the read
// before the write, the ports and the question that may need -y.
void parseSetCommand(CommandLine &c)
{
    // Keeps "not given" apart from a given value, which a plain value() would not: it returns an
    // empty text for an option that is absent.
    auto optional = [&](const QCommandLineOption &option) {
        return c.isSet(option) ? std::optional<QString>(c.parser.value(option)) : std::nullopt;
    };
    // Both options reach this point only with "set range": the table ties them to that setting,
    // and checkOwnedOptions has refused them with any other.
    SetRequest request = parseSet(c.args, optional(c.o.compensation), optional(c.o.sensor));
    request.readBefore = !c.isSet(c.o.noReadBefore);
    c.plan.ports = c.ports();
    // questionOf gives a question only for requests that need a confirmation; for the rest the
    // optional is empty and -y makes no difference.
    if (const auto question = questionOf(request))
        c.refuseUnasked(QStringLiteral("set ") + settingName(request.setting), *question);
    c.plan.job = setJob(request);
}

// save, compare and restore.
void parseFileCommand(CommandLine &c)
{
    FileCommandRequest request;
    // The three commands share this parser, so the name decides. The last branch takes whatever is
    // neither save nor compare, which by the table is restore alone.
    request.command = c.name == QLatin1String("save")      ? FileCommand::Save
                      : c.name == QLatin1String("compare") ? FileCommand::Compare
                                                           : FileCommand::Restore;
    expectArguments(c.args, 1, c.usage);
    request.path = c.args[0];
    // Allowed for restore only, by the table, so for save and compare the list stays empty.
    if (c.isSet(c.o.only)) {
        // Items are trimmed, so "range, note" works when quoted. The list is kept as setting keys,
        // and a name that comes twice is an error rather than being dropped.
        for (const QString &item : c.value(c.o.only).split(QLatin1Char(','))) {
            const Setting s = settingArgument(item.trimmed());
            if (request.only.contains(settingKey(s)))
                usageError(QStringLiteral("--only: setting %1 is given twice").arg(settingName(s)));
            request.only << settingKey(s);
        }
    }
    // With --only the list already says everything that is written, so a second option that adds
    // to the default choice would have no clear meaning.
    if (c.isSet(c.o.only) && c.isSet(c.o.includeCalibration))
        usageError(QStringLiteral("--include-calibration adds to what restore writes by "
                                  "default; with --only name every setting there"));
    request.includeCalibration = c.isSet(c.o.includeCalibration);
    request.allowPartial = c.isSet(c.o.allowPartial);
    request.withEepromImage = c.isSet(c.o.withEeprom);
    c.plan.ports = c.ports();
    // Gives one path a port in either case, as fileJob is handed a list in the order of the ports.
    // save lets filePaths derive a name for each port; compare and restore read the same file for
    // all, so three ports get the same path three times.
    const QStringList paths = request.command == FileCommand::Save
                                  ? filePaths(request.path, c.plan.ports)
                                  : QStringList(QList<QString>(c.plan.ports.size(), request.path));
    // Checked before the backend looks at the file, so a restore without -y is refused whatever
    // the file holds.
    if (request.command == FileCommand::Restore && !c.plan.yes)
        usageError(QStringLiteral("restore writes the configuration and asks before it: add "
                                  "-y (--yes) to answer yes"));
    // An empty answer means the backend has no objection. Asking here turns a refusal into a usage
    // error with nothing sent, instead of a failure on each port later.
    if (const QString refusal = c.files->check(request); !refusal.isEmpty())
        usageError(refusal);
    // The job gets the shared pointer itself, so the backend stays alive while the ports are
    // worked on, after the CommandLine is gone.
    c.plan.job = fileJob(c.files, request, paths);
}

// Fills the filter, the limit and the action of the plan. No job is created: showLog, the runner
// in the table, reads these fields.
void parseLog(CommandLine &c)
{
    expectArguments(c.args, 0, c.usage);
    if (!c.portValues.isEmpty())
        usageError(QStringLiteral("log reads the logbook: it takes no -p"));
    // The flags are counted as 0 or 1; a sum above 1 means that two or three actions were asked
    // for at once.
    if (int(c.isSet(c.o.deliver)) + int(c.isSet(c.o.verify)) + int(c.isSet(c.o.setupServer)) > 1)
        usageError(QStringLiteral("--deliver, --verify and --setup-server are one at a time"));
    // The order of the tests does not matter, as at most one flag is set by now. With none of them
    // the entries are shown.
    c.plan.logAction = c.isSet(c.o.deliver)       ? Plan::LogAction::Deliver
                       : c.isSet(c.o.verify)      ? Plan::LogAction::Verify
                       : c.isSet(c.o.setupServer) ? Plan::LogAction::SetupServer
                                                  : Plan::LogAction::Show;
    // Reads the value of --since or --until. The flag end is true for --until and changes what a
    // date without a time means.
    auto moment = [&](const QCommandLineOption &option, bool end) {
        const QString text = c.value(option).trimmed();
        // A date alone is a whole day: --until 2026-12-31 takes that day in.
        const QDate d = QDate::fromString(text, Qt::ISODate);
        QDateTime t;
        // The length is tested as well because QDate may read the date at the front of a longer
        // text; a value with a time would then lose it. For --until the result is the start of the
        // next day: 31 December becomes 1 January at 0:00, and entries before that moment include
        // the whole of the 31st. startOfDay() also copes with days that do not begin at midnight
        // because the clocks change.
        if (d.isValid() && text.size() == 10)
            t = (end ? d.addDays(1) : d).startOfDay();
        else
            t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid())
            usageError(QStringLiteral("--%1: %2 is no date (2026-12-21) or time "
                                      "(2026-12-21T10:15, also with an offset)")
                           .arg(option.names().first(), quoted(text)));
        return t;
    };
    // These three are set even when the option is absent; the text is then empty.
    c.plan.logFilter.transmitter = c.value(c.o.transmitter);
    c.plan.logFilter.operation = c.value(c.o.operation);
    c.plan.logFilter.technician = c.value(c.o.technician);
    // Only the known keys are accepted. A mistyped outcome would otherwise look like a logbook
    // without matching entries.
    if (c.isSet(c.o.outcome)) {
        c.plan.logFilter.outcome = logbook::outcomeFromKey(c.value(c.o.outcome).trimmed());
        if (!c.plan.logFilter.outcome)
            usageError(QStringLiteral("--outcome: %1 is none of started, done, failed, cancelled")
                           .arg(quoted(c.value(c.o.outcome))));
    }
    // Without the option the limit keeps the value the Plan was created with; 0 and negative
    // numbers are refused.
    if (c.isSet(c.o.limit))
        c.plan.logLimit = integerArgument(c.value(c.o.limit), QStringLiteral("--limit"), 1,
                                          std::numeric_limits<qint32>::max());
    if (c.isSet(c.o.since))
        c.plan.logFilter.since = moment(c.o.since, false);
    // The upper end is exclusive, as the help says ("before this date or time"); that is why a
    // plain date is moved on by one day in moment().
    if (c.isSet(c.o.until))
        c.plan.logFilter.until = moment(c.o.until, true);
}

// Sets the two filters of the register. They are independent and may be given together. Without
// --due-within the number of days stays as Plan has it.
void parseRegister(CommandLine &c)
{
    expectArguments(c.args, 0, c.usage);
    if (!c.portValues.isEmpty())
        usageError(QStringLiteral("register reads the logbook: it takes no -p"));
    if (c.isSet(c.o.dueWithin)) {
        bool ok = false;
        // toInt refuses text that is not a whole number, such as 7.5. A value like -3 comes back
        // unmarked, parses well and is caught by the second half of the test, so it gets the same
        // message.
        const int days = c.value(c.o.dueWithin).trimmed().toInt(&ok);
        if (!ok || days < 0)
            usageError(QStringLiteral("--due-within: %1 is no number of days (0 or more)")
                           .arg(quoted(c.value(c.o.dueWithin))));
        c.plan.register_.dueWithinDays = days;
    }
    c.plan.register_.overdueOnly = c.isSet(c.o.overdue);
}

// Puts the transmitter asked for into the same part of the plan that register uses; showHistory
// reads it there.
void parseHistory(CommandLine &c)
{
    expectArguments(c.args, 1, c.usage);
    if (!c.portValues.isEmpty())
        usageError(QStringLiteral("history reads the logbook: it takes no -p"));
    // expectArguments has made sure that there is one argument. An argument of spaces only passes
    // that count and is empty after trimming, so it is tested again below.
    c.plan.register_.transmitter = c.args.first().trimmed();
    if (c.plan.register_.transmitter.isEmpty())
        usageError(QStringLiteral("history: the transmitter's tag or serial number is empty"));
}

// Only checks; the plan needs nothing more, because listPorts looks the ports up itself.
void parsePorts(CommandLine &c)
{
    expectArguments(c.args, 0, c.usage);
    if (!c.portValues.isEmpty())
        usageError(QStringLiteral("ports lists every port: it takes no -p"));
}

// The one command where a missing -p does not mean the default port: the candidates from
// findCandidates are asked instead.
void parseFind(CommandLine &c)
{
    expectArguments(c.args, 0, c.usage);
    c.plan.ports = c.portValues.isEmpty() ? findCandidates() : c.ports();
    c.plan.job = findJob();
}

// calibrate and check.
void parseCalibrationCommand(CommandLine &c)
{
    // Resolved first, because parseCalibration needs the ports to give each one its certificate
    // path.
    c.plan.ports = c.ports();
    c.plan.calibration = parseCalibration(c.name, c.args, c.parser, c.o, c.plan.ports);
    // The results object is shared between the job and the plan: the job puts each port's result
    // in, and the certificates are made from it once every port has ended.
    c.plan.job = calibrationJob(*c.plan.calibration, c.plan.calibrationResults);
}

// parseRaw checks the command's name, address, count and data; what remains here is the ports and
// the consent to a write.
void parseRawCommand(CommandLine &c)
{
    const Request request = parseRaw(c.args);
    c.plan.ports = c.ports();
    // Needed for commands that write only, so a read such as ReadEEPROM runs without -y.
    if (commandWrites(request.command) && !c.plan.yes)
        usageError(QStringLiteral("raw %1 changes the transmitter: add -y (--yes) to send it")
                       .arg(commandName(request.command)));
    c.plan.job = rawJob(request);
}

// An option a command owns: given with any other command it is refused ("--write belongs to
// calibrate"), and given twice it is refused too. With a setting it belongs to the command
// with that first argument only ("--sensor belongs to set range").
struct OwnedOption
{
    // A pointer to a member, not to an option: the table is built once, while each call of
    // parseCommandLine has its own Options object. checkOwnedOptions applies it to that object
    // with o.*option.
    QCommandLineOption Options::*option;
    // Null means that the command owns the option whatever its arguments are. Otherwise this is
    // the first argument that must be present, such as "range".
    const char *setting = nullptr;
};

// One row of the table. The texts are plain C strings: name is compared as Latin-1 and so has to
// stay ASCII, while usage and description are converted as UTF-8 because they hold Czech words and
// signs.
struct Command
{
    const char *name;
    // As --help shows it, and the usage errors that name the command's arguments; a line
    // break continues it on the next line of --help.
    const char *usage;
    // --help's text of the command, its lines broken at 70 characters.
    const char *description;
    QList<OwnedOption> options;
    // Checks the command's arguments and options, fills in the plan (ports, job, ...); a
    // UsageError for anything wrong, before any port is opened.
    void (*parse)(CommandLine &);
    // What runs once the plan is made (the exit status).
    Plan::Run run;
};

// The commands of tk4ctl, in the order --help shows them. This table is the whole of a
// command's wiring: --help's "Commands:" section and the list of command names, the "belongs
// to" and "given twice" checks of the options, and the dispatch all come from it.
// To add a command:
// 1. An option of its own: a QCommandLineOption in Options (its help line "name: ...") and in
//    Options::all(), where --help shall list it.
// 2. Its parser, void parseX(CommandLine &c): checks c.args (expectArguments(c.args, n,
//    c.usage)) and its options (c.isSet(), c.value()), then fills c.plan: for a job on the
//    ports c.plan.ports = c.ports() and c.plan.job; anything else its runner reads goes in a
//    field of Plan. A UsageError (usageError()) for anything wrong, before any port is opened.
// 3. Unless it runs a job on the ports (runOnPorts), its runner in runners.h/.cpp,
//    int (const Plan &, Interrupt &), returning the exit status.
// 4. One entry here: name, usage, description (lines broken as --help shows them), the
//    options it owns ({&Options::x}, or {&Options::x, "setting"} for "set setting" only),
//    parser, runner.
// An option of an existing command is steps 1 and 4 (one more OwnedOption in its entry) and a
// line in its parser; a parser may choose another runner by setting c.plan.run (as an option
// that changes what the command does).
const QList<Command> &commandTable()
{
    // What calibrate and check both own: the standard, the bath, the certificate.
    static const QList<OwnedOption> calibrationOptions = {{&Options::standard},
                                                          {&Options::lot},
                                                          {&Options::expires},
                                                          {&Options::tolerance},
                                                          {&Options::stableFor},
                                                          {&Options::spread},
                                                          {&Options::temperatureSpread},
                                                          {&Options::timeout},
                                                          {&Options::pdf},
                                                          {&Options::certifiedValue},
                                                          {&Options::uncertainty},
                                                          {&Options::thermometer},
                                                          {&Options::referenceTemperature},
                                                          {&Options::temperatureLimit},
                                                          {&Options::decisionRule},
                                                          {&Options::place},
                                                          {&Options::customer},
                                                          {&Options::measuringPoint},
                                                          {&Options::transmitterSerial},
                                                          {&Options::probeSerial},
                                                          {&Options::ambient},
                                                          {&Options::approver},
                                                          {&Options::technician}};
    // Built on the first call and never changed, so the pointers findCommand hands out and the
    // references to this list stay valid for the rest of the program. calibrationOptions has to be
    // defined above it, since the rows of calibrate and check take copies of that list.
    static const QList<Command> table = {
        {"read",
         "read",
         R"(The single reading, the window's "Čtení vodivosti".)",
         {},
         parseRead,
         runOnPorts},
        {"watch",
         "watch [--interval S] [--count N]",
         R"(The repeated reading: a line per reading, every S seconds
(default 5) from the start of the first, N readings (default: until
Ctrl+C). CSV on one port without --json. The first failed reading
ends the watch of its port, as it ends the window's.)",
         {{&Options::interval}, {&Options::count}},
         parseWatch,
         runOnPorts},
        {"get",
         "get SETTING...",
         R"(Reads settings; "get all" reads every one.)",
         {},
         parseGet,
         runOnPorts},
        {"set",
         "set SETTING VALUE...",
         R"(Writes one setting.)",
         {{&Options::compensation, "range"}, {&Options::sensor, "range"}, {&Options::noReadBefore}},
         parseSetCommand,
         runOnPorts},
        {"save",
         "save FILE [--allow-partial] [--with-eeprom]",
         R"(The transmitter's configuration into FILE (with --with-eeprom also
the whole EEPROM image, as the window's save offers). With several ports FILE
holds "{port}", replaced by each port's name. Nothing is written
after Ctrl+C or when no setting could be read, and an existing FILE
is not replaced when some settings could not be read (unless
--allow-partial): stderr says why, the exit status is not 0.)",
         {{&Options::allowPartial}, {&Options::withEeprom}},
         parseFileCommand,
         runOnPorts},
        {"compare",
         "compare FILE",
         R"(The transmitter against FILE; exit status 3 when they differ.)",
         {},
         parseFileCommand,
         runOnPorts},
        {"restore",
         "restore FILE [--only SETTING,...] [--include-calibration]",
         R"(Writes the configuration of FILE (asks: needs -y): every setting it
holds but probe-constant and zero-calibration, which belong to one
probe and one transmitter (the window's restore leaves them
unticked). --include-calibration writes them too; --only writes
the settings named, these two included. Then it reads the
transmitter again: exit status 3 when it holds otherwise.)",
         {{&Options::only}, {&Options::includeCalibration}},
         parseFileCommand,
         runOnPorts},
        {"log",
         "log [--transmitter T] [--since D] [--until D] [--operation O] [--technician NAME] "
         "[--outcome O] [--limit N] | --deliver | --verify | --setup-server",
         R"(The service logbook's entries, newest first: every write of the
window and of tk4ctl, and each configuration saved, compared or
reported (--until DATE takes that whole day in). --json: one entry a
line with the keys id, time, technician, computer, program, port,
port_by_id, transmitter, operation, written, before, outcome (started,
done, failed, cancelled), link_outcome, step, message, result,
finished, corrects. --deliver delivers what waits for the team's
server now, the entries it refused before too, and says how many
still wait (exit 1); --verify walks the hash chain of this computer's
journal and of the server and reports the first break (exit 1);
--setup-server prints the SQL that sets up the server's roles
tk4_owner and tk4_technician, the schema and the rights.)",
         {{&Options::transmitter},
          {&Options::since},
          {&Options::until},
          {&Options::operation},
          {&Options::technician},
          {&Options::outcome},
          {&Options::limit},
          {&Options::deliver},
          {&Options::verify},
          {&Options::setupServer}},
         parseLog,
         showLog},
        {"register",
         "register [--due-within DAYS] [--overdue]",
         R"(The transmitters' register from the logbook: tag, serial, measuring
point, customer, probe, the last calibration or check and its
result, the as-found deviation, K now, the due date, the state (ok,
soon, overdue) and the probe's health. --json: one transmitter a
line with the keys tag, serial, registered, note, measuring_point,
customer, probe_serial, interval_months, last_calibration, result,
as_found_percent, k_now, due, state, drift_percent_per_year,
k_change_percent, leaves_band, warnings, remark. Exit status 3 when
any transmitter is overdue (for a scheduled job). With the server
away it reads this computer's logbook and says so on stderr.)",
         {{&Options::dueWithin}, {&Options::overdue}},
         parseRegister,
         showRegister},
        {"history",
         "history TAG|SERIAL",
         R"(One transmitter's calibrations and checks, oldest first, with its
due date and its probe's health. --json: one object with the keys
transmitter, due, health, events.)",
         {},
         parseHistory,
         showHistory},
        {"ports", "ports", R"(The serial ports of the system.)", {}, parsePorts, listPorts},
        {"find",
         "find",
         R"(Which ports answer: one read of the note's first 20 bytes, one
attempt of 600 ms, on every port at once (-p, else every port the
system lists and the devices of COM1..COM8).)",
         {},
         parseFind,
         runFind},
        {"calibrate",
         R"(calibrate --standard NAME|FILE [--lot L] [--expires DATE] [--tolerance %]
          [--stable-for S] [--spread %] [--temperature-spread C] [--timeout S]
          [--max-change %] [--write] [--pdf FILE] [--certified-value US]
          [--uncertainty %] [--thermometer ID] [--reference-temperature C]
          [--temperature-limit C] [--decision-rule simple|guard-band]
          [--technician NAME] [--place P] [--customer NAME] [--measuring-point P]
          [--transmitter-serial SN] [--probe-serial SN] [--ambient C]
          [--approver NAME])",
         R"(The probe constant from a conductivity standard: reads (the single
reading's requests) until stable, the as-found deviation and the
new constant; with --write writes it (WriteEEPROM 1132, then Reset),
reads until stable again and judges the as-left deviation. Without
--write nothing is written. A change beyond --max-change, a standard
past its expiry date and a temperature beyond --temperature-limit
need -y. After a write whose answer was not clean EEPROM 1132 is read
back: "write_state" written, not_written or unknown. Progress on
stderr. On many ports at once each probe is in its own bath.)",
         calibrationOptions + QList<OwnedOption>{{&Options::maxChange}, {&Options::write}},
         parseCalibrationCommand, runOnPorts},
        {"check", "check --standard NAME|FILE [...]",
         R"(The same without the write: the as-found deviation and pass/fail.)", calibrationOptions,
         parseCalibrationCommand, runOnPorts},
        {"raw",
         "raw COMMAND ADDRESS COUNT [HEXDATA]",
         R"(One exchange with any command of the transmitter's table, named
exactly (ReadRAM, ReadEEPROM, WriteEEPROM, Stop, ...); ADDRESS and
COUNT in decimal, 0 where the command has none; HEXDATA the bytes a
command carries. A command that writes needs -y.)",
         {},
         parseRawCommand,
         runOnPorts},
    };
    return table;
}

// Matches the exact name in its exact case; there are no abbreviations. The result is null for an
// unknown command, which parseCommandLine turns into a usage error.
const Command *findCommand(const QString &name)
{
    for (const Command &command : commandTable())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// The names in table order, for the help and for the message about an unknown command.
QString commandNames()
{
    QStringList names;
    for (const Command &command : commandTable())
        names << QLatin1String(command.name);
    return names.join(QStringLiteral(", "));
}

// "calibrate", "calibrate and check", "a, b and c".
QString spokenList(const QStringList &items)
{
    // Covers none and one: join() gives an empty text for an empty list and the item itself for a
    // single one. From here on there are at least two, which last() and first(n) below need.
    if (items.size() < 2)
        return items.join(QString());
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

// Every option some command owns, at most once each and only with a command that owns it,
// in the table's order.
void checkOwnedOptions(const QCommandLineParser &parser, const Options &o, const QString &command,
                       const QStringList &args)
{
    // Kept beside the hashes because QHash has no fixed order; with it, the same wrong command
    // line always gives the same message.
    QList<const QCommandLineOption *> order;
    // Collects the owners over the whole table before anything is judged, so the message can name
    // them all: "get all --technician X" gives "--technician belongs to log, calibrate and check".
    QHash<const QCommandLineOption *, QStringList> owners;
    QHash<const QCommandLineOption *, bool> ownedHere;
    for (const Command &entry : commandTable()) {
        for (const OwnedOption &owned : entry.options) {
            // The address of the option in this Options object is the key. An option owned by
            // several commands leads to the same address each time, so its owners end up in one
            // list.
            const QCommandLineOption *option = &(o.*owned.option);
            if (!owners.contains(option))
                order << option;
            // With a setting the owner is written as "set range", otherwise as the command's name
            // alone.
            const QString owner = owned.setting
                                      ? QLatin1String(entry.name) + QLatin1Char(' ') + owned.setting
                                      : QString::fromLatin1(entry.name);
            if (!owners[option].contains(owner))
                owners[option] << owner;
            // A setting has to be the first argument as well. "set coefficient 1 --sensor Pt100"
            // therefore does not own --sensor and is told that it belongs to set range. One
            // matching row is enough; nothing sets the flag back.
            if (command == QLatin1String(entry.name) &&
                (!owned.setting ||
                 (!args.isEmpty() && args.first() == QLatin1String(owned.setting))))
                ownedHere[option] = true;
        }
    }
    // Options that no command owns (port, json, yes, trace, tag, require-logbook) never get into
    // this list. They go with any command, and -p may be repeated.
    for (const QCommandLineOption *option : std::as_const(order)) {
        const QString name = QStringLiteral("--") + option->names().first();
        if (parser.values(*option).size() > 1)
            usageError(QStringLiteral("%1 is given twice").arg(name));
        // An unknown command owns nothing, so "foo --write" is told about --write first; the
        // unknown name itself is reported later, in parseCommandLine.
        if (parser.isSet(*option) && !ownedHere.value(option))
            usageError(QStringLiteral("%1 belongs to %2").arg(name, spokenList(owners[option])));
    }
}

// A runner like those in the table, so that --help needs no special path in the caller. It uses
// neither the plan nor the interrupt.
int printHelp(const Plan &, Interrupt &)
{
    writeLine(stdout, helpText().trimmed());
    return 0;
}

// Shows what QCoreApplication holds as the version, so the program has to set that before this
// runs.
int printVersion(const Plan &, Interrupt &)
{
    writeLine(stdout, QStringLiteral("tk4ctl ") + QCoreApplication::applicationVersion());
    return 0;
}

} // namespace

// Puts three parts together: Qt's list of the options, the commands laid out here from the table,
// and the fixed text on settings, output and exit status. It sets up a parser of its own and needs
// no parsed command line.
QString helpText()
{
    QCommandLineParser parser;
    Options o;
    setUp(parser, o);
    QString commands;
    // The column where descriptions start. The descriptions are broken by hand in the table, and
    // nothing here wraps them again.
    const int column = 24;
    for (const Command &command : commandTable()) {
        const QStringList usage = QString::fromUtf8(command.usage).split(QLatin1Char('\n'));
        const QStringList description =
            QString::fromUtf8(command.description).split(QLatin1Char('\n'));
        for (const QString &line : usage)
            commands += QStringLiteral("  ") + line + QLatin1Char('\n');
        // A short usage shares its line with the description: two spaces in front, the usage, and
        // at least two spaces after it must fit into the column. "set SETTING VALUE..." has 20
        // characters, and 2 + 20 + 2 = 24 just fits; one more would push the description to the
        // next line.
        const bool besideUsage = usage.size() == 1 && 2 + usage.first().size() + 2 <= column;
        // Takes back the line break added just above, so the first line of the description
        // continues on the line of the usage.
        if (besideUsage)
            commands.chop(1);
        for (int i = 0; i < description.size(); ++i) {
            // The first line beside a usage is padded by what is left of the column: for "read"
            // that is 24 - 2 - 4 = 18 spaces. The other lines get the full 24, so all of them
            // begin at the same place.
            const int indent =
                i == 0 && besideUsage ? column - 2 - int(usage.first().size()) : column;
            commands += QString(indent, QLatin1Char(' ')) + description[i] + QLatin1Char('\n');
        }
    }
    return parser.helpText() + QStringLiteral("\nCommands:\n") + commands + QLatin1Char('\n') +
           QString::fromUtf8(SettingsHelp);
}

// The entry point for the real arguments, whose first element must be the program's name, as
// QCommandLineParser skips it. The order counts: help and version before a command is required,
// the common fields of the plan before the command's parser, and the ownership of the options
// before the dispatch. It opens no port; it returns a plan whose run function does the work.
Plan parseCommandLine(const QStringList &arguments,
                      const std::shared_ptr<ConfigurationFileBackend> &files)
{
    QCommandLineParser parser;
    Options o;
    setUp(parser, o);
    // parse() and not process(), which would print the error and exit on its own. The parser's
    // text can have several lines and is made into one for usageError.
    if (!parser.parse(markNegativeNumbers(arguments)))
        usageError(parser.errorText().replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed());

    Plan plan;
    // Comes before any check of the command, so "tk4ctl --help" works without one and "calibrate
    // --help" does not complain about a missing --standard. An unknown option is still an error,
    // as parsing has already failed above. "help-all" is registered by Qt together with help.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        plan.run = printHelp;
        return plan;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        plan.run = printVersion;
        return plan;
    }

    // The marks are removed here once for all positional arguments, so the command parsers see
    // "-0.5" as it was typed. Option values are unmarked separately, where they are read.
    QStringList args;
    for (const QString &a : parser.positionalArguments())
        args << unmarked(a);
    if (args.isEmpty())
        usageError(QStringLiteral("no command given (see tk4ctl --help)"));
    const QString name = args.takeFirst();
    // These have to be in the plan before the command's parser runs: set, restore and raw look at
    // yes, and watch looks at the style and may change it.
    plan.yes = parser.isSet(o.yes);
    plan.trace = parser.isSet(o.trace);
    plan.style = parser.isSet(o.json) ? OutputStyle::Json : OutputStyle::Table;
    checkOwnedOptions(parser, o, name, args);

    // Both of these are kept outside the plan and apply to the run as a whole. They are set here,
    // before the dispatch, so that the command parsers need not deal with them. Without --tag an
    // empty name is passed.
    setTransmitterTag(unmarked(parser.value(o.tag)).trimmed());
    setRequireLogbook(parser.isSet(o.requireLogbook));
    const Command *command = findCommand(name);
    // Must come before the CommandLine is made, since that reads the usage through this pointer.
    if (!command)
        usageError(
            QStringLiteral("unknown command %1 (commands: %2)").arg(quoted(name), commandNames()));
    // The ports go in as typed. args no longer holds the command's name, which takeFirst removed,
    // so expectArguments counts only what follows it.
    CommandLine line{
        parser, o,   name, QString::fromUtf8(command->usage), args, parser.values(o.port),
        files,  plan};
    // Set before the parser runs, so that a parser may choose another runner; the other way round,
    // the table's entry would overwrite that choice.
    plan.run = command->run;
    command->parse(line);
    return plan;
}

} // namespace tk4::cli
