// EisInput on libei's sender context.

#include <libei.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/portal/eis_input.h"
#include "platform/portal/monotonic_clock.h"

namespace platform::portal {
namespace {

// How much written and not yet read by the compositor a new click may find, as the socket
// counts it (each message of libei is a write of its own, and the socket counts the buffer it
// takes, several hundred bytes, not the few dozen it carries): about ten clicks. libei keeps
// in memory what the socket does not take (about 70 clicks fill it), so without a limit a
// run's count would run ahead of what the compositor has taken by as much as the run makes
// while the compositor is busy, and the compositor would then get it in one burst.
constexpr int kBacklogBytes = 32 * 1024;
// How long a click waits for the compositor to read on before the connection is taken as lost.
constexpr std::uint64_t kBacklogPatienceUsec = 1'000'000;

struct EiDeleter {
    void operator()(ei* context) const { ei_unref(context); }
};
struct SeatDeleter {
    void operator()(ei_seat* seat) const { ei_seat_unref(seat); }
};
struct DeviceDeleter {
    void operator()(ei_device* device) const { ei_device_unref(device); }
};
struct EventDeleter {
    void operator()(ei_event* event) const { ei_event_unref(event); }
};

void LogToStderr(ei*, ei_log_priority priority, const char* message, ei_log_context*) {
    if (priority >= EI_LOG_PRIORITY_WARNING)
        std::fprintf(stderr, "tapwright: libei: %s\n", message);
}

}  // namespace

struct EisInput::Impl {
    mutable std::mutex mutex;
    std::unique_ptr<ei, EiDeleter> context;
    int socket = -1;  // the connection itself, whose unread bytes pace the clicks
    std::unique_ptr<ei_seat, SeatDeleter> seat;
    std::unique_ptr<ei_device, DeviceDeleter> device;
    std::uint32_t sequence = 0;
    State state = State::Greeting;
    std::string why;
    bool stalled = false;  // lost to a compositor that stopped reading
    std::set<int> held;    // pressed and not released

    void Lose(const std::string& reason) {
        if (state == State::Lost)
            return;
        state = State::Lost;
        why = reason;
        if (!held.empty())
            std::fprintf(stderr, "tapwright: %s while %zu button(s) were down\n", reason.c_str(),
                         held.size());
        held.clear();
    }

    // Bytes written and not yet read at the other end; 0 when that cannot be told.
    int Unread() const {
        int queued = 0;
        if (ioctl(socket, SIOCOUTQ, &queued) < 0)
            return 0;
        return queued;
    }

    void Handle(ei_event* event) {
        switch (ei_event_get_type(event)) {
            case EI_EVENT_DISCONNECT:
                Lose("the compositor ended the EIS connection");
                break;
            case EI_EVENT_SEAT_ADDED:
                if (!seat) {
                    seat.reset(ei_seat_ref(ei_event_get_seat(event)));
                    ei_seat_bind_capabilities(seat.get(), EI_DEVICE_CAP_POINTER,
                                              EI_DEVICE_CAP_BUTTON, nullptr);
                }
                break;
            case EI_EVENT_SEAT_REMOVED:
                if (seat && ei_event_get_seat(event) == seat.get())
                    Lose("the compositor removed the EIS seat");
                break;
            case EI_EVENT_DEVICE_ADDED: {
                ei_device* added = ei_event_get_device(event);
                if (!device && ei_device_has_capability(added, EI_DEVICE_CAP_BUTTON))
                    device.reset(ei_device_ref(added));
                break;
            }
            case EI_EVENT_DEVICE_RESUMED:
                if (device && ei_event_get_device(event) == device.get() &&
                    state == State::Greeting) {
                    ei_device_start_emulating(device.get(), ++sequence);
                    state = State::Ready;
                }
                break;
            case EI_EVENT_DEVICE_PAUSED:
                if (device && ei_event_get_device(event) == device.get())
                    Lose("the compositor paused the EIS device");
                break;
            case EI_EVENT_DEVICE_REMOVED:
                if (device && ei_event_get_device(event) == device.get())
                    Lose("the compositor removed the EIS device");
                break;
            default:
                break;
        }
    }

    void HandleAll() {
        while (ei_event* raw = ei_get_event(context.get())) {
            const std::unique_ptr<ei_event, EventDeleter> event(raw);
            Handle(event.get());
        }
    }

