#include "window/skin_text_line.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimerEvent>

SkinTextLine::SkinTextLine(QWidget* parent) : QWidget(parent) {}

void SkinTextLine::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    if (pendingRepaint_.isActive())
        return;  // the frame's repaint shows this text too
    if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kFrameMs) {
        Repaint();
        return;
    }
    const int wait = kFrameMs - static_cast<int>(sinceRepaint_.elapsed());
    pendingRepaint_.start(wait, Qt::PreciseTimer, this);
}

void SkinTextLine::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void SkinTextLine::Repaint() {
    sinceRepaint_.start();
    update();
}

void SkinTextLine::timerEvent(QTimerEvent* event) {
    if (event->timerId() != pendingRepaint_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    pendingRepaint_.stop();
    Repaint();
}

void SkinTextLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);  // the style sheet's box
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment_), palette(),
                          isEnabled(), text_, foregroundRole());
}
