/*
 * Runs a column of radio buttons in which one index names the same caption, button and group id.
 * SetItems fills all three together. Clicks reach Select through the group's signal and arrow keys
 * through the event filter, so either way the tab stop follows the check mark.
 */
#include "radio_group.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/code_page.h"

namespace mailfolio {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), Group(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 2);
    layout->setSpacing(0);
    Group->setExclusive(true);
    connect(Group, &QButtonGroup::idClicked, this, [this](int id) { Select(id); });
}

void TRadioGroup::SetItems(std::vector<std::string> items) {
    qDeleteAll(Buttons);
    Buttons.clear();
    Items = std::move(items);
    for (std::size_t i = 0; i < Items.size(); ++i) {
        auto* button = new QRadioButton(FromCodePage1251(Items[i]), this);
        // The first click therefore checks a button without focusing it; Select then hands out the
        // working focus policies.
        button->setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
        Group->addButton(button, static_cast<int>(i));
        layout()->addWidget(button);
        Buttons.append(button);
    }
}

const std::string& TRadioGroup::Item(int index) const { return ItemAt(Items, index); }

int TRadioGroup::ItemIndex() const { return Group->checkedId(); }

void TRadioGroup::Select(int index) {
    QRadioButton* button = Buttons.value(index);
    // An index outside the list, such as -1, yields null and changes nothing.
    if (!button) return;
    button->setChecked(true);
    // Only the selected item is a tab stop, so Tab enters the group at it.
    for (QRadioButton* other : Buttons) {
        other->setFocusPolicy(other == button ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event) {
    // The arrow keys move the selection within the group, as in a radio group.
    if (event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                   : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                               : 0;
        int at = static_cast<int>(Buttons.indexOf(static_cast<QRadioButton*>(watched)));
        if (step != 0 && at >= 0) {
            // Adding the size keeps the sum from going negative: with two buttons, Up from 0 gives
            // (0 - 1 + 2) % 2 = 1, and Down from 1 wraps to 0.
            int next =
                (at + step + static_cast<int>(Buttons.size())) % static_cast<int>(Buttons.size());
            // Checking a button from code emits no idClicked, so Select is called directly.
            Select(next);
            Buttons[next]->setFocus(Qt::TabFocusReason);
            // The key stops here, so the button does not act on it too.
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

}  // namespace mailfolio
