#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Waits until the Wayland compositor (sway, through its IPC socket $SWAYSOCK) maps a new window of
# the process PID, which it does when the window's first drawn frame is committed, and prints the
# wall-clock time of that (seconds since the epoch, like bash's $EPOCHREALTIME). It prints
# "ready" once it listens, so the caller starts the program only then.
#
#   waymap.py PID_FILE TIMEOUT_SECONDS
#
# The caller writes the program's process id into PID_FILE once it has started it; the events
# are matched against it after they arrive, so none is missed in between.
import json
import os
import socket
import struct
import sys
import time

MAGIC = b'i3-ipc'
SUBSCRIBE = 2


def send(sock, kind, payload):
    data = payload.encode()
    sock.sendall(MAGIC + struct.pack('=II', len(data), kind) + data)


def receive(sock):
    header = b''
    while len(header) < 14:
        chunk = sock.recv(14 - len(header))
        if not chunk:
            raise EOFError('the compositor closed its socket')
        header += chunk
    length, kind = struct.unpack('=II', header[6:])
    payload = b''
    while len(payload) < length:
        chunk = sock.recv(length - len(payload))
        if not chunk:
            raise EOFError('the compositor closed its socket')
        payload += chunk
    return kind, json.loads(payload)


def main():
    pid_file, timeout = sys.argv[1], float(sys.argv[2])
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(os.environ['SWAYSOCK'])
    send(sock, SUBSCRIBE, '["window"]')
    _, reply = receive(sock)
    if not reply.get('success'):
        sys.exit('sway refused the subscription')
    print('ready', flush=True)
    sock.settimeout(timeout)
    mapped = []  # (time, pid) of every new window
    pid = None
    while True:
        try:
            _, event = receive(sock)
        except socket.timeout:
            sys.exit(1)
        if event.get('change') == 'new':
            mapped.append((time.time(), event.get('container', {}).get('pid')))
        if pid is None:
            try:
                pid = int(open(pid_file).read())
            except (OSError, ValueError):
                continue  # written long before any window of the program can be drawn
        for stamp, window_pid in mapped:
            if window_pid == pid:
                print(f'{stamp:.6f}', flush=True)
                return


main()
