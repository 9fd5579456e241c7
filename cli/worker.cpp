/*
 * Runs one command's job on several ports at once, a thread per port, and brings the results back
 * to a single thread for output. Runner::run() starts the workers; each builds its driver, link
 * and logbook on its own thread and hands them to the job through a PortContext. What the job
 * reports goes through Runner::post() and postNote() into the event queue of the Runner's thread,
 * so the sink is called from there alone. The transmitter tag, the logbook requirement and the
 * count of lost entries are shared by the threads: the tag behind a mutex, the other two as
 * atomics.
 */
#include "worker.h"

#include "configuration.h"
#include "devicelink.h"
#include "interrupt.h"
#include "output.h"
#include "portdriver.h"
#include "portmapping.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>

#include <QEventLoop>
#include <QTimer>

#include <limits>
#include <memory>

namespace tk4::cli {

namespace {

// Sum over all workers of the run; each adds its own logbook's count once, at the end of its
// thread.
QAtomicInt keptNowhere;
QAtomicInt logbookRequired;

// One port's thread: it makes its port driver and link on itself, runs the job in its own
// event loop (the link's waits are event loops of this thread) and ends with the job.
class PortWorker : public QThread
{
public:
    PortWorker(const PortTarget &target, const PortJob &job, bool yes, const Interrupt &interrupt,
               Runner &runner, int index)
        : m_target(target), m_job(job), m_yes(yes), m_interrupt(interrupt), m_runner(runner),
          m_index(index)
    {
    }

protected:
    void run() override
    {
        PortDriver driver;
        driver.setEnglishCauses(true);
        driver.serialDriver().setPortChoiceHint(portChoiceHint());
        WorkerFeedback feedback(m_yes, m_interrupt);
        DeviceLink link(&driver, &feedback);
        const QString device = m_target.device;
        // The lambda holds its own copy of the device name, which stays the same for the whole
        // job.
        link.setDevice([device] { return device; });
        // The logbook of this thread: Qt SQL's connections are a thread's own.
        const std::unique_ptr<QSettings> settings = openToolSettings();
        logbook::LogbookSettings chosen = logbook::LogbookSettings::load(*settings);
        // Only raises the flag: stored settings that do not require the logbook must not undo a
        // requirement already set for the run. The flag is shared, so it then holds for the other
        // ports too.
        if (chosen.required)
            setRequireLogbook(true);
        logbook::Logbook logbook(
            chosen, QStringLiteral("tk4ctl %1").arg(QCoreApplication::applicationVersion()));
        // Without a receiver object the lambda runs directly on the thread that emits the signal.
        // These lines therefore bypass the Runner's queue and can appear before notes posted
        // earlier.
        QObject::connect(&logbook, &logbook::Logbook::problemChanged, [](const QString &problem) {
            if (!problem.isEmpty())
                writeLine(stderr, QStringLiteral("tk4ctl: ") + problem);
        });
        PortContext context(m_target, link, feedback, m_interrupt, m_runner, m_index, &logbook);
        m_job(context);
        // The port is released before the logbook's last delivery, so it is not kept open while
        // the databases are tried once more.
        driver.close();
        // A last try for what no database took, then they are counted as lost.
        logbook.deliver();
        if (logbook.keptNowhere() > 0) {
            keptNowhere.fetchAndAddRelaxed(logbook.keptNowhere());
            writeLine(stderr, QStringLiteral("tk4ctl: %1: %2 logbook entries could be stored "
                                             "nowhere and are lost (the writes themselves stand)")
                                  .arg(m_target.name)
                                  .arg(logbook.keptNowhere()));
        }
    }

private:
    // PortContext keeps only a reference to its target; this copy is what it refers to, and it
    // lives as long as the worker.
    PortTarget m_target;
    // Each worker has its own copy of the function, but whatever the job captured by reference or
    // pointer is shared by threads that run at the same time.
    PortJob m_job;
    bool m_yes;
    const Interrupt &m_interrupt;
    Runner &m_runner;
    int m_index;
};

} // namespace

namespace {
// Guards tagOfRun, since a QString must not be read on one thread while another assigns it.
QMutex tagLock;
QString tagOfRun;
} // namespace

void setTransmitterTag(const QString &tag)
{
    QMutexLocker locker(&tagLock);
    tagOfRun = tag;
}

QString transmitterTag()
{
    // The returned copy is made before the locker goes out of scope, so the caller's string needs
    // no lock.
    QMutexLocker locker(&tagLock);
    return tagOfRun;
}

void setRequireLogbook(bool required)
{
    logbookRequired.storeRelaxed(required ? 1 : 0);
}

bool requireLogbook()
{
    return logbookRequired.loadRelaxed() != 0;
}

int entriesKeptNowhere()
{
    // The sum is complete once Runner::run() has returned. The relaxed order is enough for that,
    // because run() waits for the end of each thread and so sees what it added.
    return keptNowhere.loadRelaxed();
}

logbook::PortIdentity PortContext::portIdentity() const
{
    logbook::PortIdentity id;
    id.port = m_target.name;
    id.device = m_target.device;
    id.portById = logbook::portByIdName(m_target.device);
    return id;
}

std::unique_ptr<logbook::LoggedOperation>
PortContext::startEntry(const QString &operation, const QJsonObject &written,
                        const QJsonObject &before, const std::optional<QString> &transmitter)
{
    // Only nullopt falls back to the tag of the run; an empty string counts as a given name and
    // replaces it. The caller owns the returned operation.
    return std::make_unique<logbook::LoggedOperation>(m_logbook, portIdentity(),
                                                      transmitter.value_or(transmitterTag()),
                                                      operation, written, before);
}

void PortContext::recordEntry(const QString &operation, const QJsonObject &written,
                              const QJsonObject &found, const FunctionFailure &failure)
{
    if (!m_logbook)
        return;
    logbook::Entry e =
        logbook::operationEntry(portIdentity(), transmitterTag(), operation, written, found);
    // The outcome is set before record(), so the entry is handed over finished in one step, unlike
    // the one from startEntry().
    logbook::setOutcome(e, failure);
    m_logbook->record(e);
}

bool WorkerFeedback::stopRequested() const
{
    return m_interrupt.requested();
}

void WorkerFeedback::transmitterHold(TransmitterHold hold)
{
    // Only a change between running and held is passed on, not one from one held state to another.
    // Running, Stopped, StopUnanswered, Running thus gives one holdTransmitter(true) and one
    // holdTransmitter(false), which matters because that function is static and serves all ports.
    const bool wasHeld = m_hold != TransmitterHold::Running;
    const bool held = hold != TransmitterHold::Running;
    m_hold = hold;
    if (held != wasHeld)
        Interrupt::holdTransmitter(held);
}

bool PortContext::stopRequested() const
{
    return m_interrupt.requested();
}

Record PortContext::record() const
{
    Record r;
    r.set(QStringLiteral("port"), m_target.name);
    r.set(QStringLiteral("ok"), true); // its place in the table: settle() gives its value
    return r;
}

QString failureText(const FunctionFailure &failure)
{
    // There is no default branch, so that a compiler can warn when a new FunctionError has no text
    // here. The return below the switch is for values outside the enum.
    switch (failure.error) {
    case FunctionError::None:
        return {};
    case FunctionError::Cancelled:
        return QStringLiteral("Přerušeno.");
    case FunctionError::Unreadable:
        return QStringLiteral("špatně načtená hodnota z převodníku");
    case FunctionError::Link:
        return outcomeText(failure.outcome);
    case FunctionError::NoSwitchingOutput:
        return QStringLiteral("Převodník neobsahuje spínací výstup !!!");
    case FunctionError::InvalidCalibration:
        return QStringLiteral("Převodník vrátil neplatná kalibrační data.");
    case FunctionError::EqualRange:
        return QStringLiteral("Počátek a konec měřicího rozsahu se nesmí rovnat.");
    case FunctionError::FileNotWritten:
        return QStringLiteral("Soubor nelze zapsat.");
    case FunctionError::ReadBackDiffers:
        return QStringLiteral("Převodník po zápisu drží jiné hodnoty než soubor.");
    case FunctionError::LogbookNotStored:
        return QStringLiteral("Záznam servisního deníku nelze uložit, zápis se proto nespustil "
                              "(deník je povinný).");
    }
    return {};
}

void PortContext::settle(Record &record, const FunctionFailure &failure) const
{
    // Replaces the provisional true from record(). A success gets no further fields.
    record.set(QStringLiteral("ok"), !failure.failed());
    if (!failure.failed())
        return;
    record.set(QStringLiteral("error"), failure.key());
    if (!failure.step.isEmpty())
        record.set(QStringLiteral("step"), failure.step);
    // A stop asked for with Ctrl+C is no answer of the transmitter: whatever the link said
    // before is not why the command ended.
    const QStringList &shown = m_feedback.messages();
    // The feedback gathers messages over the whole job unless it is cleared, so a command with
    // several operations should clear it between them, or an old message explains a new failure.
    // If a hold is left and two messages exist, the last two are joined whatever was chosen here:
    // "A", "B", "C" gives "B" and "C" on two lines, even for a cancelled failure.
    QString message = failure.error == FunctionError::Cancelled || shown.isEmpty()
                          ? failureText(failure)
                          : shown.last();
    // A write that left the transmitter stopped says so after the link's message: both.
    if (failure.held != TransmitterHold::Running && shown.size() >= 2)
        message = shown[shown.size() - 2] + QLatin1Char('\n') + shown.last();
    record.set(QStringLiteral("message"), message);
}

PortOutcome PortContext::outcomeOf(const FunctionFailure &failure)
{
    // Gives three of the five outcomes; Differs and NotFound are results of a command that did not
    // fail, so the command has to choose them itself.
    if (!failure.failed())
        return PortOutcome::Ok;
    return failure.error == FunctionError::Cancelled ? PortOutcome::Cancelled : PortOutcome::Failed;
}

void PortContext::report(Record record, PortOutcome outcome)
{
    // The hold is read from the feedback, not from a failure, so it is handled even if the command
    // reports something else. It is set back to Running below, so a second report of the same job
    // does not try again.
    if (const TransmitterHold held = m_feedback.hold(); held != TransmitterHold::Running) {
        note((held == TransmitterHold::Stopped
                  ? QStringLiteral("the transmitter was left stopped with part of its new "
                                   "configuration; the configuration write must be repeated. "
                                   "Sending Continue and Reset again for up to %1 s")
              : held == TransmitterHold::StopUnanswered
                  ? QStringLiteral("the transmitter did not answer Stop and may be stopped; "
                                   "nothing was written, the configuration write must be "
                                   "repeated. Sending Continue again for up to %1 s")
                  : QStringLiteral("the transmitter was not reset after the configuration "
                                   "write, so its new configuration is not in force; the write "
                                   "must be repeated. Sending Reset again for up to %1 s"))
                 .arg(ResumeWithinMs / 1000));
        // Keeps this port's thread busy until it succeeds or the time is over; the other ports go
        // on. The result may be another held state than the first, and the closing note goes by
        // it.
        const TransmitterHold after =
            resumeTransmitter(m_link, m_feedback, held, ResumeWithinMs, ResumeRetryMs);
        const bool resumed = after == TransmitterHold::Running;
        // Nothing more can be done for it: a further signal may end the program at once.
        m_feedback.transmitterHold(TransmitterHold::Running);
        record.set(QStringLiteral("resumed"), resumed);
        note(resumed ? (held == TransmitterHold::Stopped
                            ? QStringLiteral("Continue and Reset went out: the transmitter runs "
                                             "again; repeat the configuration write")
                        : held == TransmitterHold::StopUnanswered
                            ? QStringLiteral("Continue went out: the transmitter runs again; "
                                             "repeat the configuration write")
                            : QStringLiteral("Reset went out: the transmitter runs again; "
                                             "repeat the configuration write"))
             : after == TransmitterHold::Stopped
                 ? QStringLiteral("Continue and Reset could not be sent: the transmitter is "
                                  "still stopped; repeat the configuration write")
             : after == TransmitterHold::StopUnanswered
                 ? QStringLiteral("Continue could not be sent: the transmitter may still be "
                                  "stopped; repeat the configuration write")
                 : QStringLiteral("Reset could not be sent: the transmitter runs, but not "
                                  "with its new configuration; repeat the configuration write"));
    }
    // Posted last: notes and record go from this thread to the same object's queue, so the notes
    // above come out before the record.
    m_runner.post(m_index, record, outcome);
}

void PortContext::note(const QString &text)
{
    m_runner.postNote(QStringLiteral("tk4ctl: %1: %2").arg(m_target.name, text));
}

bool PortContext::wait(qint64 ms)
{
    // Nothing to wait for, but a stop already asked for still gives false, so a loop around wait()
    // ends with a zero pause too.
    if (ms <= 0)
        return !stopRequested();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent, which for a wait of 1000 ms is 50
    // ms.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Emitted on the main thread, queued to this one.
    QObject::connect(&m_interrupt, &Interrupt::stop, &loop, &QEventLoop::quit);
    // Tested after connecting: a stop signal that comes between this test and exec() is queued to
    // this thread and ends the loop at once. If the test came before the connection, such a signal
    // would be lost and the wait would run its full time.
    if (stopRequested())
        return false;
    // QTimer is given an int here, so the wait is capped at 2147483647 ms, nearly 25 days, instead
    // of overflowing to a negative interval.
    timer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
    loop.exec();
    return !stopRequested();
}

Runner::Runner(QList<PortTarget> ports, PortJob job, bool yes, Interrupt &interrupt,
               RecordSink &sink)
    : m_ports(std::move(ports)), m_job(std::move(job)), m_yes(yes), m_interrupt(interrupt),
      m_sink(sink)
{
}

Runner::~Runner() = default;

void Runner::post(int portIndex, const Record &record, PortOutcome outcome)
{
    // The lambda holds copies, because the worker's record may be gone when it runs. It runs once
    // the Runner's thread handles events, which run() sees to; a direct call would enter the sink
    // from several threads at once.
    QMetaObject::invokeMethod(
        this, [this, portIndex, record, outcome] { m_sink.take(portIndex, record, outcome); },
        Qt::QueuedConnection);
}

void Runner::postNote(const QString &line)
{
    QMetaObject::invokeMethod(
        this, [line] { writeLine(stderr, line); }, Qt::QueuedConnection);
}

void Runner::run()
{
    std::vector<std::unique_ptr<PortWorker>> workers;
    QEventLoop loop;
    // Needs no atomic: the finished signals come from the workers, but the lambda's context object
    // is the loop, so the counting is done on this thread.
    int running = int(m_ports.size());
    for (int i = 0; i < m_ports.size(); ++i) {
        auto worker = std::make_unique<PortWorker>(m_ports[i], m_job, m_yes, m_interrupt, *this, i);
        // Queued behind every record the worker posted before it ended.
        connect(worker.get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        workers.push_back(std::move(worker));
    }
    for (auto &worker : workers)
        worker->start();
    // Finishes are counted inside exec(), so quit() cannot come too early even if a worker ends at
    // once. Without ports no finish would come and exec() would not return, hence the test.
    if (running > 0)
        loop.exec();
    // The finished signal is emitted just before the thread really ends, and destroying a QThread
    // that still runs aborts the program.
    for (auto &worker : workers)
        worker->wait();
}

} // namespace tk4::cli
