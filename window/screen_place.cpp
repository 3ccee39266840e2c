#include "window/screen_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

QPoint FitOnScreen(const QRect& place) {
    const QScreen* screen = QGuiApplication::screenAt(place.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return place.topLeft();
    const QRect area = screen->availableGeometry();
    // Right and bottom edges first, so that a window larger than the area ends at its top-left.
    const int x =
        std::max(area.left(), std::min(place.left(), area.x() + area.width() - place.width()));
    const int y =
        std::max(area.top(), std::min(place.top(), area.y() + area.height() - place.height()));
    return {x, y};
}
