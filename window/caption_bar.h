#pragma once
// The skinned frame's caption bar: the caption text, the system menu, minimize, roll-up and
// close buttons, moving the window by dragging and rolling it up by a double-click. The
// window has no system frame, so this is all of its frame.

#include <QPoint>
#include <QWidget>

class QAction;
class QMenu;
class QToolButton;
class SkinTextLine;

class SkinCaptionBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool active READ active)

  public:
    static constexpr int kHeight = 30;

    explicit SkinCaptionBar(QWidget* parent = nullptr);

    // Which caption buttons there are: all four (the main window), or close alone (a message
    // box, which also cannot be rolled up).
    enum ButtonSet { AllButtons, CloseOnly };
    void SetButtons(ButtonSet buttons);

    QString caption() const;
    void setCaption(const QString& text);

    // Whether the window is the active one; the skin draws an inactive caption otherwise.
    bool active() const { return active_; }

    // Rolled up, the window shows its caption alone.
    bool RolledUp() const { return rolledUp_; }
    void SetRolledUp(bool rolledUp);
    void ToggleRollUp() { SetRolledUp(!rolledUp_); }

    // "Mi&nimize", "Ro&llUp" ("&Restore" while rolled up), "&Close".
    QMenu* SystemMenu() const { return menu_; }

    QToolButton* SystemMenuButton() const { return systemButton_; }
    QToolButton* MinimizeButton() const { return minimizeButton_; }
    QToolButton* RollUpButton() const { return rollUpButton_; }
    QToolButton* CloseButton() const { return closeButton_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QToolButton* AddButton(const char* name, const QString& tip);
    void PlaceButtons();
    void Repolish();
    void ShowSystemMenu(const QPoint& globalPos);

    SkinTextLine* text_;
    QToolButton* systemButton_;
    QToolButton* minimizeButton_;
    QToolButton* rollUpButton_;
    QToolButton* closeButton_;
    QMenu* menu_;
    QAction* minimizeAction_;
    QAction* rollUpAction_;
    QAction* closeAction_;

    ButtonSet buttons_ = AllButtons;
    bool active_ = false;
    bool rolledUp_ = false;
    int fullHeight_ = 0;

    enum class Drag { None, Pending, System, Manual };
    Drag drag_ = Drag::None;
    QPoint pressPos_;     // global position of the press that may start a move
    QPoint pressOffset_;  // that position relative to the window's top-left corner
};
