// Dialogs for tests: records every text and answers questions as told.
#pragma once

#include "dialogs.h"

#include <QEventLoop>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <algorithm>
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
    // How long a box stays open after whileOpen, its event loop running, before it is
    // answered: a user who takes time to read it.
    int holdOpenMs = 0;
    // Boxes open now, and the most that were ever open at once (more than 1: one box opened
    // inside another's event loop).
    int openNow = 0;
    int mostOpenAtOnce = 0;

    void showMessage(const QString &text) override
    {
        messages << text;
        keepOpen(text);
    }

    bool confirm(const QString &text) override
    {
        questions << text;
        keepOpen(text);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }

private:
    void keepOpen(const QString &text)
    {
        mostOpenAtOnce = std::max(mostOpenAtOnce, ++openNow);
        if (whileOpen)
            whileOpen(text);
        if (holdOpenMs > 0) {
            QEventLoop box;
            QTimer::singleShot(holdOpenMs, &box, &QEventLoop::quit);
            box.exec();
        }
        --openNow;
    }
};
