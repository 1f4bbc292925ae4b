#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# When the tray host first asked a new item for its properties, and when the answer came: from a
# session bus capture (dbus-monitor --pcap, whose records carry the time they were seen), the
# first Properties call from one of the host's connections to another connection, and the reply
# to it.
#
#   tray-asked.py CAPTURE HOST_CONNECTION...
#
# Prints "ASKED GOT" in seconds since the epoch, or nothing when the host asked nothing.
import os
import runpy
import struct
import sys

# The traffic script's message parser; its name has a hyphen, so it is run as a file, not imported.
header_fields = runpy.run_path(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), 'tray-traffic.py'))['header_fields']


def main():
    capture, hosts = open(sys.argv[1], 'rb').read(), set(sys.argv[2:])
    INTERFACE, REPLY_SERIAL, DESTINATION, SENDER = 2, 5, 6, 7
    asked = None
    at = 24  # the file header
    while at + 16 <= len(capture):
        seconds, micros, length = struct.unpack('<III', capture[at:at + 12])
        message = capture[at + 16:at + 16 + length]
        at += 16 + length
        kind, serial, fields = header_fields(message)
        when = seconds + micros / 1e6
        if (asked is None and kind == 1 and fields.get(SENDER) in hosts
                and fields.get(INTERFACE) == 'org.freedesktop.DBus.Properties'
                and fields.get(DESTINATION) not in hosts):
            asked = (when, fields.get(SENDER), serial)
        elif (asked is not None and kind in (2, 3) and fields.get(DESTINATION) == asked[1]
              and fields.get(REPLY_SERIAL) == asked[2]):
            print(f"{asked[0]:.6f} {when:.6f}")
            return


if __name__ == '__main__':
    main()
