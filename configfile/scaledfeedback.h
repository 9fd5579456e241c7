// The feedback of one part of a longer sequence: the part's progress 0 to 100 mapped onto its
// share of the whole, its messages and questions passed on, or answered for it.
#pragma once

#include "session.h"

#include <QStringList>

#include <algorithm>

namespace tk4 {

class ScaledFeedback : public OperationFeedback
{
public:
    ScaledFeedback(OperationFeedback &outer, int from, int to)
        : m_outer(outer), m_from(from), m_to(to)
    {
    }

    // Messages of the part left out (the part's result says the same).
    void setShowMessages(bool show) { m_showMessages = show; }
    // The part's questions answered Yes without asking (the caller has asked once for all);
    // they are kept in answeredQuestions().
    void setAnswerYes(bool yes) { m_answerYes = yes; }
    const QStringList &answeredQuestions() const { return m_answered; }

    void showMessage(const QString &text) override
    {
        if (m_showMessages)
            m_outer.showMessage(text);
    }
    bool confirm(const QString &text) override
    {
        if (m_answerYes) {
            m_answered << text;
            return true;
        }
        return m_outer.confirm(text);
    }
    // Never back: a part whose own progress jumps ahead and returns (the comparator read
    // reports 100 after its first exchange) holds the whole bar where it got to.
    void setProgress(int percent) override
    {
        const int value = m_from + (m_to - m_from) * std::clamp(percent, 0, 100) / 100;
        if (value > m_shown) {
            m_shown = value;
            m_outer.setProgress(value);
        }
    }
    bool stopRequested() const override { return m_outer.stopRequested(); }
    void transmitterHold(TransmitterHold hold) override { m_outer.transmitterHold(hold); }

private:
    OperationFeedback &m_outer;
    int m_from;
    int m_to;
    int m_shown = -1;
    bool m_showMessages = true;
    bool m_answerYes = false;
    QStringList m_answered;
};

} // namespace tk4
