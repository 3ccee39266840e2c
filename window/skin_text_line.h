#pragma once
// A one-line text control for texts that change very often: the status line and the caption,
// which a click run sets before every click, thousands of times a second at an interval of 0.
//
// text() is always the text last set. Setting it costs no layout (the control keeps its size)
// and no paint of its own: the screen is brought up to date at most once per display frame,
// since every repaint of a window on X costs a round trip to the server. The first change after
// a quiet frame shows at once; the last of a burst shows at the end of the frame it falls in.
// Assistive tools read it as static text, as they read a label.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class SkinTextLine : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

  public:
    // About one frame of a 60 Hz display.
    static constexpr int kFrameMs = 16;

    explicit SkinTextLine(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void Repaint();

    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QElapsedTimer sinceRepaint_;  // since the last repaint was asked for
    QBasicTimer pendingRepaint_;  // runs only while a change waits for its frame
};
