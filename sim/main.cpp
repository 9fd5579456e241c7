// tk4-sim: the simulated TK4 transmitter on a pseudo-terminal, for the service tool to
// open as its serial port. Prints the port's path on stdout and runs until SIGINT or SIGTERM.

#include "ptysimulator.h"
#include "simstandards.h"

#include <QCommandLineParser>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cmath>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two ends of the signal channel: onSignal() writes to [1], and the notifier in main() reads
// from [0]. They stand at file scope because a signal handler gets no arguments of ours. Both are
// -1 until socketpair() fills them, which must happen before the handlers are installed, or a
// signal would write to descriptor -1.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. write() is one,
// QCoreApplication::quit() is not, so the handler just sends a byte and leaves the quitting to the
// event loop.
void onSignal(int)
{
    const char c = 1;
    // The handler has no way to report a failed write, so the result is named only to keep the
    // compiler quiet.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Bytes as the trace prints them: 0x86 0x0A becomes "86 0A". toUpper() touches only the hex
// digits, the separating spaces stay.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Used only for the trace. A number that the table lacks still gets a readable text: 5 gives
// "command 5".
QString commandName(quint8 command)
{
    // Built once, at the first call, and kept for the later ones. 124 and 125 carry two names
    // each, joined by a slash.
    static const QHash<int, QString> names = {
        {0, "ReadUniqIdent"},
        {1, "ReadPV"},
        {34, "WriteCasKonst"},
        {36, "NastFS"},
        {37, "NastOfs"},
        {110, "Write_range"},
        {111, "ReadRAM"},
        {112, "WriteRAM"},
        {113, "ReadEEPROM"},
        {114, "WriteEEPROM"},
        {115, "Stop"},
        {116, "Continue"},
        {117, "WriteDA"},
        {118, "Reset"},
        {120, "ReadRTCC"},
        {121, "WriteRTCC"},
        {123, "STOPFAZ"},
        {124, "ReadEEPROM2/WriteCalRC"},
        {125, "WriteEEPROM2/Kalibr_RC"},
    };
    return names.value(command, QStringLiteral("command %1").arg(command));
}

} // namespace

