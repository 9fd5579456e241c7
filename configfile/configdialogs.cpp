/*
 * Three dialogs around a transmitter's configuration: a table of compared settings, a choice of
 * the groups to restore, and a service report to preview, print or save as PDF. The first two work
 * on data given to them, and the restore dialog only collects the choice without writing anything.
 * The report dialog reads the transmitter through a function it is given and keeps the reading and
 * the protocol number, from which, with the typed fields, every output is made. A report must have
 * a reading with content before it can be printed or saved, and it gets its number just before
 * that.
 */
#include "configdialogs.h"

#include "dialogs.h"
#include "pdffilechoice.h"
#include "portmapping.h"
#include "ui_comparedialog.h"
#include "ui_reportdialog.h"
#include "ui_restoredialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

namespace tk4 {

// ---- CompareDialog ----

CompareDialog::CompareDialog(QWidget *parent) : QDialog(parent), ui(new Ui::CompareDialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Zavřít"));
    ui->table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->table->horizontalHeader()->setStretchLastSection(true);
    connect(ui->onlyDifferences, &QCheckBox::toggled, this, &CompareDialog::applyFilter);
}

CompareDialog::~CompareDialog() = default;

QString CompareDialog::stateText(CompareState state)
{
    switch (state) {
    case CompareState::Equal:
        return QStringLiteral("shoda");
    case CompareState::Different:
        return QStringLiteral("liší se");
    case CompareState::Missing:
        return QStringLiteral("nelze porovnat");
    }
    return {};
}

void CompareDialog::setComparison(const QString &summary, const QList<CompareRow> &rows)
{
    // Row r of the table has to stay row r of m_rows, since applyFilter() finds a row's state by
    // the same index. Sorting the table alone would hide the wrong rows.
    m_rows = rows;
    const CompareCounts counts = countRows(rows);
    ui->summaryLabel->setText(summary + QStringLiteral("\nShodných: %1, rozdílných: %2, "
                                                       "nelze porovnat: %3.")
                                            .arg(counts.equal)
                                            .arg(counts.different)
                                            .arg(counts.missing));
    ui->table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const CompareRow &row = rows[r];
        const QString texts[] = {row.setting, row.fileText, row.transmitterText,
                                 stateText(row.state)};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            // The table has no column for the group, so the tool tip of each cell names it.
            item->setToolTip(configGroupName(row.group));
            if (row.state == CompareState::Different) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setBackground(QColor(255, 205, 205));
                item->setForeground(QColor(130, 0, 0));
            } else if (row.state == CompareState::Missing) {
                item->setBackground(QColor(255, 240, 190));
            }
            // The table takes ownership of the item and deletes the one that an earlier comparison
            // left in the cell.
            ui->table->setItem(r, c, item);
        }
    }
    ui->table->resizeColumnsToContents();
    // Rows kept from an earlier comparison may still be hidden, so the filter is applied again to
    // the new states.
    applyFilter();
}

void CompareDialog::applyFilter()
{
    const bool only = ui->onlyDifferences->isChecked();
    // Only equal rows are hidden. Those that could not be compared stay in view, as they do not
    // show that the two sides agree.
    for (int r = 0; r < m_rows.size(); ++r)
        ui->table->setRowHidden(r, only && m_rows[r].state == CompareState::Equal);
}

// ---- RestoreDialog ----

