// Why a port would not open, told as the user can act on it, from real failed opens; and a
// settings file that cannot be written. Root opens any device node, ignores a terminal's
// exclusive mode and writes into any folder, so as root these cases run in a helper process
// (tk4_port_probe) as the unprivileged user 65534 (setpriv).
#include "openfailure.h"
#include "portmapping.h"
#include "ptysimulator.h"
#include "qtprinters.h"
#include "qtserialportdriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProbeRun
{
    int exitCode = -1;
    QStringList lines; // of its standard output
    QString error;     // why it did not run
};

const char *const Unprivileged[] = {"--reuid=65534", "--regid=65534", "--clear-groups"};

// Runs tk4_port_probe with `args`: as user 65534 when this test runs as root, else as the
// current user.
ProbeRun runProbe(const QStringList &args,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    ProbeRun run;
    QString program = QStringLiteral(TK4_PORT_PROBE);
    QStringList arguments = args;
    if (::geteuid() == 0) {
        program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (program.isEmpty()) {
            run.error = QStringLiteral("setpriv (util-linux) is not installed");
            return run;
        }
        QStringList prefix;
        for (const char *a : Unprivileged)
            prefix << QString::fromLatin1(a);
        arguments = prefix + QStringList{QStringLiteral(TK4_PORT_PROBE)} + args;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    QSignalSpy done(&process, &QProcess::finished);
    process.start(program, arguments);
    if (!done.wait(15000)) {
        run.error = QStringLiteral("the probe did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // setpriv reports an exec failure (exit 126/127): the build folder is closed to user
    // 65534, a condition of the machine, not of the code.
    if (run.exitCode >= 126)
        run.error = QStringLiteral("the probe cannot run as user 65534: ") + err.trimmed();
    return run;
}

QString groupName(gid_t gid)
{
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// A device node of a terminal whose owner, group and mode the test sets.
class OpenFailureCause : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
        node = QFile::encodeName(sim.slavePath());
    }

    // Owner and group as root may set them; the mode in any case (the node is ours).
    bool setNode(uid_t uid, gid_t gid, mode_t mode)
    {
        if (::geteuid() == 0 && ::chown(node.constData(), uid, gid) != 0)
            return false;
        return ::chmod(node.constData(), mode) == 0;
    }

    tk4sim::PtySimulator sim;
    QByteArray node;
};

TEST_F(OpenFailureCause, MissingDevice)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyUSB0");
    tk4::QtSerialPortDriver port;
    port.setComPort(missing);
    EXPECT_TRUE(port.openFailureCause().isEmpty()); // nothing has failed yet
    ASSERT_FALSE(port.open());
    EXPECT_EQ(port.lastOpenError(), QSerialPort::DeviceNotFoundError);
    EXPECT_EQ(port.openFailureCause(),
              "Zařízení " + missing +
                  " neexistuje. Je USB adaptér připojen? Port lze znovu vybrat v "
                  "okně Komunikace.");

    // Opening something that is there clears it.
    port.setComPort(sim.linkPath());
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.lastOpenError(), QSerialPort::NoError);
    EXPECT_TRUE(port.openFailureCause().isEmpty());
}

TEST_F(OpenFailureCause, DeviceWithoutPermissionNamesItsGroupAndTheCommand)
{
    // As root: the group dialout (20 where it has no name) with read and write, no access for
    // others; the probe runs as user 65534, who is no member. As another user the group cannot
    // be set: no access for anyone, so the advice is about the device's own permissions.
    const group *dialout = ::getgrnam("dialout");
    const gid_t gid = dialout ? dialout->gr_gid : 20;
    const bool asRoot = ::geteuid() == 0;
    ASSERT_TRUE(asRoot ? setNode(0, gid, 0660) : setNode(0, 0, 0000));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(node.constData(), &st), 0);
    const QString group = groupName(st.st_gid);

    const ProbeRun run = runProbe({"open", sim.slavePath()});
    if (!run.error.isEmpty())
        GTEST_SKIP() << run.error.toStdString();
    ASSERT_EQ(run.exitCode, 1) << run.lines.join('|').toStdString();
    EXPECT_EQ(run.lines.value(1).toInt(), int(QSerialPort::PermissionError));
    const QString cause = run.lines.mid(2).join('\n').trimmed();
    if (asRoot) {
        EXPECT_EQ(cause, "K zařízení " + sim.slavePath() +
                             " nemáte přístup. Zařízení patří skupině " + group +
                             "; přidejte se do ní příkazem\n    sudo usermod -aG " + group +
                             " $USER\na pak se odhlaste a znovu přihlaste.");
    } else {
        EXPECT_TRUE(cause.contains("oprávnění zařízení jsou příliš úzká")) << cause.toStdString();
        EXPECT_FALSE(cause.contains("usermod")) << cause.toStdString();
    }
}

