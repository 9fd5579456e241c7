// Fuzz target: the receive path. Bytes arrive in chunks through the serial port's receive
// event (receiveBytes), pass the 256-byte receive queue and reach the response
// parser one by one, with an exchange armed as the link arms it.
//
// Input layout:
//   byte 0      header: bits 0..3 are k, the number of chunk-size bytes that follow;
//               bit 4 selects answer mode.
//   k bytes     chunk sizes, used in turn until the stream is used up. Size byte s gives a
//               chunk of (s & 0x7F) + 1 bytes; with bit 7 set a new exchange is armed before
//               that chunk (stream mode only). With k = 0 the whole stream is one chunk of
//               any length (only the low eight bits of a chunk's size count).
//   the rest    stream mode: the bytes on the line.
//               answer mode: a good answer is built from it (first byte, number of extra
//               0xFF, address byte 1, command, byte count, data) and must be accepted
//               whatever the chunking.
//
// Checked after every byte (through the transfer indicator signal, which the parser raises
// before it takes a byte) and after every chunk:
//   - RxCount never exceeds RxFrame; ASan and the library's bounds checks see any write
//     outside RxFrame and RxData;
//   - within an exchange CommError and ResponseComplete never go back to 0;
//   - an answer completes only when it lies wholly inside the buffers: delimiter 86 after
//     0xFF preamble, byte count 1 to 25, the data bytes in RxData as they stood in RxFrame,
//     the judged byte equal to the XOR of delimiter through data; without CommError also
//     the address echo must match;
//   - a request to close the port comes with CommError and reception disarmed, and no byte
//     is taken afterwards; while reception stays armed a chunk yields exactly the low eight
//     bits of its size in bytes;
//   - stream mode: when no exchange receives 255 bytes or more (the queue's self-clearing
//     depends on the chunking), the same stream fed byte by byte ends in the same state.
#include "fuzzcheck.h"
#include "linkprotocol.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using tk4::LinkProtocol;

// What the link does when an attempt of an exchange starts listening.
void arm(LinkProtocol &link)
{
    link.clearReceiveBuffer();
    link.resetForExchange();
    link.armReception();
}

// Watches one LinkProtocol: after each byte and each chunk the state must hold the
// invariants above.
class Watch
{
public:
    explicit Watch(LinkProtocol &link) : m_link(link)
    {
        QObject::connect(&link, &LinkProtocol::transferProgressChanged, [this](int value) {
            TK4_REQUIRE(value == 100, "the transfer indicator shows 100 for each byte");
            TK4_REQUIRE(m_link.rx().ReceiveArmed, "a byte is taken only while reception is armed");
            check();
            ++bytesTaken;
        });
        QObject::connect(&link, &LinkProtocol::ClosePortRequested, [this] {
            TK4_REQUIRE(m_link.rx().CommError, "closing the port comes with CommError");
            TK4_REQUIRE(!m_link.rx().ReceiveArmed, "closing the port disarms reception");
            ++closeRequests;
        });
    }

    void armed()
    {
        arm(m_link);
        m_complete = false;
        m_error = false;
    }

    void check()
    {
        const LinkProtocol &l = m_link;
        TK4_REQUIRE(l.rx().RxCount <= tk4::RxFrameSize, "RxCount stays within RxFrame");
        TK4_REQUIRE(!m_error || l.rx().CommError, "CommError stays 1 for the rest of the exchange");
        TK4_REQUIRE(!m_complete || l.rx().ResponseComplete, "ResponseComplete is not taken back");
        if (l.rx().ResponseComplete && !m_complete)
            checkCompletedAnswer();
        m_complete = l.rx().ResponseComplete;
        m_error = l.rx().CommError;
    }

