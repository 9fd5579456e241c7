/*
 * Carries bytes between a pseudo-terminal and m_line, which does the protocol work. start() opens
 * both ends, publishes the slave under a symbolic link and sets the notifier; from then on
 * readMaster() feeds m_line, and its transmit signal comes back through write(). A non-negative
 * m_master is what counts as running. closeAll() is the shared teardown for failure, restart,
 * vanish() and destruction. It leaves m_linkPath set, which is how reappear() can start again
 * under the same path.
 */
#include "ptysimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tk4sim {

namespace {

// Pairs termios speed constants with plain baud numbers, because the constants need not equal the
// speed they name. The table is searched in both directions.
struct SpeedCode
{
    speed_t code;
    int baud;
};
constexpr SpeedCode speeds[] = {{B300, 300},     {B600, 600},      {B1200, 1200},   {B2400, 2400},
                                {B4800, 4800},   {B9600, 9600},    {B19200, 19200}, {B38400, 38400},
                                {B57600, 57600}, {B115200, 115200}};

} // namespace

QString PtyLineSettings::text() const
{
    // The odd flag is looked at before parity is required, so parity false with oddParity true
    // still reads "odd"; "none" needs both to be off.
    const QString parityText = !parity && !oddParity ? QStringLiteral("none")
                               : oddParity           ? QStringLiteral("odd")
                                                     : QStringLiteral("even");
    return QStringLiteral("%1 %2 %3 %4").arg(baud).arg(dataBits).arg(parityText).arg(stopBits);
}

// Asks the terminal afresh on each call. With no slave open, or if the query fails, the defaults
// come back, with baud 0.
PtyLineSettings PtySimulator::lineSettings() const
{
    PtyLineSettings out;
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
        return out;
    const speed_t code = ::cfgetospeed(&tio);
    for (const SpeedCode &s : speeds) {
        if (s.code == code)
            out.baud = s.baud;
    }
    // CSIZE masks a field of several bits, so its whole value is compared instead of testing
    // single flags.
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        out.dataBits = 5;
        break;
    case CS6:
        out.dataBits = 6;
        break;
    case CS7:
        out.dataBits = 7;
        break;
    default:
        out.dataBits = 8;
        break;
    }
    out.parity = (tio.c_cflag & PARENB) != 0;
    out.oddParity = (tio.c_cflag & PARODD) != 0;
    out.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return out;
}

// Starts from the terminal's present settings, so the raw mode that start() made survives the
// change. The dataBits field is not applied. A closed terminal or a speed outside the table gives
// false with nothing changed.
bool PtySimulator::setLineSettings(const PtyLineSettings &settings)
{
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
        return false;
    // B0 is in no table entry, so it can stand for "not found". It must not reach the terminal,
    // where it means hang up.
    speed_t code = B0;
    for (const SpeedCode &s : speeds) {
        if (s.baud == settings.baud)
            code = s.code;
    }
    if (code == B0)
        return false;
    ::cfsetispeed(&tio, code);
    ::cfsetospeed(&tio, code);
    // Cleared first, so that a setting that is off in the argument really goes off.
    tio.c_cflag &= ~tcflag_t(PARENB | PARODD | CSTOPB);
    if (settings.parity)
        tio.c_cflag |= PARENB;
    if (settings.oddParity)
        tio.c_cflag |= PARODD;
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    return ::tcsetattr(m_slave, TCSANOW, &tio) == 0;
}

PtySimulator::PtySimulator(QObject *parent) : QObject(parent)
{
    m_line.setPaced(false);
    // The line as it was when the request came: the settings its sender had made.
    connect(&m_line, &SimulatedLine::requestReceived, this,
            [this] { m_requestLines.append(lineSettings()); });
    connect(&m_line, &SimulatedLine::transmit, this, &PtySimulator::write);
    // Slots run in the order they were connected. This comes after the lambda above, so a listener
    // to our signal already finds the request's settings in requestLineSettings().
    connect(&m_line, &SimulatedLine::requestReceived, this, &PtySimulator::requestReceived);
    connect(&m_line, &SimulatedLine::answerSent, this, &PtySimulator::answerSent);
    connect(&m_line, &SimulatedLine::vanishRequested, this, [this](int comebackMs) {
        // Not from inside the notifier's own call.
        QTimer::singleShot(0, this, [this, comebackMs] {
            vanish();
            // With 0 the port stays away until reappear() or start() is called.
            if (comebackMs > 0)
                QTimer::singleShot(comebackMs, this, [this] { reappear(); });
        });
    });
}

