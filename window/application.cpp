/*
 * Keeps the application title in one shared string and hands each new title to the main window's
 * task-bar title, either paced or at once.
 */
#include "window/application.h"

#include "window/main_form.h"
#include "window/skin_message.h"

namespace {

QString& Title() {
    static QString title;
    return title;
}

TitlePacing gPacing = TitlePacing::EachChange;

}  // namespace

QString ProgramTitle() {
    return QStringLiteral("Tapwright v2.2 by Norvane");
}

void SetApplicationTitle(const QString& title) {
    Title() = title;
    // While Form1 is null the title is only stored, and ApplicationTitle still returns it.
    if (Form1)
        Form1->taskbarTitle->Set(title, gPacing);
}

void SetApplicationTitleAtOnce(const QString& title) {
    Title() = title;
    if (Form1)
        Form1->taskbarTitle->SetAtOnce(title);
}

void SetTitlePacing(TitlePacing pacing) {
    gPacing = pacing;
}

QString ApplicationTitle() {
    return Title();
}

void HandleException(const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
}
