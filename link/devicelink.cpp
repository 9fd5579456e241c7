#include "devicelink.h"

#include "linktrace.h"
#include "portmapping.h"

#include <QDateTime>
#include <QEventLoop>

namespace tk4 {

ExchangeOutcome outcomeOfFault(ParseFault fault)
{
    switch (fault) {
    case ParseFault::None:
        return ExchangeOutcome::Answered;
    case ParseFault::BadDelimiter:
        return ExchangeOutcome::BadDelimiter;
    case ParseFault::BadAddress:
        return ExchangeOutcome::BadAddress;
    case ParseFault::BadCheck:
        return ExchangeOutcome::BadCheck;
    case ParseFault::Overrun:
        return ExchangeOutcome::Overrun;
    }
    return ExchangeOutcome::Timeout;
}

DeviceLink::DeviceLink(SerialPortDriver *port, Dialogs *dialogs, QObject *parent)
    : LinkProtocol(parent), serialPort(port), m_dialogs(dialogs)
{
    responseTimer.setInterval(ResponseTimeoutMs);
    responseTimer.setTimerType(Qt::PreciseTimer);
    connect(&responseTimer, &QTimer::timeout, this, &DeviceLink::onResponseTimeout);
    connect(serialPort, &SerialPortDriver::receiveData, this, &DeviceLink::onReceiveData);
    connect(this, &LinkProtocol::ClosePortRequested, serialPort, &SerialPortDriver::close);
    connect(this, &DeviceLink::attemptRecorded, this, &DeviceLink::traceAttempt);
    connect(this, &DeviceLink::exchangeFinished, this, &DeviceLink::traceExchange);
    connect(this, &DeviceLink::unexpectedBytes, this, &DeviceLink::traceUnexpected);
}

ExchangeReport DeviceLink::exchange(const Request &request)
{
    if (m_busy) {
        // Refused before anything is staged: the running exchange keeps its frame and data.
        ExchangeReport refused;
        refused.operation = m_operation;
        refused.command = request.command;
        refused.address = request.address;
        refused.count = request.count;
        refused.outcome = ExchangeOutcome::Busy;
        emit exchangeFinished(refused);
        return refused;
    }
    const QByteArray &data = request.data.bytes();
    for (int i = 0; i < data.size() && i < TransmitStaging::TxDataSize; ++i)
        staging().stageByte(i + 1, quint8(data[i]));
    buildFrame(request.command, request.address, request.count);
    exchangeBuiltFrame();
    return m_report;
}

void DeviceLink::readRam(int address, int count)
{
    buildFrame(Command::ReadRAM, static_cast<quint16>(address), static_cast<quint8>(count));
    exchangeBuiltFrame();
}

void DeviceLink::readEeprom(int address, int count)
{
    buildFrame(Command::ReadEEPROM, static_cast<quint16>(address), static_cast<quint8>(count));
    exchangeBuiltFrame();
}

void DeviceLink::readEeprom2(int address, int count)
{
    buildFrame(Command::ReadEEPROM2, static_cast<quint16>(address), static_cast<quint8>(count));
    exchangeBuiltFrame();
}

void DeviceLink::finishReport(ExchangeOutcome outcome)
{
    m_report.outcome = outcome;
    m_report.data = QByteArray(reinterpret_cast<const char *>(RxData().data()), RxDataSize);
    emit exchangeFinished(m_report);
}

void DeviceLink::exchangeBuiltFrame()
{
    const QByteArray block = txFrame();
    // One exchange at a time: a call from an event handled while an exchange waits (a timer
    // tick, a click) is refused without touching the running one.
    if (m_busy) {
        qCDebug(linkTrace).noquote()
            << serialPort->comPort() << "an exchange asked for while one runs: refused";
        setCommError(true);
        return;
    }
    m_report = ExchangeReport();
    m_report.operation = m_operation;
    m_report.command = builtCommand().value_or(Command::ReadUniqIdent);
    m_report.address = builtAddress();
    m_report.count = builtCount();
    // A frame that buildFrame refused is never sent.
    if (block.isEmpty()) {
        setCommError(true);
        finishReport(ExchangeOutcome::NotWritten);
        return;
    }
    setBusy(true);

    resetForExchange();
    m_exchangeError = false;
    ParseFault firstFault = ParseFault::None;

    int attempt = 0;
    bool timedOut = false;
    bool interrupted = false;
    std::optional<ExchangeOutcome> endedAtOnce;
    QString failureMessage; // shown once the exchange has been recorded
    for (;;) {
        timedOut = false;
        startAttempt();
        ++attempt;
        m_report.attempts.append(AttemptRecord());
        AttemptRecord &record = m_report.attempts.last();
        record.number = attempt;
        record.request = block;

        if (!OpenPortAndSend(block, failureMessage)) {
            // The open failure has its own message; nothing else is said.
            m_exchangeError = true;
            responseTimer.stop();
            endedAtOnce = ExchangeOutcome::OpenFailed;
            record.verdict = *endedAtOnce;
            emit attemptRecorded(record);
            break;
        }
        if (SentCount == 0) {
            m_exchangeError = true;
            responseTimer.stop();
            endedAtOnce = ExchangeOutcome::NotWritten;
            record.verdict = *endedAtOnce;
            record.endedUs = m_attemptClock.nsecsElapsed() / 1000;
            emit attemptRecorded(record);
            failureMessage = QStringLiteral("Chyba na portu PC, nelze poslat data pres port !");
            break;
        }
        armReception();
        m_attempt = &record;
        if (!serialPort->isOpen()) {
            m_exchangeError = true;
            m_attempt = nullptr;
            disarmReception();
            endedAtOnce = ExchangeOutcome::NotWritten;
            record.verdict = *endedAtOnce;
            emit attemptRecorded(record);
            break;
        }

        pause(PauseAfterSendMs);

        TimerExpired = false;
        responseTimer.start();
        if (!ResponseComplete()) {
            QEventLoop wait;
            m_waitLoop = &wait;
            wait.exec();
            m_waitLoop = nullptr;
        }
        timedOut = TimerExpired;
        responseTimer.stop();
        // Bytes that come from now until the next attempt has sent its request (the tail of a
        // late answer) belong to no attempt: they must never judge the next one.
        disarmReception();
        m_attempt = nullptr;
        record.endedUs = m_attemptClock.nsecsElapsed() / 1000;
        const ParseFault fault = rx().fault;
        if (firstFault == ParseFault::None)
            firstFault = fault;
        record.verdict = fault != ParseFault::None ? outcomeOfFault(fault)
                         : ResponseComplete()      ? ExchangeOutcome::Answered
                                                   : ExchangeOutcome::Timeout;
        emit attemptRecorded(record);
        emit AttemptFinished(attempt);

        // A wait that ended with neither an answer nor its time-out (the application is
        // quitting) ends the exchange: there is no time left for further attempts.
        if (!ResponseComplete() && !timedOut) {
            interrupted = true;
            break;
        }
        if (ResponseComplete() || attempt == m_attempts)
            break;
    }

    disarmReception();
    ExchangeOutcome outcome = ExchangeOutcome::Answered;
    if (endedAtOnce) {
        outcome = *endedAtOnce;
    } else {
        // Only a complete answer is a success: a wait that ended any other way failed. The
        // verdict is the exchange's own from here on, so that bytes coming while its message
        // is open cannot take it back.
        if (!ResponseComplete() || interrupted)
            m_exchangeError = true;
        if (firstFault != ParseFault::None)
            outcome = outcomeOfFault(firstFault);
        else if (m_exchangeError)
            outcome = ExchangeOutcome::Timeout;
        if (m_exchangeError)
            failureMessage = QStringLiteral("Chyba komunikace");
    }
    setCommError(m_exchangeError);
    // Whoever records the exchange does so with its own times, before a message holds the
    // program up for as long as the user takes to read it.
    finishReport(outcome);
    if (!failureMessage.isEmpty())
        m_dialogs->showMessage(failureMessage);
    setBusy(false);
}

bool DeviceLink::OpenPortAndSend(const QByteArray &block, QString &openFailureMessage)
{
    // Every attempt starts from a closed port, so that a port chosen meanwhile, or a device
    // that has come back, is taken up at once.
    serialPort->close();
    const QString device = currentDevice();
    serialPort->setComPort(device);
    serialPort->setComPortSpeed(2400);
    serialPort->setComPortDataBits(8);
    serialPort->setComPortStopBits(StopBits::One);
    serialPort->setComPortParity(Parity::Odd);
    serialPort->setComPortHwHandshaking(Handshaking::None);
    serialPort->setComPortSwHandshaking(Handshaking::None);
    // The attempt's time, also for an attempt that goes no further than the open.
    m_report.attempts.last().sentAtMs = QDateTime::currentMSecsSinceEpoch();
    if (!serialPort->open()) {
        // The message keeps its text; the cause, where the port can tell it, goes below it.
        openFailureMessage =
            QStringLiteral("Nejde inicializovat ") + device + QStringLiteral(" port");
        const QString cause = serialPort->openFailureCause();
        if (!cause.isEmpty())
            openFailureMessage += QLatin1Char('\n') + cause;
        return false;
    }
    serialPort->setDTR(true);
    serialPort->setRTS(true);

    // Lets the line and a line-powered transmitter's interface settle after DTR/RTS.
    pause(SettleBeforeSendMs);

    clearReceiveBuffer(); // the next byte starts a new answer
    emit transferProgressChanged(0);
    m_report.attempts.last().sentAtMs = QDateTime::currentMSecsSinceEpoch();
    m_attemptClock.start();
    SentCount = static_cast<qint16>(
        serialPort->sendData(reinterpret_cast<const quint8 *>(block.constData()), block.size()));
    return true;
}

QString DeviceLink::currentDevice() const
{
    return m_device ? m_device() : portDevice(m_portChoice ? m_portChoice() : 0);
}

void DeviceLink::onResponseTimeout()
{
    TimerExpired = true;
    if (m_waitLoop)
        m_waitLoop->quit();
}

void DeviceLink::onReceiveData(const QByteArray &bytes)
{
    if (m_attempt) {
        const qint64 now = m_attemptClock.nsecsElapsed() / 1000;
        if (m_attempt->firstByteUs < 0)
            m_attempt->firstByteUs = now;
        m_attempt->lastByteUs = now;
        m_attempt->answer.append(bytes);
    } else if (!rx().ReceiveArmed) {
        emit unexpectedBytes(bytes, QDateTime::currentMSecsSinceEpoch());
    }
    const bool inExchange = m_busy;
    if (inExchange)
        setCommError(m_exchangeError);
    receiveBytes(reinterpret_cast<const quint8 *>(bytes.constData()),
                 static_cast<qint32>(bytes.size()));
    if (inExchange)
        m_exchangeError = CommError();
    if (ResponseComplete() && m_waitLoop)
        m_waitLoop->quit();
    // While an answer comes in, the rest of its header and of its data can come at once: the
    // parser decides nothing before their last byte. The first byte of an attempt always
    // comes alone, so that its time is exact.
    if (m_attempt && !ResponseComplete())
        serialPort->awaitBytes(bytesUntilDecision());
}

namespace {

// "/dev/ttyUSB0 ReadEEPROM(113) 1132/4 \"Čtení K_sondy\""
QString traceName(const QString &device, const ExchangeReport &r)
{
    QString name = QStringLiteral("%1 %2(%3) %4/%5")
                       .arg(device, commandName(r.command))
                       .arg(commandNumber(r.command))
                       .arg(r.address)
                       .arg(r.count);
    if (!r.operation.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(r.operation);
    return name;
}

QString traceMs(qint64 us)
{
    return QString::number(double(us) / 1000.0, 'f', 1);
}

} // namespace

void DeviceLink::traceAttempt(const AttemptRecord &a) const
{
    if (!linkTrace().isDebugEnabled() && !wireTrace().isDebugEnabled())
        return;
    const QString what = traceName(serialPort->comPort(), m_report) +
                         QStringLiteral(" attempt %1 of %2").arg(a.number).arg(m_attempts);
    const auto frames = [&] {
        if (a.verdict == ExchangeOutcome::OpenFailed)
            return;
        qCDebug(wireTrace).noquote() << what << "request:" << traceHex(a.request);
        qCDebug(wireTrace).noquote() << what << "answer:" << traceHex(a.answer);
    };
    if (!linkTrace().isDebugEnabled()) {
        frames();
        return;
    }
    const QString at =
        QDateTime::fromMSecsSinceEpoch(a.sentAtMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    QString text = what + QStringLiteral(": ") + outcomeKey(a.verdict);
    switch (a.verdict) {
    case ExchangeOutcome::OpenFailed: {
        text += QStringLiteral("; the port did not open at %1").arg(at);
        const QString cause = serialPort->openFailureCause();
        if (!cause.isEmpty())
            text += QStringLiteral(": ") + cause;
        break;
    }
    case ExchangeOutcome::NotWritten:
        text += QStringLiteral("; the request did not reach the line at %1").arg(at);
        break;
    default:
        text += QStringLiteral("; sent at %1, %2 B out (%3 ms on the line), ")
                    .arg(at)
                    .arg(a.request.size())
                    .arg(traceMs(a.requestWireUs()));
        text += a.firstByteUs < 0 ? QStringLiteral("nothing in")
                                  : QStringLiteral("%1 B in from %2 to %3 ms")
                                        .arg(a.answer.size())
                                        .arg(traceMs(a.firstByteUs), traceMs(a.lastByteUs));
        text += QStringLiteral(", ended %1 ms after the send").arg(traceMs(a.endedUs));
        break;
    }
    qCDebug(linkTrace).noquote() << text;
    frames();
}

void DeviceLink::traceExchange(const ExchangeReport &r) const
{
    if (!linkTrace().isDebugEnabled())
        return;
    // One attempt that tells the outcome says it all.
    if (r.attempts.size() == 1 && r.attempts.first().verdict == r.outcome)
        return;
    const QString what = traceName(serialPort->comPort(), r);
    if (r.attempts.isEmpty())
        qCDebug(linkTrace).noquote()
            << what + QStringLiteral(": ") + outcomeKey(r.outcome) +
                   (r.outcome == ExchangeOutcome::Busy
                        ? QStringLiteral("; another exchange runs, nothing sent")
                        : QStringLiteral("; no frame to send"));
    else
        qCDebug(linkTrace).noquote() << what + QStringLiteral(": exchange %1 after %2 attempt(s)")
                                                   .arg(outcomeKey(r.outcome))
                                                   .arg(r.attemptsUsed());
}

void DeviceLink::traceUnexpected(const QByteArray &bytes) const
{
    qCDebug(wireTrace).noquote() << serialPort->comPort()
                                 << "bytes while no attempt waits:" << traceHex(bytes);
}

void DeviceLink::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void DeviceLink::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

} // namespace tk4
