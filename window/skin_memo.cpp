#include "window/skin_memo.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <string_view>

#include "run/delay_list.h"

SkinMemo::SkinMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!silent_)
            emit Change();
    });
    // The built-in bar stays hidden but keeps the range; the separate bar mirrors it.
    QScrollBar* own = verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, &SkinMemo::SyncScrollBar);
    connect(own, &QScrollBar::valueChanged, this, &SkinMemo::SyncScrollBar);
}

QString SkinMemo::Text() const {
    // The document keeps a paragraph separator between its blocks, and a line separator where
    // Shift+Enter broke a line; every other character stays as it is.
    QString text = document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

void SkinMemo::SetText(const QString& text) {
    if (text != Text())
        setPlainText(text);
}

namespace {

std::u16string_view View(const QString& text) {
    return {QStringView(text).utf16(), static_cast<std::size_t>(text.size())};
}

}  // namespace

QStringList SkinMemo::Lines() const {
    const QString text = Text();
    QStringList lines;
    for (const std::u16string_view line : DelayListLines(View(text)))
        lines << QStringView(line.data(), static_cast<qsizetype>(line.size())).toString();
    return lines;
}

int SkinMemo::LineCount() const {
    const QString text = Text();
    return static_cast<int>(DelayListLines(View(text)).size());
}

void SkinMemo::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Line ends as the document keeps them (CR LF and a lone CR end a line too), so that the
    // cursor lands right after the pasted text.
    QString pasted = source->text();
    pasted.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (pasted.count(u'\n') <= kBulkPasteLines) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    // Through the document's own text, so positions count as the document counts them.
    const QString text = Text();
    const QString replaced = text.left(start) + pasted + text.mid(end);
    setPlainText(replaced);  // one change event, as for any paste
    QTextCursor cursor(document());
    cursor.setPosition(
        std::min(start + static_cast<int>(pasted.size()), document()->characterCount() - 1));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void SkinMemo::Add(const QString& line) {
    // Into the empty last line when the text is empty or ends with a line break, else into a
    // new line; one edit block, so one change event.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.endEditBlock();
}

void SkinMemo::Clear() {
    silent_ = true;
    clear();
    silent_ = false;
}

void SkinMemo::SetScrollBar(QScrollBar* bar) {
    if (bar_)
        disconnect(bar_, nullptr, this, nullptr);
    bar_ = bar;
    if (!bar_)
        return;
    bar_->setOrientation(Qt::Vertical);
    connect(bar_, &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    SyncScrollBar();
}

void SkinMemo::SyncScrollBar() {
    if (!bar_)
        return;
    const QScrollBar* own = verticalScrollBar();
    const QSignalBlocker block(bar_);  // no echo back into the list
    bar_->setRange(own->minimum(), own->maximum());
    bar_->setPageStep(own->pageStep());
    bar_->setSingleStep(own->singleStep());
    bar_->setValue(own->value());
    bar_->setEnabled(own->maximum() > own->minimum());
}
