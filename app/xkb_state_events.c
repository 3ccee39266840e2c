/*
 * Clears one bit of the connection's XKB state selection and waits for the server's verdict.
 */
#include "app/xkb_state_events.h"

#include <stdlib.h>
#include <xcb/xkb.h>

int tapwright_xkb_drop_pointer_button_state(xcb_connection_t* connection) {
    xcb_xkb_select_events_details_t details = {0};
    /* affectState names the bits to change and stateDetails their new values, so bits not named
       here stay as selected. */
    details.affectState = XCB_XKB_STATE_PART_POINTER_BUTTONS;
    details.stateDetails = 0;
    const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
        connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &details);
    /* Waits for the server; null means it accepted, and free takes null too. */
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const int refused = error != NULL;
    free(error);
    return refused;
}
