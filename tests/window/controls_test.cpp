// The skinned controls where they must behave unlike Qt's own: the edit's character limit,
// the delay list's change event, lines and separate scroll bar, the radio group's click, and
// the text line that a click run sets before every click.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "window/skin_controls.h"
#include "window/skin_edit.h"
#include "window/skin_memo.h"
#include "window/skin_radio_group.h"
#include "window/skin_text_line.h"

namespace {

// Records each paint of a widget and the text it painted.
class PaintLog : public QObject {
  public:
    // Watches the line from construction on, so paints before that are not in the log. The line
    // must outlive this object, which keeps a reference to it; the tests declare the line first.
    explicit PaintLog(SkinTextLine& line) : line_(line) { line.installEventFilter(this); }
    QStringList painted;

  protected:
    // Runs before the widget handles the event, so the text noted is the one about to be painted.
    // Returning false lets the paint go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &line_ && event->type() == QEvent::Paint)
            painted << line_.text();
        return false;
    }

  private:
    SkinTextLine& line_;
};

}  // namespace

// Each test builds its own controls on the stack, so nothing but the clipboard carries over from
// one to the next. A slot ending in _data supplies the rows for the slot of the same name.
class ControlsTest : public QObject {
    Q_OBJECT

  private slots:
    // A limit caps what is typed or pasted, never text set from code.
    void editLimit_data() {
        QTest::addColumn<QString>("initial");  // set from code
        QTest::addColumn<int>("cursor");       // -1: select all first
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("result");
        QTest::newRow("typing stops at the limit") << "" << 0 << "12345678"
                                                   << ""
                                                   << "123456";
        // Two of the six characters are taken, so the first four of the paste go in and the rest
        // is dropped.
        QTest::newRow("paste keeps what fits") << "12" << 2 << ""
                                               << "abcdefgh"
                                               << "12abcd";
        // Room is counted over the whole text, not from the cursor: four characters leave space
        // for "34" only, and the "56" behind the cursor is not pushed out.
        QTest::newRow("paste in the middle") << "1256" << 2 << ""
                                             << "3456789"
                                             << "123456";
        // The selected text goes first, which frees all six places although the edit was full.
        QTest::newRow("paste over a selection") << "999999" << -1 << ""
                                                << "abcdefgh"
                                                << "abcdef";
        // A text from code may exceed the limit. Typing then adds nothing, but it must not cut the
        // text back to six either.
        QTest::newRow("typing past the limit of a long text") << "123456789" << 9 << "x"
                                                              << ""
                                                              << "123456789";
        // Nine characters become eight, still over the limit: an edit that shortens the text is
        // accepted as it is.
        QTest::newRow("deleting from a long text") << "123456789" << 9 << "\b"
                                                   << ""
                                                   << "12345678";
    }

