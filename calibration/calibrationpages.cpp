#include "calibrationpages.h"

namespace tk4 {

CalibrationStandardPage::CalibrationStandardPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

CalibrationZeroPage::CalibrationZeroPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

CalibrationSettlingPage::CalibrationSettlingPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

CalibrationResultPage::CalibrationResultPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

CalibrationWritePage::CalibrationWritePage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

CalibrationCertificatePage::CalibrationCertificatePage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

} // namespace tk4
