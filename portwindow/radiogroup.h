// A framed group of mutually exclusive choices addressed by their index, with no choice
// at all as a state of its own (index -1).
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QRadioButton;

namespace tk4 {

class RadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged)

public:
    explicit RadioGroup(QWidget *parent = nullptr);

    QStringList items() const { return m_items; }
    // Replaces the choices; none is selected afterwards.
    void setItems(const QStringList &items);

    int itemIndex() const { return m_group.checkedId(); }
    // Selects choice `index`; -1 (or any index out of range) selects none.
    void setItemIndex(int index);

    QRadioButton *button(int index) const;

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup m_group;
    QStringList m_items;
};

} // namespace tk4