    // Takes in what the compositor has sent, if anything: a device paused or removed, or a
    // connection ended, is known before the next button goes out, which it would not take
    // (a compositor drops what comes from a paused device, and the run would count it).
    void TakeIn() {
        pollfd p{socket, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return;
        ei_dispatch(context.get());
        HandleAll();
    }

    // Waits, unlocked, until the compositor has fewer than limit bytes left to read.
    bool WaitForRoom(std::unique_lock<std::mutex>& lock, int limit, std::uint64_t patienceUsec) {
        const std::uint64_t until = NowUsec() + patienceUsec;
        while (Unread() > limit) {
            if (state == State::Lost || NowUsec() >= until)
                return false;
            const int fd = socket;
            lock.unlock();
            // Woken when the socket has room again; checked every 200 us in any case, since
            // room below the limit comes before the socket itself calls it writable.
            pollfd p{fd, POLLOUT, 0};
            (void)poll(&p, 1, 0);
            timespec pause{0, 200'000};
            nanosleep(&pause, nullptr);
            lock.lock();
        }
        return state != State::Lost;
    }
};

bool EisInput::Supported() {
    return true;
}

std::unique_ptr<EisInput> EisInput::Connect(int fd, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->context.reset(ei_new_sender(nullptr));
    if (!impl->context) {
        close(fd);
        error = "libei made no sender context";
        return nullptr;
    }
    ei_log_set_handler(impl->context.get(), LogToStderr);
    ei_configure_name(impl->context.get(), "Tapwright");
    impl->socket = fd;
    // From here the context owns fd and closes it with itself.
    const int r = ei_setup_backend_fd(impl->context.get(), fd);
    if (r < 0) {
        error = std::string("libei refused the EIS socket: ") + std::strerror(-r);
        return nullptr;
    }
    return std::unique_ptr<EisInput>(new EisInput(std::move(impl)));
}

EisInput::EisInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EisInput::~EisInput() {
    std::unique_lock lock(impl_->mutex);
    if (impl_->state == State::Ready && impl_->device) {
        // A button left down is released before the device goes.
        for (const int code : std::set<int>(impl_->held)) {
            ei_device_button_button(impl_->device.get(), static_cast<std::uint32_t>(code), false);
            ei_device_frame(impl_->device.get(), ei_now(impl_->context.get()));
        }
        impl_->held.clear();
        ei_device_stop_emulating(impl_->device.get());
    }
    impl_->device.reset();
    impl_->seat.reset();
    impl_->context.reset();
}

EisInput::State EisInput::Process() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->context)
        return State::Lost;
    ei_dispatch(impl_->context.get());
    impl_->HandleAll();
    return impl_->state;
}

EisInput::State EisInput::Current() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

std::string EisInput::Why() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->why;
}

bool EisInput::Stalled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state == State::Lost && impl_->stalled;
}

int EisInput::Fd() const {
    return impl_->context ? ei_get_fd(impl_->context.get()) : -1;
}

bool EisInput::PointerButton(int code, bool pressed) {
    std::unique_lock lock(impl_->mutex);
    Impl& s = *impl_;
    const bool releaseOwed = !pressed && s.held.count(code) != 0;
    if (s.state == State::Ready)
        s.TakeIn();
    if (s.state != State::Ready || !s.device)
        return false;
    if (!s.WaitForRoom(lock, kBacklogBytes, kBacklogPatienceUsec)) {
        if (s.state != State::Ready)
            return false;
        if (!releaseOwed) {
            s.stalled = true;
            s.Lose("the compositor stopped reading the EIS connection (nothing read for a second)");
            return false;
        }
    }
    if (pressed) {
        s.held.insert(code);
    } else {
        s.held.erase(code);
    }
    ei_device_button_button(s.device.get(), static_cast<std::uint32_t>(code), pressed);
    ei_device_frame(s.device.get(), ei_now(s.context.get()));
    return s.state == State::Ready;
}

bool EisInput::Drain(std::chrono::milliseconds patience) {
    std::unique_lock lock(impl_->mutex);
    if (impl_->state != State::Ready)
        return impl_->held.empty();
    return impl_->WaitForRoom(lock, 0, static_cast<std::uint64_t>(patience.count()) * 1000U);
}

}  // namespace platform::portal
