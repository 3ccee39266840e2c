#include "window/main_form.h"

#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <cstdio>

#include "platform/platform.h"
#include "rtl/random.h"
#include "run/window_steps.h"
#include "window/application.h"
#include "window/fonts.h"
#include "window/run_display.h"
#include "window/screen_place.h"
#include "window/skin_data.h"
#include "window/skin_message.h"
#include "window/stored_skin.h"
#include "window/tab_order.h"
#include "window/taskbar_title.h"

TForm1* Form1 = nullptr;

namespace {

constexpr TShortCut kEscape = 27;
constexpr TShortCut kF2 = 113;

}  // namespace

// The application icon is a resource of this static library, registered on first use (outside
// any namespace, as Q_INIT_RESOURCE requires).
static QIcon ApplicationIcon() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tapwright-%1.png").arg(size), QSize(size, size));
    return icon;
}

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    InstallFontSubstitutes();  // before any font of the form is looked up
    setupUi(this);
    ApplyFontHeights(this);
    // The stored tab order again, with the groups standing for the controls inside them.
    SetTabOrder({Button1, Button2, PCheck1, edit1, edit2, click, autostopBox, RadioGroup1, edit3,
                 RandomIntervalsBox});
    setFixedSize(size());  // a tool window: not resizable, only rolled up
    // The stored place, unless part of the window would be off the screen there.
    move(FitOnScreen(QRect(QPoint(379, 198), size())));
    taskbarTitle = new TaskbarTitle(this);
    taskbarTitle->SetAtOnce(ApplicationTitle());
    setWindowIcon(ApplicationIcon());
    CreateComponents();
    ConnectEvents();
    platform::SetInjectionLostHandler([this](const std::string& text) {
        RunGuarded([&] { InjectedInputLost(QString::fromStdString(text)); });
    });
    platform::SetDesktopNoticeHandler([this](const std::string& text) {
        RunGuarded([&] { ShowDesktopNotice(QString::fromStdString(text)); });
    });
    platform::SetCommandHandler(
        [this](platform::OfferedCommand command, const platform::CommandReply& reply) {
            RunGuarded([&] { CommandArrived(command, reply); });
        });
    platform::SetCommandsTakenHandler([this] { RunGuarded([&] { CommandsTaken(); }); });
    Loaded();
    AutoSizeLabels();  // with the skin on, which may change the fonts
    FormCreate();
}

TForm1::~TForm1() {
    platform::SetInjectionLostHandler(nullptr);
    platform::SetDesktopNoticeHandler(nullptr);
    platform::SetCommandHandler(nullptr);
    platform::SetCommandsTakenHandler(nullptr);
    if (Form1 == this)
        Form1 = nullptr;
}

// Labels fit their text unless stored with a fixed size. The stand-in fonts are a little
// wider than the form's own, so stored widths would cut off the ends of the texts.
void TForm1::AutoSizeLabels() {
    for (QLabel* label : clientArea->findChildren<QLabel*>()) {
        if (label->property("autoSize").toBool())
            label->adjustSize();
    }
}

QString TForm1::Caption() const {
    return bsBusinessSkinForm1->caption();
}

void TForm1::SetCaption(const QString& caption) {
    bsBusinessSkinForm1->setCaption(caption);
}

void TForm1::CreateComponents() {
    // The hotkey components as stored: disabled, so reading them registers nothing. Disabled
    // is set before the key, since a key given to an enabled component registers at once.
    globalHotKey1 = std::make_unique<TGlobalHotKey>();
    globalHotKey1->SetEnabled(false);
    globalHotKey1->SetKey(kEscape);

    bsSkinData1 = new SkinData(this);
    bsSkinData1->setObjectName(QStringLiteral("bsSkinData1"));
    bsCompressedStoredSkin1 = new StoredSkin(this);
    bsCompressedStoredSkin1->setObjectName(QStringLiteral("bsCompressedStoredSkin1"));
    bsSkinData1->SetStoredSkin(bsCompressedStoredSkin1);
    bsSkinMessage1 = new SkinMessage(this);
    bsSkinMessage1->setObjectName(QStringLiteral("bsSkinMessage1"));

    globalHotKey2 = std::make_unique<TGlobalHotKey>();
    globalHotKey2->SetEnabled(false);
    globalHotKey2->SetKey(kF2);

    // The delay list's scroll bar is a control of its own beside the list.
    memoIntervals->SetScrollBar(bsSkinScrollBar1);

    // The click worker reaches the window through these steps only.
    SetWindowSteps({ShowStatus, LockControls, UnlockControls});
}

void TForm1::ConnectEvents() {
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
    // clicked, not toggled: only the user's toggling runs the handler.
    connect(PCheck1, &QCheckBox::clicked, this, Guarded([this] { PCheck1Click(); }));
    connect(autostopBox, &SkinRadioGroup::Click, this, Guarded([this] { autostopBoxClick(); }));
    connect(memoIntervals, &SkinMemo::Change, this, Guarded([this] { memoIntervalsChange(); }));
    connect(bsSkinButton1, &QPushButton::clicked, this, Guarded([this] { bsSkinButton1Click(); }));
    Label6->installEventFilter(this);
    globalHotKey1->SetOnHotKey(
        [this](TGlobalHotKey* sender) { RunGuarded([&] { globalHotKey1HotKey(sender); }); });
    globalHotKey2->SetOnHotKey(
        [this](TGlobalHotKey* sender) { RunGuarded([&] { globalHotKey2HotKey(sender); }); });
}

// Every component finishes loading once the whole form has been read.
void TForm1::Loaded() {
    globalHotKey1->Loaded();
    QString error;
    if (!bsSkinData1->Apply(error))
        std::fprintf(stderr, "tapwright: %s; using the plain look\n", qPrintable(error));
    globalHotKey2->Loaded();
}

// Closing the window withdraws a start the desktop is still asking about, so that its
// question goes with the program.
void TForm1::closeEvent(QCloseEvent* event) {
    CancelPendingStart();
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label6 && event->type() == QEvent::MouseButtonPress)
        RunGuarded([this] { Label6MouseDown(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate() {
    Randomize(SeedFromClock());

    // The stored list ends with a line break; without it the list has no empty last line.
    QString text = memoIntervals->Text();
    if (text.endsWith(u'\n'))
        text.chop(1);
    memoIntervals->SetText(text);  // raises the list's change event

    globalHotKey2->SetEnabled(true);  // F2 starts a run from now on
}

void TForm1::memoIntervalsChange() {
    RandomIntervalsBox->setTitle(
        QStringLiteral("Random delays (%1 in list) [miliseconds]").arg(memoIntervals->LineCount()));
}

// The web address is only shown.
void TForm1::Label6MouseDown() {}
