#pragma once
// The real program in a Wayland session whose desktop portal is the tests' stand-in
// (stand_in_portal.py) on a private session bus: its window on the test run's X server (as if
// on Xwayland), WAYLAND_DISPLAY set, and what the portal took read from the stand-in's log.
// Every test skips when DISPLAY is unset.

#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/x_window.h"
#include "tests/support/child_process.h"

namespace portal_test {

using e2e::kPatience;
using e2e::kProgramTitle;
using x11test::Result;

class StandInTest : public e2e::ProgramTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a stand-in portal with args (--replace, --no-registry, --no-shortcuts,
    // --app-id-for-all ID); it answers from then on.
    void StartPortal(const std::vector<std::string>& args = {});
    // Starts the program on the private bus and watches its titles.
    void StartTapwright(const std::vector<std::string>& extraEnv = {});

    void Set(const std::string& behaviour, const std::string& value);
    // Every call the stand-in took, in order (of the current portal).
    std::vector<std::string> Log();
    // Waits until count lines of the log begin with prefix.
    bool WaitForLog(const std::string& prefix, std::size_t count = 1);
    std::size_t Count(const std::string& prefix);
    bool AnswerStart(unsigned code);
    // The desktop forgets every restore token it handed out.
    void ForgetTokens();
    // Answers the binds held by "bind" "hold"; false when none was waiting.
    bool AnswerBinds();
    // The user answers "Add" in the first dialog that asks about shortcut (provider "sets");
    // false when none does.
    bool AnswerDialogFor(const std::string& shortcut);
    // The user cancels every "Add Keyboard Shortcuts" dialog shown (provider "sets"); false
    // when none showed.
    bool CancelBinds();
    bool Press(const std::string& key);
    // After a start that made no run: presses F2 once it is bound again, with the desktop set
    // to say yes at once.
    void PressF2AgainAllowed();
    // Waits until the stand-in has taken count buttons in all.
    bool WaitForButtons(std::size_t count);
    bool CloseSessions(const std::string& kind);
    // Waits until a title recorded at index since or later begins with prefix (since: the
    // count of titles_->Titles() before the step that should bring it).
    bool WaitForNewTitle(const std::string& prefix, std::size_t since,
                         std::chrono::milliseconds timeout = kPatience);
    // Gives the stand-in's EIS server an order (see eis_server.c); false without a server.
    bool EisOrder(const std::string& order);
    // Types the run's settings into the window.
    Result Settings(const std::string& clicks, const std::string& interval);

    const std::string& Address() const { return address_; }
    const std::string& BusFolder() const { return folder_; }
    sd_bus* Bus() const { return bus_; }

    std::unique_ptr<e2e::TitleRecorder> titles_;
    // Set before SetUp: how many match rules the private bus lets each connection have
    // (negative: the bus's own limit).
    int matchRuleLimit_ = -1;

  private:
    bool CallControl(const char* method, const char* signature, const std::string& a,
                     const std::string& b, unsigned u, bool& result);

    std::string folder_;
    std::string address_;
    std::unique_ptr<x11test::ChildProcess> daemon_;
    std::vector<std::unique_ptr<x11test::ChildProcess>> portals_;
    sd_bus* bus_ = nullptr;
};

}  // namespace portal_test
