// The port window "Com": the choice of the serial port, remembered between runs. It also
// hosts the device link, which reads the choice at every attempt.
//
// Beside the choice it lists the serial ports present (refreshed while the window is shown),
// lets the user give a choice its device (Linux: kept as "Devices/Com<k>"), and finds the
// port a TK4 answers on ("Najít převodník").
#pragma once

#include "devicelink.h"
#include "serialportcatalog.h"
#include "transmitterscan.h"

#include <QDialog>
#include <QHash>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace Ui {
class PortWindow;
}

namespace tk4 {

class RadioGroup;

class PortWindow : public QDialog
{
    Q_OBJECT

public:
    // Columns of the port list.
    enum Column {
        DeviceColumn,
        Tk4Column,
        ChoiceColumn,
        DescriptionColumn,
        ManufacturerColumn,
        SerialNumberColumn,
        UsbIdColumn,
        StableNameColumn,
    };
    static constexpr int RefreshIntervalMs = 1000;

    // The window hosts the port choice of `link`, made at start-up: the link reads it at
    // every attempt.
    PortWindow(Dialogs *dialogs, DeviceLink *link, QWidget *parent = nullptr);
    ~PortWindow() override;

    DeviceLink &link() { return *m_link; }
    // The window that "OK" brings back to the front.
    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }
    // Where the port list comes from (not owned); nullptr: the operating system's list.
    void setPortCatalog(const SerialPortCatalog *catalog);
    // Whether an operation of the tool is under way; "Najít převodník" is refused meanwhile.
    // By default: an exchange of the link runs.
    void setBusyQuery(std::function<bool()> busy);

    // Reads the port list now and shows it when it has changed (the window does this when it
    // opens and every RefreshIntervalMs while it is shown).
    void refreshPorts();
    bool isScanning() const { return m_scan.isRunning(); }
    const TransmitterScan &scan() const { return m_scan; }

    RadioGroup *portChoiceGroup;
    QPushButton *okButton;
    // The choice kept between runs (as "ComPort"), and the name "OK" last stored for it.
    quint16 savedChoiceIndex = 0;
    QString savedChoiceName;

    QTableWidget *PortTable;
    QLineEdit *DevicePath;
    QPushButton *AssignButton;
    QPushButton *ScanButton;
    QLabel *StatusLabel;

signals:
    // The scan holds the ports from its start to its end: no exchange can use them meanwhile.
    void scanRunningChanged(bool running);

private:
    // One line of the port list: a port the catalog reports, or a device that a choice is
    // set to and the catalog does not know (a pseudo-terminal, an adapter that is unplugged).
    struct PortRow
    {
        SerialPortEntry entry;
        QString choices; // "COM1, COM3": the choices that open this device
        bool fromSettings = false;
        bool present = true;
        friend bool operator==(const PortRow &, const PortRow &) = default;
    };

    void restoreStoredChoice();
    void onOk();
    void onAssign();
    void onScan();
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QList<PortRow> currentRows() const;
    void showRows(const QList<PortRow> &rows);
    void showScanResult(int row, const ScanResult &result);
    void fitColumns();
    void onRowChosen();
    void onScanFinished(const QList<ScanResult> &results);
    void assign(const QString &path);
    void updateToolTips();
    QString selectedDevice() const;

    std::unique_ptr<Ui::PortWindow> m_ui;
    DeviceLink *m_link;
    Dialogs *m_dialogs;
    QWidget *m_mainWindow = nullptr;
    SystemSerialPortCatalog m_systemCatalog;
    const SerialPortCatalog *m_catalog = &m_systemCatalog;
    std::function<bool()> m_busy;
    QList<PortRow> m_rows;
    QHash<QString, ScanResult> m_scanResults; // by device
    TransmitterScan m_scan;
    QTimer m_refreshTimer;
};

} // namespace tk4