TEST(AccessAdvice, JoinOnlyWhereJoiningHelps)
{
    const QString d = QStringLiteral("/dev/ttyUSB0");
    const QString denied = "K zařízení " + d + " nemáte přístup.";
    struct Case
    {
        bool groupMayReadWrite, inProcess, inDatabase;
        QString advice;
    };
    const Case cases[] = {
        {true, false, false,
         " Zařízení patří skupině dialout; přidejte se do ní příkazem\n    sudo usermod -aG "
         "dialout $USER\na pak se odhlaste a znovu přihlaste."},
        {true, false, true,
         " Do skupiny dialout, které zařízení patří, jste přidáni, ale platí to až od příštího "
         "přihlášení: odhlaste se a znovu přihlaste."},
        {true, true, true,
         " Do skupiny dialout, které zařízení patří, už patříte, a přesto přístup nemáte: "
         "oprávnění zařízení jsou příliš úzká. Požádejte správce počítače o přístup."},
        {false, false, false,
         " Zařízení patří skupině dialout, ale ani ta k němu nemá právo čtení a zápisu: "
         "oprávnění zařízení jsou příliš úzká. Požádejte správce počítače, ať je rozšíří."},
        {false, true, true,
         " Zařízení patří skupině dialout, ale ani ta k němu nemá právo čtení a zápisu: "
         "oprávnění zařízení jsou příliš úzká. Požádejte správce počítače, ať je rozšíří."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.advice.toStdString());
        tk4::DeviceAccess access;
        access.group = QStringLiteral("dialout");
        access.groupMayReadWrite = c.groupMayReadWrite;
        access.memberInProcess = c.inProcess;
        access.memberInDatabase = c.inDatabase;
        EXPECT_EQ(tk4::describeAccessDenied(d, access), denied + c.advice);
    }
    tk4::DeviceAccess root;
    root.group = QStringLiteral("root");
    root.groupIsRoot = true;
    root.groupMayReadWrite = true;
    EXPECT_EQ(tk4::describeAccessDenied(d, root),
              denied + " Zařízení patří jen správci (skupina root); požádejte správce počítače "
                       "o přístup.");
    EXPECT_EQ(tk4::describeAccessDenied(d, std::nullopt), denied);
}

TEST_F(OpenFailureCause, AccessIsReadOffTheNodeAndTheProcess)
{
    // This process carries its own effective group: a node of that group counts as a member.
    ASSERT_TRUE(setNode(::geteuid(), ::getegid(), 0640));
    const auto access = tk4::readDeviceAccess(sim.slavePath());
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->group, groupName(::getegid()));
    EXPECT_FALSE(access->groupMayReadWrite); // r but not w
    EXPECT_TRUE(access->memberInProcess);
    ASSERT_TRUE(setNode(::geteuid(), ::getegid(), 0660));
    EXPECT_TRUE(tk4::readDeviceAccess(sim.slavePath())->groupMayReadWrite);
    EXPECT_FALSE(tk4::readDeviceAccess(QStringLiteral("/nonexistent/ttyUSB0")).has_value());
}

TEST_F(OpenFailureCause, PortHeldByAnotherProgram)
{
    ASSERT_TRUE(setNode(0, 0, 0666));    // anyone may open it: only the holder stands in the way
    QSerialPort holder(sim.slavePath()); // opens it exclusively, as the tool does
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();

    const ProbeRun run = runProbe({"open", sim.slavePath()});
    if (!run.error.isEmpty())
        GTEST_SKIP() << run.error.toStdString();
    ASSERT_EQ(run.exitCode, 1) << run.lines.join('|').toStdString();
    EXPECT_EQ(run.lines.value(2), "Port " + sim.slavePath() +
                                      " používá jiný program (jiné okno TK4_KONF, terminál, "
                                      "...). Ukončete jej a zkuste to znovu.");

    holder.close();
    EXPECT_EQ(runProbe({"open", sim.slavePath()}).lines.value(0), "opened");
}

TEST_F(OpenFailureCause, TextForEachKind)
{
    // A node of the group root: adding oneself to root is no advice to give.
    ASSERT_TRUE(setNode(0, 0, 0600));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(node.constData(), &st), 0);
    const QString d = sim.slavePath();
    if (st.st_gid == 0) {
        EXPECT_EQ(tk4::describeOpenFailure(d, tk4::OpenFailure::AccessDenied),
                  "K zařízení " + d +
                      " nemáte přístup. Zařízení patří jen správci (skupina root); požádejte "
                      "správce počítače o přístup.");
    }
    EXPECT_EQ(tk4::describeOpenFailure(d, tk4::OpenFailure::NotSerial), d + " není sériový port.");
    EXPECT_EQ(tk4::describeOpenFailure(d, tk4::OpenFailure::LineSettingsRefused),
              "Port " + d +
                  " nepřijal nastavení 2400 Bd, 8 datových bitů, lichá parita, 1 stop bit; tento "
                  "adaptér je neumí.");
    EXPECT_EQ(tk4::describeOpenFailure(d, tk4::OpenFailure::Other),
              "Port " + d + " se nepodařilo otevřít.");
    EXPECT_TRUE(tk4::describeOpenFailure(d, tk4::OpenFailure::None).isEmpty());

    // A plain file opens and then refuses the line settings.
    QTemporaryDir dir;
    QFile file(dir.filePath("ttyUSB0"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    tk4::QtSerialPortDriver port;
    port.setComPort(file.fileName());
    ASSERT_FALSE(port.open());
    EXPECT_EQ(port.openFailureCause(), file.fileName() + " není sériový port.");
}

TEST(PortAssignment, FailedWriteIsReportedAndTheFileKeepsItsValue)
{
    // A settings file that its user may read but not write.
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath("QD"));
    const QString file = config.filePath("QD/TK4.conf");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Devices]\nCom2=/dev/null\n");
    }
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(QFile::encodeName(config.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(config.filePath("QD")).constData(), root ? 0755 : 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), root ? 0644 : 0444), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    const ProbeRun run = runProbe({"assign", "1", "/dev/zero"}, env);
    ::chmod(QFile::encodeName(config.filePath("QD")).constData(), 0755);
    if (!run.error.isEmpty())
        GTEST_SKIP() << run.error.toStdString();
    ASSERT_EQ(run.exitCode, 1) << run.lines.join('|').toStdString();
    EXPECT_EQ(run.lines.value(1), "Přiřazení se nepodařilo uložit do " + file +
                                      " (soubor nebo složka je chráněna proti zápisu?). Platí "
                                      "dosavadní nastavení.");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(settings.value("Devices/Com2").toString(), "/dev/null");
}

} // namespace
