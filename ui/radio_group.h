#pragma once

#include <QGroupBox>
#include <QList>
#include <string>
#include <vector>

#include "window/window_rules.h"

class QButtonGroup;
class QRadioButton;

namespace mailfolio {

// A group box of radio buttons in one column with nothing selected at first.
// Item captions are bytes in code page 1251. The group is a tab stop only
// once an item is selected.
class TRadioGroup : public QGroupBox {
    Q_OBJECT

  public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    void SetItems(std::vector<std::string> items);
    // The caption of item index; EStringListError when there is no such item.
    const std::string& Item(int index) const;
    // The selected item, or -1 when none is.
    int ItemIndex() const;
    QRadioButton* Button(int index) const { return Buttons.value(index); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Select(int index);

    std::vector<std::string> Items;
    QList<QRadioButton*> Buttons;
    QButtonGroup* Group;
};

}  // namespace mailfolio
