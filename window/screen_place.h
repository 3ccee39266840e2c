#pragma once
// Where the window goes on the screen.

#include <QPoint>
#include <QRect>

// The top-left corner for a window stored at place (its top-left corner and size): the stored
// corner when the whole window fits on the available area of the screen that holds that
// corner, else moved just enough that all of it lies on that area. A window wider or taller
// than the area gets the area's left or top edge. Without a screen at the corner, the primary
// screen's area is used.
QPoint FitOnScreen(const QRect& place);
