// The stand-in portal's EIS server (libeis): what a compositor does behind ConnectToEIS, with
// the faults a test asks for. It takes orders from the stand-in on a SOCK_SEQPACKET socket
// (the descriptor named by its one argument), one order a message, and answers each with
// "ok" ("connect" with the client's end of a new connection beside it, SCM_RIGHTS), and says
// what the clients did on standard output, one line each (an order it cannot carry out here
// is answered "unsupported"):
//   eis connected NAME | eis bound | eis resumed | eis emulating | eis paused | eis removed
//   eis button CODE 1|0 | eis dropped CODE 1|0 (from a paused device) | eis disconnected
// Orders:
//   connect      a new client connection; its end comes back with the answer
//   hold         devices from now on are added but not resumed (until "resume")
//   resume       resumes the devices not yet resumed or paused; devices from now on resume
//   pause        pauses every device (not while the client emulates, where libeis cannot)
//   remove       removes every device
//   disconnect   ends every client connection
//   stall        reads nothing more from the clients (until "read")
//   read         reads again
//   pause-after N  pauses every device once N more presses have come
// Ends when the stand-in closes its socket.

#include <errno.h>
#include <libeis.h>
#include <poll.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kMaxDevices = 32 };

static struct eis_device* devices[kMaxDevices];
static size_t device_count;
static bool paused;  // every device: what comes from them is dropped, as a compositor does
static bool holding;
static bool stalled;
static long pause_after = -1;  // presses until every device pauses (-1: never)

static void say(const char* line) {
    printf("%s\n", line);
    fflush(stdout);
}

static void forget(struct eis_device* device) {
    for (size_t i = 0; i < device_count; ++i) {
        if (devices[i] == device) {
            eis_device_unref(device);
            devices[i] = devices[--device_count];
            return;
        }
    }
}

// Whether this libeis pauses a device the client is emulating on (1.3.901 and 1.5.0 do not:
// their eis_device_pause leaves such a device as it is, and its buttons keep coming).
#ifndef EIS_PAUSES_EMULATING
#define EIS_PAUSES_EMULATING 0
#endif
static bool emulating;

// False when this libeis would not pause the devices.
static bool pause_all(void) {
    if (emulating && !EIS_PAUSES_EMULATING)
        return false;
    for (size_t i = 0; i < device_count; ++i)
        eis_device_pause(devices[i]);
    paused = true;
    say("eis paused");
    return true;
}

static void handle(struct eis_event* event) {
    char line[128];
    switch (eis_event_get_type(event)) {
        case EIS_EVENT_CLIENT_CONNECT: {
            struct eis_client* client = eis_event_get_client(event);
            snprintf(line, sizeof line, "eis connected %s", eis_client_get_name(client));
            say(line);
            eis_client_connect(client);
            struct eis_seat* seat = eis_client_new_seat(client, "stand-in seat");
            eis_seat_configure_capability(seat, EIS_DEVICE_CAP_POINTER);
            eis_seat_configure_capability(seat, EIS_DEVICE_CAP_BUTTON);
            eis_seat_add(seat);
            eis_seat_unref(seat);
            break;
        }
        case EIS_EVENT_CLIENT_DISCONNECT:
            for (size_t i = device_count; i-- > 0;) {
                if (eis_device_get_client(devices[i]) == eis_event_get_client(event))
                    forget(devices[i]);
            }
            say("eis disconnected");
            break;
        case EIS_EVENT_SEAT_BIND: {
            if (!eis_event_seat_has_capability(event, EIS_DEVICE_CAP_BUTTON) ||
                device_count == kMaxDevices)
                break;
            say("eis bound");
            struct eis_device* device = eis_seat_new_device(eis_event_get_seat(event));
            eis_device_configure_name(device, "stand-in pointer");
            eis_device_configure_capability(device, EIS_DEVICE_CAP_POINTER);
            eis_device_configure_capability(device, EIS_DEVICE_CAP_BUTTON);
            eis_device_add(device);
            devices[device_count++] = device;
            if (!holding) {
                eis_device_resume(device);
                say("eis resumed");
            }
            break;
        }
        case EIS_EVENT_DEVICE_CLOSED:
            forget(eis_event_get_device(event));
            break;
        case EIS_EVENT_DEVICE_START_EMULATING:
            emulating = true;
            say("eis emulating");
            break;
        case EIS_EVENT_DEVICE_STOP_EMULATING:
            emulating = false;
            break;
        case EIS_EVENT_BUTTON_BUTTON: {
            const bool pressed = eis_event_button_get_is_press(event);
            snprintf(line, sizeof line, "eis %s %u %d", paused ? "dropped" : "button",
                     eis_event_button_get_button(event), pressed ? 1 : 0);
            say(line);
            if (pressed && pause_after > 0 && --pause_after == 0) {
                pause_after = -1;
                (void)pause_all();
            }
            break;
        }
        default:
            break;
    }
}

