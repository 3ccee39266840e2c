/*
 * Builds a frameless dialog from a caption bar over a body with icon, text and button, and runs
 * it. ShowErrorBox blocks in exec, whose nested event loop shows the box; showEvent then places
 * it, since only by then has the layout settled its size. Clicking the button calls accept, which
 * ends the loop.
 */
#include "window/skin_message.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "window/caption_bar.h"
#include "window/skin_controls.h"

SkinMessageBox::SkinMessageBox(const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("messageBox"));
    setWindowTitle(QStringLiteral("Error"));
    setWindowModality(Qt::ApplicationModal);

    caption_ = new SkinCaptionBar(this);
    caption_->setObjectName(QStringLiteral("messageCaption"));
    caption_->setCaption(QStringLiteral("Error"));
    caption_->SetButtons(SkinCaptionBar::CloseOnly);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("messageBody"));
    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("messageIcon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // Asked for at the screen's pixel ratio, so that the icon stays sharp on a scaled display.
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
                        .pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    text_ = new QLabel(text, body);
    text_->setObjectName(QStringLiteral("stdlabel"));
    // Otherwise the label would guess the format, and a message with tags in it could be shown as
    // rich text.
    text_->setTextFormat(Qt::PlainText);
    ok_ = new SkinButton(body);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    ok_->setFixedSize(75, 25);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(18, 16, 18, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(text_, 0, 1, Qt::AlignVCenter);
    grid->addWidget(ok_, 1, 0, 1, 2, Qt::AlignHCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(caption_);
    column->addWidget(body);
    // The layout holds the dialog at its size hint: it grows with the message, and the user cannot
    // resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(220);
    // Escape rejects a dialog; the close button of the caption closes it the same way.
}

QString SkinMessageBox::Text() const {
    return text_->text();
}

void SkinMessageBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
    // Centred on the screen the program's main window is on.
    QScreen* screen = QApplication::primaryScreen();
    // Without another active window the primary screen stands.
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        screen = active->screen();
    // Centre minus half the box gives its top left corner: centre x 959 and a 300 wide box (half
    // 149) give x 810.
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

void ShowErrorBox(const QString& text) {
    SkinMessageBox box(text);
    box.exec();
}
