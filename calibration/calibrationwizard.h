// The wizard "Kalibrace v kalibračním roztoku…" and "Ověření v kalibračním roztoku…": the
// standard, the probe in the solution with a live chart and the stability indicator, the
// result, the write of the new constant with the as-left check (calibration only), and the
// certificate "Protokol o kalibraci".
#pragma once

#include "calibration.h"
#include "calibrationpages.h"
#include "measurementseries.h"

#include <QWizard>

#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace tk4 {

class Dialogs;
class FeatureHost;
class TrendWindow;

// Runs the pages (calibrationpages.h, each with its own form) and holds the run's state; the
// charts are put into the pages' placeholder layouts.
class CalibrationWizard : public QWizard
{
    Q_OBJECT

public:
    // The id under which each page of calibrationpages.h is added to the wizard (setPage).
    enum PageId { StandardPage, SettlingPage, ResultPage, WritePage, CertificatePage, ZeroPage };

    // The wizard talks through the host's link and feedback, and records the write and the
    // result in the host's service logbook (none: nothing is recorded).
    CalibrationWizard(CalibrationMode mode, FeatureHost &host, QString port,
                      QString userStandardsPath, QWidget *parent = nullptr);
    ~CalibrationWizard() override;

    CalibrationMode mode() const { return m_mode; }
    const CalibrationResult &result() const { return m_result; }
    // What the transmitters' register says of this result (the probe's ageing, the next
    // date): shown on the result page and put on the certificate; none: nothing said.
    std::function<QStringList(const CalibrationResult &)> registerRemarks;
    // The standard chosen or defined on the first page (nothing when its entry is not sound).
    std::optional<StandardSolution> chosenStandard(Bilingual *problem = nullptr) const;

    int nextId() const override;
    bool validateCurrentPage() override;
    void initializePage(int id) override;
    void cleanupPage(int id) override;
    void done(int result) override;

    // The pages with their controls (for the tests too); the live charts are made here.
    CalibrationStandardPage *standardPage;
    CalibrationSettlingPage *settlingPage;
    CalibrationResultPage *resultPage;
    CalibrationWritePage *writePage;
    CalibrationCertificatePage *certificatePage;
    CalibrationZeroPage *zeroPage;
    TrendWindow *foundChart = nullptr;
    TrendWindow *leftChart = nullptr;

    // Where files come from and go to: file dialogs unless a test puts its own.
    std::function<QString()> chooseCertificateFile;
    std::function<QString()> choosePdfFile;

    // True while the transmitter is being read or written.
    bool isRunning() const { return m_running; }

    // Handlers of the buttons.
    void loadCertificateFile(); // "Načíst certifikát…": fills in the user's standard
    void acceptReading();       // "Přijmout"
    void acceptEarly();         // "Přijmout hned…": asks, then takes the reading as it is
    void remeasure();           // "Měřit znovu"
    void measureZero();         // "Změřit nulu": the probe in the air
    void storeZero();           // "Uložit změřenou nulu" (asks first)
    void keepZero();            // "Ponechat uloženou nulu…" (asks first)
    void keepAsFound();         // "Ponechat beze změny": the as found is the as left
    void writeConstant();       // "Zapsat K_sondy"
    void showPrintPreview();    // "Náhled tisku…"
    void printCertificate();    // "Tisk…"
    void savePdf();             // "Uložit PDF…"

private:
    // The calibration's or check's result as an entry of its own, once.
    void recordResult();
    bool m_resultRecorded = false;

    void setUpStandardPage();
    void setUpSettlingPage();
    void setUpWritePage();
    void setUpCertificatePage();
    CalibrationSettings settings() const;
    // Reads until the settling ends; as found or as left.
    void runSettling(bool asLeft);
    void showReading(const CalibrationReading &reading, const StabilityStatus &status, bool asLeft);
    void finishAsFound(const Settling &settling);
    void finishAsLeft(const Settling &settling);
    void updateResultPage();
    void updateCertificate();
    void takeCertificateNumber();
    void recallItem();
    void takeInput();
    void setRunning(bool running);
    // Closes the wizard when a close was asked for while it was busy; true when it did.
    bool closeIfPending();

    CalibrationMode m_mode;
    FeatureHost &m_host;
    DeviceLink &m_link;
    OperationFeedback &m_feedback;
    QString m_port;
    QString m_userStandardsPath;
    QList<StandardSolution> m_userStandards;
    CalibrationResult m_result;
    MeasurementSeries m_foundSeries;
    MeasurementSeries m_leftSeries;
    bool m_running = false;
    bool m_stop = false;
    bool m_acceptNow = false;
    bool m_restart = false;
    bool m_foundDone = false; // as found is measured (or it failed for good)
    bool m_leftDone = false;
    bool m_noteRead = false;
    bool m_technicianOffered = false;
    ZeroStep m_zero;
    void showZero();
    std::optional<int> m_pendingDone;
    QString m_lastFolder;
};

// Adds "Kalibrace v kalibračním roztoku…" and "Ověření v kalibračním roztoku…" to the host's
// "Měření" menu; each runs its wizard as one operation of the host.
class CalibrationMenu : public QObject
{
    Q_OBJECT

public:
    CalibrationMenu(FeatureHost &host, std::function<QString()> portText);

    QAction *calibrateAction() const { return m_calibrate; }
    QAction *checkAction() const { return m_check; }
    // Where the user's standards are kept (tests put their own).
    QString userStandardsPath;
    // Called with each wizard before it opens (tests set its file choices).
    std::function<void(CalibrationWizard &)> prepare;

    void run(CalibrationMode mode);

private:
    FeatureHost &m_host;
    std::function<QString()> m_portText;
    QAction *m_calibrate;
    QAction *m_check;
};

} // namespace tk4
