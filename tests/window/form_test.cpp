// The main window as built from its form description: every control with its kind, parent,
// place, text, initial state and limits; the tab order; what start-up leaves behind; and the
// skinned frame (caption bar, roll-up, system menu).

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "platform/fake/fake_platform.h"
#include "window/application.h"
#include "window/caption_bar.h"
#include "window/main_form.h"
#include "window/skin_controls.h"
#include "window/skin_edit.h"
#include "window/skin_memo.h"
#include "window/skin_radio_group.h"
#include "window/skin_text_line.h"

namespace fake = platform::fake;

namespace {

// Set once as the application's title before the first form is built, then expected again as the
// form's caption and window title. The caption bar's row in kControls spells the same text out, so
// a new title has to be changed in both places.
const QString kTitle = QStringLiteral("Tapwright v2.2 by Norvane");

// Bits to be or-ed together in Control::state. A bit left out is checked as well: a row without
// Hidden demands a control that is not hidden, and one without Disabled demands an enabled one.
enum State : unsigned { None = 0, Hidden = 1, Disabled = 2, Checked = 4 };

// The expected state of one control. The rows are filled in by position, so adding or moving a
// field means changing each row of kControls.
struct Control {
    // The object name the control is found by; it also labels the control's test row.
    const char* name;
    // Compared with the exact class name, so a class derived from the one named here does not
    // match.
    const char* kind;
    const char* parent;
    // Relative to the parent widget, not to the window.
    QRect place;
    bool autoSize;  // the label fits its text: only its left and top are stored
    QString text;   // text, caption or title
    // Read for radio groups only, like itemIndex; other rows leave it empty and the index at -1.
    QStringList items;
    int itemIndex;  // radio groups
    unsigned state;
    int charLimit;           // edits: 0 is none
    // Null skips the pixel height and the weight too, not just the family.
    const char* fontFamily;  // null: not checked
    int fontPixels;          // the characters' height in pixels
    bool fontBold;
};

// The skin gives its radio items a size of their own.
constexpr int kRadioItemPixels = 11;

// The 30 spaces are part of the compared text. edit3, a sibling of the group, is placed over the
// group's rectangle, 50 pixels from its left edge (56 - 6).
const QString kForItem = QStringLiteral("For") + QString(30, u' ') + QStringLiteral("miliseconds");

// In the order of the form description.
// clang-format off
const Control kControls[] = {
    // name, kind, parent, place, autoSize, text, items, itemIndex, state, charLimit, font
    {"Label1", "QLabel", "clientArea", {26, 18, 79, 13}, true, "Number of clicks", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label2", "QLabel", "clientArea", {26, 40, 60, 13}, true, "Click interval", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label3", "QLabel", "clientArea", {190, 42, 54, 13}, true, "miliseconds", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label5", "QLabel", "clientArea", {190, 64, 27, 13}, true, "clicks", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label6", "QLabel", "clientArea", {88, 222, 265, 21}, false, "www.norvane.example", {}, -1, None, 0, "Comic Sans MS", 15, true},
    {"Label4", "QLabel", "clientArea", {26, 64, 71, 13}, true, "Autostop every", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label10", "QLabel", "clientArea", {100, 246, 245, 13}, true, "Note: Press ESCAPE stop the clicker or F2 to start it", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label9", "SkinTextLine", "clientArea", {6, 176, 433, 21}, false, "    ", {}, -1, None, 0, "Comic Sans MS", 13, true},
    {"autostopBox", "SkinRadioGroup", "clientArea", {6, 84, 191, 91}, false, "Autostop options", {kForItem, "Random delays"}, 0, Hidden, 0, "Arial", 12, false},
    {"Button1", "SkinButton", "clientArea", {144, 198, 75, 25}, false, "GO !", {}, -1, None, 0, "Arial", 12, false},
    {"Button2", "SkinButton", "clientArea", {224, 198, 75, 25}, false, "STOP", {}, -1, None, 0, "Arial", 12, false},
    {"PCheck1", "SkinCheckBox", "clientArea", {4, 58, 21, 25}, false, "", {}, -1, None, 0, "Arial", 12, false},
    {"edit1", "SkinEdit", "clientArea", {110, 38, 77, 18}, false, "100", {}, -1, None, 0, "Arial", 12, false},
    {"edit2", "SkinEdit", "clientArea", {110, 62, 77, 18}, false, "1", {}, -1, Disabled, 0, "Arial", 12, false},
    {"click", "SkinEdit", "clientArea", {110, 14, 77, 18}, false, "100", {}, -1, None, 0, "Arial", 12, false},
    {"RadioGroup1", "SkinRadioGroup", "clientArea", {286, 10, 149, 71}, false, "Button to click", {"Left button", "Middle button", "Right button"}, 0, None, 0, "Arial", 12, false},
    {"edit3", "SkinEdit", "clientArea", {56, 108, 77, 18}, false, "100", {}, -1, Hidden, 0, "Arial", 12, false},
    {"RandomIntervalsBox", "SkinGroupBox", "clientArea", {206, 84, 229, 91}, false, "Random delays (7 in list) [miliseconds]", {}, -1, Hidden, 0, "Arial", 12, false},
    {"Panel1", "QFrame", "RandomIntervalsBox", {1, 23, 77, 67}, false, "", {}, -1, None, 0, nullptr, 0, false},
    {"memoIntervals", "SkinMemo", "Panel1", {0, 0, 58, 67}, false, "100\n200\n400\n500\n760\n2500\n16000", {}, -1, None, 0, "Arial", 12, false},
    {"bsSkinScrollBar1", "SkinScrollBar", "Panel1", {58, 0, 19, 67}, false, "", {}, -1, None, 0, nullptr, 0, false},
    {"Panel2", "QFrame", "RandomIntervalsBox", {78, 23, 150, 67}, false, "", {}, -1, None, 0, nullptr, 0, false},
    {"Label7", "QLabel", "Panel2", {4, 28, 35, 13}, true, "Range:", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label8", "QLabel", "Panel2", {4, 51, 56, 13}, true, "How many?", {}, -1, None, 0, "MS Sans Serif", 11, false},
    {"Label11", "QLabel", "Panel2", {91, 24, 8, 19}, true, "-", {}, -1, None, 0, "Comic Sans MS", 13, true},
    {"bsSkinButton1", "SkinButton", "Panel2", {1, 1, 148, 13}, false, "Generate random delays", {}, -1, None, 0, "Arial", 10, false},
    {"minInterval", "SkinEdit", "Panel2", {47, 25, 43, 18}, false, "10", {}, -1, None, 6, "Arial", 12, false},
    {"maxInterval", "SkinEdit", "Panel2", {99, 25, 43, 18}, false, "500", {}, -1, None, 6, "Arial", 12, false},
    {"maxIntervals", "SkinEdit", "Panel2", {73, 47, 43, 18}, false, "15", {}, -1, None, 3, "Arial", 12, false},
    {"bsBusinessSkinForm1", "SkinCaptionBar", "Form1", {0, 0, 442, 30}, false, "Tapwright v2.2 by Norvane", {}, -1, None, 0, nullptr, 0, false},
};
// clang-format on

QString TextOf(QWidget* w) {
    // Each cast yields null for a widget of another class, so the first branch that fits gives the
    // text.
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* line = qobject_cast<SkinTextLine*>(w))
        return line->text();
    // Reaches SkinButton through its base class, which is how "GO !" and "STOP" are read.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* memo = qobject_cast<SkinMemo*>(w))
        return memo->Text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    if (auto* bar = qobject_cast<SkinCaptionBar*>(w))
        return bar->caption();
    // Panels and the scroll bar end up here; a null QString compares equal to the "" in their
    // rows. A new kind of control that has a text needs its own branch above, or it reads as
    // empty.
    return {};
}

// Lists what a user would see, mnemonic ampersands included. Separators and hidden actions are
// left out, so a position in this list need not be the index in actions().
QStringList MenuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->isVisible())
            texts << a->text();
    }
    return texts;
}

}  // namespace

