/* The ceiling of clicking through the wlroots virtual pointer, for the benchmark on sway: one
 * virtual pointer of its own, a zero-length motion so that the compositor looks up what is
 * under the pointer, then press and release of the left button as fast as the connection
 * takes them, each with its frame, the same requests the program sends; a roundtrip at the
 * end so that the compositor has them all.
 *   virtual_pointer_loop CLICKS */

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

enum { kButtonLeft = 272 };

static struct zwlr_virtual_pointer_manager_v1 *manager;

static void global(void *data, struct wl_registry *registry, uint32_t name,
                   const char *interface, uint32_t version) {
    (void)data, (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

/* Hands everything written to the compositor, waiting for room when its socket is full. */
static int flush(struct wl_display *display) {
    while (wl_display_flush(display) < 0) {
        struct pollfd p = {.fd = wl_display_get_fd(display), .events = POLLOUT};
        if (errno != EAGAIN || poll(&p, 1, 2000) <= 0)
            return -1;
    }
    return 0;
}

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)((uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u);
}

int main(int argc, char **argv) {
    char *end = NULL;
    const long clicks = argc == 2 ? strtol(argv[1], &end, 10) : -1;
    if (clicks < 0 || !end || *end) {
        fprintf(stderr, "usage: virtual_pointer_loop CLICKS\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "virtual_pointer_loop: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "virtual_pointer_loop: the compositor has no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
    zwlr_virtual_pointer_v1_motion(pointer, now_ms(), 0, 0);
    zwlr_virtual_pointer_v1_frame(pointer);
    for (long i = 0; i < clicks; ++i) {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), kButtonLeft,
                                       WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), kButtonLeft,
                                       WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        if (flush(display) < 0) {
            perror("virtual_pointer_loop");
            return 1;
        }
    }
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "virtual_pointer_loop: lost the compositor\n");
        return 1;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
