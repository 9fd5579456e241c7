// What the program sets up before its first window: its name, version and icon, and the Czech
// texts of Qt's own dialogs (the standard buttons of the message boxes).
#pragma once

#include <QIcon>
#include <QTranslator>

#include <memory>
#include <optional>

namespace tk4 {

// The program's icon (the package's), for every window.
QIcon applicationIcon();

// Names the application and gives it its icon. No display name is set: the platform would append it
// to every window title ("Nastavení TK4 — TK4_KONF"), and each window's caption is its whole title.
// The translator returned must live as long as the application.
std::unique_ptr<QTranslator> setUpApplication(const QString &version);

// --help and --version, the only arguments the program reads: when one of them is given it
// prints the help or "TK4_KONF <version>" on stdout and gives the exit status; otherwise
// nothing. Called before the QApplication exists, so that neither needs a display.
std::optional<int> answerInfoOptions(int argc, char *argv[], const QString &version);

} // namespace tk4
