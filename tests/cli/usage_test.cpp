// Command lines that cannot run: exit status 2, one line on stderr, nothing on stdout and
// nothing sent to the transmitter.
#include "ctlrun.h"

#include <gtest/gtest.h>

namespace {

// Runs tk4ctl once for each row of a table of faulty command lines and checks how it refuses them.
// A row pairs the arguments with a fragment of the message expected for them. The loop puts the
// simulator's real port into both, adds a port where the row leaves it open, runs the program and
// compares exit status, stdout, stderr and the simulator's request log. One simulator and one set
// of tool settings serve the whole table, so both are prepared before the first run.
struct UsageCase
{
    // Without the program name. An empty list is a case too: with the port added it becomes just
    // -p and the path, which must give "no command".
    QStringList args; // "PORT" is replaced by the simulator's port
    // UTF-8, since some messages hold characters such as µ. "PORT" is replaced here as well,
    // because some messages quote the port back.
    const char *says; // part of the line on stderr
};

TEST(Usage, RefusedBeforeAnythingIsSent)
{
    // Comes before mapChoice, so that the mapping made there stands while the cases run.
    clearToolSettings();
    auto sim = startSim();
    // Makes COM1 another name for the simulator's port. The case "-p COM1 -p PORT" rests on this:
    // the two differ as text, and the refusal has to notice that they lead to the same device.
    mapChoice(0, sim->linkPath());
    // The message is expected to name the length, so the count here and the "61 characters" in the
    // table must change together.
    const QString sixtyOne(61, QLatin1Char('x'));
    // A row with -y cannot be refused for a missing confirmation, so its text has to come from the
    // check it is meant for. Limits on conductivities apply after the division by 1,000,000: 1e-33
    // µS is 1e-39 S, below 1.1754944e-38, which is why that message gives the limit as
    // 1.1754944e-32 µS. The number 1e39 exceeds even an ordinary single (about 3.4e38) and is
    // expected as "not a number", while 1e38 fits one and gets the message about the transmitter's
    // float.
    const UsageCase cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"--bogus", "read"}, "bogus"},
        {{"read", "extra"}, "unexpected argument \"extra\""},
        {{"get"}, "missing argument"},
        {{"get", "colour"}, "unknown setting \"colour\""},
        {{"get", "note", "note"}, "setting note is given twice"},
        {{"get", "all", "note"}, "get all takes no other setting"},
        {{"set"}, "missing argument"},
        {{"set", "probe-constant"}, "missing argument: set probe-constant K"},
        {{"set", "probe-constant", "1", "2"}, "unexpected argument \"2\""},
        {{"set", "probe-constant", "1,5"}, "\"1,5\" is not a number"},
        {{"set", "probe-constant", "nan"}, "\"nan\" is not a number"},
        {{"set", "probe-constant", "1e39"}, "\"1e39\" is not a number"},
        {{"set", "coefficient", "1 000"}, "\"1 000\" is not a number"},
        // What the transmitter's float does not give back: from 2^126 on a quarter, below
        // 2^-126 (in siemens as sent) an underflow.
        {{"set", "coefficient", "1e38"},
         "coefficient: \"1e38\" is beyond the transmitter's float, which holds magnitudes below "
         "8.5070592e37 (2^126): it would keep 2.5e+37"},
        {{"set", "probe-constant", "8.5070592e37"}, "is beyond the transmitter's float"},
        {{"set", "probe-constant", "-1e38"}, "\"-1e38\" is beyond the transmitter's float"},
        {{"set", "coefficient", "1e-50"},
         "coefficient: \"1e-50\" underflows: the transmitter's float holds no magnitude between "
         "0 and 1.1754944e-38 (2^-126): it would keep 0"},
        {{"set", "probe-constant", "1e-39"}, "\"1e-39\" underflows"},
        {{"set", "zero-calibration", "1e-33", "-y"},
         "zero calibration: \"1e-33\" underflows: the transmitter's float holds no magnitude "
         "between 0 and 1.1754944e-32 µS"},
        {{"set", "comparator", "1000", "1e-40", "5", "5"},
         "switch-off limit: \"1e-40\" underflows"},
        {{"set", "range", "1e-50", "2000", "--compensation", "on", "--sensor", "Pt100", "-y"},
         "range start: \"1e-50\" underflows"},
        {{"set", "note", "Kotelna "}, "note: it ends with a blank"},
        {{"set", "note", "a\tb"}, "note: the control character U+0009 cannot be stored"},
        {{"set", "comparator", "10", "20", "256", "0"}, "from 0 to 255"},
        {{"set", "comparator", "10", "20", "-1", "0"}, "from 0 to 255"},
        {{"set", "comparator", "10", "20", "1.5", "0"}, "from 0 to 255"},
        {{"set", "comparator", "10", "20", "5"}, "missing argument"},
        {{"set", "polarization", "maybe"}, "neither on nor off"},
        {{"set", "note", sixtyOne}, "61 characters"},
        {{"set", "note", QString::fromUtf8("€ ok, ∑ not")}, "U+2211"},
        {{"set", "range", "10", "20", "--sensor", "Pt100"}, "needs --compensation"},
        {{"set", "range", "10", "20", "--compensation", "on"}, "needs --sensor"},
        {{"set", "range", "10", "20", "--compensation", "on", "--sensor", "Pt999", "-y"},
         "\"Pt999\" is none of"},
        {{"set", "range", "10", "10", "--compensation", "on", "--sensor", "Pt100", "-y"},
         "must differ"},
        {{"set", "range", "10", "20", "--compensation", "on", "--sensor", "Pt100"},
         "add -y (--yes)"},
        {{"set", "comparator", "off"}, "add -y (--yes)"},
        {{"set", "zero-calibration", "clear"}, "add -y (--yes)"},
        {{"set", "zero-calibration", "measure"}, "add -y (--yes)"},
        {{"set", "zero-calibration", "0.5"}, "add -y (--yes)"},
        {{"--compensation", "on", "read"}, "--compensation belongs to set range"},
        {{"--interval", "1", "read"}, "--interval belongs to watch"},
        {{"watch", "--interval", "abc"}, "\"abc\" is not a number"},
        {{"watch", "--interval", "-1"}, "from 0 to 86400"},
        {{"watch", "--count", "0"}, "from 1 to"},
        {{"watch", "--count", "1", "--count", "2"}, "--count is given twice"},
        {{"watch", "-p", "PORT,PORT.other"}, "CSV for one port"},
        {{"read", "-p", "PORT", "-p", "PORT"}, "port PORT is given twice"},
        {{"read", "-p", "COM1", "-p", "PORT"}, "port PORT is given twice (as COM1 and as PORT)"},
        {{"read", "-p", "PORT,"}, "empty port name"},
        {{"read", "-p", "com9"}, "-p com9: only COM1 to COM8 are port choices"},
        {{"read", "-p", "COM0"}, "-p COM0: only COM1 to COM8"},
        {{"raw"}, "missing argument"},
        {{"raw", "readeeprom", "0", "1"}, "unknown command \"readeeprom\" of the transmitter"},
        {{"raw", "WriteEEPROM", "512", "1", "00"}, "add -y (--yes)"},
        {{"raw", "ReadEEPROM", "70000", "1"}, "from 0 to 65535"},
        {{"raw", "ReadRAM", "256", "1"}, "from 0 to 255"},
        {{"raw", "ReadEEPROM", "512", "2", "0011"}, "carries no data"},
        {{"raw", "WriteEEPROM", "512", "2", "00", "-y"}, "carries 2 data bytes, HEXDATA has 1"},
        {{"raw", "WriteEEPROM", "512", "1", "0G", "-y"}, "not bytes in hex"},
        {{"raw", "WriteEEPROM", "512", "26", "-y"}, "from 0 to 25"},
        {{"save"}, "missing argument: save FILE"},
        {{"compare", "a", "b"}, "unexpected argument \"b\""},
        {{"restore", "f", "--only", "range,colour", "-y"}, "unknown setting \"colour\""},
        {{"restore", "f", "--only", "range,range", "-y"}, "given twice"},
        {{"--only", "range", "save", "f"}, "--only belongs to restore"},
        {{"restore", "f"}, "add -y (--yes)"},
        {{"save", "f", "-p", "PORT,PORT.other"}, "needs a file name with {port}"},
        {{"save", "/nonexistent/dir/f.json"}, "save: the folder of /nonexistent/dir/f.json cannot"},
        {{"compare", "/nonexistent/f.json"}, "/nonexistent/f.json: "},
        {{"compare", "/etc/hostname"}, "/etc/hostname: "}, // not JSON
        {{"restore", "/nonexistent/f.json", "--only", "range,note", "-y"}, "/nonexistent/f.json: "},
        {{"ports", "-p", "PORT"}, "takes no -p"},
        {{"set", "probe-constant", "1", "--sensor", "Pt100"}, "--sensor belongs to set range"},
        {{"read", "--since", "2026-01-01"}, "--since belongs to log"},
        {{"log", "--transmitter", "a", "--transmitter", "b"}, "--transmitter is given twice"},
        {{"log", "extra"}, "unexpected argument \"extra\": log [--transmitter T]"},
        {{"log", "--until", "2026-13-01"}, "--until: \"2026-13-01\" is no date"},
        {{"log", "-p", "PORT"}, "log reads the logbook: it takes no -p"},
    };
    for (const UsageCase &c : cases) {
        QStringList args;
        // Replaces inside an argument too: "PORT,PORT.other" becomes two paths, the second with
        // ".other" at its end. The match is case-sensitive, so the command "ports" stays as it is.
        for (const QString &a : c.args)
            args << QString(a).replace("PORT", sim->linkPath());
        // Without -p tk4ctl would use the window's port: point it at the simulator too.
        if (!args.contains("-p") && !args.contains("ports") && !args.contains("log"))
            args << "-p" << sim->linkPath();
        // Names the failing command line, with the port already filled in; without it a failure in
        // the loop would not tell which row it belongs to.
        SCOPED_TRACE(args.join(' ').toStdString());
        const CtlResult r = runCtl(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        // An assertion, not an expectation, because first() below needs a line to exist. A row
        // that fails here ends the test, and the rows after it are not run.
        ASSERT_EQ(r.errLines().size(), 1) << r.err.constData();
        const QString expected = QString::fromUtf8(c.says).replace("PORT", sim->linkPath());
        EXPECT_TRUE(r.errLines().first().startsWith("tk4ctl: "));
        // Only a fragment is compared, so the rest of the message may be reworded without touching
        // the table.
        EXPECT_TRUE(r.errLines().first().contains(expected)) << r.err.constData();
        // The log is not emptied between rows: a request that slips out in one row makes the later
        // rows fail here as well, so the first row reported is the one to look at.
        EXPECT_TRUE(sim->requestLog().isEmpty());
    }
}

} // namespace