    void editLimit() {
        QFETCH(QString, initial);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, result);
        SkinEdit edit;
        // Set before the text, so the comparison after setText shows that the limit leaves text
        // from code alone.
        edit.setCharLimit(6);
        edit.setText(initial);
        QCOMPARE(edit.text(), initial);
        edit.show();
        if (cursor < 0)
            edit.selectAll();
        else
            edit.setCursorPosition(cursor);
        // Sent key by key because a "\b" in the row stands for the Backspace key and not for a
        // character to type.
        for (QChar c : typed) {
            if (c == u'\b')
                QTest::keyClick(&edit, Qt::Key_Backspace);
            else
                QTest::keyClicks(&edit, QString(c));
        }
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            edit.paste();
        }
        QCOMPARE(edit.text(), result);
    }

    // Without a limit there is none, not even Qt's default of 32767 characters.
    void editWithoutALimitTakesAnyLength() {
        SkinEdit edit;
        // 99998 blanks and two digits make 100000 characters, well past 32767. The digits at the
        // end would be the first to go if the text were cut.
        const QString blanksThenNumber = QString(99998, u' ') + QStringLiteral("42");
        edit.setText(blanksThenNumber);
        QCOMPARE(edit.text(), blanksThenNumber);
        // Emptied so that the paste has to bring in the whole text by itself; otherwise the text
        // from setText could satisfy the last comparison.
        edit.clear();
        edit.show();
        QGuiApplication::clipboard()->setText(blanksThenNumber);
        edit.paste();
        QCOMPARE(edit.text(), blanksThenNumber);
    }

    void disabledEditKeepsItsTextAndTakesNoFocus() {
        SkinEdit edit;
        edit.setText("1");
        edit.setEnabled(false);
        QCOMPARE(edit.text(), QStringLiteral("1"));
        edit.show();
        edit.setFocus();
        QVERIFY(!edit.hasFocus());
    }

    // Lines leave out an empty last line after a final line break.
    void memoLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("one line") << "5" << QStringList{"5"};
        QTest::newRow("final break") << "5\n6\n" << QStringList{"5", "6"};
        // Only the empty line after the break is left out, so a lone break still counts as one
        // line, unlike the empty text above.
        QTest::newRow("one empty line") << "\n" << QStringList{""};
        QTest::newRow("empty line inside") << "5\n\n6" << QStringList{"5", "", "6"};
        QTest::newRow("blanks are kept") << " 5\t\n6 " << QStringList{" 5\t", "6 "};
    }

    void memoLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        SkinMemo memo;
        memo.SetText(text);
        QCOMPARE(memo.Lines(), lines);
        QCOMPARE(memo.LineCount(), lines.size());
    }

    void memoChangeEvent() {
        SkinMemo memo;
        QSignalSpy change(&memo, &SkinMemo::Change);
        memo.SetText("1\n2");
        QCOMPARE(change.count(), 1);
        // Setting an equal text must not raise the event again, so the count stays at 1.
        memo.SetText("1\n2");  // the same text: no change
        QCOMPARE(change.count(), 1);
        memo.Add("3");
        QCOMPARE(change.count(), 2);
        QCOMPARE(memo.Text(), QStringLiteral("1\n2\n3"));
        memo.Clear();  // silent
        QCOMPARE(change.count(), 2);
        QCOMPARE(memo.LineCount(), 0);
        // The first line of an empty list gets no break in front. This raises the third change,
        // and the key typed below the fourth.
        memo.Add("7");
        QCOMPARE(memo.Text(), QStringLiteral("7"));
        memo.show();
        memo.setFocus();
        QTest::keyClicks(&memo, "8");  // every edit by the user
        QCOMPARE(change.count(), 4);
    }

    // A paste replaces the selection and leaves the cursor after the pasted text, small or
    // large (a large one takes another way in), whatever its line ends.
    void memoPaste_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<bool>("overSelection");
        // One size below and one just above the bulk threshold, so both ways of inserting run with
        // each line end and each cursor state, twelve rows in all.
        for (const int lines : {3, SkinMemo::kBulkPasteLines + 1}) {
            for (const char* end : {"\n", "\r\n", "\r"}) {
                for (const bool over : {false, true}) {
                    // For a one-character line end, end[1] is the terminating zero, so a nonzero
                    // value there can only mean CR LF.
                    const QByteArray name = QByteArray::number(lines) + " lines, " +
                                            (end[1]           ? "CR LF"
                                             : end[0] == '\n' ? "LF"
                                                              : "CR") +
                                            (over ? ", over a selection" : ", into the end");
                    QTest::newRow(name.constData()) << lines << QString(end) << over;
                }
            }
        }
    }

    void memoPaste() {
        QFETCH(int, lines);
        QFETCH(QString, lineEnd);
        QFETCH(bool, overSelection);
        QStringList pastedLines;
        for (int i = 0; i < lines; ++i)
            pastedLines << QString::number(i * 7);
        // The paste ends with a line break too, which matters for the line counts below.
        const QString pasted = pastedLines.join(lineEnd) + lineEnd;

        SkinMemo memo;
        memo.SetText("10\n20\n30");
        memo.show();
        memo.setFocus();
        QTextCursor cursor = memo.textCursor();
        if (overSelection) {
            // In "10\n20\n30" the first line and its break take positions 0 to 2, so "20" lies
            // between 3 and 5.
            cursor.setPosition(3);  // "20"
            cursor.setPosition(5, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::End);
        }
        memo.setTextCursor(cursor);
        // Created after SetText, so it counts only what the paste raises.
        QSignalSpy change(&memo, &SkinMemo::Change);
        QApplication::clipboard()->setText(pasted);
        memo.paste();

        // Whatever line ends were pasted, the memo's text has "\n" alone.
        const QString inserted = pastedLines.join(u'\n') + u'\n';
        const QString expected =
            overSelection ? "10\n" + inserted + "\n30" : "10\n20\n30" + inserted;
        QCOMPARE(memo.Text(), expected);
        // The number of events for one paste is left open; at least one must come.
        QVERIFY(change.count() >= 1);
        // The paste starts at 3, or at 8, the length of the old text. Three lines give
        // "0\n7\n14\n", 7 characters, so the cursor ends at 10 or 15.
        QCOMPARE(memo.textCursor().position(), (overSelection ? 3 : 8) + inserted.size());
        // Over the selection, "10", the empty rest of the replaced line and "30" add three lines.
        // At the end, the first pasted line joins "30" and the empty last line is not counted, so
        // only two are added.
        QCOMPARE(memo.LineCount(), lines + (overSelection ? 3 : 2));
    }

    // Adding to a list that ends with a line break fills its empty last line.
    void memoAddAfterFinalBreak() {
        SkinMemo memo;
        memo.SetText("1\n");
        memo.Add("2");
        QCOMPARE(memo.Lines(), QStringList({"1", "2"}));
    }

    void memoScrollBarFollowsAndScrolls() {
        QWidget panel;
        panel.resize(77, 67);
        // The panel owns the memo and the bar and deletes them when it goes out of scope.
        auto* memo = new SkinMemo(&panel);
        memo->setGeometry(0, 0, 58, 67);
        auto* bar = new SkinScrollBar(&panel);
        bar->setGeometry(58, 0, 19, 67);
        memo->SetScrollBar(bar);
        memo->SetText("1");
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Retried, since the layout that settles the scroll range may come only after events are
        // processed.
        QTRY_VERIFY(!bar->isEnabled());  // the text fits

        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << QString::number(i);
        memo->SetText(many.join('\n'));
        QTRY_VERIFY(bar->isEnabled());
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->maximum(), memo->verticalScrollBar()->maximum());

        // Both directions are tested with different values, the maximum and then 1, so a link that
        // works one way only is found out.
        bar->setValue(bar->maximum());  // the bar scrolls the list
        QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
        memo->verticalScrollBar()->setValue(1);  // the list moves the bar
        QCOMPARE(bar->value(), 1);
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    }

    // Click comes from the user's picking another item, never from code.
    void radioGroupClick() {
        SkinRadioGroup group;
        group.resize(149, 71);
        group.setItems({"Left button", "Middle button", "Right button"});
        group.setItemIndex(0);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        QSignalSpy click(&group, &SkinRadioGroup::Click);

        QTest::mouseClick(group.itemButton(0), Qt::LeftButton);  // already selected
        QCOMPARE(click.count(), 0);
        QTest::mouseClick(group.itemButton(2), Qt::LeftButton);
        QCOMPARE(click.count(), 1);
        QCOMPARE(group.itemIndex(), 2);
        QTest::mouseClick(group.itemButton(2), Qt::LeftButton);
        QCOMPARE(click.count(), 1);
        QVERIFY(group.itemButton(2)->isChecked());

        group.setItemIndex(1);  // from code
        QCOMPARE(click.count(), 1);
        QVERIFY(group.itemButton(1)->isChecked());
        QVERIFY(!group.itemButton(2)->isChecked());

        // The arrow keys act on the focused button, so Down moves from item 1 to item 2. Unlike
        // setItemIndex just before, this counts as the user's choice.
        group.itemButton(1)->setFocus();
        QTest::keyClick(group.itemButton(1), Qt::Key_Down);  // the arrow keys pick too
        QCOMPARE(click.count(), 2);
        QCOMPARE(group.itemIndex(), 2);

        // An index of -1 means no selection, and the button checked before must be cleared as
        // well.
        group.setItemIndex(-1);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!group.itemButton(i)->isChecked());
        QCOMPARE(group.itemIndex(), -1);
    }

    void radioGroupIndexStoredBeforeItems() {
        SkinRadioGroup group;
        // At this point there is no button to check yet. The group has to keep the index and apply
        // it when the items arrive.
        group.setItemIndex(1);
        group.setItems({"a", "b"});
        QCOMPARE(group.itemIndex(), 1);
        QVERIFY(group.itemButton(1)->isChecked());
    }

    // A run sets the text before every click: each text is the control's text when set, the
    // screen follows at frame rate, and the last text of a burst is the one left showing.
    void textLineBurst() {
        SkinTextLine line;
        line.resize(200, 20);
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line));
        // Installed once the window is exposed, to keep the first showing out of the count.
        PaintLog log(line);

        constexpr int kTexts = 1000;
        for (int i = 1; i <= kTexts; ++i) {
            const QString text = QStringLiteral("%1 [%2]").arg(i).arg(kTexts);
            line.setText(text);
            QCOMPARE(line.text(), text);
            // Gives the line a chance to paint after every single text, so a low paint count comes
            // from the control holding back and not from a blocked event loop.
            QCoreApplication::processEvents();
        }
        // The last text may still be waiting for its frame when the loop ends, hence the retry.
        QTRY_VERIFY(!log.painted.isEmpty() && log.painted.last() == QStringLiteral("1000 [1000]"));
        // Fewer than 500 paints for 1000 texts shows that many texts were skipped on screen;
        // painting each one would fail here.
        QVERIFY2(log.painted.size() < kTexts / 2, qPrintable(QString::number(log.painted.size())));
    }

    void textLineReadsAsStaticText() {
        SkinTextLine line;
        line.setText(QStringLiteral("7 [100]"));
        // Asks for what a screen reader would get: the role, and the current text as the name.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&line);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::StaticText);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("7 [100]"));
    }

    void textLineShowsAFirstChangeAtOnce() {
        SkinTextLine line;
        line.resize(200, 20);
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line));
        // Lets any frame begun by the first showing run out, so that the next change does not fall
        // within it and get delayed.
        QTest::qWait(3 * SkinTextLine::kFrameMs);  // a quiet frame
        PaintLog log(line);
        line.setText(QStringLiteral("3"));
        QCoreApplication::processEvents();  // no timer needed
        // Exactly one entry: the change was painted during that one round of events, and not
        // twice.
        QCOMPARE(log.painted, QStringList{QStringLiteral("3")});
    }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
