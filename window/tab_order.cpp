/*
 * Flattens the stops into one chain of controls that Tab can reach, then links each neighbouring
 * pair.
 */
#include "window/tab_order.h"

#include <QWidget>

void SetTabOrder(const QList<QWidget*>& stops) {
    QList<QWidget*> chain;
    for (QWidget* stop : stops) {
        if (stop->focusPolicy() & Qt::TabFocus) {
            chain << stop;
            continue;
        }
        for (QWidget* inner : stop->findChildren<QWidget*>()) {
            if (inner->focusPolicy() & Qt::TabFocus)
                chain << inner;
        }
    }
    // Starts at 1, so a chain of one links nothing.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
