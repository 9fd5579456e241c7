/*
 * Builds the request frame in m_txFrame and sets m_txFrameLength last, so that txFrame() hands out
 * a finished frame or an empty one. BuildFrame looks the name up and passes a known command to
 * buildFrame, which lets the command's layout decide what follows the address; the data come from
 * m_staging and must be staged before. Both also note what the frame was built from, for the
 * exchange to read back.
 */
#include "linkprotocol.h"

#include <algorithm>

namespace tk4 {

namespace {

constexpr int PreambleLength = 6;
constexpr quint8 MasterLongDelimiter = 0x82;

} // namespace

void LinkProtocol::BuildFrame(const QString &name, quint16 address, quint8 count)
{
    if (const auto command = commandFromName(name)) {
        buildFrame(*command, address, count);
        return;
    }
    // Not a command of the table: nothing follows the address but the check byte.
    m_builtCommand.reset();
    m_builtAddress = address;
    m_builtCount = count;
    m_txFrame.fill(0);
    int pos = 0;
    for (int i = 0; i < PreambleLength; ++i)
        m_txFrame[pos++] = 0xFF;
    m_txFrame[pos++] = MasterLongDelimiter;
    // The check starts from the delimiter, leaving the preamble out. With the fixed address it is
    // 82^3A^BD^EF^B1^34 = 6F, and the frame has 6 + 1 + 5 + 1 = 13 bytes.
    quint8 check = MasterLongDelimiter;
    for (quint8 b : DeviceAddress) {
        m_txFrame[pos++] = b;
        check ^= b;
    }
    m_txFrame[pos++] = check;
    m_txFrameLength = static_cast<quint8>(pos);
}

QByteArray LinkProtocol::txFrame() const
{
    return QByteArray(reinterpret_cast<const char *>(m_txFrame.data()), m_txFrameLength);
}

void LinkProtocol::buildFrame(Command command, quint16 address, quint8 count)
{
    m_txFrame.fill(0);
    m_txFrameLength = 0;
    m_builtCommand = command;
    m_builtAddress = address;
    m_builtCount = count;

    const CommandLayout layout = commandLayout(command);
    const bool carriesStagedBlock =
        layout == CommandLayout::LoCountData || layout == CommandLayout::HiLoCountData;
    // The appends below rely on this limit. The longest layout, HiLoCountData, makes a frame of 18
    // + count bytes, which must fit in TxFrameSize. The return leaves the length at 0.
    if (carriesStagedBlock && count > TransmitStaging::TxDataSize)
        return; // refused: the exchange layer does not send an empty frame

    int pos = 0; // number of bytes written so far
    auto append = [&](quint8 b) { m_txFrame[pos++] = b; };
    auto appendStaged = [&](int n) {
        for (int i = 0; i < n; ++i)
            append(m_staging.TxData[i]);
    };

    for (int i = 0; i < PreambleLength; ++i)
        append(0xFF);
    append(MasterLongDelimiter);
    for (quint8 b : DeviceAddress)
        append(b);

    const auto hi = static_cast<quint8>(address >> 8);
    const auto lo = static_cast<quint8>(address & 0xFF);
    {
        append(commandNumber(command));
        // The layouts with Lo alone drop the high address byte: 0x0123 goes out as 23, whereas the
        // HiLo layouts send 01 23.
        switch (layout) {
        case CommandLayout::Empty:
            append(0);
            break;
        case CommandLayout::Data4:
            append(4);
            appendStaged(4);
            break;
        case CommandLayout::Data1:
            append(1);
            appendStaged(1);
            break;
        case CommandLayout::Data2:
            append(2);
            appendStaged(2);
            break;
        case CommandLayout::Lo:
            append(1);
            append(lo);
            break;
        case CommandLayout::LoCount:
            append(2);
            append(lo);
            append(count);
            break;
        case CommandLayout::LoCountData:
            // The byte count covers the address and count bytes as well: four data bytes give 6
            // here, and 7 in the layout with a two-byte address.
            append(static_cast<quint8>(count + 2));
            append(lo);
            append(count);
            appendStaged(count);
            break;
        case CommandLayout::HiLoCount:
            append(3);
            append(hi);
            append(lo);
            append(count);
            break;
        case CommandLayout::HiLoCountData:
            append(static_cast<quint8>(count + 3));
            append(hi);
            append(lo);
            append(count);
            appendStaged(count);
            break;
        }
    }

    quint8 check = 0;
    for (int i = PreambleLength; i < pos; ++i)
        check ^= m_txFrame[i];
    append(check);
    m_txFrameLength = static_cast<quint8>(pos);
}

} // namespace tk4