RestoreDialog::RestoreDialog(const TransmitterConfiguration &file, const QString &fileName,
                             QWidget *parent)
    : QDialog(parent), ui(new Ui::RestoreDialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Obnovit…"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Storno"));
    // All four texts go in with one arg() call, which replaces in a single pass; a file name that
    // contains "%2" is therefore not taken for a placeholder.
    ui->fileLabel->setText(QStringLiteral("Soubor: %1\nUložen: %2 %3, port %4")
                               .arg(QDir::toNativeSeparators(fileName),
                                    file.savedAt.date().toString(QStringLiteral("d. M. yyyy")),
                                    file.savedAt.time().toString(QStringLiteral("HH:mm")),
                                    file.port.isEmpty() ? QStringLiteral("neuveden") : file.port));
    for (ConfigGroup g : AllConfigGroups) {
        QCheckBox *box = checkBox(g);
        QString text = configGroupName(g);
        // The reason why a group cannot be restored stands beside its name, because the box itself
        // is disabled below.
        if (const QString obstacle = file.restoreObstacle(g); !obstacle.isEmpty())
            text += QStringLiteral(" (%1)").arg(obstacle);
        box->setText(text);
        box->setEnabled(file.isRestorable(g));
        // Everything restorable is ticked at the start except the probe constant and the zero
        // calibration, which the user has to tick on purpose.
        box->setChecked(file.isRestorable(g) && g != ConfigGroup::ProbeConstant &&
                        g != ConfigGroup::ZeroCalibration);
        connect(box, &QCheckBox::toggled, this, &RestoreDialog::updateOk);
    }
    // The boxes were connected after their first state was set, so the OK button has not been
    // adjusted yet.
    updateOk();
}

RestoreDialog::~RestoreDialog() = default;

QCheckBox *RestoreDialog::checkBox(ConfigGroup group) const
{
    // Each group in AllConfigGroups needs its case here: the constructor and selectedGroups() use
    // the pointer without a test, so the nullptr below must not be reached for any of them.
    switch (group) {
    case ConfigGroup::Configuration:
        return ui->checkConfiguration;
    case ConfigGroup::Polarization:
        return ui->checkPolarization;
    case ConfigGroup::ProbeConstant:
        return ui->checkProbeConstant;
    case ConfigGroup::LiquidCoefficient:
        return ui->checkLiquidCoefficient;
    case ConfigGroup::Comparator:
        return ui->checkComparator;
    case ConfigGroup::ZeroCalibration:
        return ui->checkZeroCalibration;
    case ConfigGroup::Note:
        return ui->checkNote;
    }
    return nullptr;
}

QList<ConfigGroup> RestoreDialog::selectedGroups() const
{
    QList<ConfigGroup> out;
    // The result follows the order of AllConfigGroups, not the order in which the boxes were
    // ticked.
    for (ConfigGroup g : AllConfigGroups) {
        if (checkBox(g)->isEnabled() && checkBox(g)->isChecked())
            out << g;
    }
    return out;
}

void RestoreDialog::updateOk()
{
    // With nothing ticked, or with a file in which no group can be restored, OK stays disabled and
    // only Storno is left.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!selectedGroups().isEmpty());
}

// ---- ReportDialog ----

ReportDialog::ReportDialog(Reader reader, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), ui(new Ui::ReportDialog), m_reader(std::move(reader)), m_dialogs(dialogs)
{
    ui->setupUi(this);
    // Set before the signals are connected, so that it does not start a preview while the dialog
    // is still being built.
    ui->dateEdit->setDate(QDate::currentDate());
    connect(ui->readButton, &QPushButton::clicked, this, &ReportDialog::readTransmitter);
    connect(ui->previewButton, &QPushButton::clicked, this, &ReportDialog::showPrintPreview);
    connect(ui->printButton, &QPushButton::clicked, this, &ReportDialog::print);
    connect(ui->pdfButton, &QPushButton::clicked, this, &ReportDialog::savePdf);
    connect(ui->technicianEdit, &QLineEdit::textChanged, this, &ReportDialog::updatePreview);
    connect(ui->siteEdit, &QLineEdit::textChanged, this, &ReportDialog::updatePreview);
    connect(ui->dateEdit, &QDateEdit::dateChanged, this, &ReportDialog::updatePreview);
    for (QLineEdit *edit : {ui->companyEdit, ui->customerEdit, ui->measuringPointEdit,
                            ui->serialNumberEdit, ui->firmwareEdit})
        connect(edit, &QLineEdit::textChanged, this, &ReportDialog::updatePreview);
    // There is no reading yet, so this can fill in the company and nothing else; the transmitter's
    // own fields follow after readTransmitter().
    recallInput();
    ui->statusLabel->setText(QStringLiteral("Vyplňte údaje a přečtěte převodník."));
    updatePreview();
}

