#pragma once
// The program's one window, Form1: the controls of its form description (main.ui), the two
// hotkey components, the skin components, and the event handlers.
//
// The event handlers live in files by the commands they belong to: start_stop.cpp (start and
// stop), autostop_handlers.cpp (autostop options and the delay list generator), main_form.cpp
// (start-up and the rest).

#include <QWidget>
#include <memory>
#include <string>

#include "hotkey/globalHotKey.h"
#include "ui_main.h"

class SkinData;
class SkinMessage;
class StoredSkin;
class TaskbarTitle;

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

  public:
    // Builds the form from its description, creates its components with their stored
    // properties, lets them finish loading, and then runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The caption that the caption bar shows.
    QString Caption() const;
    void SetCaption(const QString& caption);

    // Shows in the status line, once, what this desktop lacks of the hotkeys and clicks (see
    // platform::DesktopLimitations); nothing when it lacks nothing.
    void ShowDesktopLimitations();

    // The desktop stopped taking the injected clicks: a run ends as by "STOP" and the error
    // box tells the user why; without a run nothing shows.
    void InjectedInputLost(const QString& text);

    // Something the desktop refused or lacks (a hotkey it did not bind, say), in the status
    // line.
    void ShowDesktopNotice(const QString& text);

    // Whether a start waits for the desktop's answer about the clicks.
    bool StartPending() const { return startPending_; }

    // Components of the form that are not controls, in the order of its description.
    std::unique_ptr<TGlobalHotKey> globalHotKey1;  // Escape: stops a run
    SkinData* bsSkinData1 = nullptr;
    StoredSkin* bsCompressedStoredSkin1 = nullptr;
    SkinMessage* bsSkinMessage1 = nullptr;
    std::unique_ptr<TGlobalHotKey> globalHotKey2;  // F2: starts a run

    // The window's title, which the task bar shows: the application title.
    TaskbarTitle* taskbarTitle = nullptr;

    // Event handlers.
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void PCheck1Click();
    void autostopBoxClick();
    void memoIntervalsChange();
    void bsSkinButton1Click();
    void Label6MouseDown();
    void globalHotKey1HotKey(TGlobalHotKey* Sender);
    void globalHotKey2HotKey(TGlobalHotKey* Sender);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // A start or stop command of another process, answered through reply.
    void CommandArrived(platform::OfferedCommand command, const platform::CommandReply& reply);
    // This program has the commands now, maybe from one that ended: it takes its keys.
    void CommandsTaken();

  private:
    void StartCommand(const platform::CommandReply* reply);
    void StopCommand(const platform::CommandReply* reply);
    void TakeKeys();
    static QString NoKeysText();
    void RestoreIdleHotKeys();
    void InjectedInputReady(const platform::InjectedInputAnswer& answer);
    bool CancelPendingStart();
    void AutoSizeLabels();
    void CreateComponents();
    void ConnectEvents();
    void Loaded();

    bool startPending_ = false;  // the desktop is asking about the clicks of a start
    int takeKeysTries_ = 0;      // left to take the keys of a program that ended
};

// The main window; null until start-up has created it.
extern TForm1* Form1;
