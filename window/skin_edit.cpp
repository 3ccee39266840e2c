#include "window/skin_edit.h"

#include <QValidator>
#include <algorithm>
#include <limits>

// Cuts what an edit of the user inserted so that the text stays within the limit. The edit is
// found from the text before it and the cursor, which stands right after the inserted part.
// QLineEdit also validates text set from code; that text is not modified (isModified() is
// false then) and passes unchanged.
class CharLimitValidator : public QValidator {
  public:
    explicit CharLimitValidator(SkinEdit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int& pos) const override {
        const int limit = edit_->charLimit_;
        const QString& before = edit_->lastText_;
        if (limit <= 0 || !edit_->isModified() || input.size() <= limit ||
            input.size() <= before.size())
            return Acceptable;
        const int cursor = std::clamp(pos, 0, static_cast<int>(input.size()));
        const int kept =
            static_cast<int>(input.size()) - cursor;  // unchanged text after the insert
        int start = 0;                                // where the inserted part begins
        const int prefixLimit = std::min(cursor, static_cast<int>(before.size()) - kept);
        while (start < prefixLimit && input[start] == before[start])
            ++start;
        const int removed = static_cast<int>(before.size()) - kept - start;
        const int room = std::max(0, limit - (static_cast<int>(before.size()) - removed));
        const int inserted = cursor - start;
        if (inserted <= room)
            return Acceptable;
        input.remove(start + room, inserted - room);
        pos = start + room;
        return Acceptable;
    }

  private:
    SkinEdit* edit_;
};

SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
    // No limit of Qt's own (32767 by default): an edit without a limit takes any length.
    QLineEdit::setMaxLength(std::numeric_limits<int>::max());
    setValidator(new CharLimitValidator(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { lastText_ = text; });
}

void SkinEdit::setCharLimit(int limit) {
    charLimit_ = std::max(0, limit);
    lastText_ = text();
}