PtySimulator::~PtySimulator()
{
    // The link has to go first, since rmdir removes only an empty directory.
    closeAll();
    if (!m_ownDir.isEmpty())
        QDir().rmdir(m_ownDir);
}

// The message is built before closeAll() runs, so the close calls there cannot disturb the errno
// it quotes. Returns false so that start() can return the call directly.
bool PtySimulator::fail(const QString &why)
{
    m_error = why;
    closeAll();
    return false;
}

bool PtySimulator::start(const QString &linkPath)
{
    if (isRunning())
        closeAll();
    m_error.clear();

    QString path = linkPath;
    if (path.isEmpty()) {
        // mkdtemp writes the chosen name over the X's in this buffer, so the pattern is the real
        // path afterwards.
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/tk4-sim-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return fail(QStringLiteral("cannot make a directory for the link: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (!m_ownDir.isEmpty())
            QDir().rmdir(m_ownDir);
        m_ownDir = QString::fromLocal8Bit(pattern);
        path = m_ownDir + QStringLiteral("/ttyTK4");
    }

    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. The slave can
    // be opened only after grantpt and unlockpt.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail(QStringLiteral("no pseudo-terminal: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail(QStringLiteral("no name for the pseudo-terminal"));
    m_slavePath = QString::fromLocal8Bit(name);

    // The simulator's own slave descriptor keeps the terminal alive between the tool's
    // closes and opens.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0)
        return fail(QStringLiteral("cannot open %1: %2")
                        .arg(m_slavePath, QString::fromLocal8Bit(std::strerror(errno))));
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return fail(QStringLiteral("cannot read the terminal settings"));
    ::cfmakeraw(&tio);
    // Set after cfmakeraw, which clears PARENB. CLOCAL ignores modem control lines and CREAD
    // enables receiving.
    tio.c_cflag |= CLOCAL | CREAD | PARENB | PARODD;
    ::cfsetispeed(&tio, B2400);
    ::cfsetospeed(&tio, B2400);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return fail(QStringLiteral("cannot put the terminal into raw mode"));
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    const QFileInfo existing(path);
    // Links are tested first because exists() follows them: a dangling link would count as absent,
    // and symlink() would then fail on it.
    if (existing.isSymLink()) {
        QFile::remove(path);
    } else if (existing.exists()) {
        return fail(QStringLiteral("%1 exists and is not a link").arg(path));
    }
    // Made after raw mode is set, so nobody can open the path and find a terminal that still
    // echoes.
    if (::symlink(name, QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("cannot make the link %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    m_linkPath = path;

    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtySimulator::readMaster);
    return true;
}

// Reads until nothing is left, which relies on the master being non-blocking; otherwise the last
// read would stall the event loop.
void PtySimulator::readMaster()
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_line.receive(QByteArray(buffer, int(n)));
            if (m_master < 0)
                return; // vanished while handling the bytes
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN: all read
    }
}

void PtySimulator::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    // The terminal may take only part of the bytes. If 12 of 20 go out, the next round offers the
    // remaining 8.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A full terminal also ends here: the rest is dropped, as waiting would block the event
        // loop.
        if (n <= 0) {
            qWarning("tk4-sim: %lld answer bytes dropped, the terminal is full",
                     static_cast<long long>(bytes.size() - done));
            return;
        }
        done += n;
    }
}

void PtySimulator::closeAll()
{
    // Stops the pending answer before its descriptor goes. The notifier follows for the same
    // reason: it must not watch a closed descriptor, whose number the system may reuse.
    m_line.cancelAnswer();
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // With both at -1 a repeated call closes nothing.
    m_master = -1;
    m_slave = -1;
    // Checked again at removal, so an ordinary file that has taken the link's place is kept.
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).isSymLink())
        QFile::remove(m_linkPath);
}

void PtySimulator::vanish()
{
    // Without this, vanished() would be emitted for a port that is already gone.
    if (!isRunning())
        return;
    closeAll();
    emit vanished();
}

bool PtySimulator::reappear()
{
    // Already running counts as success but emits no signal, for instance when start() was called
    // before the comeback timer fired.
    if (isRunning())
        return true;
    if (m_linkPath.isEmpty())
        return false;
    // On failure the reason is in errorString(), and the path is kept for another try.
    if (!start(m_linkPath))
        return false;
    emit reappeared();
    return true;
}

} // namespace tk4sim
