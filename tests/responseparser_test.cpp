#include "hex.h"
#include "linkprotocol.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Answer to ReadEEPROM 1132/4: status 00 00, payload 81 00 00 00 (a probe constant of 1.0).
constexpr const char *GoodAnswer = "FF FF FF FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D";
// The longest regular answer: 20 payload bytes after the status bytes 12 34.
constexpr const char *LongAnswer =
    "FF FF 86 3A BD EF B1 34 6F 16 12 34 01 02 03 04 05 06 07 08 09 0A 0B "
    "0C 0D 0E 0F 10 11 12 13 14 20";

class ResponseParser : public testing::Test
{
protected:
    ResponseParser()
    {
        QObject::connect(&link, &tk4::LinkProtocol::ClosePortRequested,
                         [this] { ++closeRequests; });
        QObject::connect(&link, &tk4::LinkProtocol::transferProgressChanged, [this](int v) {
            lastProgress = v;
            ++prenosUpdates;
        });
    }

    // What an attempt of the exchange does before the answer arrives.
    void arm()
    {
        link.clearReceiveBuffer();
        link.resetForExchange();
        link.armReception();
    }

    void feed(const std::vector<quint8> &bytes, std::size_t chunk)
    {
        for (std::size_t i = 0; i < bytes.size(); i += chunk) {
            const auto n = std::min(chunk, bytes.size() - i);
            link.receiveBytes(bytes.data() + i, static_cast<qint32>(n));
        }
    }

    std::vector<std::size_t> chunkings(std::size_t size) { return {size, (size + 1) / 2, 1}; }

    tk4::LinkProtocol link;
    int closeRequests = 0;
    int prenosUpdates = 0;
    int lastProgress = -1;
};

TEST_F(ResponseParser, GoodAnswerInAnyChunking)
{
    const auto bytes = hexBytes(GoodAnswer);
    for (std::size_t chunk : chunkings(bytes.size())) {
        SCOPED_TRACE(chunk);
        arm();
        prenosUpdates = 0;
        feed(bytes, chunk);
        EXPECT_TRUE(link.rx().ResponseComplete);
        EXPECT_FALSE(link.rx().CommError);
        EXPECT_EQ(link.rx().RxCommand, 0x71);
        EXPECT_EQ(link.rx().RxByteCount, 6);
        EXPECT_EQ(link.rx().PreambleCount, 5);
        EXPECT_EQ(hexText(link.rx().RxData.data(), 8), "00 00 81 00 00 00 00 00");
        EXPECT_EQ(hexText(link.rx().RxFrame.data(), 20), GoodAnswer);
        EXPECT_EQ(prenosUpdates, 20);
        EXPECT_EQ(lastProgress, 100);
    }
}

TEST_F(ResponseParser, LongestRegularAnswer)
{
    const auto bytes = hexBytes(LongAnswer);
    for (std::size_t chunk : chunkings(bytes.size())) {
        SCOPED_TRACE(chunk);
        arm();
        feed(bytes, chunk);
        EXPECT_TRUE(link.rx().ResponseComplete);
        EXPECT_FALSE(link.rx().CommError);
        EXPECT_EQ(link.rx().RxData[0], 0x12);
        EXPECT_EQ(link.rx().RxData[1], 0x34);
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(link.rx().RxData[2 + k], k + 1);
        EXPECT_EQ(link.rx().RxData[22], 0);
    }
}

struct FaultCase
{
    const char *what;
    const char *bytes;
    bool complete;
    bool commError;
    bool closesPort; // bad delimiter: port closed and reception disarmed
};

