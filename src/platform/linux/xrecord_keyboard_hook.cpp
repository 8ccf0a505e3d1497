#include "platform/linux/xrecord_keyboard_hook.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <poll.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#pragma GCC diagnostic pop

namespace zarvi::platform::linux_shell {
namespace {

// How long the server may sit on recorded events: it sends RECORD data only when it
// writes to some client, so the loop makes it answer a round trip at least this often.
constexpr int flush_interval_ms = 20;

Key key_of(KeySym sym) {
    switch (sym) {
        case XK_Alt_L: return Key::left_alt;
        case XK_Alt_R:
        case XK_ISO_Level3_Shift: return Key::right_alt;  // AltGr
        case XK_Control_L: return Key::left_ctrl;
        case XK_Control_R: return Key::right_ctrl;
        case XK_Super_L:
        case XK_Meta_L: return Key::left_meta;
        case XK_Super_R:
        case XK_Meta_R: return Key::right_meta;
        case XK_space: return Key::space;
        case XK_c:
        case XK_C: return Key::c;
        default: return Key::other;
    }
}

// Xlib calls one error handler for every connection of the process. The hook's own
// connections record their errors here (a clashing grab answers BadAccess, which the
// default handler would turn into an exit); errors of other connections go on to the
// handler that was installed before.
struct ErrorTrap {
    std::mutex mutex;
    std::vector<Display*> displays;
    XErrorHandler previous = nullptr;
    bool grab_refused = false;
};

ErrorTrap& error_trap() {
    static ErrorTrap trap;
    return trap;
}

int on_x_error(Display* display, XErrorEvent* event) {
    ErrorTrap& trap = error_trap();
    {
        std::lock_guard lock(trap.mutex);
        if (std::find(trap.displays.begin(), trap.displays.end(), display) != trap.displays.end()) {
            if (event->request_code == X_GrabKey && event->error_code == BadAccess) trap.grab_refused = true;
            return 0;
        }
    }
    return trap.previous != nullptr ? trap.previous(display, event) : 0;
}

void trap_errors_of(Display* display) {
    ErrorTrap& trap = error_trap();
    std::lock_guard lock(trap.mutex);
    trap.displays.push_back(display);
    XErrorHandler previous = XSetErrorHandler(on_x_error);
    if (previous != on_x_error) trap.previous = previous;
}

// The modifier mask that holds the given key (Mod1 for Alt on most layouts), or 0.
unsigned int modifier_mask_of(Display* display, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (code != 0 && map->modifiermap[modifier * map->max_keypermod + i] == code) {
                mask = 1U << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

// Grabs Space with Alt on the root window, with every combination of the lock keys (Caps
// Lock, Num Lock) and of Ctrl and Shift, so that the grab holds whatever else is down.
bool grab_alt_space(Display* display) {
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    const unsigned int alt = modifier_mask_of(display, XK_Alt_L);
    if (space == 0 || alt == 0) return false;
    const unsigned int num_lock = modifier_mask_of(display, XK_Num_Lock);
    const unsigned int extras[] = {LockMask, num_lock, ControlMask, ShiftMask};
    const Window root = DefaultRootWindow(display);
    for (unsigned int combination = 0; combination < 16; ++combination) {
        unsigned int modifiers = alt;
        for (unsigned int bit = 0; bit < 4; ++bit) {
            if ((combination & (1U << bit)) != 0) modifiers |= extras[bit];
        }
        XGrabKey(display, space, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    std::lock_guard lock(error_trap().mutex);
    return !error_trap().grab_refused;
}

struct Recording {
    Display* control;
    InputCallback* callback;
};

void on_recorded(XPointer closure, XRecordInterceptData* data) {
    auto* recording = reinterpret_cast<Recording*>(closure);
    if (data->category == XRecordFromServer && data->data_len > 0) {
        const auto* bytes = data->data;
        const int type = bytes[0] & 0x7f;
        InputEvent event;
        switch (type) {
            case KeyPress:
            case KeyRelease: {
                event.kind = type == KeyPress ? InputKind::key_press : InputKind::key_release;
                const KeySym sym = XkbKeycodeToKeysym(recording->control, bytes[1], 0, 0);
                event.key = key_of(sym);
                break;
            }
            case ButtonPress:
            case ButtonRelease: event.kind = InputKind::mouse; break;
            default: XRecordFreeData(data); return;
        }
        // The wire event's own time stamp (xEvent.u.keyButtonPointer.time), so that the
        // gesture's clock does not depend on when this thread got round to the batch.
        const auto* wire = reinterpret_cast<const xEvent*>(bytes);
        event.time_ms = static_cast<std::uint32_t>(wire->u.keyButtonPointer.time);
        // The events are only observed; what the callback answers cannot change their
        // delivery. The one consumed combination is taken away by the Alt+Space grab.
        (*recording->callback)(event);
    }
    XRecordFreeData(data);
}

struct Connections {
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    ~Connections() {
        if (control != nullptr && context != 0) {
            XRecordDisableContext(control, context);
            XRecordFreeContext(control, context);
            XSync(control, False);
        }
        if (data != nullptr) XCloseDisplay(data);
        if (control != nullptr) XCloseDisplay(control);
    }
};

}  // namespace

std::expected<void, std::string> XRecordKeyboardHook::run(InputCallback callback) {
    if (running_.exchange(true)) return std::unexpected("the keyboard hook is running already");
    Connections x;
    x.control = XOpenDisplay(nullptr);
    x.data = XOpenDisplay(nullptr);
    if (x.control == nullptr || x.data == nullptr) {
        running_ = false;
        return std::unexpected("keyboard hook: cannot open the X display");
    }
    trap_errors_of(x.control);
    trap_errors_of(x.data);

    int major = 0;
    int minor = 0;
    if (!XRecordQueryVersion(x.control, &major, &minor)) {
        running_ = false;
        return std::unexpected("keyboard hook: the X server has no RECORD extension");
    }
    XRecordRange* range = XRecordAllocRange();
    if (range == nullptr) {
        running_ = false;
        return std::unexpected("keyboard hook: out of memory");
    }
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonRelease;
    XRecordClientSpec clients = XRecordAllClients;
    x.context = XRecordCreateContext(x.control, 0, &clients, 1, &range, 1);
    XFree(range);
    if (x.context == 0) {
        running_ = false;
        return std::unexpected("keyboard hook: cannot create the RECORD context");
    }
    XSync(x.control, False);

    Recording recording{x.control, &callback};
    if (!XRecordEnableContextAsync(x.data, x.context, on_recorded, reinterpret_cast<XPointer>(&recording))) {
        running_ = false;
        return std::unexpected("keyboard hook: cannot enable the RECORD context");
    }
    if (!grab_alt_space(x.control)) {
        // Another program holds Alt+Space: the gesture is still seen, only not swallowed.
        XUngrabKey(x.control, AnyKey, AnyModifier, DefaultRootWindow(x.control));
        XSync(x.control, False);
    }

    const int data_fd = ConnectionNumber(x.data);
    for (;;) {
        pollfd fds[2] = {{data_fd, POLLIN, 0}, {ConnectionNumber(x.control), POLLIN, 0}};
        const int ready = ::poll(fds, 2, flush_interval_ms);
        if (ready < 0 && errno != EINTR) break;
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) break;
        XRecordProcessReplies(x.data);
        // Grabbed Alt+Space presses arrive on the control connection; they are only drained.
        while (XPending(x.control) > 0) {
            XEvent ignored;
            XNextEvent(x.control, &ignored);
        }
        XSync(x.control, False);
    }
    running_ = false;
    return {};
}

}  // namespace zarvi::platform::linux_shell
