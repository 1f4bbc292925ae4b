// SPDX-License-Identifier: GPL-3.0-or-later
/* Waits, without polling, until a window becomes viewable and is drawn into, then until the
 * drawing stops for QUIET_MS, and prints the wall-clock times at which the X server reported the
 * map, the first and the last drawing (seconds since the epoch with microseconds, like bash's
 * $EPOCHREALTIME) and the window id. Any client's drawing counts (a tray host clears the icon's
 * background when it docks it); the last drawing before the quiet spell is the program's own
 * picture of its start.
 *
 *   xwait title TEXT SECONDS    a top-level window whose WM_NAME is exactly TEXT
 *   xwait docked CLASS SECONDS  a window whose WM_CLASS instance is exactly CLASS and that lives
 *                               inside another client's window (a tray icon taken by the host)
 *
 * prints "MAPPED FIRST LAST 0xID". It prints "ready" once it listens, so the caller starts the
 * program only then. Every window created on the root is watched from its creation on (its
 * structure, properties and, through the DAMAGE extension, drawing), so nothing is missed.
 * Exit status 0 when seen, 1 on timeout, 2 when the display cannot be used. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#define QUIET_MS 300

static xcb_connection_t* c;
static xcb_window_t root;
static int wantDocked;
static const char* wanted;

static double nowSeconds(void) {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

/* The property as text, or NULL; the caller frees it. */
static char* property(xcb_window_t w, xcb_atom_t atom, int* length) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), NULL);
    if (!reply)
        return NULL;
    *length = xcb_get_property_value_length(reply);
    char* text = malloc((size_t)*length + 1);
    memcpy(text, xcb_get_property_value(reply), (size_t)*length);
    text[*length] = '\0';
    free(reply);
    return text;
}

static int matches(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), NULL);
    if (!attributes)
        return 0;
    const int viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (!viewable)
        return 0;

    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), NULL);
    if (!tree)
        return 0;
    const int topLevel = tree->parent == root;
    free(tree);
    if (wantDocked == topLevel)
        return 0;

    int length = 0;
    char* text = property(w, wantDocked ? XCB_ATOM_WM_CLASS : XCB_ATOM_WM_NAME, &length);
    /* WM_CLASS is "instance\0class\0": the comparison stops at the first NUL. */
    const int same = text && strcmp(text, wanted) == 0;
    free(text);
    return same;
}

/* The DAMAGE extension by hand: its xcb binding is not installed here. */
static xcb_extension_t damageExtension = {"DAMAGE", 0};
static uint8_t damageNotify;

static int initDamage(void) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &damageExtension);
    if (!extension || !extension->present)
        return 0;
    damageNotify = extension->first_event; /* DamageNotify is event 0 */
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t clientMajor, clientMinor;
    } request = {0, 0, 0, 1, 1};
    static const xcb_protocol_request_t queryVersion = {2, &damageExtension, 0, 0};
    struct iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = NULL;
    parts[3].iov_len = 0;
    const unsigned int sequence = xcb_send_request(c, 0, parts + 2, &queryVersion);
    xcb_generic_error_t* error = NULL;
    free(xcb_wait_for_reply(c, sequence, &error));
    const int ok = error == NULL;
    free(error);
    return ok;
}

/* Every drawing into w from now on is reported as a DamageNotify event. */
static void createDamage(xcb_window_t w) {
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t damage, drawable;
        uint8_t level, pad[3];
    } request = {0, 0, 0, xcb_generate_id(c), w, 0 /* raw rectangles */, {0, 0, 0}};
    static const xcb_protocol_request_t create = {2, &damageExtension, 1, 1};
    struct iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = NULL;
    parts[3].iov_len = 0;
    xcb_send_request(c, 0, parts + 2, &create);
}

static void watch(xcb_window_t w) {
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    createDamage(w);
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "title") != 0 && strcmp(argv[1], "docked") != 0)) {
        fprintf(stderr, "usage: %s title|docked TEXT TIMEOUT_SECONDS\n", argv[0]);
        return 2;
    }
    wantDocked = strcmp(argv[1], "docked") == 0;
    wanted = argv[2];
    const double deadline = nowSeconds() + atof(argv[3]);

    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "xwait: cannot open the display\n");
        return 2;
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_generic_error_t* error = xcb_request_check(c, selected);
    if (error) {
        fprintf(stderr, "xwait: cannot watch the root window\n");
        return 2;
    }
    if (!initDamage()) {
        fprintf(stderr, "xwait: the X server has no DAMAGE extension\n");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);

    xcb_window_t found = XCB_NONE;
    double mapped = 0, firstDrawn = 0, lastDrawn = 0;
    for (;;) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c)) != NULL) {
            const double seen = nowSeconds();
            const uint8_t type = event->response_type & 0x7f;
            if (type == damageNotify) {
                const xcb_window_t drawn = *(const uint32_t*)((const char*)event + 4);
                free(event);
                if (found != XCB_NONE && drawn == found) {
                    if (firstDrawn == 0)
                        firstDrawn = seen;
                    lastDrawn = seen;
                }
                continue;
            }
            xcb_window_t candidate = XCB_NONE;
            switch (type) {
            case XCB_CREATE_NOTIFY: {
                const xcb_window_t w = ((xcb_create_notify_event_t*)event)->window;
                watch(w);
                candidate = w; /* it may have been mapped before the selection took effect */
                break;
            }
            case XCB_MAP_NOTIFY:
                candidate = ((xcb_map_notify_event_t*)event)->window;
                break;
            case XCB_REPARENT_NOTIFY:
                candidate = ((xcb_reparent_notify_event_t*)event)->window;
                break;
            case XCB_PROPERTY_NOTIFY:
                candidate = ((xcb_property_notify_event_t*)event)->window;
                break;
            }
            free(event);
            if (found == XCB_NONE && candidate != XCB_NONE && matches(candidate)) {
                found = candidate;
                mapped = seen;
            }
        }
        if (xcb_connection_has_error(c))
            return 2;
        xcb_flush(c);
        const double now = nowSeconds();
        if (lastDrawn > 0 && now - lastDrawn >= QUIET_MS / 1000.0) {
            printf("%.6f %.6f %.6f 0x%x\n", mapped, firstDrawn, lastDrawn, found);
            return 0;
        }
        const double left = deadline - now;
        if (left <= 0)
            return 1;
        double wait = left;
        if (lastDrawn > 0 && lastDrawn + QUIET_MS / 1000.0 - now < wait)
            wait = lastDrawn + QUIET_MS / 1000.0 - now;
        struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, (int)(wait * 1000) + 1);
    }
}
