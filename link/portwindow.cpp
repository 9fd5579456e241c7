#include "portwindow.h"

#include "portmapping.h"
#include "radiogroup.h"
#include "ui_portwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QRadioButton>
#include <QScreen>

namespace tk4 {

namespace {
QString choiceName(int index)
{
    return QStringLiteral("Com%1").arg(index + 1);
}
} // namespace

TForm2::TForm2(Dialogs *dialogs, DeviceLink *link, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_ui(new Ui::TForm2),
      Link(link)
{
    m_ui->setupUi(this);
    SetCom = m_ui->SetCom;
    Button1 = m_ui->Button1;
    setFixedSize(size());
    // The choice keeps its narrow frame; tight margins leave its items room for "COM8".
    SetCom->layout()->setContentsMargins(4, 2, 0, 2);

    Q_UNUSED(dialogs);
    Link->setPortChoice([this] { return SetCom->itemIndex(); });

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate()
{
    SetCom->setItemIndex(0);
    const auto settings = openToolSettings();
#ifndef Q_OS_WIN
    // The registry creates the key on opening it; the settings file is made to match.
    const QString file = settings->fileName();
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile(file).open(QIODevice::WriteOnly);
    }
#endif
    const QString stored = settings->value(QStringLiteral("ComPort")).toString();
    for (int i = 0; i < PortChoiceCount; ++i) {
        if (stored == choiceName(i)) {
            SetCom->setItemIndex(i);
            break;
        }
    }
    SavedPortIndex = static_cast<quint16>(SetCom->itemIndex());

    for (int i = 0; i < PortChoiceCount; ++i)
        SetCom->button(i)->setToolTip(portDevice(i));
}

void TForm2::Button1Click()
{
    const int index = SetCom->itemIndex();
    if (index != SavedPortIndex) {
        SavedPortIndex = static_cast<quint16>(index);
        PortName = choiceName(index);
        const auto settings = openToolSettings();
        settings->setValue(QStringLiteral("ComPort"), PortName);
        // A failed write is not reported: the choice stays in force for this run.
        settings->sync();
    }
    if (m_mainWindow) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    hide();
}

void TForm2::showEvent(QShowEvent *event)
{
    // Device paths may have been set up since the window was made.
    for (int i = 0; i < PortChoiceCount; ++i)
        SetCom->button(i)->setToolTip(portDevice(i));
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

} // namespace tk4
