/* A Wayland window that records what reaches it: a plain toplevel that asks to be full
 * screen, so that the pointer stands on it, and prints one line per event on standard output:
 *   ready                      mapped and shown
 *   focus                      it has the keyboard focus
 *   pointer                    the pointer entered it
 *   pointer at X,Y             where it entered, in surface coordinates
 *   left pointer, left focus   the pointer left it, the keyboard focus went elsewhere
 *   button CODE pressed|released
 *   key CODE pressed|released NAME  (evdev codes; NAME is the key's XKB name in the keymap
 *                              the keyboard sent, "?" without one: a virtual keyboard may
 *                              map its keys to codes of its own)
 * It runs until it is killed or the compositor goes. Its lines wait in memory while its reader
 * is behind: it must never stop reading the compositor, which ends a client that falls more
 * than its socket's buffer behind (a program clicking as fast as it can fills it in a second
 * or two). */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#ifdef WITNESS_KEY_NAMES
#include <xkbcommon/xkbcommon.h>
#endif

#include "xdg-shell-client-protocol.h"

/* The one state object, living in main and passed as data to the listeners. The globals are filled
   in by the registry, the pointer and keyboard once the seat announces them, and the buffer at the
   first configure. */
struct witness {
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct xdg_wm_base* wm_base;
    struct wl_seat* seat;
    struct wl_pointer* pointer;
    struct wl_keyboard* keyboard;
    struct wl_surface* surface;
    struct xdg_surface* xdg_surface;
    struct xdg_toplevel* toplevel;
    /* Null until the first configure. Once set, it also freezes width and height, which must go on
       describing it. */
    struct wl_buffer* buffer;
    int width, height;
    int shown;
#ifdef WITNESS_KEY_NAMES
    struct xkb_context* xkb;
    struct xkb_keymap* keymap;
#endif
};

/* The lines not yet written to standard output. */
static struct {
    /* The first length bytes are waiting lines in order, with no terminating zero. report appends
       at the end and write_pending takes from the front. */
    char* data;
    size_t length, capacity;
} pending;

/* Queues one line and never writes, so a listener cannot block on a slow reader. The longest line,
   a key with a 63-character name, takes 88 bytes and fits the 128 here; a longer one would be cut
   to 127 and lose its newline. */
static void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char line[128];
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const size_t length = n < 0 ? 0 : n >= (int)sizeof line ? sizeof line - 1 : (size_t)n;
    if (pending.length + length > pending.capacity) {
        /* Doubling keeps the number of reallocations small while the reader is behind. A first
           line of 6 bytes gives a capacity of 12; a following one of 8 needs 14, so it grows to 2
           * (12 + 8) = 40. */
        const size_t capacity = 2 * (pending.capacity + length);
        char* data = realloc(pending.data, capacity);
        if (!data) {
            perror("witness: output");
            exit(1);
        }
        pending.data = data;
        pending.capacity = capacity;
    }
    memcpy(pending.data + pending.length, line, length);
    pending.length += length;
}

/* Writes what standard output takes now (it does not block); false when it is gone. */
static int write_pending(void) {
    size_t written = 0;
    while (written < pending.length) {
        const ssize_t n = write(STDOUT_FILENO, pending.data + written, pending.length - written);
        if (n < 0 && errno == EINTR)
            continue;
        /* The pipe is full. What was written so far is still removed below, and main polls for
           room before the rest is tried. */
        if (n < 0 && errno == EAGAIN)
            break;
        if (n < 0)
            return 0;
        written += (size_t)n;
    }
    /* The unwritten tail moves to the front. Source and target may overlap, which memcpy does not
       allow. */
    memmove(pending.data, pending.data + written, pending.length - written);
    pending.length -= written;
    return 1;
}

static const char* state_name(uint32_t state) {
    return state ? "pressed" : "released";
}

/* A white buffer of the size asked for. */
static struct wl_buffer* make_buffer(struct witness* w) {
    /* XRGB8888 takes 4 bytes a pixel: 1024 x 768 gives a stride of 4096 and a size of 3145728
       bytes. */
    const int stride = w->width * 4;
    const size_t size = (size_t)stride * (size_t)w->height;
    int fd = memfd_create("witness", MFD_CLOEXEC);
    /* A new memfd is empty; it must get its size first, since touching mapped pages beyond the end
       of the file raises SIGBUS. */
    if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
        perror("witness: buffer");
        exit(1);
    }
    void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        perror("witness: mmap");
        exit(1);
    }
    memset(pixels, 0xff, size);
    /* The pixels live in the file, not in this mapping, so the compositor still sees them. */
    munmap(pixels, size);
    struct wl_shm_pool* pool = wl_shm_create_pool(w->shm, fd, (int32_t)size);
    struct wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, w->width, w->height, stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, and libwayland sent or duplicated the descriptor
       when the request was made, so both can go now. */
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

/* Prints two lines on purpose: the bare one is the same each time, so a reader can wait for it by
   exact comparison, while the second carries the position. Coordinates are fixed point in 1/256
   units, so 3200 is 12.5 and prints as 12. */
