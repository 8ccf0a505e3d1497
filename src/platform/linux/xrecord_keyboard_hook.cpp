#include "platform/linux/xrecord_keyboard_hook.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#pragma GCC diagnostic pop

namespace zarvi::platform::linux_shell {
namespace {

// The X server keeps recorded events in a buffer of the context and writes them out only as
// it writes to some client (from its flush callback): a key that no client takes, such as one
// typed into a window that selects no keys, would wait there until any client next hears
// from the server. So the hook also takes XInput2's raw key presses, which the server sends
// for every key to every client that asks, whoever has the focus or a grab; each one rings
// the bell: a request with an answer on the control connection makes the server flush the
// key's record.
// Without XInput2 (a server older than 2011) the loop asks for a flush this often instead.
constexpr int flush_interval_without_xinput_ms = 20;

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

// The key a key code stands for, read from the layout's first group. Where that group has a
// letter of another script there (Cyrillic, Greek, Hebrew, Arabic: "ru,us" and the like), the
// key's Latin letter from one of its other groups counts, as applications find their Ctrl+C
// there too; a Latin letter of the first group (Dvorak's, say) is what the key is.
Key key_of_code(Display* display, KeyCode code) {
    constexpr KeySym last_latin = 0xff;
    const KeySym first = XkbKeycodeToKeysym(display, code, 0, 0);
    if (const Key key = key_of(first); key != Key::other || (first != NoSymbol && first <= last_latin)) return key;
    for (int group = 1; group < XkbNumKbdGroups; ++group) {
        const KeySym sym = XkbKeycodeToKeysym(display, code, group, 0);
        if (sym != NoSymbol && sym <= last_latin) return key_of(sym);
    }
    return Key::other;
}

// Xlib calls one error handler for every connection of the process. The hook's own
// connections swallow their errors here (a window that went away while the focus was
// looked up answers BadWindow, which the default handler would turn into an exit); errors
// of other connections go on to the handler that was installed before. The grab's refusal
// is not read from here: GDK swaps this handler for its own while it traps errors on the
// UI thread, and an error that arrives meanwhile never reaches this one.
struct ErrorTrap {
    std::mutex mutex;
    std::vector<Display*> displays;
    XErrorHandler previous = nullptr;
};

ErrorTrap& error_trap() {
    static ErrorTrap trap;
    return trap;
}

int on_x_error(Display* display, XErrorEvent* event) {
    ErrorTrap& trap = error_trap();
    {
        std::lock_guard lock(trap.mutex);
        if (std::find(trap.displays.begin(), trap.displays.end(), display) != trap.displays.end()) return 0;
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

// The modifier bits that hold an Alt key: left Alt, right Alt, or AltGr (ISO_Level3_Shift,
// which layouts such as the German one put on Mod5). Read from the current mapping.
unsigned int alt_modifier_masks(Display* display) {
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return 0;
    unsigned int masks = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0) continue;
            for (int level = 0; level < 4; ++level) {
                const KeySym sym = XkbKeycodeToKeysym(display, code, 0, level);
                if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_ISO_Level3_Shift) masks |= 1U << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    return masks;
}

enum class GrabResult { grabbed, refused, impossible };

// Grabs Space on the root window, synchronously, for every modifier state that holds an
// Alt modifier (whatever else is down: lock keys, Ctrl, Shift, the other Alt). The grab
// freezes the keyboard at each such press until the hook has asked the callback and
// answered: the one consumed press stays with the grab, every other one is replayed to
// the focused window as if no grab existed. Refused when another client holds any of
// these combinations; impossible when the mapping has no Space or no Alt modifier.
// The grabs are checked XCB requests, each answering its own error to this call.
GrabResult grab_alt_space(Display* display) {
    const ::Window root = DefaultRootWindow(display);
    XUngrabKey(display, AnyKey, AnyModifier, root);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    const unsigned int alt = alt_modifier_masks(display);
    // Xlib's requests go out before XCB's, so that the ungrab comes first.
    XFlush(display);
    if (space == 0 || alt == 0) return GrabResult::impossible;
    xcb_connection_t* connection = XGetXCBConnection(display);
    std::vector<xcb_void_cookie_t> grabs;
    for (unsigned int modifiers = 0; modifiers < 256; ++modifiers) {
        if ((modifiers & alt) == 0) continue;
        grabs.push_back(xcb_grab_key_checked(connection, 0, static_cast<xcb_window_t>(root),
                                             static_cast<std::uint16_t>(modifiers), space, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_SYNC));
    }
    bool refused = false;
    for (const xcb_void_cookie_t grab : grabs) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, grab)) {
            refused = refused || error->error_code == BadAccess;
            std::free(error);
        }
    }
    return refused ? GrabResult::refused : GrabResult::grabbed;
}

