#pragma once
// The skin's plain control kinds. They add nothing to Qt's controls but their kind, by which
// the skin's style sheet gives them their look and the skin's font.

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>

class SkinButton : public QPushButton {
    Q_OBJECT

  public:
    explicit SkinButton(QWidget* parent = nullptr) : QPushButton(parent) {
        setAutoDefault(false);
        setFocusPolicy(Qt::StrongFocus);
    }
};

class SkinCheckBox : public QCheckBox {
    Q_OBJECT

  public:
    explicit SkinCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {}
};

class SkinGroupBox : public QGroupBox {
    Q_OBJECT

  public:
    explicit SkinGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
};

// Not a tab stop; it follows the control it scrolls.
class SkinScrollBar : public QScrollBar {
    Q_OBJECT

  public:
    explicit SkinScrollBar(QWidget* parent = nullptr) : QScrollBar(Qt::Vertical, parent) {
        setFocusPolicy(Qt::NoFocus);
    }
};
