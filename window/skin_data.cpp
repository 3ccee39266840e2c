#include "window/skin_data.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "window/stored_skin.h"

SkinData::SkinData(QObject* parent) : QObject(parent) {}

bool SkinData::Apply(QString& error) {
    if (!skin_) {
        error = QStringLiteral("no stored skin");
        return false;
    }
    QString styleSheet;
    if (!skin_->Load(styleSheet, error))
        return false;
    // The style sheet draws on top of a base style; Fusion looks the same everywhere.
    if (QApplication::style()->name() != QStringLiteral("fusion")) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    if (qApp->styleSheet() != styleSheet)
        qApp->setStyleSheet(styleSheet);
    return true;
}