// How long the hook waits between two tries while another client holds Alt+Space.
constexpr auto grab_retry_interval = std::chrono::seconds(3);

// The grab of Alt+Space, or, while another client holds the combination, only the
// observation of it; then the grab is tried again every few seconds, so that Alt+Space
// is ours again as soon as the other client lets go. Each change is reported.
class AltSpaceGrabber {
public:
    explicit AltSpaceGrabber(GrabCallback& on_grab) : on_grab_(on_grab) {}

    void grab_or_observe(Display* display) {
        const GrabResult result = grab_alt_space(display);
        if (result != GrabResult::grabbed) {
            // Seen still, only not swallowed: the partial grab goes too.
            XUngrabKey(display, AnyKey, AnyModifier, DefaultRootWindow(display));
            XSync(display, False);
        }
        retrying_ = result == GrabResult::refused;
        next_try_ = std::chrono::steady_clock::now() + grab_retry_interval;
        const AltSpaceGrab now = retrying_ ? AltSpaceGrab::held_elsewhere : AltSpaceGrab::ours;
        if (now != reported_) {
            reported_ = now;
            if (on_grab_) on_grab_(now);
        }
    }

    void retry_when_due(Display* display) {
        if (retrying_ && std::chrono::steady_clock::now() >= next_try_) grab_or_observe(display);
    }

    // How long the loop may sleep before the next try: forever while the grab is ours.
    int wait_ms() const {
        if (!retrying_) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_try_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
    }

private:
    GrabCallback& on_grab_;
    AltSpaceGrab reported_ = AltSpaceGrab::ours;
    bool retrying_ = false;
    std::chrono::steady_clock::time_point next_try_;
};

// The callback's answer to the latest Space key-down, by its server time stamp: the grab
// reports the same press on the control connection and waits for this verdict.
struct SpaceVerdict {
    std::uint32_t time_ms = 0;
    bool consumed = false;
    std::uint64_t releases_before = 0;  // the hook's release count when it was judged
};

struct Recording {
    Display* control;
    InputCallback* callback;
    const std::atomic<std::uint64_t>* releases;
    std::optional<SpaceVerdict> last_space;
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
                event.key = key_of_code(recording->control, bytes[1]);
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
        // RECORD only observes: what the callback answers changes nothing here. For a Space
        // key-down the answer is kept for the grab, which delivers or swallows that press.
        // The release count is read before the callback: the gesture's task it starts may
        // release the held keys before the grab's copy of the press gets here.
        const std::uint64_t releases_before = recording->releases->load();
        const bool consumed = !(*recording->callback)(event).has_value();
        if (event.kind == InputKind::key_press && event.key == Key::space) {
            recording->last_space = SpaceVerdict{event.time_ms, consumed, releases_before};
        }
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

// How long a grabbed press waits for its RECORD copy before it is passed on unjudged.
constexpr int verdict_timeout_ms = 200;
// How long the keys typed after a consumed press are held at most: longer than a window
// shows and takes the focus on a loaded machine, short enough that the keyboard stays
// usable when that never happens.
constexpr int hold_timeout_ms = 1000;

// Whether the window with the input focus, or one of its ancestors, belongs to this
// process (the _NET_WM_PID that GTK sets on its top-level windows).
bool focus_is_ours(Display* display) {
    ::Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const ::Window root = DefaultRootWindow(display);
    while (window != None && window != PointerRoot && window != root) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                               &data) == Success &&
            data != nullptr) {
            const bool ours = format == 32 && count == 1 && *reinterpret_cast<unsigned long*>(data) ==
                                                                 static_cast<unsigned long>(::getpid());
            XFree(data);
            if (ours) return true;
        }
        ::Window parent = None;
        ::Window found_root = None;
        ::Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display, window, &found_root, &parent, &children, &n) == 0) return false;
        if (children != nullptr) XFree(children);
        window = parent;
    }
    return false;
}