const FaultCase FaultCases[] = {
    {"first byte never examined", "00 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D", true, false,
     false},
    {"delimiter first is taken as preamble", "86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D", false,
     true, true},
    {"bad delimiter", "FF FF 87 3A BD EF B1 34 71 06 00 00 81 00 00 00 9C", false, true, true},
    {"short-address delimiter never completes",
     "FF FF 06 3A BD EF B1 34 71 06 00 00 81 00 00 00 1D", false, false, false},
    {"address byte 1 not compared", "FF FF 86 80 BD EF B1 34 71 06 00 00 81 00 00 00 27", true,
     false, false},
    {"address byte 3 wrong", "FF FF 86 3A BD 00 B1 34 71 06 00 00 81 00 00 00 72", true, true,
     false},
    {"address byte 5 wrong ends the parse", "FF FF 86 3A BD EF B1 35 71 06 00 00 81 00 00 00 9C",
     false, true, false},
    {"wrong check byte", "FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9E", false, true, false},
    {"byte count 0 never completes", "FF FF 86 3A BD EF B1 34 71 00 1A 1A 1A", false, false, false},
    {"byte count beyond RxData", "FF FF 86 3A BD EF B1 34 71 1A 00 00 81 00 00 00 00 00 00 00",
     false, true, false},
    {"trailing byte equal to the check", "FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D 9D",
     true, false, false},
    {"trailing byte after a good check", "FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D 00",
     true, true, false},
};

TEST_F(ResponseParser, FaultTable)
{
    for (const FaultCase &c : FaultCases) {
        const auto bytes = hexBytes(c.bytes);
        for (std::size_t chunk : chunkings(bytes.size())) {
            SCOPED_TRACE(testing::Message() << c.what << ", chunks of " << chunk);
            arm();
            closeRequests = 0;
            feed(bytes, chunk);
            EXPECT_EQ(link.rx().ResponseComplete, c.complete);
            EXPECT_EQ(link.rx().CommError, c.commError);
            EXPECT_EQ(closeRequests, c.closesPort ? 1 : 0);
            EXPECT_EQ(link.rx().ReceiveArmed, !c.closesPort);
        }
    }
}

// After each byte of the answer, how many more the parser takes in before it can next decide:
// the rest of the preamble and the delimiter with the byte where it is judged, the rest of the
// address with the command and the byte count, the data with the check byte.
TEST_F(ResponseParser, BytesUntilTheNextDecisionAlongAGoodAnswer)
{
    arm();
    EXPECT_EQ(link.bytesUntilDecision(), 1); // the first byte comes alone
    std::vector<int> needs;
    for (quint8 b : hexBytes(GoodAnswer)) {
        link.ReceiveByte(b);
        needs.push_back(link.bytesUntilDecision());
    }
    //           FF FF FF FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D
    EXPECT_EQ(needs,
              (std::vector<int>{2, 2, 2, 2, 2, 1, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 1}));
}

// The bytes the parser says it can take at once hold nothing the exchange acts on before their
// last one: fed one by one, none of them but the last completes the answer, finds its check
// byte wrong or closes the port. (A wrong address byte is a fault only read when the attempt
// ends.)
TEST_F(ResponseParser, NoDecisionFallsInsideTheBytesTakenAtOnce)
{
    std::vector<const char *> answers = {GoodAnswer, LongAnswer};
    for (const FaultCase &c : FaultCases)
        answers.push_back(c.bytes);
    for (const char *answer : answers) {
        SCOPED_TRACE(answer);
        const auto bytes = hexBytes(answer);
        arm();
        closeRequests = 0;
        std::vector<bool> decided;
        std::vector<int> needs;
        for (quint8 b : bytes) {
            const auto acted = [this] {
                return std::tuple(link.rx().ResponseComplete,
                                  link.rx().fault == tk4::ParseFault::BadCheck, closeRequests,
                                  link.rx().ReceiveArmed);
            };
            const auto before = acted();
            link.ReceiveByte(b);
            decided.push_back(before != acted());
            needs.push_back(link.bytesUntilDecision());
        }
        for (std::size_t i = 0; i < bytes.size(); ++i)
            for (std::size_t j = i + 1; j < std::min(bytes.size(), i + needs[i]); ++j)
                EXPECT_FALSE(decided[j])
                    << "byte " << j + 1 << " inside " << needs[i] << " taken after byte " << i + 1;
    }
}

TEST_F(ResponseParser, OverrunNeverWritesPastRxFrame)
{
    // 60 bytes of preamble: the frame buffer holds 50; the answer that follows is lost.
    std::vector<quint8> bytes(60, 0xFF);
    const auto good = hexBytes(GoodAnswer);
    bytes.insert(bytes.end(), good.begin(), good.end());
    for (std::size_t chunk : chunkings(bytes.size())) {
        SCOPED_TRACE(chunk);
        arm();
        feed(bytes, chunk);
        EXPECT_TRUE(link.rx().CommError);
        EXPECT_FALSE(link.rx().ResponseComplete);
        EXPECT_LE(link.rx().RxCount, tk4::RxFrameSize);
    }
}

