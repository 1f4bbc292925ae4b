// SPDX-License-Identifier: GPL-3.0-or-later
// X11: the key is taken with passive key grabs on the root window, on a connection of the
// listener's own, and the listener blocks in poll() on that connection and a wake-up pipe.
#include "HotKey.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace {

// Windows ignores Num Lock and Caps Lock for a hot key; X matches the modifier state exactly,
// so the key is grabbed once for each combination of the two locks.
constexpr std::uint16_t NUM_LOCK = XCB_MOD_MASK_2;
constexpr std::uint16_t LOCKS = XCB_MOD_MASK_LOCK | NUM_LOCK;
constexpr std::array<std::uint16_t, 4> LOCK_COMBINATIONS = {0, XCB_MOD_MASK_LOCK, NUM_LOCK, LOCKS};
constexpr std::uint16_t MODIFIERS = 0xff; // Shift, Lock, Control, Mod1..Mod5

constexpr int VK_F1 = 0x70;
constexpr int VK_F24 = 0x87;
constexpr xcb_keysym_t XK_F1 = 0xffbe;

// The X11 counterpart of a virtual-key code: the physical key by its XKB name, and the keysym
// that the keymap may give to any key.
struct XKey {
    std::array<char, 4> xkbName;
    xcb_keysym_t keysym;
};

// Only the function keys have a fixed physical counterpart.
std::optional<XKey> xKeyForVirtualKey(int virtualKey) {
    if (virtualKey < VK_F1 || virtualKey > VK_F24)
        return std::nullopt;
    const int number = virtualKey - VK_F1 + 1;
    const XKey key{{'F', 'K', char('0' + number / 10), char('0' + number % 10)},
                   XK_F1 + xcb_keysym_t(virtualKey - VK_F1)};
    return key;
}

template <typename T> struct FreeDeleter {
    void operator()(T* p) const noexcept { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

bool sameName(const char (&name)[4], const std::array<char, 4>& wanted) {
    return std::memcmp(name, wanted.data(), 4) == 0;
}

// The grabs of one key on one connection; follows keymap changes.
class KeyGrabs {
public:
    KeyGrabs(xcb_connection_t* connection, xcb_window_t root, XKey key)
        : _c(connection), _root(root), _key(key) {
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(_c, &xcb_xkb_id);
        if (!xkb || !xkb->present)
            return;
        XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
            _c, xcb_xkb_use_extension(_c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        if (!use || !use->supported)
            return;
        _xkbEvent = xkb->first_event;
        // New key codes or names come as XKB events; an XKB client may not get the core ones.
        constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                         XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                         XCB_XKB_EVENT_TYPE_NAMES_NOTIFY;
        constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_SYMS;
        xcb_xkb_select_events(_c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts, mapParts,
                              nullptr);
    }

    // True for an event that means the key codes, names or keysyms may have changed.
    bool isKeymapChange(const xcb_generic_event_t* event) const {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY)
            return reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request ==
                   XCB_MAPPING_KEYBOARD;
        return _xkbEvent && type == *_xkbEvent;
    }

    bool isPress(const xcb_generic_event_t* event) const {
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // While the key is down the keyboard is grabbed by us: other keys and the key with a
        // modifier pressed meanwhile arrive here too.
        return _grabbed.contains(press->detail) && (press->state & MODIFIERS & ~LOCKS) == 0;
    }

    // Grabs every key code that now carries the key and releases those that no longer do.
    // False when the server refuses a grab (another client holds the key) or, unless
    // allowNone, when no key code carries the key.
    bool update(bool allowNone) {
        const std::set<xcb_keycode_t> wanted = keycodes();
        for (auto it = _grabbed.begin(); it != _grabbed.end();) {
            if (wanted.contains(*it)) {
                ++it;
                continue;
            }
            ungrab(*it);
            it = _grabbed.erase(it);
        }
        for (const xcb_keycode_t keycode : wanted) {
            if (_grabbed.contains(keycode))
                continue;
            if (!grab(keycode))
                return false;
            _grabbed.insert(keycode);
        }
        return allowNone || !_grabbed.empty();
    }

    // Releases every grab and waits until the server has done so, so that the key is free for
    // other clients as soon as the listener has ended.
    void releaseAll() {
        for (const xcb_keycode_t keycode : _grabbed)
            ungrab(keycode);
        _grabbed.clear();
        XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    }

private:
    std::set<xcb_keycode_t> keycodes() const {
        std::set<xcb_keycode_t> found;
        if (_xkbEvent)
            addNamedKeycodes(found);
        addKeysymKeycodes(found);
        return found;
    }

    void addNamedKeycodes(std::set<xcb_keycode_t>& found) const {
        XcbReply<xcb_xkb_get_names_reply_t> names(xcb_xkb_get_names_reply(
            _c,
            xcb_xkb_get_names(_c, XCB_XKB_ID_USE_CORE_KBD,
                              XCB_XKB_NAME_DETAIL_KEY_NAMES | XCB_XKB_NAME_DETAIL_KEY_ALIASES),
            nullptr));
        if (!names)
            return;
        xcb_xkb_get_names_value_list_t list{};
        xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(names.get()),
                                            names->nTypes, names->indicators, names->virtualMods,
                                            names->groupNames, names->nKeys, names->nKeyAliases,
                                            names->nRadioGroups, names->which, &list);
        std::array<char, 4> wanted = _key.xkbName;
        for (int i = 0; i < names->nKeyAliases; ++i) {
            if (sameName(list.keyAliases[i].alias, wanted))
                std::memcpy(wanted.data(), list.keyAliases[i].real, 4);
        }
        for (int i = 0; i < names->nKeys; ++i) {
            if (sameName(list.keyNames[i].name, wanted))
                found.insert(xcb_keycode_t(names->firstKey + i));
        }
    }

    // Only the unmodified keysym counts: a key that gives F17 with Shift is not the F17 key.
    void addKeysymKeycodes(std::set<xcb_keycode_t>& found) const {
        const xcb_setup_t* setup = xcb_get_setup(_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            _c, xcb_get_keyboard_mapping(_c, setup->min_keycode, std::uint8_t(count)), nullptr));
        if (!mapping || mapping->keysyms_per_keycode == 0)
            return;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        for (int i = 0; i < count && i * mapping->keysyms_per_keycode < length; ++i) {
            if (keysyms[i * mapping->keysyms_per_keycode] == _key.keysym)
                found.insert(xcb_keycode_t(setup->min_keycode + i));
        }
    }

    bool grab(xcb_keycode_t keycode) {
        std::array<xcb_void_cookie_t, LOCK_COMBINATIONS.size()> cookies{};
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            cookies[i] = xcb_grab_key_checked(_c, 1, _root, LOCK_COMBINATIONS[i], keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
        bool granted = true;
        for (const xcb_void_cookie_t cookie : cookies) {
            if (XcbReply<xcb_generic_error_t> error(xcb_request_check(_c, cookie)); error)
                granted = false;
        }
        if (!granted)
            ungrab(keycode); // only our own grabs are released
        return granted;
    }

    void ungrab(xcb_keycode_t keycode) {
        for (const std::uint16_t modifiers : LOCK_COMBINATIONS)
            xcb_ungrab_key(_c, keycode, _root, modifiers);
    }

    xcb_connection_t* _c;
    xcb_window_t _root;
    XKey _key;
    std::optional<std::uint8_t> _xkbEvent; // absent: the server has no usable XKB
    std::set<xcb_keycode_t> _grabbed;
};

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }
};

