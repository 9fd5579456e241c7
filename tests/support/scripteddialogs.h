// Dialogs for tests: records every text and answers questions as told.
#pragma once

#include "dialogs.h"

#include <QList>
#include <QStringList>

#include <functional>

class ScriptedDialogs : public tk4::Dialogs
{
public:
    QStringList messages;
    QStringList questions;
    // Answers for the coming questions, first to last; then defaultAnswer.
    QList<bool> answers;
    bool defaultAnswer = false;
    // Runs while a box is "open", like the event loop of a real modal box.
    std::function<void(const QString &)> whileOpen;

    void showMessage(const QString &text) override
    {
        messages << text;
        if (whileOpen)
            whileOpen(text);
    }

    bool confirm(const QString &text) override
    {
        questions << text;
        if (whileOpen)
            whileOpen(text);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
};