TEST_F(ResponseParser, NextAttemptParsesAfreshAfterADiscardedAnswer)
{
    arm();
    feed(hexBytes("FF FF 86 3A BD EF B1 35 71 06 00 00 81 00 00 00 9C"), 1);
    ASSERT_TRUE(link.rx().CommError);
    link.clearReceiveBuffer(); // the next attempt clears before it sends
    link.startAttempt();
    feed(hexBytes(GoodAnswer), 7);
    EXPECT_TRUE(link.rx().ResponseComplete);
    EXPECT_TRUE(link.rx().CommError); // stays set for the rest of the exchange
}

TEST_F(ResponseParser, DisarmedBytesAreDropped)
{
    link.disarmReception();
    feed(hexBytes(GoodAnswer), 4);
    EXPECT_EQ(link.rx().RxCount, 0);
    EXPECT_FALSE(link.rx().ResponseComplete);
    EXPECT_EQ(prenosUpdates, 0);
}

TEST_F(ResponseParser, ChunkSizeCountsModulo256)
{
    // 256 bytes count as none; 300 as their first 44, which hold a whole answer.
    std::vector<quint8> chunk(256, 0xFF);
    arm();
    link.receiveBytes(chunk.data(), 256);
    EXPECT_EQ(link.rx().RxCount, 0);
    EXPECT_EQ(prenosUpdates, 0);

    std::vector<quint8> big(24, 0xFF);
    const auto good = hexBytes(GoodAnswer); // 20 bytes: 24 + 20 = 44
    big.insert(big.end(), good.begin(), good.end());
    big.resize(300, 0x55); // would spoil the check if it were taken
    arm();
    link.receiveBytes(big.data(), 300);
    EXPECT_TRUE(link.rx().ResponseComplete);
    EXPECT_FALSE(link.rx().CommError);
    EXPECT_EQ(link.rx().RxCount, 44);
}

TEST_F(ResponseParser, SelfClearingBufferRestartsTheParse)
{
    // Bring the queue to position 250, so that the next chunk reaches the last cell at its
    // sixth byte: the queue clears itself and drops the chunk's first six bytes.
    arm();
    std::vector<quint8> junk(250, 0x55);
    link.receiveBuffer().PutBlock(junk.data(), 250);
    while (!link.receiveBuffer().IsEmpty())
        link.receiveBuffer().Get();
    const auto answer =
        hexBytes("FF FF FF FF FF FF FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D");
    link.receiveBytes(answer.data(), static_cast<qint32>(answer.size()));
    // The 17 bytes after the clear come out first and parse as a whole answer (with two
    // bytes of preamble); then six zeros for the dropped bytes, each judged as a check byte.
    EXPECT_TRUE(link.rx().ResponseComplete);
    EXPECT_TRUE(link.rx().CommError);
    EXPECT_EQ(link.rx().PreambleCount, 2);
    EXPECT_EQ(link.rx().RxCount, 17 + 6);
}

TEST(ReceiveQueue, QueueOrderEmptyGetAndSelfClear)
{
    quint8 rxCount = 9;
    tk4::ReceiveQueue buffer(&rxCount);
    buffer.Clear();
    EXPECT_EQ(rxCount, 0);
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.Get(), 0);

    const quint8 abc[] = {'a', 'b', 'c'};
    buffer.PutBlock(abc, 3);
    EXPECT_EQ(buffer.Get(), 'a');
    EXPECT_EQ(buffer.Get(), 'b');
    EXPECT_EQ(buffer.Get(), 'c');
    EXPECT_TRUE(buffer.IsEmpty());

    // Positions 3 to 254 filled, then the byte stored at 255 clears everything.
    for (int i = 3; i < 255; ++i)
        buffer.Put(1);
    rxCount = 7;
    EXPECT_FALSE(buffer.IsEmpty());
    buffer.Put(2);
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(rxCount, 0);
    buffer.Put('z');
    EXPECT_EQ(buffer.Get(), 'z');
}

} // namespace
