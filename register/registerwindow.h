// The window "Převodníky" ("Soubor" → "Převodníky…"): the register as a table, filtered and
// sorted; the selected transmitter's page with its history as charts (K over time, the
// as-found deviation with the tolerance band, the zero) and its logbook entries; a new
// transmitter's registration and an identity's change; CSV and the PDF "Přehled kalibrací".
#pragma once

#include "transmitterregister.h"
#include "ui_identitydialog.h"
#include "ui_registerwindow.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QChartView;
class QStatusBar;

namespace tk4 {

class Dialogs;
class FeatureHost;

namespace registry {

class RegisterModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        Tag,
        Serial,
        MeasuringPoint,
        Customer,
        Probe,
        LastCalibration,
        Result,
        AsFound,
        KNow,
        Due,
        State,
        Health,
        Columns
    };
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int StateRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;
    void setRegister(const Register &reg);
    const RegisterRow &row(int r) const { return m_rows.at(r); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<RegisterRow> m_rows;
};

// The text typed (any column) and the state chosen.
class RegisterFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setState(std::optional<DueState> state);
    void setText(const QString &text);

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override;

private:
    std::optional<DueState> m_state;
    QString m_text;
};

class IdentityDialog : public QDialog, public Ui::IdentityDialog
{
    Q_OBJECT

public:
    // `existing`: a change of this identity (its serial number stays), else a new one.
    IdentityDialog(const Identity &identity, bool existing, int defaultMonths,
                   QWidget *parent = nullptr);
    Identity identity() const;
    // What the fields hold wrong, in Czech; empty when they can be recorded.
    QString problem() const;

    // Checks the entry before it closes (the window's own checks come then).
    std::function<QString(const Identity &)> check;

private:
    bool m_existing;
};

class RegisterWindow : public QWidget, public Ui::RegisterWindow
{
    Q_OBJECT

public:
    RegisterWindow(logbook::Logbook &logbook, Dialogs &dialogs, QWidget *parent = nullptr);
    ~RegisterWindow() override;

    // Reads the register again (and the selected transmitter's page), on a thread of its own:
    // the window never waits for the logbook's server. isReading() while it runs. With
    // `followPort` the transmitter whose note was read on the port is selected (asked when
    // two share it), else the one selected stays.
    void refresh(bool followPort = false);
    bool isReading() const { return m_pending > 0; }
    const Register &currentRegister() const { return m_register; }
    const std::optional<TransmitterPage> &page() const { return m_page; }
    // Selects the transmitter of this tag or serial number (its page is read then); false
    // when none is shown.
    bool select(const QString &key);

    // A new transmitter, checked and recorded (after the questions a moved probe asks);
    // false with the reason told when it is refused or not wanted.
    bool registerTransmitter(const Identity &identity);
    // A change of a registered transmitter's identity.
    bool changeTransmitter(const Identity &after);

    bool exportCsv();
    bool exportPdf();
    // Where the files go (file dialogs unless a test puts its own): a path and the Czech
    // dialect, or nothing.
    std::function<std::optional<std::pair<QString, bool>>()> chooseCsvFile;
    std::function<QString()> choosePdfFile;
    // The identity a dialog returns (the dialog unless a test puts its own).
    std::function<std::optional<Identity>(const Identity &, bool existing)> askIdentity;
    // The note last read on the main window's port, and the tag typed there.
    std::function<QString()> noteOnWire;
    std::function<QString()> tagTyped;
    // The transmitter already named for this note on the port (empty: none), and the one the
    // window's question chose.
    std::function<QString(const QString &note)> knownOnWire;
    std::function<void(const QString &note, const QString &tag)> chosenOnWire;

    QChartView *kChart = nullptr;
    QChartView *deviationChart = nullptr;
    QChartView *zeroChart = nullptr;
    RegisterModel &model() { return m_model; }
    RegisterFilter &filter() { return m_filter; }

signals:
    // A read has ended and its result is shown.
    void readDone();

private:
    // Starts a read: the whole register too, or the selected transmitter's page only.
    void startRead(bool wholeRegister, const QString &pageKey);
    void apply(const RegisterRead &read, bool wholeRegister, quint64 generation);
    void pageWanted();
    void showPage();
    void fillCharts();
    void fillEntries();
    void saveSettings();
    void addTransmitter();
    void editTransmitter();
    // The transmitter whose note was read on the port (asked when two share it), told in
    // the status; empty when none.
    QString wireMatch();
    bool record(IdentityChange change);
    // The probe's current holder other than `serial`; asks whether it moves, and records
    // that the old holder has it no more. False: not wanted, nothing recorded.
    bool moveProbe(const QString &probe, const QString &serial, const QString &tag);

    logbook::Logbook &m_logbook;
    Dialogs &m_dialogs;
    RegisterSettings m_settings;
    Register m_register;
    std::optional<TransmitterPage> m_page;
    RegisterModel m_model;
    RegisterFilter m_filter;
    QList<IdentityChange> m_changes; // as the last read found them
    QString m_place;
    QString m_selectAfterRead;
    quint64 m_generation = 0;
    int m_pending = 0;
};

// The PDF "Přehled kalibrací" of the register, written whole or not at all; the Czech
// reason, else empty.
QString saveRegisterPdf(const Register &reg, const QString &path);

// Adds "Převodníky…" to the host's "Soubor" menu, and the count of overdue transmitters to
// `statusLine` at start-up (read off the window's thread; told once a day when the settings
// want it). A note read in the host is looked up among the registered transmitters' notes
// off the window's thread: the one that has it is named in `statusLine`; of two or more that
// share it, the technician is asked which one is on the port; the register window then
// selects that one.
void installTransmitterRegister(FeatureHost &host, QStatusBar *statusLine,
                                logbook::Logbook &logbook, Dialogs &dialogs);

} // namespace registry
} // namespace tk4