    int bytesTaken = 0;
    int closeRequests = 0;

private:
    // The byte just taken completed the answer: it must be one of ours and lie wholly
    // within the buffers.
    void checkCompletedAnswer() const
    {
        const LinkProtocol &l = m_link;
        const int p = l.rx().PreambleCount;
        const int n = l.rx().RxByteCount;
        TK4_REQUIRE(p >= 1, "the first byte is always preamble");
        TK4_REQUIRE(n >= 1 && n <= tk4::RxDataSize, "a completed answer fits RxData");
        TK4_REQUIRE(l.rx().ByteCountPos == p + 8,
                    "the byte count follows delimiter, address, command");
        const int checkPos = p + 9 + n; // 1-based position of the first check byte
        TK4_REQUIRE(checkPos <= tk4::RxFrameSize, "a completed answer fits RxFrame");
        TK4_REQUIRE(l.rx().RxCount >= checkPos, "the answer completes at or after its check byte");
        const auto at = [&](int pos) { return l.rx().RxFrame[pos - 1]; };
        for (int pos = 2; pos <= p; ++pos)
            TK4_REQUIRE(at(pos) == 0xFF, "the preamble is 0xFF after the first byte");
        TK4_REQUIRE(at(p + 1) == 0x86, "only a long-address answer completes");
        if (!l.rx().CommError) {
            for (int k = 2; k <= 5; ++k)
                TK4_REQUIRE(at(p + 1 + k) == tk4::DeviceAddress[k - 1],
                            "a good answer echoes address bytes 2 to 5");
        }
        TK4_REQUIRE(at(p + 8) == n, "RxByteCount is the received byte count");
        quint8 x = 0;
        for (int pos = p + 1; pos <= p + 8 + n; ++pos)
            x ^= at(pos);
        for (int j = 0; j < n; ++j)
            TK4_REQUIRE(l.rx().RxData[j] == at(p + 9 + j), "RxData holds the answer's data bytes");
        TK4_REQUIRE(at(l.rx().RxCount) == x,
                    "the judged byte is the XOR of delimiter through data");
        TK4_REQUIRE(l.rx().RxChecksum == x, "RxChecksum is the judged byte");
    }

    LinkProtocol &m_link;
    bool m_complete = false;
    bool m_error = false;
};

struct Chunk
{
    std::size_t size;
    bool rearm;
};

// Cuts `total` bytes into chunks by the size bytes, in turn.
std::vector<Chunk> chunking(const std::vector<std::uint8_t> &sizes, std::size_t total)
{
    std::vector<Chunk> chunks;
    if (sizes.empty()) {
        chunks.push_back({total, false});
        return chunks;
    }
    for (std::size_t done = 0, i = 0; done < total; ++i) {
        const std::uint8_t s = sizes[i % sizes.size()];
        const std::size_t n = std::min<std::size_t>((s & 0x7F) + 1, total - done);
        chunks.push_back({n, (s & 0x80) != 0});
        done += n;
    }
    return chunks;
}

void deliver(LinkProtocol &link, Watch &watch, const std::uint8_t *bytes, std::size_t n)
{
    const int before = watch.bytesTaken;
    const bool wasArmed = link.rx().ReceiveArmed;
    // A heap copy of exactly the chunk, so that a read past it is seen.
    std::vector<std::uint8_t> chunk(bytes, bytes + n);
    link.receiveBytes(chunk.data(), static_cast<qint32>(n));
    watch.check();
    if (!wasArmed) {
        TK4_REQUIRE(watch.bytesTaken == before, "bytes are dropped while reception is disarmed");
        TK4_REQUIRE(link.rx().RxCount == 0, "dropped bytes keep RxCount at 0");
    }
    TK4_REQUIRE(watch.bytesTaken - before <= int(n % 256),
                "a chunk yields at most the low eight bits of its size in bytes");
    if (wasArmed && link.rx().ReceiveArmed)
        TK4_REQUIRE(watch.bytesTaken - before == int(n % 256),
                    "while armed a chunk yields exactly the low eight bits of its size in bytes");
}

bool sameState(const LinkProtocol &a, const LinkProtocol &b)
{
    return a.rx().RxCount == b.rx().RxCount &&
           std::equal(a.rx().RxFrame.begin(), a.rx().RxFrame.begin() + a.rx().RxCount,
                      b.rx().RxFrame.begin()) &&
           a.rx().RxData == b.rx().RxData && a.rx().ReceiveArmed == b.rx().ReceiveArmed &&
           a.rx().ResponseComplete == b.rx().ResponseComplete &&
           a.rx().CommError == b.rx().CommError && a.rx().ParseState == b.rx().ParseState &&
           a.rx().RxCommand == b.rx().RxCommand && a.rx().RxByteCount == b.rx().RxByteCount;
}

