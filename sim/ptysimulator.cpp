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

PtySimulator::PtySimulator(QObject *parent) : QObject(parent)
{
    m_line.setPaced(false);
    connect(&m_line, &SimulatedLine::transmit, this, &PtySimulator::write);
    connect(&m_line, &SimulatedLine::requestReceived, this, &PtySimulator::requestReceived);
    connect(&m_line, &SimulatedLine::answerSent, this, &PtySimulator::answerSent);
    connect(&m_line, &SimulatedLine::vanishRequested, this, [this](int comebackMs) {
        // Not from inside the notifier's own call.
        QTimer::singleShot(0, this, [this, comebackMs] {
            vanish();
            if (comebackMs > 0)
                QTimer::singleShot(comebackMs, this, [this] { reappear(); });
        });
    });
}

PtySimulator::~PtySimulator()
{
    closeAll();
    if (!m_ownDir.isEmpty())
        QDir().rmdir(m_ownDir);
}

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
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/tk4-sim-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return fail(QStringLiteral("cannot make a directory for the link: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (!m_ownDir.isEmpty())
            QDir().rmdir(m_ownDir);
        m_ownDir = QString::fromLocal8Bit(pattern);
        path = m_ownDir + QStringLiteral("/ttyTK4");
    }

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
    tio.c_cflag |= CLOCAL | CREAD | PARENB | PARODD;
    ::cfsetispeed(&tio, B2400);
    ::cfsetospeed(&tio, B2400);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return fail(QStringLiteral("cannot put the terminal into raw mode"));
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    const QFileInfo existing(path);
    if (existing.isSymLink()) {
        QFile::remove(path);
    } else if (existing.exists()) {
        return fail(QStringLiteral("%1 exists and is not a link").arg(path));
    }
    if (::symlink(name, QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("cannot make the link %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    m_linkPath = path;

    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtySimulator::readMaster);
    return true;
}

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
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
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
    m_line.cancelAnswer();
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).isSymLink())
        QFile::remove(m_linkPath);
}

void PtySimulator::vanish()
{
    if (!isRunning())
        return;
    closeAll();
    emit vanished();
}

bool PtySimulator::reappear()
{
    if (isRunning())
        return true;
    if (m_linkPath.isEmpty())
        return false;
    if (!start(m_linkPath))
        return false;
    emit reappeared();
    return true;
}

} // namespace tk4sim
