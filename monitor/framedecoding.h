// What the bytes on the line say: a request frame taken apart (command, address, count,
// data), an answer frame taken apart (status bytes, payload, what follows its end), and what
// the values mean where the request tells which cells they are: the RAM records of the
// measured values and the EEPROM cells of devicedata/memorymap.h. Table-driven, QtCore only;
// the texts are the monitor's Czech.
#pragma once

#include "commands.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tk4 {

struct DecodedRequest
{
    bool valid = false;             // a whole master long frame with a good check byte
    QString fault;                  // else why not
    quint8 number = 0;              // the command number on the wire
    std::optional<Command> command; // the command of the table whose layout fits
    bool hasAddress = false;        // a RAM record or memory address
    bool hasCount = false;
    quint16 address = 0;
    quint8 count = 0;
    QByteArray data; // the bytes after address and count (what is written, or the value)
};

struct DecodedAnswer
{
    bool complete = false; // a whole answer frame with a good check byte
    QString fault;         // else what is wrong with it
    bool shortFrame = false;
    quint8 command = 0;
    quint8 byteCount = 0;
    quint8 responseCode = 0; // the two status bytes
    quint8 deviceStatus = 0;
    QByteArray payload;  // the data after the status bytes
    int frameLength = 0; // bytes up to and including the check byte
    int trailing = 0;    // bytes after it
};

DecodedRequest decodeRequest(QByteArrayView frame);
// A request known only by its parts (an exchange refused before its frame went out).
DecodedRequest describedRequest(Command command, quint16 address, quint8 count);
DecodedAnswer decodeAnswer(QByteArrayView bytes);

// The length of the complete answer frame at the start of `bytes` (its check byte
// included), -1 when there is none. Cheap enough for the moment of recording.
int answerFrameLength(const quint8 *bytes, int size);

// "ReadRAM(111) 1/20", "WriteEEPROM(114) 1132/4", "Stop(115)", "Write_range(110) = 02".
QString requestSummary(const DecodedRequest &request);
// What the values mean: the written data of a write request; with an answer to a read, its
// payload. Empty where nothing is known of the cells. Parts are joined with "; ".
QString valueMeaning(const DecodedRequest &request, const DecodedAnswer *answer = nullptr);
// The monitor's one-line meaning of an attempt:
//   "ReadEEPROM(113) 1132/4 → 00 00: konstanta sondy = 1.25"
// (the answer's part only when one is given and complete).
QString frameMeaning(const DecodedRequest &request, const DecodedAnswer *answer);
// Every part on a line of its own: command, address, count, data, status, payload, meaning.
QString frameDetails(const DecodedRequest &request, const DecodedAnswer *answer);

// "FF 82 3A": bytes as upper-case hex, one space between them.
QString hexText(QByteArrayView bytes);

} // namespace tk4
