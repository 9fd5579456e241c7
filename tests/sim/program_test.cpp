// The tk4-sim program as a technician or a test script starts it.
#include "simtest.h"

#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using simtest::frameFor;
using simtest::ToolSide;

namespace {

bool waitForLine(QProcess &process, QByteArray &line, int timeoutMs)
{
    QByteArray out;
    const bool ok = simtest::waitUntil(
        &process, &QProcess::readyReadStandardOutput,
        [&] {
            // Reading drains the process's buffer, so the pieces are gathered in out; a line may
            // arrive split over several signals.
            out += process.readAllStandardOutput();
            return out.contains('\n');
        },
        timeoutMs);
    line = out.left(out.indexOf('\n'));
    return ok;
}

// Tests the state rather than counting signals, so a process that finished before the call returns
// at once.
bool waitForFinish(QProcess &process, int timeoutMs)
{
    return simtest::waitUntil(
        &process, &QProcess::finished, [&] { return process.state() == QProcess::NotRunning; },
        timeoutMs);
}

TEST(Program, ServesThePortUntilTerminated)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyTK4");
    QProcess process;
    process.start(QStringLiteral(TK4_SIM_PROGRAM),
                  {"--link", link, "--unpaced", "--fault", "badcheck:index=1", "--trace"});
    QByteArray printed;
    // The printed path doubles as the ready signal: the link is looked up and opened after this
    // line, not after a guessed delay.
    ASSERT_TRUE(waitForLine(process, printed, 5000));
    EXPECT_EQ(QString::fromLocal8Bit(printed), link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    QSerialPort port(link);
    port.setBaudRate(QSerialPort::Baud2400);
    port.setParity(QSerialPort::OddParity);
    ToolSide tool;
    QObject::connect(&port, &QSerialPort::readyRead, [&] { tool.feed(port.readAll()); });
    // The rule badcheck:index=1 spoils the first answer and leaves the second alone, hence false,
    // then true. Reopening the port in between shows that the simulator outlives a closed port and
    // keeps counting requests.
    for (bool expectGood : {false, true}) {
        ASSERT_TRUE(port.open(QIODevice::ReadWrite));
        tool.arm();
        port.write(frameFor("ReadEEPROM", 1132, 4));
        port.flush();
        simtest::waitUntil(
            &port, &QSerialPort::readyRead, [&] { return tool.complete() || tool.error(); }, 2000);
        EXPECT_TRUE(tool.complete() || tool.error());
        EXPECT_EQ(tool.good(), expectGood);
        port.close();
    }

    // The program has to catch the signal: killed by it, it would report a crash exit and leave
    // the link behind.
    process.terminate(); // SIGTERM
    ASSERT_TRUE(waitForFinish(process, 5000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    const QByteArray trace = process.readAllStandardError();
    // The request as sent: 71 is command 113, 04 6C is address 1132 with the high byte first, and
    // the last 04 is the count.
    EXPECT_TRUE(trace.contains("FF FF FF FF FF FF 82 3A BD EF B1 34 71 03 04 6C 04"))
        << trace.constData();
    EXPECT_TRUE(trace.contains("[badcheck]"));
}

TEST(Program, RefusesAFaultItCannotRead)
{
    QProcess process;
    process.start(QStringLiteral(TK4_SIM_PROGRAM), {"--fault", "silence:bogus=1"});
    // Nothing terminates the process here; it must give up on its own, with exit code 2 and the
    // offending text on standard error.
    ASSERT_TRUE(waitForFinish(process, 5000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("silence:bogus=1"));
}

TEST(Program, HelpNamesEveryOption)
{
    QProcess process;
    process.start(QStringLiteral(TK4_SIM_PROGRAM), {"--help"});
    ASSERT_TRUE(waitForFinish(process, 5000));
    const QByteArray help = process.readAllStandardOutput();
    // The list is kept by hand, so a new option is not checked until its name is added here.
    for (const char *option :
         {"--link", "--unpaced", "--turnaround", "--fault", "--eeprom", "--save-eeprom",
          "--conductivity", "--temperature", "--out-of-liquid", "--no-noise", "--trace"})
        EXPECT_TRUE(help.contains(option)) << option;
}

} // namespace
