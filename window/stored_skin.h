#pragma once
// The skin kept in the program: a style sheet with its pictures, stored as a compressed Qt
// resource under the prefix ":/skin".

#include <QObject>
#include <QString>

class StoredSkin : public QObject {
    Q_OBJECT

  public:
    explicit StoredSkin(QObject* parent = nullptr);

    // The name the skin was stored from.
    QString FileName() const { return QStringLiteral("skin.skn"); }

    // The style sheet. Returns false with the reason in error when it cannot be read.
    bool Load(QString& styleSheet, QString& error) const;
};