// Carries out one order; false when the stand-in is gone.
static bool obey(struct eis* eis, int control) {
    char order[64];
    const ssize_t n = recv(control, order, sizeof order - 1, 0);
    if (n <= 0)
        return false;
    order[n] = '\0';
    int handed = -1;
    const char* answer_text = "ok";
    if (strcmp(order, "connect") == 0) {
        handed = eis_backend_fd_add_client(eis);
    } else if (strcmp(order, "hold") == 0) {
        holding = true;
    } else if (strcmp(order, "resume") == 0) {
        holding = false;
        paused = false;
        for (size_t i = 0; i < device_count; ++i)
            eis_device_resume(devices[i]);
        say("eis resumed");
    } else if (strcmp(order, "pause") == 0) {
        if (!pause_all())
            answer_text = "unsupported";
    } else if (strcmp(order, "remove") == 0) {
        for (size_t i = 0; i < device_count; ++i)
            eis_device_remove(devices[i]);
        say("eis removed");
    } else if (strcmp(order, "disconnect") == 0) {
        // Each device's client, once: ending a client ends its devices too.
        while (device_count > 0) {
            struct eis_client* client = eis_client_ref(eis_device_get_client(devices[0]));
            eis_client_disconnect(client);
            for (size_t i = device_count; i-- > 0;) {
                if (eis_device_get_client(devices[i]) == client)
                    forget(devices[i]);
            }
            eis_client_unref(client);
        }
        say("eis disconnected");
    } else if (strcmp(order, "stall") == 0) {
        stalled = true;
    } else if (strcmp(order, "read") == 0) {
        stalled = false;
    } else if (strncmp(order, "pause-after ", 12) == 0) {
        pause_after = strtol(order + 12, NULL, 10);
    }
    char space[CMSG_SPACE(sizeof(int))];
    memset(space, 0, sizeof space);
    struct iovec data = {.iov_base = (void*)answer_text, .iov_len = strlen(answer_text)};
    struct msghdr answer = {.msg_iov = &data, .msg_iovlen = 1};
    if (handed >= 0) {
        answer.msg_control = space;
        answer.msg_controllen = sizeof space;
        struct cmsghdr* c = CMSG_FIRSTHDR(&answer);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &handed, sizeof(int));
    }
    const bool sent = sendmsg(control, &answer, MSG_NOSIGNAL) >= 0;
    if (handed >= 0)
        close(handed);
    return sent;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: eis_server CONTROL_FD\n");
        return 2;
    }
    const int control = atoi(argv[1]);
    struct eis* eis = eis_new(NULL);
    if (!eis || eis_setup_backend_fd(eis) < 0) {
        fprintf(stderr, "eis_server: no EIS context\n");
        return 1;
    }
    for (;;) {
        struct pollfd watched[2] = {{control, POLLIN, 0}, {eis_get_fd(eis), POLLIN, 0}};
        if (poll(watched, stalled ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[0].revents && !obey(eis, control))
            break;
        if (stalled)
            continue;
        eis_dispatch(eis);
        struct eis_event* event;
        while ((event = eis_get_event(eis))) {
            handle(event);
            eis_event_unref(event);
        }
    }
    for (size_t i = 0; i < device_count; ++i)
        eis_device_unref(devices[i]);
    eis_unref(eis);
    return 0;
}
