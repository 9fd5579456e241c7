// The messages and confirmations the user sees. Every message box and every Yes/No
// question of the tool goes through one instance of this, so that tests can script it.
#pragma once

#include <QString>

namespace tk4 {

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A modal box with the text and an OK button; returns once it is closed.
    virtual void showMessage(const QString &text) = 0;
    // A modal question with the buttons Yes and No; true only for Yes (closing the box
    // counts as No).
    virtual bool confirm(const QString &text) = 0;
};

} // namespace tk4
