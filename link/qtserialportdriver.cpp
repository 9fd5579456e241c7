#include "qtserialportdriver.h"

#include "openfailure.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

namespace tk4 {

QtSerialPortDriver::QtSerialPortDriver(QObject *parent) : SerialPortDriver(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPortDriver::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPortDriver::onError);
    m_batchDeadline.setSingleShot(true);
    m_batchDeadline.setTimerType(Qt::PreciseTimer);
    // What has come by then is handed over at once (the system then finds the port readable).
    connect(&m_batchDeadline, &QTimer::timeout, this, [this] { setBatch(1); });
}

bool isPseudoTerminal(const QString &device)
{
#ifdef Q_OS_UNIX
    const QString path = QFileInfo(device).canonicalFilePath();
    // Unix 98 pseudo-terminals on Linux; /dev/ttysNNN on the BSDs and macOS.
    if (path.startsWith(QLatin1String("/dev/pts/")))
        return true;
    static const QRegularExpression bsdPty(QStringLiteral("^/dev/ttys[0-9]+$"));
    return bsdPty.match(path).hasMatch();
#else
    Q_UNUSED(device);
    return false;
#endif
}

void QtSerialPortDriver::close()
{
    m_batchDeadline.stop();
    m_batch = 1; // the next open sets the terminal up afresh
    if (m_port.isOpen())
        m_port.close();
}

void QtSerialPortDriver::setComPort(const QString &device)
{
    if (!m_port.isOpen()) {
        m_port.setPortName(device);
        m_device = device;
    }
}

bool QtSerialPortDriver::open()
{
    if (m_port.isOpen())
        return true;
    m_openError = QSerialPort::NoError;
    m_lineRefused = false;
    // QSerialPort applies the settings it holds inside open(), and it holds those of the last
    // port that took them: odd parity, which a pseudo-terminal may refuse there, where the
    // refusal could not be told from a device that is no terminal. Every open starts from
    // QSerialPort's own settings (9600 Bd 8N1, no flow control), which any terminal takes;
    // the line's settings follow below, each with its own rule.
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort opens the device exclusively (TIOCEXCL, or no sharing on Windows).
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_openError = m_port.error();
        return false;
    }

    if (!m_port.setBaudRate(m_baud) ||
        !m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_dataBits))) {
        m_openError = m_port.error();
        m_port.close();
        return false;
    }
    // A pseudo-terminal (the simulator) keeps no parity or stop-bit setting and may refuse it;
    // there is no line to misframe. A real port that cannot take 8O1 would garble every
    // frame, so it counts as a port that cannot be opened.
    const bool framing = m_port.setStopBits(m_stopBits == StopBits::Two ? QSerialPort::TwoStop
                                                                        : QSerialPort::OneStop) &&
                         m_port.setParity(m_parity == Parity::Odd    ? QSerialPort::OddParity
                                          : m_parity == Parity::Even ? QSerialPort::EvenParity
                                                                     : QSerialPort::NoParity);
    if (!framing) {
        if (!isPseudoTerminal(m_device)) {
            m_lineRefused = true;
            m_port.close();
            return false;
        }
        m_port.clearError();
    }
    if (!m_port.setFlowControl(m_hw == Handshaking::Hardware   ? QSerialPort::HardwareControl
                               : m_sw == Handshaking::Software ? QSerialPort::SoftwareControl
                                                               : QSerialPort::NoFlowControl))
        m_port.clearError();
    setDTR(true);
    m_port.clear(QSerialPort::AllDirections);
    return true;
}

QString QtSerialPortDriver::openFailureCause() const
{
    if (m_lineRefused)
        return describeOpenFailure(m_device, OpenFailure::LineSettingsRefused);
    return describeOpenFailure(m_device, classifyOpenFailure(m_device, m_openError),
                               m_portChoiceHint);
}

void QtSerialPortDriver::setDTR(bool on)
{
    // A pseudo-terminal or a bare three-wire adapter has no modem lines and refuses this;
    // nothing depends on it, so the refusal is not an error of the port.
    if (m_port.isOpen() && !m_port.setDataTerminalReady(on))
        m_port.clearError();
}

void QtSerialPortDriver::setRTS(bool on)
{
    if (m_port.isOpen() && !m_port.setRequestToSend(on))
        m_port.clearError();
}

qint64 QtSerialPortDriver::sendData(const quint8 *data, qint64 size)
{
    if (!m_port.isOpen() || size <= 0)
        return 0;
    const qint64 written = m_port.write(reinterpret_cast<const char *>(data), size);
    if (written <= 0)
        return 0;
    // Hand the request to the driver now rather than at the next pass of the event loop:
    // the answer can only start once it is on the line. A write the system refuses closes
    // the port (see onError): then nothing reached the line.
    m_port.flush();
    if (!m_port.isOpen())
        return 0;
    return written;
}

void QtSerialPortDriver::awaitBytes(int count)
{
#ifdef Q_OS_UNIX
    if (!m_port.isOpen())
        return;
    m_batchAsked = true;
    count = std::clamp(count, 1, MaxBatchBytes);
    if (count > 1) {
        // The bytes' time on the line and one byte time more.
        const int bits = 1 + m_dataBits + (m_parity == Parity::None ? 0 : 1) +
                         (m_stopBits == StopBits::Two ? 2 : 1);
        const double byteMs = 1000.0 * bits / std::max(1, m_baud);
        m_batchDeadline.start(int(std::ceil(byteMs * (count + 1))));
    } else {
        m_batchDeadline.stop();
    }
    setBatch(count);
#else
    Q_UNUSED(count);
#endif
}

void QtSerialPortDriver::setBatch(int count)
{
#ifdef Q_OS_UNIX
    if (count == m_batch || !m_port.isOpen())
        return;
    // In non-canonical mode with no read timer, poll() finds a terminal readable only once
    // VMIN bytes are in; reads stay non-blocking and take what is there. 0 is QSerialPort's
    // own setting: every byte.
    termios settings{};
    const int fd = int(m_port.handle());
    if (::tcgetattr(fd, &settings) != 0)
        return;
    settings.c_cc[VMIN] = cc_t(count > 1 ? count : 0);
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) == 0)
        m_batch = count;
#else
    Q_UNUSED(count);
#endif
}

void QtSerialPortDriver::onReadyRead()
{
    m_batchDeadline.stop();
    const QByteArray bytes = m_port.readAll();
    m_batchAsked = false;
    if (!bytes.isEmpty())
        emit receiveData(bytes);
    // A batch asked for covers one receive event: unless the receiver asked anew, every byte
    // comes alone again.
    if (!m_batchAsked)
        setBatch(1);
}

void QtSerialPortDriver::onError(QSerialPort::SerialPortError error)
{
    // The device went away (a USB adapter pulled out, the line hung up): release it, so that
    // the next open finds out whether it is back. Left open, the port would report the same
    // error at every pass of the event loop.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
        error == QSerialPort::WriteError || error == QSerialPort::PermissionError)
        close();
}

} // namespace tk4
