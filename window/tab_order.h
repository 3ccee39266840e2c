#pragma once
// Tab order over controls some of which are groups. Qt's own setTabOrder passes over a control
// that cannot take the focus itself, such as a group box, so a form's stored order loses the
// controls inside its groups.

#include <QList>

class QWidget;

// Sets the tab order to the stops in turn; a stop that takes no focus itself stands for the
// controls inside it that do, in their order of creation.
void SetTabOrder(const QList<QWidget*>& stops);