static void pointer_enter(void* data, struct wl_pointer* p, uint32_t serial, struct wl_surface* s,
                          wl_fixed_t x, wl_fixed_t y) {
    (void)data, (void)p, (void)serial, (void)s;
    report("pointer\n");
    report("pointer at %d,%d\n", wl_fixed_to_int(x), wl_fixed_to_int(y));
}
static void pointer_leave(void* data, struct wl_pointer* p, uint32_t serial, struct wl_surface* s) {
    (void)data, (void)p, (void)serial, (void)s;
    report("left pointer\n");
}
/* Does nothing, but must exist: libwayland aborts the client when an event arrives for which its
   listener has a null entry. The same holds for the other empty handlers here. */
static void pointer_motion(void* data, struct wl_pointer* p, uint32_t time, wl_fixed_t x,
                           wl_fixed_t y) {
    (void)data, (void)p, (void)time, (void)x, (void)y;
}
static void pointer_button(void* data, struct wl_pointer* p, uint32_t serial, uint32_t time,
                           uint32_t button, uint32_t state) {
    (void)data, (void)p, (void)serial, (void)time;
    report("button %u %s\n", button, state_name(state));
}
static void pointer_axis(void* data, struct wl_pointer* p, uint32_t time, uint32_t axis,
                         wl_fixed_t value) {
    (void)data, (void)p, (void)time, (void)axis, (void)value;
}
static const struct wl_pointer_listener pointer_listener = {
    .enter = pointer_enter,
    .leave = pointer_leave,
    .motion = pointer_motion,
    .button = pointer_button,
    .axis = pointer_axis,
};

/* Takes ownership of fd, which must be closed on every path and also in a build without key names,
   or each new keymap would leak a descriptor. */
static void keyboard_keymap(void* data, struct wl_keyboard* k, uint32_t format, int32_t fd,
                            uint32_t size) {
    struct witness* w = data;
    (void)k, (void)w;
#ifdef WITNESS_KEY_NAMES
    /* The compositor may send a keymap again, for instance when another keyboard is used. The old
       one is dropped first, so if the new one cannot be read, names become "?" instead of stale
       ones. */
    if (w->keymap) {
        xkb_keymap_unref(w->keymap);
        w->keymap = NULL;
    }
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && w->xkb && size > 0) {
        char* text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            /* The size sent may count a terminating zero, which the parser must not get as text;
               strnlen stops before it and never reads past the mapping. */
            w->keymap =
                xkb_keymap_new_from_buffer(w->xkb, text, strnlen(text, size),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
        }
    }
#else
    (void)format, (void)size;
#endif
    close(fd);
}
static void keyboard_enter(void* data, struct wl_keyboard* k, uint32_t serial, struct wl_surface* s,
                           struct wl_array* keys) {
    (void)data, (void)k, (void)serial, (void)s, (void)keys;
    report("focus\n");
}
static void keyboard_leave(void* data, struct wl_keyboard* k, uint32_t serial,
                           struct wl_surface* s) {
    (void)data, (void)k, (void)serial, (void)s;
    report("left focus\n");
}
static void keyboard_key(void* data, struct wl_keyboard* k, uint32_t serial, uint32_t time,
                         uint32_t key, uint32_t state) {
    struct witness* w = data;
    (void)k, (void)serial, (void)time;
    char name[64] = "?";
#ifdef WITNESS_KEY_NAMES
    const xkb_keysym_t* syms = NULL;
    /* XKB keycodes are evdev codes plus 8, so F2, evdev 60, is looked up as 68. Layout 0 and level
       0 give the name without modifiers: the A key is "a" even while Shift is held. */
    if (w->keymap && xkb_keymap_key_get_syms_by_level(w->keymap, key + 8, 0, 0, &syms) > 0 &&
        xkb_keysym_get_name(syms[0], name, sizeof name) < 0)
        strcpy(name, "?");
#else
    (void)w;
#endif
    report("key %u %s %s\n", key, state_name(state), name);
}
static void keyboard_modifiers(void* data, struct wl_keyboard* k, uint32_t serial,
                               uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group) {
    (void)data, (void)k, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}
static void keyboard_repeat_info(void* data, struct wl_keyboard* k, int32_t rate, int32_t delay) {
    (void)data, (void)k, (void)rate, (void)delay;
}
static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = keyboard_keymap,
    .enter = keyboard_enter,
    .leave = keyboard_leave,
    .key = keyboard_key,
    .modifiers = keyboard_modifiers,
    .repeat_info = keyboard_repeat_info,
};

/* Can be called again whenever the seat changes. The null checks keep it to one pointer and one
   keyboard, since a second object would report each event twice. A device that appears late is
   still picked up here. */
static void seat_capabilities(void* data, struct wl_seat* seat, uint32_t caps) {
    struct witness* w = data;
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !w->pointer) {
        w->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(w->pointer, &pointer_listener, w);
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !w->keyboard) {
        w->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(w->keyboard, &keyboard_listener, w);
    }
}
static void seat_name(void* data, struct wl_seat* seat, const char* name) {
    (void)data, (void)seat, (void)name;
}
static const struct wl_seat_listener seat_listener = {
    .capabilities = seat_capabilities,
    .name = seat_name,
};

