#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for the desktop portal's global shortcuts on the session bus.

It owns org.freedesktop.portal.Desktop and answers as the portal does: every request gets its
object under .../request/SENDER/TOKEN and is answered by that object's Response signal. Each
call is recorded; a test reads them and has Activated sent through org.orvane.test.Portal on
/org/orvane/test.

  --without-interface   the portal offers no GlobalShortcuts interface
  --refuse-bind         BindShortcuts is answered "cancelled by the user"
  --trigger TEXT        the trigger the user chose, as the portal describes it (default: the
                        preferred one)
"""
import argparse
import json
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL = 'org.freedesktop.portal.Desktop'
PORTAL_PATH = '/org/freedesktop/portal/desktop'
SHORTCUTS = 'org.freedesktop.portal.GlobalShortcuts'
PROPERTIES = 'org.freedesktop.DBus.Properties'
CONTROL = 'org.orvane.test.Portal'


def sender_element(sender):
    return sender[1:].replace('.', '_')


class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal

    @dbus.service.method('org.freedesktop.portal.Session', in_signature='', out_signature='')
    def Close(self):
        self.portal.record('Close', [str(self.__dbus_object_path__)])

    @dbus.service.signal('org.freedesktop.portal.Session', signature='a{sv}')
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.options = options
        self.calls = []
        self.sessions = []
        self.requests = []  # kept: a request object lives until it has answered

    def record(self, method, arguments):
        self.calls.append([method, arguments])

    def respond(self, token, sender, response, results):
        path = f'{PORTAL_PATH}/request/{sender_element(sender)}/{token}'
        request = Request(self.bus, path)
        self.requests.append(request)

        # After the method's reply, as the portal answers.
        def answer():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature='sv'))
            return False
        GLib.idle_add(answer)
        return dbus.ObjectPath(path)

    # The errors in the words of Debian 12's portal, which has no back end for the interface.
    def check_interface(self):
        if self.options.without_interface:
            raise dbus.exceptions.DBusException(
                f'No such interface “{SHORTCUTS}” on object at path {PORTAL_PATH}',
                name='org.freedesktop.DBus.Error.UnknownMethod')

    @dbus.service.method('org.freedesktop.host.portal.Registry', in_signature='sa{sv}',
                         out_signature='')
    def Register(self, app_id, options):
        self.record('Register', [app_id, options])

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface != SHORTCUTS or self.options.without_interface:
            raise dbus.exceptions.DBusException(
                f'No such interface “{interface}”', name='org.freedesktop.DBus.Error.InvalidArgs')
        if name != 'version':
            raise dbus.exceptions.DBusException(
                f'No such property "{name}"', name='org.freedesktop.DBus.Error.InvalidArgs')
        return dbus.UInt32(1, variant_level=1)

    @dbus.service.method(SHORTCUTS, in_signature='a{sv}', out_signature='o',
                         sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        self.check_interface()
        self.record('CreateSession', [options])
        session = f'{PORTAL_PATH}/session/{sender_element(sender)}/{options["session_handle_token"]}'
        self.sessions.append(Session(self.bus, session, self))
        return self.respond(options['handle_token'], sender, 0,
                            {'session_handle': dbus.String(session)})

    @dbus.service.method(SHORTCUTS, in_signature='oa(sa{sv})sa{sv}', out_signature='o',
                         sender_keyword='sender')
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        self.check_interface()
        self.record('BindShortcuts', [session, shortcuts, parent_window, options])
        if self.options.refuse_bind:
            return self.respond(options['handle_token'], sender, 1, {})
        def described(shortcut):
            trigger = self.options.trigger or shortcut.get('preferred_trigger', '')
            return dbus.Dictionary({'description': shortcut['description'],
                                    'trigger_description': trigger}, signature='sv')
        bound = dbus.Array([dbus.Struct((id, described(shortcut))) for id, shortcut in shortcuts],
                           signature='(sa{sv})')
        return self.respond(options['handle_token'], sender, 0, {'shortcuts': bound})

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, '/org/orvane/test')
        self.portal = portal

    @dbus.service.method(CONTROL, in_signature='', out_signature='s')
    def Calls(self):
        return json.dumps(self.portal.calls)

    # A press and release of the shortcut, in the last session made, or in the one named.
    @dbus.service.method(CONTROL, in_signature='ss', out_signature='')
    def Activate(self, shortcut_id, session):
        if not session:
            session = self.portal.sessions[-1].__dbus_object_path__
        now = dbus.UInt64(int(time.time() * 1000))
        none = dbus.Dictionary({}, signature='sv')
        self.portal.Activated(dbus.ObjectPath(session), shortcut_id, now, none)
        self.portal.Deactivated(dbus.ObjectPath(session), shortcut_id, now, none)


    # The desktop ends the last session made, as when the user revokes the shortcut.
    @dbus.service.method(CONTROL, in_signature='', out_signature='')
    def CloseSession(self):
        self.portal.sessions[-1].Closed(dbus.Dictionary({}, signature='sv'))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--without-interface', action='store_true')
    parser.add_argument('--refuse-bind', action='store_true')
    parser.add_argument('--trigger')
    options = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, options)
    control = Control(bus, portal)
    # Owned last, so whoever sees the name finds the objects in place.
    name = dbus.service.BusName(PORTAL, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del name, control


if __name__ == '__main__':
    main()
