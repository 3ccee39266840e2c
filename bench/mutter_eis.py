#!/usr/bin/env python3
"""Runs a command with an EIS socket of GNOME's compositor on descriptor 3, taken from mutter's
own remote-desktop interface (org.gnome.Mutter.RemoteDesktop, which asks nobody), for the bare
libei loop on GNOME: the portal would show its consent dialog first.
   mutter_eis.py COMMAND [ARG...]      (COMMAND gets "--fd 3" before its arguments)
"""

import os
import subprocess
import sys

from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.RemoteDesktop"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    session = bus.call_sync(NAME, "/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession",
                            None, GLib.VariantType("(o)"), 0, 10000, None).unpack()[0]
    interface = NAME + ".Session"
    bus.call_sync(NAME, session, interface, "Start", None, None, 0, 10000, None)
    reply, fds = bus.call_with_unix_fd_list_sync(NAME, session, interface, "ConnectToEIS",
                                                 GLib.Variant("(a{sv})", ({},)),
                                                 GLib.VariantType("(h)"), 0, 10000, None, None)
    fd = fds.get(reply.unpack()[0])
    if fd != 3:
        os.dup2(fd, 3)
        os.close(fd)
    status = subprocess.call([sys.argv[1], "--fd", "3"] + sys.argv[2:], pass_fds=(3,))
    bus.call_sync(NAME, session, interface, "Stop", None, None, 0, 10000, None)
    sys.exit(status)


if __name__ == "__main__":
    main()
