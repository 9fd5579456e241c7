#include "linkprotocol.h"

namespace tk4 {

namespace {
constexpr quint8 SlaveLongDelimiter = 0x86;
constexpr quint8 SlaveShortDelimiter = 0x06;
} // namespace

LinkProtocol::LinkProtocol(QObject *parent) : QObject(parent)
{
    ReceiveBuffer.Clear();
}

void LinkProtocol::CommPortDriverReceiveData(const quint8 *data, qint32 dataSize)
{
    if (dataSize <= 0)
        return;
    // Only the low eight bits of the size are used: a chunk of 256 bytes counts as
    // none, one of 300 as its first 44.
    const int n = dataSize % 256;
    ReceiveBuffer.PutBlock(data, n);
    for (int i = 0; i < n; ++i)
        ReceiveByte(ReceiveBuffer.Get());
}

void LinkProtocol::failAndDiscard()
{
    CommError = true;
    ParseState = ParseStates::Discard;
}

void LinkProtocol::ReceiveByte(quint8 b)
{
    if (!ReceiveArmed) {
        RxCount = 0;
        return;
    }
    emit PrenosByteChanged(100);

    // A response that has been given up on takes no further notice of its bytes until the
    // next attempt clears the receive buffer (RxCount 0).
    if (ParseState == ParseStates::Discard && RxCount != 0)
        return;
    // Anything longer than RxFrame is not one of our answers: noise or a runaway preamble.
    if (RxCount >= RxFrameSize) {
        failAndDiscard();
        return;
    }

    ++RxCount;
    RxFrame[RxCount - 1] = b;
    if (RxCount == 1)
        ParseState = ParseStates::Preamble;

    switch (ParseState) {
    case ParseStates::Preamble:
        // The first byte is never examined: a UART often garbles the byte on which it
        // synchronises, so it counts as preamble whatever its value.
        if (RxCount == 1 || b == 0xFF)
            break;
        RxDelimiter = b;
        PreambleCount = static_cast<quint8>(RxCount - 1);
        ParseState = ParseStates::Delimiter;
        break;

    case ParseStates::Delimiter:
        // b is address byte 1, not compared (it carries the master bit and burst flag
        // in HART); the delimiter is judged now.
        ParseState = ParseStates::Address;
        if (RxDelimiter == SlaveLongDelimiter) {
            ShortFrame = false;
        } else if (RxDelimiter == SlaveShortDelimiter) {
            ShortFrame = true;
        } else {
            CommError = true;
            ReceiveArmed = false;
            emit ClosePortRequested();
        }
        break;

    case ParseStates::Address: {
        // A short-address answer is accepted as such but never parsed further: the
        // system only sends long-address requests, so it times out.
        if (ShortFrame)
            break;
        const int k = RxCount - PreambleCount - 1; // address byte 2 to 5
        const bool matches = b == DeviceAddress[k - 1];
        if (!matches)
            CommError = true;
        if (k == 5)
            ParseState = matches ? ParseStates::Command : ParseStates::Discard;
        break;
    }

    case ParseStates::Command:
        RxCommand = b;
        ParseState = ParseStates::ByteCount;
        break;

    case ParseStates::ByteCount:
        RxByteCount = b;
        ByteCountPos = RxCount;
        if (RxByteCount > RxDataSize) {
            failAndDiscard();
            break;
        }
        ParseState = ParseStates::Data;
        break;

    case ParseStates::Data: {
        const int j = RxCount - ByteCountPos;
        if (j <= RxByteCount)
            RxData[j - 1] = b;
        if (j == RxByteCount)
            ParseState = ParseStates::Checksum;
        break;
    }

    case ParseStates::Checksum: {
        // Final state: a byte after the check byte is judged as a check byte again.
        RxChecksum = b;
        quint8 x = 0;
        for (int pos = PreambleCount + 1; pos <= ByteCountPos; ++pos)
            x ^= RxFrame[pos - 1];
        for (int i = 0; i < RxByteCount; ++i)
            x ^= RxData[i];
        if (x == RxChecksum)
            ResponseComplete = true;
        else
            CommError = true;
        break;
    }

    case ParseStates::Discard:
        break;
    }
}

} // namespace tk4
