/*
 * Acts on window(), the top-level widget that holds the bar, in answer to its buttons, menu and
 * mouse. The minimize, roll-up and close buttons trigger the menu's own actions, so a command runs
 * the same code from either place; a double-click joins the roll-up path at ToggleRollUp. buttons_
 * governs both visibility and layout. The active and rolled-up states reach the style sheet as
 * properties, which Repolish makes it read again. Dragging is a small state machine in drag_: a
 * press arms it, a move picks who carries the window, a release or double-click clears it.
 */
#include "window/caption_bar.h"

#include "window/skin_text_line.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

namespace {

constexpr int kButtonWidth = 22;
constexpr int kButtonHeight = 20;
constexpr int kButtonGap = 2;
constexpr int kEdge = 5;
// Pixels the pointer moves with the button held before the window follows it; small, since
// the window trails the pointer by that much, and above the jitter of a double-click.
constexpr int kMoveThreshold = 3;

}  // namespace

SkinCaptionBar::SkinCaptionBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);

    text_ = new SkinTextLine(this);
    text_->setObjectName(QStringLiteral("captionText"));
    // Presses on the text fall through to the bar, so the window can be dragged by its caption
    // text too.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    systemButton_ = AddButton("systemMenuButton", tr("System menu"));
    minimizeButton_ = AddButton("minimizeButton", tr("Minimize"));
    rollUpButton_ = AddButton("rollUpButton", tr("Roll up"));
    closeButton_ = AddButton("closeButton", tr("Close"));

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("systemMenu"));
    minimizeAction_ = menu_->addAction(QStringLiteral("Mi&nimize"));
    rollUpAction_ = menu_->addAction(QStringLiteral("Ro&llUp"));
    menu_->addSeparator();
    closeAction_ = menu_->addAction(QStringLiteral("&Close"));
    closeAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    closeAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(closeAction_);  // Alt+F4 also while the menu is closed

    connect(minimizeAction_, &QAction::triggered, this, [this] { window()->showMinimized(); });
    connect(rollUpAction_, &QAction::triggered, this, &SkinCaptionBar::ToggleRollUp);
    connect(closeAction_, &QAction::triggered, this, [this] { window()->close(); });
    connect(minimizeButton_, &QToolButton::clicked, minimizeAction_, &QAction::trigger);
    connect(rollUpButton_, &QToolButton::clicked, rollUpAction_, &QAction::trigger);
    connect(closeButton_, &QToolButton::clicked, closeAction_, &QAction::trigger);
    connect(systemButton_, &QToolButton::clicked, this, [this] {
        ShowSystemMenu(systemButton_->mapToGlobal(QPoint(0, systemButton_->height())));
    });
}

// Hides the menu entries along with the buttons, leaving Close in both. The bar's size does not
// change here, so no resize event would lay it out again; hence the direct PlaceButtons call,
// after buttons_ is set.
void SkinCaptionBar::SetButtons(ButtonSet buttons) {
    buttons_ = buttons;
    const bool all = buttons_ == AllButtons;
    systemButton_->setVisible(all);
    minimizeButton_->setVisible(all);
    rollUpButton_->setVisible(all);
    minimizeAction_->setVisible(all);
    rollUpAction_->setVisible(all);
    PlaceButtons();
}

QString SkinCaptionBar::caption() const {
    return text_->text();
}

void SkinCaptionBar::setCaption(const QString& text) {
    text_->setText(text);
}

QToolButton* SkinCaptionBar::AddButton(const char* name, const QString& tip) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    // Clicking a caption button leaves the keyboard focus on the control that had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    return button;
}

