// The transmitters' register: every transmitter the logbook knows (by its identity entries,
// or only by the name its entries carry), its last calibration and result, the constant now,
// when it is due and how its probe ages; and one transmitter's page with its whole history.
// Read from the logbook's database as it stands, nothing typed twice. QtCore and Qt SQL.
#pragma once

#include "history.h"
#include "identity.h"
#include "logbook.h"

#include <QDate>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace tk4::registry {

// Under "Register/" in the tool's settings, shared by the window and tk4ctl.
struct RegisterSettings
{
    int defaultIntervalMonths = 6;
    int soonDays = 30; // "brzy" from this many days before the due date
    HealthLimits limits;
    bool overdueNotice = true; // at start-up and in the status line, once a day

    static RegisterSettings load(QSettings &settings);
    void save(QSettings &settings) const;
};

struct RegisterRow
{
    QString serial; // empty: known only by its name in the logbook
    QString tag;
    QString note;
    QString customer;
    QString measuringPoint;
    QString probeSerial;
    int intervalMonths = 0; // as used (the default where none is set)
    bool registered = false;
    QStringList names;
    std::optional<CalibrationEvent> last; // the last calibration or check
    std::optional<double> kNow;
    DueDate due;
    ProbeHealth health;
    QStringList conflicts;
    QString remark; // what else the row must say, in Czech

    // The tag, else the name.
    QString title() const { return tag; }
};

struct Register
{
    QList<RegisterRow> rows; // by tag
    QString place;           // where it was read: "soubor …", "server …"
    // The server was away: read from this computer's file, which may lack what others did.
    bool possiblyIncomplete = false;
    QString problem; // why nothing or not everything could be read, in Czech
    int overdueCount() const;
};

// One transmitter with all of its history.
struct TransmitterPage
{
    RegisterRow row;
    QList<CalibrationEvent> events;      // this transmitter's, oldest first
    QList<CalibrationEvent> probeEvents; // its probe's now, wherever it was, oldest first
    QList<logbook::Entry> entries;       // every entry of its names, newest first
    QList<IdentityChange> changes;
    QString place;
    bool possiblyIncomplete = false;
    QString problem;
};

// Reads the register from `store`.
Register readRegister(logbook::LogStore &store, const RegisterSettings &settings,
                      const QDate &today);
// One transmitter by its tag, serial number or name; nothing (with *problem) when none fits.
std::optional<TransmitterPage> readPage(logbook::LogStore &store, const RegisterSettings &settings,
                                        const QString &key, const QDate &today, QString *problem,
                                        int entryLimit = 2000);

// The database the register reads: the logbook's target, or, while the server is away, this
// computer's file (then *possiblyIncomplete). Null with *problem when neither opens. `local`
// keeps the file open for as long as it is read.
logbook::LogStore *registerStore(logbook::Logbook &logbook,
                                 std::unique_ptr<logbook::LogStore> &local,
                                 bool *possiblyIncomplete, QString *problem);
// What a reader thread gives the window: the register (when asked for), the page of one
// transmitter (when a key is given), the identities, and where they came from.
struct RegisterRead
{
    Register reg;
    std::optional<TransmitterPage> page;
    QList<IdentityChange> changes;
    QString place;
    bool possiblyIncomplete = false;
    QString problem; // nothing could be read: why
};
// Opens a connection of its own to the logbook that `where` names (its server, or this
// computer's file while the server is away) and reads; for any thread. `where.localPath` is
// set (Logbook::localPath() on the window's thread).
RegisterRead readFromLogbook(const logbook::LogbookSettings &where,
                             const RegisterSettings &settings, bool wholeRegister,
                             const QString &pageKey, const QDate &today);

// The identities alone (RegisterRead::changes, place, problem), read as readFromLogbook
// reads: enough to tell which transmitter a note read on the wire belongs to.
RegisterRead readIdentitiesFromLogbook(const logbook::LogbookSettings &where);

// The registered transmitters whose note now is `note` (spaces around either do not count),
// their tags in the register's order; none for an empty note. Two or more share the note:
// the technician is asked which one is on the port.
QStringList transmittersWithNote(const IdentityBook &book, const QString &note);
// "Na portu je převodník „Sklad“ (poznámka „TK4 sklad“)."
QString onThePortText(const QString &tag, const QString &note);
// The question for one of the transmitters that share a note: "Poznámku „TK4 linka“ mají
// převodníky „Linka 1“, „Linka 2“. Je na portu převodník „Linka 1“?"
QString sharedNoteQuestion(const QString &note, const QStringList &tags, const QString &tag);

// "Server deníku není dostupný: přehled je z deníku tohoto počítače a nemusí být úplný."
QString incompleteText();

// "1 převodník po termínu kalibrace", "3 převodníky …", "5 převodníků …".
QString overdueText(int count);

// The next date on a certificate: "21. 6. 2027 (interval 6 měsíců)", or empty when the
// result did not pass.
QString nextCalibrationText(const QDate &calibrated, bool passed, int intervalMonths);
// The interval of the transmitter of this name, else the settings' default.
int intervalOf(logbook::LogStore &store, const RegisterSettings &settings, const QString &name);

// The probe's health with one more finding (the calibration just measured): what the
// wizard's result page and the certificate say. Empty summary without a history.
ProbeHealth healthWith(logbook::LogStore &store, const RegisterSettings &settings,
                       const QString &name, const CalibrationEvent &now);

// What the certificate and the wizard's result page say of a calibration just measured on
// the transmitter of this name (its stored result's keys, calibrationResultJson): the
// probe's ageing with this finding ("sonda stárne: K +4.1 %/rok"), its warnings, and for a passing
// result the next date, "Příští kalibrace: 28. 2. 2027 (interval 6 měsíců)". Read from this
// computer's journal, never the server (the window asks on its own thread), unless
// `fromServer` (tk4ctl: the server, or this computer's journal while it is away); nothing
// when the logbook cannot be read.
QStringList calibrationRemarks(logbook::Logbook &logbook, const QString &name,
                               const QJsonObject &result, bool fromServer = false);

// The register as CSV, in the readings' two dialects (the Czech one: `;`, decimal comma,
// a byte order mark).
QByteArray registerCsv(const Register &reg, bool czech);

// "21. 6. 2027".
QString dayText(const QDate &date);

} // namespace tk4::registry
