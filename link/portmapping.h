// Which device each of the eight port choices opens, and where the choice is kept.
#pragma once

#include <QDate>
#include <QSettings>
#include <QString>

#include <memory>

namespace tk4 {

inline constexpr int PortChoiceCount = 8;

// The tool's settings: the registry key HKEY_CURRENT_USER\SOFTWARE\QD\TK4 on Windows,
// QSettings' native place for organization "QD", application "TK4" elsewhere
// (~/.config/QD/TK4.conf).
std::unique_ptr<QSettings> openToolSettings();

// The next number of the series shared by the service report and the calibration
// certificate, "2026-0007": the year of `date` and the counter "Report/LastProtocolNumber" in
// the tool's settings, one more with each number taken, never starting again. Every program of
// the user (two windows, the window and tk4ctl) takes it under one lock file, so that no two
// ever give the same number: beside the settings file (its folder made first, for an account
// that has saved nothing yet), on Windows, where the settings are a registry key and no folder,
// QD-TK4.protocol-lock in the user's temporary folder. Empty when the lock is not had within
// 5 s or the settings cannot be written.
QString takeServiceNumber(const QDate &date);

// The port choice kept as "ComPort": "Com1" ... "Com8" exactly (case matters) are the choices
// 0 ... 7; no value, and any other value, is choice 0 (COM1).
struct StoredPortChoice
{
    int index = 0;
    // On Windows: a value is there but it is none of those texts (a number or binary data in
    // the registry, "COM3", "Com9"); `value` is what was read. The default holds and the value
    // is left as it is. Always false elsewhere, where such a value means COM1 without a word,
    // as it always has.
    bool unusable = false;
    QVariant value;
};
StoredPortChoice storedPortChoice(const QSettings &settings);

// The user's message for an unusable stored choice (Czech), naming the registry key.
QString storedPortChoiceProblem(const StoredPortChoice &choice);

// Why the settings file cannot be taken as it stands, as a Czech sentence naming the file
// and, for a line QSettings would misread, the line (a line that is neither a [section] nor
// key=value, a quote left open that would swallow the following keys into one value, text
// that is not UTF-8); empty when it can be read or does not exist, and always on Windows.
QString toolSettingsProblem();

// At start-up: when the settings file cannot be taken as it stands, copies it beside itself
// as "<file>.bak" (the first change of a setting rewrites the file) and returns the message
// for the user, which says where the copy is; empty when the file is sound.
QString checkToolSettingsAtStartUp();

// The device behind choice k (0 for COM1 ... 7 for COM8): the setting "Devices/Com(k+1)" when
// there is one, else /dev/ttyS(k). On Windows it is COM(k+1) unless the setting holds a
// network port (tcp://HOST:PORT, rfc2217://HOST:PORT).
QString portDevice(int index);

// Why `path` cannot serve as a port choice's device, as a Czech sentence for the user; empty
// when it can. A network port name must be well formed (parseNetworkPortName). A device must
// be an absolute path that exists and, on Unix, be a character device
// once symbolic links are followed (a regular file or a directory is refused, and so is a
// link that points nowhere, such as the /dev/serial/by-id name of an adapter pulled out).
QString serialDeviceProblem(const QString &path);

// Keeps `device` as the device of choice `index` (the setting "Devices/Com(index+1)"), after
// checking it with serialDeviceProblem. Nothing is written when the check fails; a write that
// fails is reported and leaves the stored value as it was. Returns false with the Czech
// reason in *error. Choices open COM(k+1) on Windows: only a network port is kept there.
bool storePortDevice(int index, const QString &device, QString *error = nullptr);

} // namespace tk4
