// Pastes a long delay list into the program's list control and into a plain Qt text edit set
// up the same way, and prints how long each took, with the list's line count read after it
// (what the caption shows), and one key press typed after it:
//     memo_paste LINES  ->  "qt <ms> <ms>" and "tapwright <ms> <ms>"
// Runs on any Qt platform (the benchmark gives it its X server; offscreen works as well).

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "window/skin_memo.h"

namespace {

struct Times {
    double pasteMs;
    double keyMs;
};

template <typename Count>
Times Paste(QPlainTextEdit& edit, Count lineCount) {
    edit.resize(150, 80);
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit))
        std::exit(2);
    edit.setFocus();
    QElapsedTimer timer;
    timer.start();
    edit.paste();
    (void)lineCount();
    QCoreApplication::processEvents();  // the repaint that shows it
    const double paste = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    QTest::keyClick(&edit, Qt::Key_5);
    (void)lineCount();
    QCoreApplication::processEvents();
    return {paste, static_cast<double>(timer.nsecsElapsed()) / 1e6};
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QString::number(10 + i % 990) + u'\n';
    QApplication::clipboard()->setText(text);

    QPlainTextEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    const Times qt = Paste(plain, [&] { return plain.toPlainText().split(u'\n').size(); });

    SkinMemo memo;
    const Times ours = Paste(memo, [&] { return memo.LineCount(); });
    if (memo.LineCount() != lines + 1) {  // the key typed went into a line of its own
        std::fprintf(stderr, "memo_paste: %d lines in the list\n", memo.LineCount());
        return 3;
    }

    std::printf("qt %.1f %.2f\ntapwright %.1f %.2f\n", qt.pasteMs, qt.keyMs, ours.pasteMs,
                ours.keyMs);
    return 0;
}
