// The configuration file: a JSON document of one schema ("tk4-konf-configuration",
// version 1, described in docs/configuration-file.md), its writing and its strict reading.
#pragma once

#include "transmitterconfig.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tk4 {

inline constexpr char ConfigurationFormatName[] = "tk4-konf-configuration";
inline constexpr int ConfigurationFormatVersion = 1;
// Larger files are refused: a configuration with its EEPROM image has some 10 kB. At most
// one byte more is read, so a device or a pipe without end is refused too.
inline constexpr qint64 ConfigurationFileLimit = 1024 * 1024;

// The document, indented. Singles go out as the shortest decimal that reads back as the same
// single, with their bit pattern beside it.
QByteArray configurationToJson(const TransmitterConfiguration &config);

struct ConfigurationLoad
{
    std::optional<TransmitterConfiguration> configuration;
    QString error; // Czech, naming the field; empty when the file was taken

    bool ok() const { return configuration.has_value(); }
};

// Takes a document only when all of it is sound: JSON, complete, of this format and a version
// this tool knows, every field present and of its type, every single finite and agreeing with
// its bit pattern (the bit pattern wins where both are given), the unit of each value the
// schema's, the range's start and end different, the delays whole numbers 0 to 255, the note
// at most 60 characters that Windows-1250 can hold, the sensor one of the five. Fields the
// schema does not know are passed over.
ConfigurationLoad configurationFromJson(const QByteArray &json);
ConfigurationLoad loadConfigurationFile(const QString &path);

// Writes the whole file or nothing (a temporary file in the same folder, synced to the disk
// and then renamed over the old one). Empty when it worked, else a Czech message naming the
// file and the cause.
QString saveConfigurationFile(const TransmitterConfiguration &config, const QString &path);

// "2024-06-11T14:05:09+02:00": ISO 8601 with the offset from UTC always written out.
QString isoTimeWithOffset(const QDateTime &time);

} // namespace tk4
