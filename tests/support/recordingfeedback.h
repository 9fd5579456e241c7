// What a transmitter function tells its caller, recorded: messages, questions (answered as
// told), progress, where it left the transmitter; and a caller that asks it to stop.
#pragma once

#include "scripteddialogs.h"
#include "session.h"

#include <QList>
#include <QStringList>

class RecordingFeedback : public tk4::OperationFeedback
{
public:
    RecordingFeedback() = default;
    // Messages and questions go to `dialogs` instead (kept open and answered as it is told).
    explicit RecordingFeedback(ScriptedDialogs &dialogs) : m_dialogs(&dialogs) {}

    void showMessage(const QString &text) override
    {
        if (m_dialogs)
            m_dialogs->showMessage(text);
        else
            messages << text;
    }
    bool confirm(const QString &text) override
    {
        if (m_dialogs)
            return m_dialogs->confirm(text);
        questions << text;
        return answer;
    }
    void setProgress(int percent) override { progress << percent; }
    bool stopRequested() const override { return stop; }
    void transmitterHold(tk4::TransmitterHold hold) override { holds << hold; }

    QStringList messages;
    QStringList questions;
    QList<int> progress;
    QList<tk4::TransmitterHold> holds;
    bool answer = true; // to every question
    bool stop = false;  // the caller wants the function to end

private:
    ScriptedDialogs *m_dialogs = nullptr;
};
