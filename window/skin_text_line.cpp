/*
 * Keeps the newest text and limits how often it is drawn. setText either asks for a repaint at
 * once or starts a timer for the rest of the frame, and timerEvent then asks for it. paintEvent
 * draws whatever text is stored by then, so texts overtaken within a frame are never drawn.
 */
#include "window/skin_text_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimerEvent>

namespace {

// What assistive tools see: static text whose name is the text.
class AccessibleTextLine : public QAccessibleWidget {
  public:
    explicit AccessibleTextLine(SkinTextLine* line)
        : QAccessibleWidget(line, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return static_cast<const SkinTextLine*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* AccessibleTextLineFactory(const QString& className, QObject* object) {
    // The class name is checked before the cast; for other objects null leaves the choice to Qt's
    // other factories.
    if (className == QLatin1String("SkinTextLine") && object && object->isWidgetType())
        return new AccessibleTextLine(static_cast<SkinTextLine*>(object));
    return nullptr;
}

}  // namespace

SkinTextLine::SkinTextLine(QWidget* parent) : QWidget(parent) {
    // A static local, so the first control installs the factory and later ones do not add it
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleTextLineFactory);
        return true;
    }();
    (void)factoryInstalled;
}

void SkinTextLine::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    if (QAccessible::isActive()) {  // only while an assistive tool listens
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (pendingRepaint_.isActive())
        return;  // the frame's repaint shows this text too
    // The clock is invalid until the first repaint, so the first text does not wait.
    if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kFrameMs) {
        Repaint();
        return;
    }
    // A change 5 ms after the last repaint waits the remaining 11 ms.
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
    // A basic timer repeats until stopped; left running, it would also keep setText from ever
    // repainting at once.
    pendingRepaint_.stop();
    Repaint();
}

void SkinTextLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Drawn first, as the text goes on top of it.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);  // the style sheet's box
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment_), palette(),
                          isEnabled(), text_, foregroundRole());
}
