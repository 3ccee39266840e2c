#pragma once
// A group box of the skin holding one radio button per item, in one column, with the selected
// item's index. Click is raised only when the user picks an item other than the selected one.

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QRadioButton;

class SkinRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)

  public:
    explicit SkinRadioGroup(QWidget* parent = nullptr);

    QStringList items() const;
    // Replaces the items; the selected index is kept when it is still an item.
    void setItems(const QStringList& items);

    // The selected item, -1 for none.
    int itemIndex() const { return index_; }
    // Selects an item from code (-1: none); raises no Click.
    void setItemIndex(int index);

    QRadioButton* itemButton(int index) const;

  signals:
    void Click();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PlaceItems();
    void CheckOnly(int index);

    QList<QRadioButton*> buttons_;
    int index_ = -1;
    int indexAtPress_ = -1;
};
