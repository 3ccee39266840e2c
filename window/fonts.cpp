#include "window/fonts.h"

#include <QFont>
#include <QStringList>
#include <QVariant>
#include <QWidget>

void InstallFontSubstitutes() {
    // Liberation Sans has Arial's metrics; it also stands in for the bitmap font
    // "MS Sans Serif". Comic Neue is drawn after Comic Sans MS.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                           QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"),
                               QStringList{QStringLiteral("Comic Neue")} + sans);
}

void ApplyFontHeights(QWidget* form) {
    QList<QWidget*> widgets = form->findChildren<QWidget*>();
    widgets.prepend(form);  // the form first: its children take the size unless they store one
    for (QWidget* widget : widgets) {
        const QVariant stored = widget->property("fontHeight");
        if (!stored.isValid())
            continue;
        const int height = stored.toInt();
        if (height >= 0) {  // the form stores character heights only
            qWarning("%s: font height %d is not a character height",
                     qPrintable(widget->objectName()), height);
            continue;
        }
        QFont font = widget->font();
        font.setPixelSize(-height);
        widget->setFont(font);
    }
}
