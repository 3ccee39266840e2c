#include "window/skin_radio_group.h"

#include <QRadioButton>
#include <algorithm>

namespace {

// The items share the room below the caption evenly.
constexpr int kCaptionRoom = 16;
constexpr int kBottomMargin = 4;
constexpr int kLeftMargin = 5;
constexpr int kRightMargin = 1;

}  // namespace

SkinRadioGroup::SkinRadioGroup(QWidget* parent) : QGroupBox(parent) {}

QStringList SkinRadioGroup::items() const {
    QStringList texts;
    for (const QRadioButton* b : buttons_)
        texts << b->text();
    return texts;
}

void SkinRadioGroup::setItems(const QStringList& items) {
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(QStringLiteral("item%1").arg(i));
        // Pressed comes before the check changes, for the mouse, Space and arrow keys alike.
        connect(button, &QRadioButton::pressed, this, [this] { indexAtPress_ = index_; });
        connect(button, &QRadioButton::clicked, this, [this, i] {
            index_ = i;
            if (i != indexAtPress_)
                emit Click();
        });
        buttons_ << button;
        button->show();
    }
    if (index_ >= buttons_.size())
        index_ = -1;
    CheckOnly(index_);
    PlaceItems();
}

void SkinRadioGroup::setItemIndex(int index) {
    index_ = (index >= 0 && index < buttons_.size()) ? index : -1;
    // An index stored before the items (as a form description may) is kept for them.
    if (buttons_.isEmpty() && index >= 0)
        index_ = index;
    CheckOnly(index_);
}

QRadioButton* SkinRadioGroup::itemButton(int index) const {
    return (index >= 0 && index < buttons_.size()) ? buttons_[index] : nullptr;
}

void SkinRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    PlaceItems();
}

void SkinRadioGroup::PlaceItems() {
    if (buttons_.isEmpty())
        return;
    const int count = static_cast<int>(buttons_.size());
    const int room = std::max(0, height() - kCaptionRoom - kBottomMargin);
    const int itemHeight = room / count;
    for (int i = 0; i < count; ++i) {
        buttons_[i]->setGeometry(kLeftMargin, kCaptionRoom + i * itemHeight,
                                 std::max(0, width() - kLeftMargin - kRightMargin), itemHeight);
    }
}

void SkinRadioGroup::CheckOnly(int index) {
    if (QRadioButton* button = itemButton(index)) {
        button->setChecked(true);  // the others are unchecked by their exclusiveness
        return;
    }
    for (QRadioButton* b : buttons_) {  // none selected: exclusiveness would keep one checked
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
}
