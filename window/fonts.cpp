#include "window/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace {

// The fonts in the fonts folder beside the executable, for this process only. A real Windows
// system has the form's own fonts and matches them first; these only fill in where it has not.
void AddCarriedFonts() {
    static bool added = false;
    if (added || !QCoreApplication::instance())
        return;
    added = true;
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    const QStringList files =
        folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
    for (const QString& file : files)
        QFontDatabase::addApplicationFont(folder.filePath(file));  // a bad file is skipped
}

}  // namespace

void InstallFontSubstitutes() {
    AddCarriedFonts();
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
