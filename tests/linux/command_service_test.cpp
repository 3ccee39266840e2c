// The commands' service on a session bus of the test's own, with the sender's call beside it:
// the caller learns what the program made of the command (taken, refused with the reason, or
// refused when it gave no answer), a burst of calls from one connection leaves another
// caller room, and a second service that waits for the name is told once it has it.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/commands/command_service.h"
#include "tests/support/private_bus.h"

namespace {

using namespace std::chrono_literals;
using platform::commands::Command;
using platform::commands::CommandService;
using platform::commands::Reply;
using platform::commands::Send;
using platform::commands::SendResult;

constexpr const char* kAppId = "example.norvane.TapwrightServiceTest";

class CommandServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        bus_ = x11test::PrivateBus::Start(error);
        ASSERT_TRUE(bus_) << error;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    // A service served until it owns the name.
    static std::unique_ptr<CommandService> Offer(CommandService::Handler handler) {
        std::string error;
        std::unique_ptr<CommandService> service =
            CommandService::Offer(kAppId, std::move(handler), -1, error);
        EXPECT_TRUE(service) << error;
        bool acquired = false;
        if (service) {
            service->SetAcquiredHandler([&] { acquired = true; });
            EXPECT_TRUE(ServeUntil(*service, [&] { return acquired; }));
            service->SetAcquiredHandler(nullptr);
        }
        return service;
    }

    // Sends command from another thread while service is served here; its result.
    static SendResult SendServed(CommandService& service, Command command) {
        std::future<SendResult> sent =
            std::async(std::launch::async, [command] { return Send(kAppId, command); });
        do {
            service.Process();
        } while (sent.wait_for(2ms) != std::future_status::ready);
        return sent.get();
    }

    // Serves service until done holds (a generous time-out only against hangs).
    template <class Done>
    static bool ServeUntil(CommandService& service, Done done) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !done() && std::chrono::steady_clock::now() < deadline;) {
            service.Process();
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }

    std::unique_ptr<x11test::PrivateBus> bus_;
};

TEST_F(CommandServiceTest, TheCallerLearnsWhatBecameOfTheCommand) {
    std::vector<Command> seen;
    std::string answer;  // what the handler answers: empty takes, "-" gives no answer
    std::unique_ptr<CommandService> service =
        Offer([&](Command command, const std::shared_ptr<Reply>& reply) {
            seen.push_back(command);
            if (answer.empty())
                reply->Take();
            else if (answer != "-")
                reply->Refuse(answer);
        });
    ASSERT_TRUE(service);
    SendResult sent = SendServed(*service, Command::Start);
    EXPECT_EQ(sent.outcome, SendResult::Outcome::Delivered) << sent.text;

    struct Case {
        const char* answer;
        SendResult::Outcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {"", SendResult::Outcome::Delivered, ""},
        {"nothing to stop: no run is going on", SendResult::Outcome::Refused,
         "nothing to stop: no run is going on"},
        {"-", SendResult::Outcome::Refused, "the program did not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        answer = c.answer;
        sent = SendServed(*service, Command::Stop);
        EXPECT_EQ(sent.outcome, c.outcome);
        EXPECT_EQ(sent.text, c.text);
    }
    EXPECT_EQ(seen,
              (std::vector<Command>{Command::Start, Command::Stop, Command::Stop, Command::Stop}));
}

// The answers to calls made without waiting.
struct Answers {
    int answered = 0;
    int errors = 0;
};

// Calls ActivateAction("start") from connection without waiting for the answer; the
// answer is counted in answers.
void CallWithoutWaiting(sd_bus* connection, Answers& answers) {
    sd_bus_message* m = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(
                  connection, &m, kAppId, platform::commands::ObjectPathOf(kAppId).c_str(),
                  platform::commands::kApplicationInterface, "ActivateAction"),
              0);
    ASSERT_GE(sd_bus_message_append(m, "sava{sv}", "start", 0, 0), 0);
    ASSERT_GE(sd_bus_call_async(
                  connection, nullptr, m,
                  [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
                      auto* counted = static_cast<Answers*>(userdata);
                      ++counted->answered;
                      counted->errors += sd_bus_message_is_method_error(reply, nullptr) != 0;
                      return 0;
                  },
                  &answers, 10'000'000),
              0);
    sd_bus_message_unref(m);
}

