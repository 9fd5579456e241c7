// Which device each of the eight port choices opens, and where the choice is kept.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace tk4 {

inline constexpr int PortChoiceCount = 8;

// The tool's settings: the registry key HKEY_CURRENT_USER\SOFTWARE\QD\TK4 on Windows,
// QSettings' native place for organization "QD", application "TK4" elsewhere
// (~/.config/QD/TK4.conf).
std::unique_ptr<QSettings> openToolSettings();

// The device behind choice k (0 for COM1 ... 7 for COM8). On Windows it is COM(k+1). Elsewhere
// it is the path in the setting "Devices/Com(k+1)" when there is one, else /dev/ttyS(k).
QString portDevice(int index);

} // namespace tk4