// Works in a fixed order: parse the options, check each value and hand it to the simulator,
// prepare the signals and the trace, open the port, run the event loop, save the EEPROM. A bad
// option ends the program with 2 before a port exists.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tk4-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TK4_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated TK4 conductivity transmitter on a pseudo-terminal.\n"
        "Prints the path of the port on stdout; point the service tool's serial port at it.\n"
        "Runs until interrupted (SIGINT, SIGTERM); the link is removed at the end."));
    parser.addHelpOption();
    parser.addVersionOption();

    const QCommandLineOption linkOption(
        {QStringLiteral("l"), QStringLiteral("link")},
        QStringLiteral("Path of the port, a symbolic link to the pseudo-terminal "
                       "(default: /tmp/tk4-sim-XXXXXX/ttyTK4)."),
        QStringLiteral("path"));
    const QCommandLineOption unpacedOption(
        QStringLiteral("unpaced"),
        QStringLiteral("Answer at once instead of at the pace of 2400 baud 8O1 "
                       "(4.583 ms a byte, request and answer)."));
    // The default is given as text and goes through the same conversion and check as a typed
    // value; the other options with a default work the same way.
    const QCommandLineOption turnaroundOption(
        QStringLiteral("turnaround"),
        QStringLiteral("Pause between the end of a request and the answer, in ms "
                       "(default 20; paced only)."),
        QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral(
            "A scripted fault, repeatable: kind[:key=value,...].\n"
            "kinds: silence (no answer), badcheck (wrong check byte), badaddress (wrong "
            "address echo), baddelimiter (87 for 86), truncate (answer cut short), gaps "
            "(byte by byte with pauses), trailing (one byte after the check byte), delay "
            "(answer later), late (no answer before attempt K), vanish (the port goes "
            "away).\n"
            "keys: index=N (the N-th request only), cmd=C (number or name, e.g. 111 or "
            "ReadRAM), next=K (the next K matching requests), attempt=K (late; default 2), "
            "ms=N (delay, default 500; gaps, default 60; vanish: back after N ms), keep=N "
            "(truncate: bytes sent), value=N (trailing: the extra byte).\n"
            "Examples: silence:cmd=111  badcheck:index=3  silence:next=2  late:attempt=2  "
            "vanish:index=5,ms=3000"),
        QStringLiteral("rule"));
    const QCommandLineOption eepromOption(
        QStringLiteral("eeprom"),
        QStringLiteral("Start with this EEPROM image (2048 bytes, raw) instead of the "
                       "factory image."),
        QStringLiteral("file"));
    const QCommandLineOption saveOption(QStringLiteral("save-eeprom"),
                                        QStringLiteral("Write the EEPROM image here at the end."),
                                        QStringLiteral("file"));
    const QCommandLineOption conductivityOption(
        QStringLiteral("conductivity"),
        QStringLiteral("Conductivity of the liquid at 25 °C in µS (default 1000)."),
        QStringLiteral("uS"), QStringLiteral("1000"));
    const QCommandLineOption temperatureOption(
        QStringLiteral("temperature"),
        QStringLiteral("Temperature of the liquid in °C (default 20)."), QStringLiteral("C"),
        QStringLiteral("20"));
    const QCommandLineOption outOption(
        QStringLiteral("out-of-liquid"),
        QStringLiteral("The probe is held out of the liquid: only its zero error remains."));
    const QCommandLineOption noNoiseOption(QStringLiteral("no-noise"),
                                           QStringLiteral("Measured values without noise."));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Every request and answer in hex on stderr, with the line settings "
                       "(speed, data bits, parity, stop bits) the port's user set."));
    const QCommandLineOption cellConstantOption(
        QStringLiteral("cell-constant"),
        QStringLiteral("The probe's true cell constant (default 1)."), QStringLiteral("K"),
        QStringLiteral("1"));
    const QCommandLineOption standardOption(
        QStringLiteral("standard"),
        QStringLiteral("The probe is in this conductivity standard (%1) instead of the liquid "
                       "of --conductivity.")
            .arg(tk4sim::simStandardIds()),
        QStringLiteral("NAME"));
    const QCommandLineOption startOption(
        QStringLiteral("temperature-start"),
        QStringLiteral("The probe's temperature when it is dipped in; it settles towards "
                       "--temperature (the bath) with --settling-time."),
        QStringLiteral("C"));
    const QCommandLineOption settlingOption(
        QStringLiteral("settling-time"),
        QStringLiteral("Time constant of the temperature's settling in s (default 30)."),
        QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption temperatureOffsetOption(
        QStringLiteral("temperature-offset"),
        QStringLiteral("The temperature sensor's error: the transmitter reads C too warm "
                       "(default 0)."),
        QStringLiteral("C"), QStringLiteral("0"));
    const QCommandLineOption leakOption(
        QStringLiteral("leak"),
        QStringLiteral("Leakage conductance of probe and cable in µS: the zero error (default "
                       "0.5)."),
        QStringLiteral("uS"), QStringLiteral("0.5"));
    const QCommandLineOption noiseOption(
        QStringLiteral("noise"),
        QStringLiteral("Noise of the conductivity in % and of the temperature in °C (default "
                       "0.05,0.02)."),
        QStringLiteral("PERCENT,C"), QStringLiteral("0.05,0.02"));
    parser.addOptions({linkOption, unpacedOption, turnaroundOption, faultOption, eepromOption,
                       saveOption, conductivityOption, temperatureOption, outOption, noNoiseOption,
                       traceOption, cellConstantOption, standardOption, startOption, settlingOption,
                       leakOption, noiseOption, temperatureOffsetOption});
    // process() ends the program itself on --help, --version or an unknown option, so the code
    // below sees only options declared above.
    parser.process(app);

    // Refusals and trace share this stream. The trace lambdas hold a reference to it, so it must
    // live until exec() has returned.
    QTextStream err(stderr);
    // Prints the reason and returns the exit code, so that "return refuse(…)" does both in one
    // statement. It writes to stderr because stdout carries only the port's path.
    auto refuse = [&err](const QString &why) {
        err << "tk4-sim: " << why << Qt::endl;
        return 2;
    };

    tk4sim::PtySimulator sim;
    sim.setPaced(!parser.isSet(unpacedOption));
    bool ok = false;
    // `ok` is reused by nearly every conversion below, so each result has to be checked before the
    // next one overwrites it.
    const int turnaround = parser.value(turnaroundOption).toInt(&ok);
    if (!ok || turnaround < 0)
        return refuse(QStringLiteral("--turnaround needs a number of ms"));
    sim.setTurnaroundMs(turnaround);

    // The option may be repeated, and each text adds one rule in the order given. The first text
    // that does not parse stops the program with the parser's own explanation.
    for (const QString &text : parser.values(faultOption)) {
        QString why;
        const auto rule = tk4sim::parseFaultRule(text, &why);
        if (!rule)
            return refuse(QStringLiteral("--fault %1: %2").arg(text, why));
        sim.addFault(*rule);
    }

    tk4sim::Transmitter &tx = sim.transmitter();
    if (parser.isSet(eepromOption)) {
        QString why;
        if (!tx.loadEepromImage(parser.value(eepromOption), &why))
            return refuse(QStringLiteral("--eeprom: %1").arg(why));
        // Reached only after a successful load: the reset has to follow the image, not precede it.
        tx.reset();
    }
    const double uS = parser.value(conductivityOption).toDouble(&ok);
    if (!ok || uS < 0)
        return refuse(QStringLiteral("--conductivity needs a number of µS"));
    const double celsius = parser.value(temperatureOption).toDouble(&ok);
    if (!ok)
        return refuse(QStringLiteral("--temperature needs a number of °C"));
    // The option is in µS, the transmitter takes S: 1000 becomes 0.001.
    tx.setLiquidConductivity(uS / 1e6);
    tx.setLiquidTemperature(celsius);
    tx.setOutOfLiquid(parser.isSet(outOption));
    tx.setNoiseEnabled(!parser.isSet(noNoiseOption));
    // A working copy: cell constant, leak and standard are changed here and reach the transmitter
    // only through setLiquid() below. Fields not touched go back as they were read.
    tk4sim::Liquid liquid = tx.liquid();
    liquid.cellConstant = parser.value(cellConstantOption).toDouble(&ok);
    if (!ok || !(liquid.cellConstant > 0))
        return refuse(QStringLiteral("--cell-constant needs a positive number"));
    const double offset = parser.value(temperatureOffsetOption).toDouble(&ok);
    if (!ok || !std::isfinite(offset))
        return refuse(QStringLiteral("--temperature-offset needs a number of °C"));
    tx.setTemperatureOffset(offset);
    // Converted from µS to S as well: 0.5 becomes 5e-7. Dividing before the check does no harm,
    // since a failed conversion yields 0 and `ok` still tells.
    liquid.leakConductance = parser.value(leakOption).toDouble(&ok) / 1e6;
    if (!ok || liquid.leakConductance < 0)
        return refuse(QStringLiteral("--leak needs a number of µS"));
    if (parser.isSet(standardOption)) {
        liquid.standard = parser.value(standardOption);
        // An unknown name is already in the copy at this point, but the return comes before
        // setLiquid(), so the transmitter never gets it.
        if (!tk4sim::simStandard(liquid.standard))
            return refuse(QStringLiteral("--standard: one of %1").arg(tk4sim::simStandardIds()));
    }
    tx.setLiquid(liquid);
    // Numbers need a decimal point, because the comma separates the two values: "0,05,0,02" splits
    // into four parts and is refused.
    const QStringList noise = parser.value(noiseOption).split(QLatin1Char(','));
    bool okC = false;
    const double noisePercent = noise.value(0).toDouble(&ok);
    // value() gives an empty string for a missing part, which fails to convert instead of reading
    // past the list. The second flag keeps this result apart from the first, as both are checked
    // together.
    const double noiseC = noise.value(1).toDouble(&okC);
    if (noise.size() != 2 || !ok || !okC || noisePercent < 0 || noiseC < 0)
        return refuse(QStringLiteral("--noise needs PERCENT,C"));
    tx.setNoise(noisePercent, noiseC);
    // --settling-time counts only together with --temperature-start; without that, its value is
    // not even checked.
    if (parser.isSet(startOption)) {
        tk4sim::TemperatureSettling settling;
        settling.startC = parser.value(startOption).toDouble(&ok);
        if (!ok)
            return refuse(QStringLiteral("--temperature-start needs a number of °C"));
        // The temperature settles towards the same value that --temperature set above.
        settling.bathC = celsius;
        settling.timeConstantS = parser.value(settlingOption).toDouble(&ok);
        if (!ok || settling.timeConstantS < 0)
            return refuse(QStringLiteral("--settling-time needs a number of s"));
        tx.setSettling(settling);
    }
    // Comes after all the settings, so that this measurement is taken with them in place, before
    // anyone can open the port.
    tx.measure();

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return refuse(QStringLiteral("no socket pair for the signals"));
    // Brings the signal back into the event loop, where Qt calls are allowed. A signal that
    // arrives before exec() is not lost: its byte waits in the socket until the loop runs.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        // Takes the byte out, otherwise the socket would stay readable and the notifier would fire
        // again.
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    // The empty braces zero every field, including those not set below.
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    // Connected before start(), so that the trace has the first request too.
    if (parser.isSet(traceOption)) {
        QObject::connect(&sim, &tk4sim::PtySimulator::requestReceived, &app,
                         [&err, &sim](const tk4sim::RequestLogEntry &e) {
                             // Microseconds shown as milliseconds in ten columns: 1234567 gives "
                             // 1234.567".
                             err << QString::asprintf("%10.3f ", double(e.timeUs) / 1000.0) << "#"
                                 << e.index << " -> " << commandName(e.command);
                             // A negative address or count means the request has none to show, and
                             // the field is left out.
                             if (e.address >= 0)
                                 err << " address " << e.address;
                             if (e.count >= 0)
                                 err << " count " << e.count;
                             err << " attempt " << e.attempt;
                             if (!e.forMe)
                                 err << " (not for this transmitter)";
                             if (!e.faults.isEmpty())
                                 err << " [" << e.faults.join(QLatin1Char(' ')) << "]";
                             // The line as the port's user (the tool, a serial server) set it.
                             err << " line " << sim.lineSettings().text();
                             // The eleven spaces line the bytes up under the "#", past the time
                             // column and its space.
                             err << "\n           " << hex(e.frame) << Qt::endl;
                         });
        QObject::connect(&sim, &tk4sim::PtySimulator::answerSent, &app,
                         [&err, &sim](int index, const QByteArray &bytes) {
                             // The signal carries no time, so the line's clock is read here. The
                             // index is the request's, which pairs "<-" with its "->" when reading
                             // the trace.
                             err << QString::asprintf("%10.3f ",
                                                      double(sim.line().nowUs()) / 1000.0)
                                 << "#" << index << " <- " << bytes.size() << " bytes\n"
                                 << "           " << hex(bytes) << Qt::endl;
                         });
        QObject::connect(&sim, &tk4sim::PtySimulator::vanished, &app,
                         [&err] { err << "           port gone" << Qt::endl; });
        QObject::connect(&sim, &tk4sim::PtySimulator::reappeared, &app,
                         [&err] { err << "           port back" << Qt::endl; });
    }

    // Without --link the path is empty, as that option declares no default.
    if (!sim.start(parser.value(linkOption)))
        return refuse(sim.errorString());
    // Printed only once the port is open, so a script may use the path as soon as it reads it.
    // Qt::endl flushes, which matters when stdout is a pipe.
    QTextStream(stdout) << sim.linkPath() << Qt::endl;

    const int rc = app.exec();
    // Reached only after the event loop has ended, so the image holds what was written during the
    // run; a refused start saves nothing. If saving fails, the exit code is 2 even though the run
    // itself went well.
    if (parser.isSet(saveOption)) {
        QString why;
        if (!tx.saveEepromImage(parser.value(saveOption), &why))
            return refuse(QStringLiteral("--save-eeprom: %1").arg(why));
    }
    return rc;
}
