#pragma once
// The multi-line edit of the skin: a list of lines with a change event, scrolled by a separate
// scroll bar control that stands beside it.

#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>

class QMimeData;
class QScrollBar;

class SkinMemo : public QPlainTextEdit {
    Q_OBJECT

  public:
    // Pastes of more line breaks than this replace the whole text at once (and cannot be
    // undone); smaller ones are inserted as usual.
    static constexpr int kBulkPasteLines = 2000;

    explicit SkinMemo(QWidget* parent = nullptr);

    // The whole text exactly as typed, lines separated by "\n". (toPlainText would turn a
    // no-break space into a plain one, and so change what a line converts to.)
    QString Text() const;
    // Replaces the text; raises Change when the new text differs from the old one.
    void SetText(const QString& text);

    // The lines, as the delay list has them (run/delay_list.h): an empty last line after a
    // final line break is not one of them.
    QStringList Lines() const;
    int LineCount() const;

    // Appends a line (raises Change).
    void Add(const QString& line);
    // Empties the list without raising Change.
    void Clear();

    // The scroll bar that follows the list's vertical scrolling and scrolls it when moved. It
    // is disabled while the text fits.
    void SetScrollBar(QScrollBar* bar);
    QScrollBar* ScrollBar() const { return bar_; }

  protected:
    // A paste of many lines goes in as one new text, which Qt's document takes about three
    // times faster than its own paste (that copies the lines twice); smaller pastes go the
    // usual way and stay undoable.
    void insertFromMimeData(const QMimeData* source) override;

  signals:
    // Every change of the text: each edit by the user, each appended line, each new text.
    void Change();

  private:
    void SyncScrollBar();

    QPointer<QScrollBar> bar_;
    bool silent_ = false;
};
