// The error box: its caption, icon, text and single button, and every way of closing it.

#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

#include "window/caption_bar.h"
#include "window/skin_controls.h"
#include "window/skin_message.h"

namespace {

// Runs check on the box once it is open; check closes it.
template <class Check>
void WhileOpen(Check check) {
    // ShowErrorBox returns only after the box has closed, so the check is queued beforehand and
    // runs from the box's own event loop. The lambda copies check because WhileOpen has returned
    // by then.
    QTimer::singleShot(0, [check] {
        // Polls while serving events. On a time-out the macro returns from the lambda, so check is
        // never handed a null box.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SkinMessageBox*>(QApplication::activeModalWidget()),
                                 10000);
        check(qobject_cast<SkinMessageBox*>(QApplication::activeModalWidget()));
    });
}

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void looksAsAnErrorBox() {
        // A failed QCOMPARE or QVERIFY in the lambda leaves only the lambda, so this flag stays
        // false unless every check passed.
        bool checked = false;
        WhileOpen([&](SkinMessageBox* box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
            QCOMPARE(box->CaptionBar()->caption(), QStringLiteral("Error"));
            QCOMPARE(box->Text(), QStringLiteral("No intervals !"));
            QCOMPARE(box->OkButton()->text(), QStringLiteral("OK"));
            QVERIFY(box->OkButton()->isDefault());
            QCOMPARE(box->findChildren<QPushButton*>().size(), 1);
            QVERIFY(box->findChild<QLabel*>("messageIcon")->pixmap().width() > 0);
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
            const QRect screen = box->screen()->availableGeometry();
            // The horizontal and vertical offsets are added: 1 and 1 pass, 2 and 1 fail.
            QVERIFY((box->frameGeometry().center() - screen.center()).manhattanLength() <= 2);
            QVERIFY(!box->CaptionBar()->RollUpButton()->isVisibleTo(box));
            checked = true;
            // Must come last, since the click ends the modal loop that ShowErrorBox is waiting in.
            box->OkButton()->click();
        });
        ShowErrorBox(QStringLiteral("No intervals !"));
        QVERIFY(checked);
    }

    void everyWayClosesIt_data() {
        // The numbers select the switch cases in everyWayClosesIt; 3 takes the default branch.
        QTest::addColumn<int>("way");
        QTest::newRow("OK") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("Escape") << 2;
        QTest::newRow("close button") << 3;
    }

    void everyWayClosesIt() {
        QFETCH(int, way);
        WhileOpen([way](SkinMessageBox* box) {
            switch (way) {
                case 0:
                    QTest::mouseClick(box->OkButton(), Qt::LeftButton);
                    break;
                case 1:
                    // The key goes to the box itself, not to its OK button.
                    QTest::keyClick(box, Qt::Key_Return);
                    break;
                case 2:
                    QTest::keyClick(box, Qt::Key_Escape);
                    break;
                default:
                    QTest::mouseClick(box->CaptionBar()->CloseButton(), Qt::LeftButton);
                    break;
            }
        });
        QTimer guard;  // a box that does not close fails the test instead of hanging it
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        // Started before the blocking call below, and longer than the 10 seconds WhileOpen may
        // wait for the box.
        guard.start(20000);
        ShowErrorBox(QStringLiteral("Invalid integer values !"));
        // A single-shot timer turns inactive once it fires, so a still active guard means the box
        // closed without it.
        QVERIFY2(guard.isActive(), "the box had to be closed by force");
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