ReportDialog::~ReportDialog() = default;

namespace {

// What the technician typed for a transmitter is kept under its note, for its next report.
QString transmitterKey(const ReportReading &reading)
{
    const auto &note = reading.configuration.note.value;
    // Without a note there is nothing to know the transmitter by, and the empty key tells the
    // callers to keep and recall nothing for it.
    if (!note || note->text.trimmed().isEmpty())
        return {};
    // The hash turns a free text into 40 hex digits, since a slash in the note would otherwise
    // split the QSettings key into groups. Spaces around the note do not matter, but transmitters
    // with the same note share one entry, and a changed note starts a new one.
    return QStringLiteral("Report/Transmitters/") +
           QString::fromLatin1(
               QCryptographicHash::hash(note->text.trimmed().toUtf8(), QCryptographicHash::Sha1)
                   .toHex());
}

} // namespace

ReportInput ReportDialog::input() const
{
    ReportInput in;
    in.technician = ui->technicianEdit->text().trimmed();
    in.site = ui->siteEdit->text().trimmed();
    in.date = ui->dateEdit->date();
    in.company = ui->companyEdit->text().trimmed();
    in.customer = ui->customerEdit->text().trimmed();
    in.measuringPoint = ui->measuringPointEdit->text().trimmed();
    in.serialNumber = ui->serialNumberEdit->text().trimmed();
    in.firmware = ui->firmwareEdit->text().trimmed();
    // Empty until numberReport() has taken a number, so a preview before that shows a report
    // without one.
    in.protocolNumber = m_protocolNumber;
    return in;
}

void ReportDialog::rememberInput()
{
    const ReportInput in = input();
    const auto settings = openToolSettings();
    // The company is kept once for all transmitters, the four fields below per transmitter.
    // Technician, site and date are not kept.
    settings->setValue(QStringLiteral("Report/Company"), in.company);
    if (m_reading) {
        if (const QString key = transmitterKey(*m_reading); !key.isEmpty()) {
            settings->setValue(key + QStringLiteral("/Customer"), in.customer);
            settings->setValue(key + QStringLiteral("/MeasuringPoint"), in.measuringPoint);
            settings->setValue(key + QStringLiteral("/SerialNumber"), in.serialNumber);
            settings->setValue(key + QStringLiteral("/Firmware"), in.firmware);
        }
    }
    settings->sync(); // a settings file that cannot be written only costs the next report's help
}

void ReportDialog::recallInput()
{
    const auto settings = openToolSettings();
    // A company already typed wins over the kept one.
    if (ui->companyEdit->text().isEmpty())
        ui->companyEdit->setText(settings->value(QStringLiteral("Report/Company")).toString());
    if (!m_reading)
        return;
    const QString key = transmitterKey(*m_reading);
    if (key.isEmpty())
        return;
    // The names must match the keys written by rememberInput(), or the values are not found again.
    const struct
    {
        QLineEdit *edit;
        const char *name;
    } fields[] = {{ui->customerEdit, "/Customer"},
                  {ui->measuringPointEdit, "/MeasuringPoint"},
                  {ui->serialNumberEdit, "/SerialNumber"},
                  {ui->firmwareEdit, "/Firmware"}};
    for (const auto &f : fields) {
        // A missing or empty kept value leaves the field as it is, so what was typed before the
        // reading is not wiped. A kept value replaces it.
        const QString kept = settings->value(key + QLatin1String(f.name)).toString();
        if (!kept.isEmpty())
            f.edit->setText(kept);
    }
}