/* A client that leaves these pings unanswered may be treated as hung by the compositor. */
static void wm_base_ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {.ping = wm_base_ping};

/* Comes before the xdg_surface configure that completes it, so the size is known when the buffer
   is made. Zero means the client may choose, and 1024 x 768 from main then stays. With 1920 x 1080
   the buffer gets a stride of 7680. */
static void toplevel_configure(void* data, struct xdg_toplevel* t, int32_t width, int32_t height,
                               struct wl_array* states) {
    struct witness* w = data;
    (void)t, (void)states;
    if (width > 0 && height > 0 && !w->buffer) {
        w->width = width;
        w->height = height;
    }
}
/* A request to close is ignored, so the window stays until the process ends. */
static void toplevel_close(void* data, struct xdg_toplevel* t) {
    (void)data, (void)t;
}
static const struct xdg_toplevel_listener toplevel_listener = {
    .configure = toplevel_configure,
    .close = toplevel_close,
};

static void xdg_surface_configure(void* data, struct xdg_surface* s, uint32_t serial) {
    struct witness* w = data;
    /* The acknowledgement must precede the commit below, which is what applies it. The buffer
       waits for this event because xdg-shell forbids attaching one before the first configure. */
    xdg_surface_ack_configure(s, serial);
    if (!w->buffer) {
        w->buffer = make_buffer(w);
        wl_surface_attach(w->surface, w->buffer, 0, 0);
        wl_surface_damage(w->surface, 0, 0, w->width, w->height);
    }
    wl_surface_commit(w->surface);
    /* Later configures commit again but must not print a second "ready". */
    if (!w->shown) {
        w->shown = 1;
        report("ready\n");
    }
}
static const struct xdg_surface_listener xdg_surface_listener = {
    .configure = xdg_surface_configure,
};

static void registry_global(void* data, struct wl_registry* registry, uint32_t name,
                            const char* interface, uint32_t version) {
    struct witness* w = data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        w->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        w->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        w->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(w->wm_base, &wm_base_listener, w);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !w->seat) {
        /* Only the first seat is used. Binding at version 4 also limits the events its pointer and
           keyboard can send to those the listeners above have entries for. */
        w->seat = wl_registry_bind(registry, name, &wl_seat_interface, 4);
        wl_seat_add_listener(w->seat, &seat_listener, w);
    }
}
static void registry_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {
    .global = registry_global,
    .global_remove = registry_global_remove,
};

int main(void) {
    /* Makes a full pipe give EAGAIN in write_pending instead of stopping the loop that reads the
       compositor. */
    if (fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) < 0) {
        perror("witness: standard output");
        return 1;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "witness: no Wayland display\n");
        return 1;
    }
    struct witness w = {.width = 1024, .height = 768};
#ifdef WITNESS_KEY_NAMES
    w.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
#endif
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &w);
    /* Returns once the globals announced at the start have been handled, so the check below sees
       them. The seat's capabilities may come later, in the loop. */
    wl_display_roundtrip(display);
    if (!w.compositor || !w.shm || !w.wm_base || !w.seat) {
        fprintf(stderr, "witness: the compositor lacks a needed global\n");
        return 1;
    }
    w.surface = wl_compositor_create_surface(w.compositor);
    w.xdg_surface = xdg_wm_base_get_xdg_surface(w.wm_base, w.surface);
    xdg_surface_add_listener(w.xdg_surface, &xdg_surface_listener, &w);
    w.toplevel = xdg_surface_get_toplevel(w.xdg_surface);
    xdg_toplevel_add_listener(w.toplevel, &toplevel_listener, &w);
    xdg_toplevel_set_title(w.toplevel, "witness");
    xdg_toplevel_set_app_id(w.toplevel, "witness");
    xdg_toplevel_set_fullscreen(w.toplevel, NULL);
    /* This commit has no buffer: it asks for the first configure, whose handler then attaches one
       and shows the window. */
    wl_surface_commit(w.surface);

    struct pollfd fds[2] = {{.fd = wl_display_get_fd(display), .events = POLLIN},
                            {.fd = -1, .events = POLLOUT}};
    for (;;) {
        /* Fails while events are still queued, so they are dispatched until none is left. After it
           succeeds, each pass must either read the events or cancel the read. */
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        /* Sends the requests the handlers made, such as a pong or a commit, before poll sleeps;
           otherwise the compositor might wait for them while this waits for it. */
        wl_display_flush(display);
        if (!write_pending())
            return 0;
        /* poll skips a negative descriptor. Standard output is watched only while lines wait,
           because a pipe with room is always ready and the loop would spin. */
        fds[1].fd = pending.length ? STDOUT_FILENO : -1;
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(display) < 0)
                return 1;
        } else {
            wl_display_cancel_read(display);
        }
        /* The listeners run here, and the lines they queue are written at the start of the next
           pass. */
        if (wl_display_dispatch_pending(display) < 0)
            return 1;
        /* Without this a hung-up connection would make poll return at once, again and again. */
        if (fds[0].revents & (POLLERR | POLLHUP))
            return 0;
    }
}
