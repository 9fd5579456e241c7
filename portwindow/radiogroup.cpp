/*
 * Builds a column of radio buttons whose button-group ids are their list positions, so selection,
 * lookup and the change signal all work on plain indexes.
 */
#include "radiogroup.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tk4 {

RadioGroup::RadioGroup(QWidget *parent) : QGroupBox(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    // The group reports the button going off as well as the one going on; passing on just the
    // latter gives one signal per change of choice.
    connect(&m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
}

void RadioGroup::setItems(const QStringList &items)
{
    for (QAbstractButton *b : m_group.buttons()) {
        // buttons() returns a copy, so the group can shrink inside the loop.
        m_group.removeButton(b);
        delete b;
    }
    m_items = items;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
        b->setAccessibleName(items[i]);
        m_group.addButton(b, i);
        layout()->addWidget(b);
    }
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton *b = m_group.button(index)) {
        b->setChecked(true);
        return;
    }
    if (QAbstractButton *checked = m_group.checkedButton()) {
        // An exclusive group never unchecks its last button by itself.
        m_group.setExclusive(false);
        checked->setChecked(false);
        m_group.setExclusive(true);
        // The constructor's lambda drops unchecking, so -1 is emitted here.
        emit itemIndexChanged(-1);
    }
}

QRadioButton *RadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton *>(m_group.button(index));
}

} // namespace tk4
