/*
 * Decodes requests one byte at a time with a small state machine and assembles complete answers.
 * Both directions use xorOf() over the span that starts at the delimiter, leaving the preamble out
 * of the check. The reader returns to hunting after each completed request.
 */
#include "simframes.h"

namespace tk4sim {

// The caller keeps the range inside data; an n of 0 gives 0.
quint8 xorOf(const QByteArray &data, int from, int n)
{
    quint8 x = 0;
    for (int i = from; i < from + n; ++i)
        x ^= quint8(data.at(i));
    return x;
}

void RequestReader::reset()
{
    m_state = State::Hunting;
    m_preamble = 0;
    m_frame.clear();
    m_request = {};
    m_byteCount = 0;
}

std::optional<Request> RequestReader::feed(quint8 b)
{
    switch (m_state) {
    case State::Hunting:
        if (b == 0xFF) {
            ++m_preamble;
            m_frame.append(char(b));
        } else if (b == RequestDelimiter && m_preamble >= MinimumRequestPreamble) {
            m_frame.append(char(b));
            m_state = State::Address;
        } else {
            // Not a request of ours (another delimiter, an answer on the line, noise).
            m_preamble = 0;
            m_frame.clear();
        }
        return std::nullopt;

    case State::Address: {
        // Derived from the frame's length: after 3 preamble bytes and the delimiter the size is 4,
        // so k is 0.
        const int k = int(m_frame.size()) - m_preamble - 1; // 0 to 4
        m_request.address[k] = b;
        m_frame.append(char(b));
        if (k == 4)
            m_state = State::Command;
        return std::nullopt;
    }

    case State::Command:
        m_request.command = b;
        m_frame.append(char(b));
        m_state = State::ByteCount;
        return std::nullopt;

    case State::ByteCount:
        m_byteCount = b;
        m_frame.append(char(b));
        // A count of 0 must skip Data, which appends before it compares and would never see a size
        // of 0.
        m_state = m_byteCount == 0 ? State::Check : State::Data;
        return std::nullopt;

    case State::Data:
        m_request.data.append(char(b));
        m_frame.append(char(b));
        if (m_request.data.size() == m_byteCount)
            m_state = State::Check;
        return std::nullopt;

    case State::Check: {
        m_frame.append(char(b));
        const int delimiterPos = m_preamble;
        // Leaves out the preamble and the check byte just appended. With 5 preamble bytes and no
        // data the frame has 14 bytes, so 8 are covered.
        const int covered = int(m_frame.size()) - 1 - delimiterPos;
        Request done = std::move(m_request);
        done.frame = m_frame;
        // A mismatch is still returned as a request, only flagged, so the caller can log it.
        done.checkOk = xorOf(m_frame, delimiterPos, covered) == b;
        reset();
        return done;
    }
    }
    return std::nullopt;
}

QByteArray buildAnswer(const Address &echo, quint8 command, quint8 responseCode,
                       quint8 deviceStatus, const QByteArray &payload)
{
    QByteArray answer(AnswerPreambleLength, char(0xFF));
    answer.append(char(AnswerDelimiter));
    for (quint8 b : echo)
        answer.append(char(b));
    answer.append(char(command));
    // The count is one byte, so the payload may have at most 253 bytes.
    answer.append(char(quint8(2 + payload.size())));
    answer.append(char(responseCode));
    answer.append(char(deviceStatus));
    answer.append(payload);
    answer.append(char(xorOf(answer, AnswerDelimiterPos, int(answer.size()) - AnswerDelimiterPos)));
    return answer;
}

} // namespace tk4sim
