#include "window/stored_skin.h"

#include <QFile>

// The resource lives in a static library, so nothing pulls in its registration by itself.
static void InitSkinResource() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(skin);
        return true;
    }();
    (void)registered;
}

StoredSkin::StoredSkin(QObject* parent) : QObject(parent) {
    InitSkinResource();
}

bool StoredSkin::Load(QString& styleSheet, QString& error) const {
    QFile file(QStringLiteral(":/skin/skin.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the stored skin %1: %2")
                    .arg(FileName(), file.errorString());
        return false;
    }
    styleSheet = QString::fromUtf8(file.readAll());
    return true;
}
