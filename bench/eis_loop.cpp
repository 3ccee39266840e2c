// The ceiling of clicking through EIS, for the benchmark on a Wayland desktop whose portal
// hands out the compositor's EIS socket: a RemoteDesktop session of its own, ConnectToEIS,
// then press, frame, release, frame of the left button on the device with buttons as fast as
// libei writes them, nothing else per click. Afterwards it says on standard error whether the
// connection lasted and how much the compositor had left unread, and waits (a few seconds at
// most) until the compositor has read everything before it ends. With --hold it presses the
// left button and ends a second later without its release, to show what the compositor does
// with a button held by a connection that goes.
// With --fd N it takes the EIS socket on descriptor N (a compositor's own remote-desktop
// interface handed it out) instead of asking the portal. With --gap US it spins US microseconds
// after each click, so that its clicks leave one at a time in a sender's rhythm instead of in
// one burst.
//   eis_loop [--fd N] [--gap US] CLICKS
//   eis_loop [--fd N] --hold

#include <libei.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/portal/remote_desktop.h"

using platform::portal::RemoteDesktop;
using namespace std::chrono_literals;

namespace {

int Unread(int fd) {
    int queued = 0;
    return ioctl(fd, SIOCOUTQ, &queued) < 0 ? -1 : queued;
}

}  // namespace

int main(int argc, char** argv) {
    int fd = -1;
    long gapUsec = -1;
    if (argc >= 4 && std::string(argv[1]) == "--gap") {
        gapUsec = std::strtol(argv[2], nullptr, 10);
        argv += 2;
        argc -= 2;
    }
    if (argc == 4 && std::string(argv[1]) == "--fd") {
        fd = std::atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: eis_loop [--gap US] [--fd N] CLICKS | eis_loop [--fd N] --hold\n");
        return 2;
    }
    const bool hold = std::string(argv[1]) == "--hold";
    const long clicks = hold ? 0 : std::strtol(argv[1], nullptr, 10);
    std::unique_ptr<RemoteDesktop> desktop;
    if (fd < 0) {
        std::string error;
        desktop = RemoteDesktop::Start(RemoteDesktop::kPointer, error);
        if (!desktop) {
            std::fprintf(stderr, "eis_loop: %s\n", error.c_str());
            return 1;
        }
        bool answered = false;
        desktop->ConnectToEis([&](int socket, const std::string& refusal) {
            answered = true;
            fd = socket;
            error = refusal;
        });
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !answered && std::chrono::steady_clock::now() < until;) {
            pollfd p{desktop->Fd(), POLLIN, 0};
            (void)poll(&p, 1, 10);
            if (desktop->TryProcess() == RemoteDesktop::Processed::Lost)
                break;
        }
        if (fd < 0) {
            std::fprintf(stderr, "eis_loop: no EIS socket: %s\n", error.c_str());
            return 1;
        }
    }

    ei* context = ei_new_sender(nullptr);
    ei_configure_name(context, "eis_loop");
    if (ei_setup_backend_fd(context, fd) < 0) {
        std::fprintf(stderr, "eis_loop: libei refused the socket\n");
        return 1;
    }
    ei_device* device = nullptr;
    bool resumed = false;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !resumed && std::chrono::steady_clock::now() < until;) {
        pollfd p{ei_get_fd(context), POLLIN, 0};
        (void)poll(&p, 1, 10);
        ei_dispatch(context);
        while (ei_event* event = ei_get_event(context)) {
            switch (ei_event_get_type(event)) {
                case EI_EVENT_SEAT_ADDED:
                    ei_seat_bind_capabilities(ei_event_get_seat(event), EI_DEVICE_CAP_POINTER,
                                              EI_DEVICE_CAP_BUTTON, nullptr);
                    break;
                case EI_EVENT_DEVICE_ADDED:
                    if (!device &&
                        ei_device_has_capability(ei_event_get_device(event), EI_DEVICE_CAP_BUTTON))
                        device = ei_device_ref(ei_event_get_device(event));
                    break;
                case EI_EVENT_DEVICE_RESUMED:
                    if (ei_event_get_device(event) == device) {
                        ei_device_start_emulating(device, 1);
                        resumed = true;
                    }
                    break;
                default:
                    break;
            }
            ei_event_unref(event);
        }
    }
    if (!resumed) {
        std::fprintf(stderr, "eis_loop: no device with buttons was resumed\n");
        return 1;
    }
    if (hold) {
        ei_device_button_button(device, 0x110, true);
        ei_device_frame(device, ei_now(context));
        std::this_thread::sleep_for(1s);
        std::fprintf(stderr, "eis_loop: leaving with the left button down\n");
        return 0;
    }
    int most = 0;
    for (long i = 0; i < clicks; ++i) {
        ei_device_button_button(device, 0x110, true);
        ei_device_frame(device, ei_now(context));
        ei_device_button_button(device, 0x110, false);
        ei_device_frame(device, ei_now(context));
        if (gapUsec >= 0) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::microseconds(gapUsec);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        if ((i & 63) == 0) {
            const int unread = Unread(fd);
            if (unread > most)
                most = unread;
        }
    }
    bool disconnected = false;
    ei_dispatch(context);
    while (ei_event* event = ei_get_event(context)) {
        if (ei_event_get_type(event) == EI_EVENT_DISCONNECT)
            disconnected = true;
        ei_event_unref(event);
    }
    std::fprintf(stderr, "eis_loop: %s; at most %d bytes unread by the compositor, %d now\n",
                 disconnected ? "DISCONNECTED" : "connected", most, Unread(fd));
    for (auto until = std::chrono::steady_clock::now() + 5s;
         Unread(fd) > 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ei_device_stop_emulating(device);
    ei_device_unref(device);
    ei_unref(context);
    return disconnected ? 1 : 0;
}