void SkinCaptionBar::SetRolledUp(bool rolledUp) {
    // Only rolling up is refused for a close-only bar; a window already rolled up can still be
    // restored.
    if (rolledUp == rolledUp_ || (rolledUp && buttons_ != AllButtons))
        return;
    QWidget* w = window();
    if (rolledUp) {
        // Saved before the height is fixed, as it is the only record of the old one: a window 400
        // high goes to 30 and back to 400.
        fullHeight_ = w->height();
        w->setFixedHeight(kHeight);
    } else {
        w->setFixedHeight(fullHeight_);
    }
    rolledUp_ = rolledUp;
    rollUpAction_->setText(rolledUp_ ? QStringLiteral("&Restore") : QStringLiteral("Ro&llUp"));
    // Must precede Repolish, which lets the style sheet see the new value.
    rollUpButton_->setProperty("rolledUp", rolledUp_);
    Repolish();
}

void SkinCaptionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceButtons();
}

// Works leftwards from the right edge. At width 300 with all buttons, close lands at 273, roll-up
// at 249 and minimize at 225; the text starts at 33 and gets 225 - 2 - 33 = 190 pixels. With close
// alone it starts at 9 and gets 262.
void SkinCaptionBar::PlaceButtons() {
    const int top = (height() - kButtonHeight) / 2;
    int x = width() - kEdge - kButtonWidth;
    closeButton_->move(x, top);
    int textLeft = kEdge + 4;
    if (buttons_ == AllButtons) {
        systemButton_->move(kEdge, top);
        textLeft = kEdge + kButtonWidth + 6;
        x -= kButtonWidth + kButtonGap;
        rollUpButton_->move(x, top);
        x -= kButtonWidth + kButtonGap;
        minimizeButton_->move(x, top);
    }
    // A bar too narrow for its buttons gives the text zero width, not a negative one.
    text_->setGeometry(textLeft, 0, std::max(0, x - kButtonGap - textLeft), height());
}

// The window passes its activation on to its children as WindowActivate and WindowDeactivate.
bool SkinCaptionBar::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Show:
            // Repolishing is limited to real changes of state.
            if (active_ != isActiveWindow()) {
                active_ = isActiveWindow();
                Repolish();
            }
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

// Property selectors of the style sheet are read when a widget is polished.
void SkinCaptionBar::Repolish() {
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(text_),
                       static_cast<QWidget*>(rollUpButton_)}) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

void SkinCaptionBar::ShowSystemMenu(const QPoint& globalPos) {
    menu_->popup(globalPos);
}

// A press only arms the move; the first movement with the button held hands it to the window
// system (so it works with any window manager), or moves the window here where the system
// offers no move. A click or double-click without movement thus never involves the window
// manager, which would take the pointer until the release.
void SkinCaptionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    drag_ = Drag::Pending;
    pressPos_ = event->globalPosition().toPoint();
    // Taken from the frame's corner because move() places that same corner: window at (379, 198),
    // press at (400, 210), offset (21, 12).
    pressOffset_ = pressPos_ - window()->frameGeometry().topLeft();
    event->accept();
}

void SkinCaptionBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->globalPosition().toPoint();
    // Horizontal and vertical distances are added: 2 across and 1 down starts the move, 1 and 1
    // does not.
    if (drag_ == Drag::Pending && (pos - pressPos_).manhattanLength() >= kMoveThreshold) {
        QWindow* handle = window()->windowHandle();
        // Decided once per press. In the System state later moves do nothing here, so the two ways
        // never compete; the next press arms afresh even if no release arrived.
        drag_ = (handle && handle->startSystemMove()) ? Drag::System : Drag::Manual;
    }
    if (drag_ == Drag::Manual)
        window()->move(pos - pressOffset_);
    event->accept();
}

void SkinCaptionBar::mouseReleaseEvent(QMouseEvent* event) {
    drag_ = Drag::None;
    event->accept();
}

void SkinCaptionBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Qt delivers the second press as this event, not as a press, so moving with the button
        // still held does not drag the window just rolled up.
        drag_ = Drag::None;
        if (buttons_ == AllButtons)
            ToggleRollUp();
    }
    event->accept();
}

void SkinCaptionBar::contextMenuEvent(QContextMenuEvent* event) {
    if (buttons_ == AllButtons)
        ShowSystemMenu(event->globalPos());
    event->accept();
}
