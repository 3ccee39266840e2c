#pragma once
// Puts a stored skin on the program: the style sheet for every window (the main window, its
// menus and message boxes) on top of a plain base style.

#include <QObject>
#include <QPointer>
#include <QString>

class StoredSkin;

class SkinData : public QObject {
    Q_OBJECT

  public:
    explicit SkinData(QObject* parent = nullptr);

    void SetStoredSkin(StoredSkin* skin) { skin_ = skin; }
    StoredSkin* Skin() const { return skin_; }

    bool SkinnableForm() const { return true; }
    bool SkinEffects() const { return true; }

    // Applies the stored skin. Returns false with the reason in error when there is none or it
    // cannot be read; the program then keeps the toolkit's plain look.
    bool Apply(QString& error);

  private:
    QPointer<StoredSkin> skin_;
};