void streamMode(const std::vector<std::uint8_t> &sizes, const std::uint8_t *stream,
                std::size_t size)
{
    LinkProtocol link;
    Watch watch(link);
    LinkProtocol bytewise;
    Watch bytewiseWatch(bytewise);
    watch.armed();
    bytewiseWatch.armed();

    bool comparable = true;
    std::size_t sinceArm = 0; // bytes that reached the queue since the exchange was armed
    std::size_t offset = 0;
    for (const Chunk &c : chunking(sizes, size)) {
        if (c.rearm) {
            watch.armed();
            bytewiseWatch.armed();
            sinceArm = 0;
        }
        deliver(link, watch, stream + offset, c.size);
        for (std::size_t i = 0; i < c.size % 256; ++i)
            deliver(bytewise, bytewiseWatch, stream + offset + i, 1);
        sinceArm += c.size % 256;
        comparable = comparable && sinceArm < 255;
        offset += c.size;
    }
    if (comparable) {
        TK4_REQUIRE(sameState(link, bytewise), "the chunking does not change the parse");
        TK4_REQUIRE(watch.closeRequests == bytewiseWatch.closeRequests,
                    "the chunking does not change the port closing");
        TK4_REQUIRE(watch.bytesTaken == bytewiseWatch.bytesTaken,
                    "the chunking does not change the bytes taken");
    }
}

void answerMode(const std::vector<std::uint8_t> &sizes, tk4fuzz::Input in)
{
    const std::uint8_t first = in.byte();
    const int extraPreamble = in.byte() & 0x07;
    const std::uint8_t address1 = in.byte();
    const std::uint8_t command = in.byte();
    const int n = in.byte() % tk4::RxDataSize + 1;
    std::vector<std::uint8_t> data(n);
    for (auto &b : data)
        b = in.byte();

    std::vector<std::uint8_t> answer{first};
    answer.insert(answer.end(), extraPreamble, 0xFF);
    answer.push_back(0x86);
    answer.push_back(address1);
    answer.insert(answer.end(), tk4::DeviceAddress.begin() + 1, tk4::DeviceAddress.end());
    answer.push_back(command);
    answer.push_back(static_cast<std::uint8_t>(n));
    answer.insert(answer.end(), data.begin(), data.end());
    std::uint8_t x = 0;
    for (std::size_t i = 1 + extraPreamble; i < answer.size(); ++i)
        x ^= answer[i];
    answer.push_back(x);

    LinkProtocol link;
    Watch watch(link);
    watch.armed();
    std::size_t offset = 0;
    for (const Chunk &c : chunking(sizes, answer.size())) {
        deliver(link, watch, answer.data() + offset, c.size);
        offset += c.size;
    }
    TK4_REQUIRE(link.rx().ResponseComplete, "a good answer completes in any chunking");
    TK4_REQUIRE(!link.rx().CommError, "a good answer sets no CommError");
    TK4_REQUIRE(watch.closeRequests == 0, "a good answer leaves the port open");
    TK4_REQUIRE(link.rx().RxCommand == command, "RxCommand is the answer's command");
    TK4_REQUIRE(std::equal(data.begin(), data.end(), link.rx().RxData.begin()),
                "RxData holds the answer's data");
    TK4_REQUIRE(std::all_of(link.rx().RxData.begin() + n, link.rx().RxData.end(),
                            [](quint8 b) { return b == 0; }),
                "RxData past the answer's data stays 0");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tk4fuzz::Input in(data, size);
    const std::uint8_t header = in.byte();
    std::vector<std::uint8_t> sizes(header & 0x0F);
    for (auto &s : sizes)
        s = in.byte();
    if (header & 0x10)
        answerMode(sizes, in);
    else
        streamMode(sizes, in.rest(), in.restSize());
    return 0;
}