xcb_window_t rootWindow(xcb_connection_t* c, int screenNumber) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    return it.data->root;
}

} // namespace

struct HotKey::Native {
    // Made here, not in run(), so that a stop() right after start() always has a target.
    Native() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }
    ~Native() {
        if (wakeRead >= 0)
            close(wakeRead);
        if (wakeWrite >= 0)
            close(wakeWrite);
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    void drainWake() const {
        char buffer[64];
        while (read(wakeRead, buffer, sizeof buffer) > 0) {
        }
    }

    int wakeRead = -1;
    int wakeWrite = -1;
};

void HotKey::NativeDeleter::operator()(Native* native) const noexcept {
    delete native;
}

std::unique_ptr<HotKey::Native, HotKey::NativeDeleter> HotKey::createNative() {
    return std::unique_ptr<Native, NativeDeleter>(new Native);
}

void HotKey::wakeListener() {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing else can go wrong that a retry would fix.
    [[maybe_unused]] const ssize_t written = write(_native->wakeWrite, &byte, 1);
}

void HotKey::run() {
    publishThreadId(std::uint64_t(gettid()));
    struct Unpublish {
        HotKey* self;
        ~Unpublish() { self->publishThreadId(0); }
    } unpublish{this};
    if (_stopRequested.load())
        return;

    const std::optional<XKey> xKey = xKeyForVirtualKey(key);
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(
        xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* c = connection.get();
    if (!xKey || _native->wakeWrite < 0) {
        reportRegistrationFailure("the key has no X11 counterpart or no wake-up pipe");
        return;
    }
    if (xcb_connection_has_error(c)) {
        reportRegistrationFailure("there is no X display");
        return;
    }

    KeyGrabs grabs(c, rootWindow(c, screenNumber), *xKey);
    if (!grabs.update(false)) {
        grabs.releaseAll();
        reportRegistrationFailure("another program holds the key, or no key carries it");
        return;
    }
    _listening.store(true);
    reportRegistered();

    const int xcbFd = xcb_get_file_descriptor(c);
    bool keymapChanged = false;
    for (;;) {
        // Events already read from the socket would never wake poll(): take them all first.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if (grabs.isPress(event) && !_stopRequested.load())
                keyPressedSignal();
            else if (grabs.isKeymapChange(event))
                keymapChanged = true;
            std::free(event);
        }
        if (_stopRequested.load() || xcb_connection_has_error(c))
            break;
        if (keymapChanged) {
            keymapChanged = false;
            if (!grabs.update(true)) {
                _listening.store(false);
                grabs.releaseAll();
                reportRegistrationFailure("another program took the key after a keymap change");
                return;
            }
            continue; // the round trips may have queued events
        }
        xcb_flush(c); // requests not followed by a reply (ungrabs) are still buffered
        std::array<pollfd, 2> fds{{{xcbFd, POLLIN, 0}, {_native->wakeRead, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            _native->drainWake();
    }
    _listening.store(false);
    grabs.releaseAll();
}
