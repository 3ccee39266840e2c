#pragma once
// A single-line edit of the skin. Without a character limit it takes text of any length; its
// limit caps only what the user types or pastes, and text set from code is kept whole
// (QLineEdit's own maxLength would cut that too).

#include <QLineEdit>

class SkinEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int charLimit READ charLimit WRITE setCharLimit)

  public:
    explicit SkinEdit(QWidget* parent = nullptr);

    // The most characters the user can bring the text to; 0 is no limit.
    int charLimit() const { return charLimit_; }
    void setCharLimit(int limit);

  private:
    friend class CharLimitValidator;
    int charLimit_ = 0;
    QString lastText_;  // the text before the edit being validated
};
