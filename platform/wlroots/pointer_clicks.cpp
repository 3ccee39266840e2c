// Clicks through one virtual pointer of the wlroots protocol, made at the first start command
// and kept to the end of the process; the worker's requests are its alone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/linux/backends.h"
#include "platform/linux/button_flags.h"
#include "platform/linux/desktop_services.h"
#include "platform/wlroots/virtual_pointer.h"

namespace platform::session {
namespace {

using wlroots::VirtualPointer;

// The evdev code of each button (linux/input-event-codes.h).
std::uint32_t ButtonCode(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return 272;
        case MouseButton::Right:
            return 273;
        case MouseButton::Middle:
            return 274;
    }
    return 272;
}

class PointerClicks final : public ClickService {
  public:
    void InjectButtons(DWORD flags) override {
        const std::shared_ptr<VirtualPointer> pointer = Pointer();
        if (!pointer)
            return;  // the start command found no way to click and started no run
        for (const ButtonAction& b : kButtonActions) {
            if ((flags & b.flag) && !pointer->Button(ButtonCode(b.button), b.pressed)) {
                if (!lossNoted_.exchange(true, std::memory_order_acq_rel))
                    injectionLost_.store(true, std::memory_order_release);
                return;
            }
        }
    }

    // Called as the process ends: the compositor has every release once it has answered.
    bool FinishInjectedInput() override {
        const std::shared_ptr<VirtualPointer> pointer = Pointer();
        return !pointer || pointer->Finish();
    }

    // No consent is asked: the answer is known at once (one Wayland roundtrip).
    void PrepareInjectedInput(InjectedInputReady done) override {
        std::shared_ptr<VirtualPointer> pointer = Pointer();
        if (pointer && pointer->Healthy()) {
            done({});
            return;
        }
        std::string error;
        pointer = VirtualPointer::Create(error);
        if (!pointer) {
            done("Tapwright cannot click on this desktop: " + error + ".");
            return;
        }
        {
            std::lock_guard lock(pointerMutex_);
            pointer_ = std::move(pointer);
        }
        lossNoted_.store(false, std::memory_order_release);
        done({});
    }

    void CancelInjectedInputPreparation() override {}

    void SetInjectionLostHandler(InjectionLostHandler handler) override {
        injectionLostHandler_ = std::move(handler);
    }

    void DispatchPendingEvents() override {
        if (injectionLost_.exchange(false, std::memory_order_acq_rel) && injectionLostHandler_) {
            const InjectionLostHandler handler = injectionLostHandler_;  // it may replace itself
            handler(
                "The compositor no longer takes Tapwright's clicks, and the run was stopped. "
                "A new start connects again.");
        }
    }

  private:
    std::shared_ptr<VirtualPointer> Pointer() {
        std::lock_guard lock(pointerMutex_);
        return pointer_;
    }

    InjectionLostHandler injectionLostHandler_;  // main thread only

    // Made on the main thread, used by the click worker.
    std::mutex pointerMutex_;
    std::shared_ptr<VirtualPointer> pointer_;
    std::atomic<bool> injectionLost_{false};
    std::atomic<bool> lossNoted_{false};
};

}  // namespace

ClickService& VirtualPointerClicks() {
    static auto* clicks = new PointerClicks;
    return *clicks;
}

// Asked once: the dispatch's table asks for each wlroots pair.
bool WlrootsOffered() {
    static const bool offered = wlroots::CompositorOffersVirtualPointer();
    return offered;
}

}  // namespace platform::session