bool ReportDialog::numberReport()
{
    // A number is taken once per reading: printing a report and then saving it as PDF gives both
    // the same number. After a failure the member is still empty, so the next attempt asks again.
    const bool newNumber = m_protocolNumber.isEmpty();
    if (newNumber)
        m_protocolNumber = takeProtocolNumber(ui->dateEdit->date());
    if (m_protocolNumber.isEmpty()) {
        m_dialogs.showMessage(
            QStringLiteral("Číslo protokolu nelze přidělit: soubor nastavení %1 nelze zapsat.")
                .arg(QDir::toNativeSeparators(openToolSettings()->fileName())));
        return false;
    }
    rememberInput();
    // Needed because a new number changes no input field, so no signal would refresh the preview.
    updatePreview();
    // Called for a newly taken number only, so a second output of the same report is not announced
    // again.
    if (newNumber && numbered)
        numbered(input());
    return true;
}

void ReportDialog::readTransmitter()
{
    std::optional<ReportReading> read = m_reader();
    if (!read)
        return; // another operation runs
    // Replaced only after the test above, so a refused reading leaves the previous report usable.
    m_reading = std::move(read);
    m_protocolNumber.clear(); // a new reading is a new report
    // Has to come after m_reading is set, because the key of the kept fields is made from the note
    // just read.
    recallInput();
    QStringList unread;
    for (ConfigGroup g : AllConfigGroups) {
        if (!m_reading->configuration.isRead(g))
            unread << configGroupName(g);
    }
    if (!m_reading->values.ok())
        unread << QStringLiteral("měřené hodnoty");
    // A reading without any content is tested first; otherwise it would be shown as a long list of
    // unread groups.
    ui->statusLabel->setText(
        !reportHasContent(*m_reading) ? QStringLiteral("Z převodníku se nepodařilo nic přečíst.")
        : unread.isEmpty()
            ? QStringLiteral("Převodník přečten.")
            : QStringLiteral("Nepřečteno: %1.").arg(unread.join(QStringLiteral(", "))));
    updatePreview();
}

void ReportDialog::updatePreview()
{
    const bool ready = m_reading.has_value() && reportHasContent(*m_reading);
    // The buttons need content, while the preview below is shown for any reading, even one in
    // which everything failed.
    for (QPushButton *b : {ui->previewButton, ui->printButton, ui->pdfButton})
        b->setEnabled(ready);
    if (m_reading)
        ui->preview->setHtml(reportHtml(*m_reading, input()));
    else
        ui->preview->clear();
}

void ReportDialog::showPrintPreview()
{
    if (!m_reading || !reportHasContent(*m_reading))
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("Náhled protokolu"));
    // The preview dialog can ask for painting more than once, for instance after a change of page
    // format, so the report is painted anew from the reading each time. The dialog is modal, so
    // the reading is not replaced meanwhile. No protocol number is taken here.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *p) { paintReport(*m_reading, input(), p); });
    preview.exec();
}

void ReportDialog::print()
{
    if (!m_reading || !reportHasContent(*m_reading))
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Tisk protokolu"));
    // The order matters: the number is taken only after the print dialog was accepted, so a
    // cancelled print uses none up, and nothing is printed if no number could be had.
    if (dialog.exec() == QDialog::Accepted && numberReport())
        paintReport(*m_reading, input(), &printer);
}

void ReportDialog::savePdf()
{
    if (!m_reading || !reportHasContent(*m_reading))
        return;
    // Starts in the home folder, later in the folder last chosen in this dialog. The date is
    // written year first, so the files sort by date.
    const QString suggested =
        QDir(m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder)
            .filePath(QStringLiteral("protokol-%1.pdf")
                          .arg(input().date.toString(QStringLiteral("yyyy-MM-dd"))));
    const QString path =
        choosePdfPath(this, QStringLiteral("Uložit protokol jako PDF"), suggested, choosePdfFile);
    if (path.isEmpty())
        return;
    m_lastFolder = QFileInfo(path).absolutePath();
    // Asked for after the path, so that leaving the file choice uses up no number.
    if (!numberReport())
        return;
    // If saving fails, the number stays with this reading and the next attempt uses it again.
    const QString error = saveReportPdf(*m_reading, input(), path);
    if (!error.isEmpty())
        m_dialogs.showMessage(error);
    else
        ui->statusLabel->setText(
            QStringLiteral("Protokol uložen: %1").arg(QDir::toNativeSeparators(path)));
}

} // namespace tk4