// A grabbed Space key-down froze the keyboard. RECORD saw the press when the server
// queued it, before the grab delivered it here, so its copy is in the data connection
// (or arrives with the next flush): the callback's verdict on it decides. Any press the
// callback passes on is replayed to the focused window. A consumed press stays with us:
// the keyboard stays frozen, the server queueing whatever is typed meanwhile, until the
// focus is on one of our windows (the gesture's task asks for the main window's), or the
// task says that no window comes (release_held_keys). Then the grab goes, and with it
// the freeze, so that the queued keys, the Space key-up included, reach that window.
// (Thawing before the grab goes would hand the queued keys to the grab, that is to this
// connection, where they would be lost.) While the grab is ours the server sends this
// connection no raw key events; the round trips of these waits flush the records instead.
void answer_grabbed_press(Connections& x, Recording& recording, const std::atomic<std::uint64_t>& releases,
                          std::uint32_t time) {
    const auto judged = [&] { return recording.last_space && recording.last_space->time_ms == time; };
    for (int waited = 0; !judged() && waited < verdict_timeout_ms; waited += 5) {
        XSync(x.control, False);
        pollfd fd{ConnectionNumber(x.data), POLLIN, 0};
        if (::poll(&fd, 1, 5) > 0) XRecordProcessReplies(x.data);
        XRecordProcessReplies(x.data);
    }
    if (judged() && recording.last_space->consumed) {
        const std::uint64_t before = recording.last_space->releases_before;
        // With the focus on one of our windows already (the main window, say) the keys go
        // at once: while the grab lasts GTK sees the focus away, and the main window hides
        // when it stays away.
        const auto ready = [&] { return focus_is_ours(x.control) || releases.load() != before; };
        for (int waited = 0; !ready() && waited < hold_timeout_ms; waited += 2) ::poll(nullptr, 0, 2);
        XUngrabKeyboard(x.control, time);
    } else {
        XAllowEvents(x.control, ReplayKeyboard, time);
    }
    XFlush(x.control);
}

// Asks the server for the raw key presses of every keyboard on this connection: the bell
// of the loop. Releases do not ring: the gestures act on presses alone, and a release's
// record, kept in order, comes at the latest with the next press's. False when the server
// has no XInput 2; `opcode` is its major opcode.
bool ring_on_raw_keys(Display* display, int& opcode) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    // 2.1 or later: raw events come also while another client holds a grab.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return false;
    unsigned char bits[XIMaskLen(XI_RawKeyPress)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    return XISelectEvents(display, DefaultRootWindow(display), &mask, 1) == Success;
}

}  // namespace

void XRecordKeyboardHook::release_held_keys() { releases_.fetch_add(1); }

std::expected<void, std::string> XRecordKeyboardHook::run(InputCallback callback, GrabCallback on_grab) {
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

    Recording recording{x.control, &callback, &releases_, std::nullopt};
    if (!XRecordEnableContextAsync(x.data, x.context, on_recorded, reinterpret_cast<XPointer>(&recording))) {
        running_ = false;
        return std::unexpected("keyboard hook: cannot enable the RECORD context");
    }
    AltSpaceGrabber grabber(on_grab);
    grabber.grab_or_observe(x.control);
    int xinput = 0;
    const bool bell = ring_on_raw_keys(x.control, xinput);
    pthread_setname_np(pthread_self(), "keyboard hook");

    // Sleeps until the server writes: a recorded batch, a key of the bell, a grabbed press or
    // a new mapping. Only a grab held elsewhere sets a timer, for its next try.
    const int data_fd = ConnectionNumber(x.data);
    for (;;) {
        XRecordProcessReplies(x.data);
        bool rung = false;
        while (XPending(x.control) > 0) {
            XEvent event;
            XNextEvent(x.control, &event);
            if (event.type == GenericEvent && event.xcookie.extension == xinput) {
                rung = true;
            } else if (event.type == KeyPress) {
                answer_grabbed_press(x, recording, releases_, static_cast<std::uint32_t>(event.xkey.time));
            } else if (event.type == MappingNotify) {
                // A new layout (setxkbmap) may move Alt or AltGr to other modifier bits.
                XRefreshKeyboardMapping(&event.xmapping);
                if (event.xmapping.request != MappingPointer) grabber.grab_or_observe(x.control);
            }
        }
        grabber.retry_when_due(x.control);
        if (rung) {
            // A key that some client took brings its record at once; for any other, the
            // server answers this request after it has recorded the key, and writes the
            // record first. The loop waits for the record, not for the answer.
            xcb_connection_t* connection = XGetXCBConnection(x.control);
            xcb_discard_reply(connection, xcb_get_input_focus(connection).sequence);
            xcb_flush(connection);
        }
        // Sends what is queued for the server; whatever a round trip above read ahead is in
        // Xlib's queue, where poll cannot see it.
        if (XPending(x.control) > 0) continue;
        int timeout = grabber.wait_ms();
        if (!bell && (timeout < 0 || timeout > flush_interval_without_xinput_ms)) {
            XSync(x.control, False);
            timeout = flush_interval_without_xinput_ms;
        }
        pollfd fds[2] = {{data_fd, POLLIN, 0}, {ConnectionNumber(x.control), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP)) != 0) break;
    }
    running_ = false;
    return {};
}

}  // namespace zarvi::platform::linux_shell
