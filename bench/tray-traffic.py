#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Sums a session bus capture (dbus-monitor --pcap) by kind of message: bytes and count per
# signal, method call and the replies to each call, over the capture's seconds, apart for the
# tray host (messages from or to one of its connections, and the item's own signals, which go
# to whoever listens) and for the rest of the bus.
#
#   tray-traffic.py CAPTURE SECONDS [HOST_CONNECTION...]
#
# The first line is "HOST_BYTES/S HOST_MESSAGES/S OTHER_BYTES/S OTHER_MESSAGES/S".
import collections
import struct
import sys


def header_fields(message):
    """The message type and its header fields (code -> value) of one D-Bus message."""
    order = '<' if message[0:1] == b'l' else '>'
    fields_end = 16 + struct.unpack(order + 'I', message[12:16])[0]
    at, fields = 16, {}
    while at < fields_end:
        at = (at + 7) & ~7
        code = message[at]
        signature_length = message[at + 1]
        signature = message[at + 2:at + 2 + signature_length].decode()
        at += 3 + signature_length
        if signature in ('s', 'o'):
            at = (at + 3) & ~3
            length = struct.unpack(order + 'I', message[at:at + 4])[0]
            fields[code] = message[at + 4:at + 4 + length].decode()
            at += 5 + length
        elif signature == 'g':
            length = message[at]
            fields[code] = message[at + 1:at + 1 + length].decode()
            at += 2 + length
        elif signature == 'u':
            at = (at + 3) & ~3
            fields[code] = struct.unpack(order + 'I', message[at:at + 4])[0]
            at += 4
        else:
            break
    serial = struct.unpack(order + 'I', message[8:12])[0]
    return message[1], serial, fields


def main():
    capture, seconds = open(sys.argv[1], 'rb').read(), float(sys.argv[2])
    hosts = set(sys.argv[3:])
    PATH, INTERFACE, MEMBER, REPLY_SERIAL, DESTINATION, SENDER = 1, 2, 3, 5, 6, 7
    calls, size, count = {}, collections.Counter(), collections.Counter()
    at = 24  # the file header
    while at + 16 <= len(capture):
        length = struct.unpack('<I', capture[at + 8:at + 12])[0]
        message = capture[at + 16:at + 16 + length]
        at += 16 + length
        kind, serial, fields = header_fields(message)
        if fields.get(SENDER) == 'org.freedesktop.DBus' and fields.get(MEMBER) in (
                'NameAcquired', 'NameLost'):
            continue  # the monitor's own name, as it becomes a monitor
        name = f"{fields.get(INTERFACE, '')}.{fields.get(MEMBER, '')}"
        to_host = (fields.get(SENDER) in hosts or fields.get(DESTINATION) in hosts
                   or (kind == 4 and fields.get(INTERFACE) == 'org.kde.StatusNotifierItem'))
        party = 'tray host' if to_host else 'other'
        if kind == 1:
            key = f"{party}: call {name}"
            calls[(fields.get(SENDER), serial)] = name
        elif kind == 4:
            key = f"{party}: signal {name}"
        else:
            call = calls.get((fields.get(DESTINATION), fields.get(REPLY_SERIAL)), '?')
            key = f"{party}: reply to {call}"
        size[key] += len(message)
        count[key] += 1

    def rate(party, counter):
        return sum(v for k, v in counter.items() if k.startswith(party)) / seconds

    print(f"{rate('tray host', size):.1f} {rate('tray host', count):.2f} "
          f"{rate('other', size):.1f} {rate('other', count):.2f}")
    for key, value in size.most_common():
        print(f"  {value / seconds:9.1f} B/s  {count[key] / seconds:5.1f}/s  {key}")


if __name__ == "__main__":
    main()