// Qt Test calls init and cleanup around each test function and around each data row, so each of
// the kControls rows is checked on a newly built form and no test sees another's changes.
class FormTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once, before the first init, so the title is already set when a form is constructed.
    void initTestCase() { SetApplicationTitle(kTitle); }

    void init() {
        // Must come before the form is built: construction registers the F2 hot key, and
        // startUpLeavesTheWindowIdle counts exactly one registration. Resetting afterwards would
        // lose that call, and not resetting would leave those of earlier forms in the record.
        fake::Reset();
        Form1 = new TForm1;
    }

    void cleanup() {
        delete Form1;
        // Nothing here clears the pointer, so this checks that destroying the form does.
        QCOMPARE(Form1, nullptr);
    }

    void controls_data() {
        QTest::addColumn<int>("row");
        // Only the index travels through the data table; controls() looks the row up again. The
        // control's name as the tag tells which one failed.
        for (int i = 0; i < int(std::size(kControls)); ++i)
            QTest::addRow("%s", kControls[i].name) << i;
    }

    void controls() {
        QFETCH(int, row);
        const Control& c = kControls[row];
        // The search is recursive, so controls inside Panel1 and Panel2 are found from the form as
        // well; the parent is therefore checked separately below.
        auto* w = Form1->findChild<QWidget*>(QString::fromLatin1(c.name));
        QVERIFY2(w, c.name);
        QCOMPARE(w->metaObject()->className(), c.kind);
        QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        QCOMPARE(w->pos(), c.place.topLeft());
        // An auto-sized label's width follows the font's metrics, so the stored size, such as 79
        // by 13 for Label1, is not compared. The label only has to be at least as wide as its size
        // hint.
        if (c.autoSize) {
            QVERIFY2(w->width() >= w->sizeHint().width(), "the label's text is cut off");
        } else {
            QCOMPARE(w->size(), c.place.size());
        }
        QCOMPARE(TextOf(w), c.text);
        // The form is not shown in this test, so isVisible() would be false for every control.
        // isHidden() tells only whether the control itself was hidden: Panel1 is not, though its
        // parent RandomIntervalsBox is.
        QCOMPARE(w->isHidden(), bool(c.state & Hidden));
        QCOMPARE(w->isEnabled(), !(c.state & Disabled));
        if (auto* check = qobject_cast<QCheckBox*>(w))
            QCOMPARE(check->isChecked(), bool(c.state & Checked));
        if (auto* group = qobject_cast<SkinRadioGroup*>(w)) {
            QCOMPARE(group->items(), c.items);
            QCOMPARE(group->itemIndex(), c.itemIndex);
            for (int i = 0; i < c.items.size(); ++i) {
                // Checks the unselected items too, so exactly the item at itemIndex may be
                // checked.
                QCOMPARE(group->itemButton(i)->isChecked(), i == c.itemIndex);
                // The style may set the font only when the widget is polished, which otherwise
                // waits until it is shown.
                group->itemButton(i)->ensurePolished();
                QCOMPARE(group->itemButton(i)->font().pixelSize(), kRadioItemPixels);
            }
        }
        if (auto* edit = qobject_cast<SkinEdit*>(w))
            QCOMPARE(edit->charLimit(), c.charLimit);
        w->ensurePolished();  // with the skin's font where the skin gives one
        const QFont font = w->font();
        if (c.fontFamily) {
            // QFont::family() gives the family that was asked for, not the one the system
            // substitutes, so the font need not be installed.
            QCOMPARE(font.family(), QString::fromLatin1(c.fontFamily));
            QCOMPARE(font.pixelSize(), c.fontPixels);
            QCOMPARE(font.bold(), c.fontBold);
        }
    }

    void label6IsCentredWithAHandCursor() {
        QCOMPARE(Form1->Label6->cursor().shape(), Qt::PointingHandCursor);
        // A bit test, because the alignment may carry a vertical flag as well.
        QVERIFY(Form1->Label6->alignment() & Qt::AlignHCenter);
        QVERIFY(Form1->Label9->alignment() & Qt::AlignHCenter);
    }

    // Tab follows the stored tab order; inside a group its items take the focus.
    void tabOrder() {
        // edit2 is disabled, and autostopBox and edit3 are hidden at start-up, yet they are
        // listed: the walk below looks at the focus policy alone, whereas a real Tab key would
        // pass over them.
        const QStringList expected{"Button1",
                                   "Button2",
                                   "PCheck1",
                                   "edit1",
                                   "edit2",
                                   "click",
                                   "autostopBox/item0",
                                   "autostopBox/item1",
                                   "RadioGroup1/item0",
                                   "RadioGroup1/item1",
                                   "RadioGroup1/item2",
                                   "edit3",
                                   "memoIntervals",
                                   "bsSkinButton1",
                                   "minInterval",
                                   "maxInterval",
                                   "maxIntervals"};
        QStringList chain;
        QWidget* w = Form1->Button1;
        // The focus chain is a ring, so the walk begins at Button1 and ends on coming back to it;
        // testing at the end lets Button1 itself be collected. It also stops at 18 names, one more
        // than the 17 expected, which is enough to fail the comparison.
        do {
            // The ring also holds widgets that Tab does not stop at and those outside the client
            // area, such as the caption bar's; both are left out.
            if ((w->focusPolicy() & Qt::TabFocus) && Form1->isAncestorOf(w) &&
                Form1->clientArea->isAncestorOf(w)) {
                // Items are named item0, item1 and so on in both groups, so the group's name is
                // put in front to tell them apart.
                const bool item = qobject_cast<QRadioButton*>(w) != nullptr;
                chain << (item ? w->parentWidget()->objectName() + "/" + w->objectName()
                               : w->objectName());
            }
            w = w->nextInFocusChain();
        } while (w != Form1->Button1 && chain.size() <= expected.size());
        QCOMPARE(chain, expected);
    }

    void windowPlaceCaptionAndTitle() {
        QCOMPARE(Form1->pos(), QPoint(379, 198));
        // The client area starts below the 30-pixel caption bar, and 30 + 267 gives the window's
        // height of 297.
        QCOMPARE(Form1->clientArea->geometry(), QRect(0, 30, 442, 267));
        QCOMPARE(Form1->size(), QSize(442, 297));
        QCOMPARE(Form1->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(Form1->font().pixelSize(), 11);
        QVERIFY(Form1->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(Form1->Caption(), kTitle);
        QCOMPARE(Form1->windowTitle(), kTitle);
        QCOMPARE(ApplicationTitle(), kTitle);
    }

    // Removing the line break must not cut into the last line when there is none.
    void formCreateTidiesTheDelayList_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("tidied");
        QTest::addColumn<int>("lines");
        QTest::newRow("trailing break") << "100\n200\n"
                                        << "100\n200" << 2;
        QTest::newRow("no trailing break") << "100\n200"
                                           << "100\n200" << 2;
        // The only break goes, and an empty text counts as no lines rather than one.
        QTest::newRow("one empty line") << "\n"
                                        << "" << 0;
        QTest::newRow("empty") << ""
                               << "" << 0;
        // Only one break is removed: "100\n\n" becomes "100\n". That counts as one line, since a
        // final break ends a line and does not begin another.
        QTest::newRow("two breaks") << "100\n\n"
                                    << "100\n"
                                    << 1;
    }

    void formCreateTidiesTheDelayList() {
        QFETCH(QString, stored);
        QFETCH(QString, tidied);
        QFETCH(int, lines);
        Form1->memoIntervals->SetText(stored);
        // Construction has already run this on the form's own list; it is run again here on the
        // replaced text.
        Form1->FormCreate();
        QCOMPARE(Form1->memoIntervals->Text(), tidied);
        QCOMPARE(Form1->memoIntervals->LineCount(), lines);
    }

    void startUpLeavesTheWindowIdle() {
        QCOMPARE(Form1->memoIntervals->Lines(),
                 QStringList({"100", "200", "400", "500", "760", "2500", "16000"}));
        QCOMPARE(Form1->RandomIntervalsBox->title(),
                 QStringLiteral("Random delays (7 in list) [miliseconds]"));
        QCOMPARE(Form1->Label9->text(), QStringLiteral("    "));
        // F2 alone is registered, once, by FormCreate; Escape is not.
        const auto registrations = fake::CallsOf(fake::CallKind::RegisterHotKey);
        // Ends the test on a mismatch, so the element read next exists.
        QCOMPARE(registrations.size(), std::size_t(1));
        QCOMPARE(registrations[0].vk, 113u);
        QCOMPARE(registrations[0].modifiers, 0u);
        QVERIFY(fake::IsRegistered(0, 113));
        QVERIFY(!fake::IsRegistered(0, 27));
        // A hot key holds its key whether or not it is enabled: globalHotKey1 already has Escape
        // (27) but is not registered, while globalHotKey2 has F2 (113) and is.
        QVERIFY(Form1->globalHotKey2->Enabled());
        QVERIFY(!Form1->globalHotKey1->Enabled());
        QCOMPARE(Form1->globalHotKey1->Key(), TShortCut(27));
        QCOMPARE(Form1->globalHotKey2->Key(), TShortCut(113));
    }

    void destroyingTheFormReleasesF2() {
        // If the check below fails, the test returns with Form1 null, and the delete in cleanup
        // then does nothing.
        delete Form1;
        QVERIFY(!fake::IsRegistered(0, 113));
        Form1 = new TForm1;  // for cleanup
    }

    // Roll-up by the caption button, by the system menu and by a double-click on the caption.
    void rollUpAndRestore_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("caption button") << 0;
        QTest::newRow("system menu") << 1;
        QTest::newRow("double-click") << 2;
    }

    void rollUpAndRestore() {
        QFETCH(int, way);
        SkinCaptionBar* bar = Form1->bsBusinessSkinForm1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // Called twice in each row: the same gesture has to roll the window up and then restore
        // it.
        const auto toggle = [&] {
            switch (way) {
                case 0:
                    QTest::mouseClick(bar->RollUpButton(), Qt::LeftButton);
                    break;
                case 1:
                    // Taken by its index in the full action list, where Minimize comes first. The
                    // same action rolls up and restores, so inserting an action before it breaks
                    // this row.
                    bar->SystemMenu()->actions()[1]->trigger();
                    break;
                default:
                    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(150, 15));
                    break;
            }
        };
        QCOMPARE(MenuTexts(bar->SystemMenu()), QStringList({"Mi&nimize", "Ro&llUp", "&Close"}));
        toggle();
        QVERIFY(bar->RolledUp());
        // Only the caption bar's height remains; the width must stay as it was.
        QCOMPARE(Form1->height(), 30);
        QCOMPARE(Form1->width(), 442);
        QCOMPARE(MenuTexts(bar->SystemMenu()), QStringList({"Mi&nimize", "&Restore", "&Close"}));
        toggle();
        QVERIFY(!bar->RolledUp());
        // The full height comes back: 30 for the bar and 267 for the client area.
        QCOMPARE(Form1->height(), 297);
        QCOMPARE(MenuTexts(bar->SystemMenu()), QStringList({"Mi&nimize", "Ro&llUp", "&Close"}));
    }

    void closeShortcutIsAltF4() {
        // Relies on Close being the last action of the menu.
        const QList<QAction*> actions = Form1->bsBusinessSkinForm1->SystemMenu()->actions();
        QCOMPARE(actions.back()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    }

    void closeButtonClosesTheWindow() {
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTest::mouseClick(Form1->bsBusinessSkinForm1->CloseButton(), Qt::LeftButton);
        // Closing must hide the form without deleting it, since it is still used here and deleted
        // in cleanup.
        QVERIFY(!Form1->isVisible());
    }

    // Without a window manager's move the caption moves the window itself.
    void draggingTheCaptionMovesTheWindow() {
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        SkinCaptionBar* bar = Form1->bsBusinessSkinForm1;
        const QPoint start = Form1->pos();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(150, 15));
        // Built by hand to state that the left button is held during the move. The global position
        // is worked out while the window is still at its start, so it lies (40, 30) from the
        // press. The point is below the 30-pixel bar, but the event is sent to the bar directly
        // and still reaches it.
        QMouseEvent move(QEvent::MouseMove, QPointF(190, 45), bar->mapToGlobal(QPointF(190, 45)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        // The window has moved by now, so this local point lies a further (40, 30) away on the
        // screen; the release must not move the window again.
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(190, 45));
        // From (150, 15) to (190, 45) is 40 to the right and 30 down.
        QCOMPARE(Form1->pos(), start + QPoint(40, 30));
    }
};

// Supplies main() with a QApplication, which the widgets need before they can be created.
QTEST_MAIN(FormTest)
#include "form_test.moc"
