// Dialogs as modal Qt message boxes.
#pragma once

#include "dialogs.h"

class QWidget;

namespace tk4 {

class MessageBoxDialogs : public Dialogs
{
public:
    explicit MessageBoxDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    void showMessage(const QString &text) override;
    bool confirm(const QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace tk4
