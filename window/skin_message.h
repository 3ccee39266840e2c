#pragma once
// The skin's message box: a modal error box centred on the screen with the caption "Error",
// the error icon, the message and one "OK" button that is both default and cancel, so OK,
// Enter, Escape and the box's close button all close it. While it is open the program's other
// windows take no input; the event loop (and with it the click worker's steps) keeps running.

#include <QDialog>
#include <QObject>

class QLabel;
class SkinButton;
class SkinCaptionBar;

class SkinMessageBox : public QDialog {
    Q_OBJECT

  public:
    explicit SkinMessageBox(const QString& text, QWidget* parent = nullptr);

    QString Text() const;
    SkinButton* OkButton() const { return ok_; }
    SkinCaptionBar* CaptionBar() const { return caption_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    SkinCaptionBar* caption_;
    QLabel* text_;
    SkinButton* ok_;
};

// Shows text in the error box and returns when the user has closed it.
void ShowErrorBox(const QString& text);

// The message box component of the form.
class SkinMessage : public QObject {
    Q_OBJECT

  public:
    explicit SkinMessage(QObject* parent = nullptr) : QObject(parent) {}

    // The box's do-not-show-again check box; off.
    bool ShowCheckBox() const { return false; }

    void ShowError(const QString& text) const { ShowErrorBox(text); }
};