// The calls waiting for their caller's user are counted per connection: a burst of one
// caller (another user's, say) leaves the next caller room.
TEST_F(CommandServiceTest, ABurstOfOneCallerLeavesAnotherRoom) {
    int taken = 0;
    std::unique_ptr<CommandService> service =
        Offer([&](Command, const std::shared_ptr<Reply>& reply) {
            ++taken;
            reply->Take();
        });
    ASSERT_TRUE(service);
    ASSERT_EQ(SendServed(*service, Command::Start).outcome, SendResult::Outcome::Delivered);

    sd_bus* burst = nullptr;
    ASSERT_GE(sd_bus_open_user(&burst), 0);
    const std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> burstHandle(burst,
                                                                    sd_bus_flush_close_unref);
    Answers burstAnswers;
    constexpr int kBurst = 40;
    for (int i = 0; i < kBurst; ++i)
        ASSERT_NO_FATAL_FAILURE(CallWithoutWaiting(burst, burstAnswers));
    ASSERT_GE(sd_bus_flush(burst), 0);
    sd_bus* other = nullptr;
    ASSERT_GE(sd_bus_open_user(&other), 0);
    const std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> otherHandle(other,
                                                                    sd_bus_flush_close_unref);
    Answers otherAnswers;
    ASSERT_NO_FATAL_FAILURE(CallWithoutWaiting(other, otherAnswers));
    ASSERT_GE(sd_bus_flush(other), 0);
    // All of them at the service before it reads any: the burst is there as the other comes.
    std::this_thread::sleep_for(300ms);

    ASSERT_TRUE(ServeUntil(*service, [&] {
        while (sd_bus_process(burst, nullptr) > 0) {
        }
        while (sd_bus_process(other, nullptr) > 0) {
        }
        return burstAnswers.answered == kBurst && otherAnswers.answered == 1;
    }));
    EXPECT_GT(burstAnswers.errors, 0) << "the burst was not bounded";
    EXPECT_EQ(otherAnswers.errors, 0) << "the other caller was refused";
}

// A second service waits behind the first for the name; it is told once the first has gone,
// and takes the commands from then on.
TEST_F(CommandServiceTest, TheSecondIsToldOnceTheNameIsItsOwn) {
    int firstTook = 0;
    int secondTook = 0;
    std::unique_ptr<CommandService> first =
        Offer([&](Command, const std::shared_ptr<Reply>& reply) {
            ++firstTook;
            reply->Take();
        });
    ASSERT_TRUE(first);

    std::string error;
    std::unique_ptr<CommandService> second = CommandService::Offer(
        kAppId,
        [&](Command, const std::shared_ptr<Reply>& reply) {
            ++secondTook;
            reply->Take();
        },
        -1, error);
    ASSERT_TRUE(second) << error;
    int secondAcquired = 0;
    second->SetAcquiredHandler([&] { ++secondAcquired; });
    // The second's request answered (it waits in the queue), and nothing told.
    for (int i = 0; i < 100; ++i) {
        second->Process();
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_EQ(secondAcquired, 0) << "the first still owns the name";

    first.reset();
    ASSERT_TRUE(ServeUntil(*second, [&] { return secondAcquired == 1; }));
    EXPECT_EQ(SendServed(*second, Command::Start).outcome, SendResult::Outcome::Delivered);
    EXPECT_EQ(secondTook, 1);
    EXPECT_EQ(firstTook, 0);
}

}  // namespace
