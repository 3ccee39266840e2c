// The autostop inputs as the user drives them: which inputs the check box and the autostop
// options show, hide, enable and disable; the size of the delay list in the caption of the
// random delays box; and the generator of random delays from a range.

#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>
#include <set>

#include "platform/fake/fake_platform.h"
#include "rtl/random.h"
#include "tests/window/run_helpers.h"
#include "window/application.h"
#include "window/main_form.h"

namespace fake = platform::fake;
using runtest::BoxCatcher;

namespace {

const QString kTitle = QStringLiteral("Tapwright v2.2 by Norvane");
const QStringList kStoredDelays{"100", "200", "400", "500", "760", "2500", "16000"};

QString Caption(int count) {
    return QStringLiteral("Random delays (%1 in list) [miliseconds]").arg(count);
}

// What the visibility rules decide.
struct Shown {
    bool edit2Enabled;
    bool optionsShown;  // autostopBox and edit3 together
    bool randomBoxShown;
};

}  // namespace

Q_DECLARE_METATYPE(Shown)

class AutostopTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { SetApplicationTitle(kTitle); }

    void init() {
        fake::Reset();
        Form1 = new TForm1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void cleanup() { delete Form1; }

    // Steps of the user: "tick" and "space" toggle the check box with the mouse or the Space
    // key, "fixed" and "random" pick an autostop option with the mouse. Every row runs once
    // with each way of toggling.
    void visibility_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<Shown>("shown");
        struct Row {
            const char* name;
            QStringList steps;
            Shown shown;
        };
        const Row rows[] = {
            {"at start", {}, {false, false, false}},
            {"ticked: fixed pause", {"tick"}, {true, true, false}},
            {"ticked: random delays", {"tick", "random"}, {true, true, true}},
            {"random delays, then fixed pause", {"tick", "random", "fixed"}, {true, true, false}},
            {"unticked with fixed pause", {"tick", "tick"}, {false, false, false}},
            {"unticked with random delays", {"tick", "random", "tick"}, {false, false, false}},
            {"reticked with random delays", {"tick", "random", "tick", "tick"}, {true, true, true}},
            {"reticked with fixed pause",
             {"tick", "random", "fixed", "tick", "tick"},
             {true, true, false}},
        };
        for (const Row& row : rows) {
            for (const char* by : {"mouse", "Space"}) {
                QStringList steps = row.steps;
                if (QString::fromLatin1(by) == "Space")
                    steps.replaceInStrings("tick", "space");
                QTest::addRow("%s (%s)", row.name, by) << steps << row.shown;
            }
        }
    }

    void visibility() {
        QFETCH(QStringList, steps);
        QFETCH(Shown, shown);
        for (const QString& step : steps) {
            if (step == "tick") {
                QTest::mouseClick(Form1->PCheck1, Qt::LeftButton);
            } else if (step == "space") {
                Form1->PCheck1->setFocus();
                QTest::keyClick(Form1->PCheck1, Qt::Key_Space);
            } else {
                QVERIFY2(Form1->autostopBox->isVisible(), "a hidden option cannot be picked");
                QTest::mouseClick(Form1->autostopBox->itemButton(step == "random" ? 1 : 0),
                                  Qt::LeftButton);
            }
        }
        QCOMPARE(Form1->PCheck1->isChecked(), shown.edit2Enabled);  // the steps took effect
        QCOMPARE(Form1->edit2->isEnabled(), shown.edit2Enabled);
        QCOMPARE(Form1->autostopBox->isVisible(), shown.optionsShown);
        QCOMPARE(Form1->edit3->isVisible(), shown.optionsShown);
        QCOMPARE(Form1->RandomIntervalsBox->isVisible(), shown.randomBoxShown);
        // The other inputs are never touched.
        QVERIFY(Form1->edit1->isEnabled());
        QVERIFY(Form1->click->isEnabled());
    }

    // The caption counts the lines, without an empty last one, after every kind of change.
    void captionFollowsTheList() {
        ShowRandomDelays();
        SkinMemo* memo = Form1->memoIntervals;
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(7));

        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(7));  // a final break is no line
        QTest::keyClicks(memo, "42");
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(8));
        QTest::keyClick(memo, Qt::Key_Backspace);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(7));

        // Generating with the stored range and count.
        QSignalSpy change(memo, &SkinMemo::Change);
        QTest::mouseClick(Form1->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(memo->LineCount(), 15);
        QCOMPARE(change.count(), 15);  // each appended line raises the change event
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(15));
        QVERIFY(memo->updatesEnabled());  // painted again once the lines are in

        // The user clearing the list.
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Delete);
        QCOMPARE(memo->Text(), QString());
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(0));
    }

    // A generation of no lines empties the list and the caption says so too, although
    // emptying the list raises no change event.
    void captionAfterGeneratingNoLines() {
        ShowRandomDelays();
        Form1->maxIntervals->setText("0");
        QTest::mouseClick(Form1->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(Form1->memoIntervals->LineCount(), 0);
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(0));

        // And a start with random delays then finds none.
        BoxCatcher boxes;
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(boxes.Messages(), QStringList{"No intervals !"});
    }

    // The range and count fields (each taking its default when not an integer) and what the
    // list holds afterwards: how many lines, each between low and high. lines -1: refused,
    // the list unchanged.
    void generate_data() {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        QTest::newRow("stored range and count") << "10"
                                                << "500"
                                                << "15" << 15 << 10LL << 500LL;
        QTest::newRow("reversed range") << "500"
                                        << "10"
                                        << "15" << -1 << 0LL << 0LL;
        QTest::newRow("250 lines are cut to 100") << "10"
                                                  << "500"
                                                  << "250" << 100 << 10LL << 500LL;
        QTest::newRow("exactly 100") << "10"
                                     << "500"
                                     << "100" << 100 << 10LL << 500LL;
        QTest::newRow("0 empties the list") << "10"
                                            << "500"
                                            << "0" << 0 << 0LL << 0LL;
        QTest::newRow("a negative count empties it too") << "10"
                                                         << "500"
                                                         << "-5" << 0 << 0LL << 0LL;
        QTest::newRow("letters in the lower bound: 100") << "abc"
                                                         << "500"
                                                         << "15" << 15 << 100LL << 500LL;
        QTest::newRow("letters in the upper bound: 1000") << "10"
                                                          << "x"
                                                          << "15" << 15 << 10LL << 1000LL;
        QTest::newRow("letters in the count: 10") << "10"
                                                  << "500"
                                                  << "many" << 10 << 10LL << 500LL;
        QTest::newRow("blank fields: the three defaults") << ""
                                                          << ""
                                                          << "" << 10 << 100LL << 1000LL;
        QTest::newRow("the lower default above the upper bound") << "abc"
                                                                 << "50"
                                                                 << "15" << -1 << 0LL << 0LL;
        QTest::newRow("equal bounds") << "7"
                                      << "7"
                                      << "5" << 5 << 7LL << 7LL;
        QTest::newRow("negative bounds") << "-50"
                                         << "-20"
                                         << "30" << 30 << -50LL << -20LL;
        QTest::newRow("widest typed range") << "-99999"
                                            << "999999"
                                            << "100" << 100 << -99999LL << 999999LL;
        QTest::newRow("the whole 32-bit range") << "-2147483648"
                                                << "2147483647"
                                                << "100" << 100 << -2147483648LL << 2147483647LL;
        QTest::newRow("2^31 values") << "0"
                                     << "2147483647"
                                     << "100" << 100 << 0LL << 2147483647LL;
        QTest::newRow("hexadecimal bounds") << "$10"
                                            << "0x20"
                                            << "20" << 20 << 16LL << 32LL;
    }

    void generate() {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, count);
        QFETCH(int, lines);
        QFETCH(qint64, low);
        QFETCH(qint64, high);
        ShowRandomDelays();
        Form1->minInterval->setText(min);
        Form1->maxInterval->setText(max);
        Form1->maxIntervals->setText(count);
        QStringList messages;
        {
            BoxCatcher boxes;
            QTest::mouseClick(Form1->bsSkinButton1, Qt::LeftButton);
            messages = boxes.Messages();
        }
        if (lines < 0) {
            QCOMPARE(messages, QStringList{"Invalid range !"});
            QCOMPARE(Form1->memoIntervals->Lines(), kStoredDelays);
            QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(7));
            return;
        }
        QVERIFY(messages.isEmpty());
        const QStringList got = Form1->memoIntervals->Lines();
        QCOMPARE(got.size(), lines);
        QCOMPARE(Form1->RandomIntervalsBox->title(), Caption(lines));
        std::set<qint64> values;
        for (const QString& line : got) {
            bool ok = false;
            const qint64 v = line.toLongLong(&ok);
            QVERIFY2(ok && QString::number(v) == line, qPrintable(line));  // plain decimal
            QVERIFY2(v >= low && v <= high, qPrintable(line));
            values.insert(v);
        }
        // Draws over a wide range are not all alike (a width that overflowed would make
        // every draw the lower bound).
        if (high - low >= 1000 && lines >= 15)
            QVERIFY2(values.size() > std::size_t(lines) / 2, "the draws hardly vary");
    }

    // Both bounds occur, and nothing outside them: 100 draws from four values miss one of
    // them with a chance of about 1e-12.
    void everyValueOfASmallRangeOccurs() {
        ShowRandomDelays();
        Form1->minInterval->setText("3");
        Form1->maxInterval->setText("6");
        Form1->maxIntervals->setText("100");
        QTest::mouseClick(Form1->bsSkinButton1, Qt::LeftButton);
        const QStringList got = Form1->memoIntervals->Lines();
        QCOMPARE(got.size(), 100);
        const std::set<QString> values(got.begin(), got.end());
        QCOMPARE(values, (std::set<QString>{"3", "4", "5", "6"}));
    }

    // The draws come from the shared generator: the same seed gives the same list.
    void drawsFromTheSharedGenerator() {
        ShowRandomDelays();
        Randomize(12345);
        QTest::mouseClick(Form1->bsSkinButton1, Qt::LeftButton);
        const QStringList first = Form1->memoIntervals->Lines();
        QTest::mouseClick(Form1->bsSkinButton1, Qt::LeftButton);
        QVERIFY(Form1->memoIntervals->Lines() != first);  // the generator moved on
        Randomize(12345);
        QTest::mouseClick(Form1->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(Form1->memoIntervals->Lines(), first);
    }

  private:
    // Ticks the check box and picks "Random delays", as the user does to reach the list.
    static void ShowRandomDelays() {
        QTest::mouseClick(Form1->PCheck1, Qt::LeftButton);
        QTest::mouseClick(Form1->autostopBox->itemButton(1), Qt::LeftButton);
        QVERIFY(Form1->RandomIntervalsBox->isVisible());
    }
};

QTEST_MAIN(AutostopTest)
#include "autostop_test.moc"
