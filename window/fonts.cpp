#include "window/fonts.h"

#include <QFont>
#include <QStringList>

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
