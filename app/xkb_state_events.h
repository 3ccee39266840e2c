#pragma once
// XKB's request for which parts of the keyboard state a connection is told of. In C, as
// libxcb's XKB header does not compile as C++ (a field of it is named like a C++ keyword).

#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stops the state events that only say a pointer button went down or up, leaving every other
// part of the connection's selection as it was. Returns 0 when the server took it.
int tapwright_xkb_drop_pointer_button_state(xcb_connection_t* connection);

#ifdef __cplusplus
}
#endif
