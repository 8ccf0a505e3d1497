// X11 actions for the end-to-end tests, without the extras that xdotool adds (it presses
// a left-hand modifier along with a right-hand one, for instance).
//   zarvi_e2e_x11 close WINDOW-ID        a close request, as from a window manager's close button
//   zarvi_e2e_x11 keys +KEYSYM -KEYSYM   presses (+) and releases (-) through XTEST, in order;
//                                        a step ~MS makes the X server wait MS milliseconds
//                                        before the next one
//   zarvi_e2e_x11 grab                   holds Alt+Space as a window manager does for its
//                                        window menu (XGrabKey on the root window, with
//                                        and without the lock keys); prints "grabbed" once
//                                        it holds it and "pressed" for each press it takes;
//                                        lets go and ends when its standard input closes
//   zarvi_e2e_x11 keys-on-map TITLE STEPS...
//                                        prints "waiting" once it watches the screen, and sends
//                                        the key steps (as `keys` does) as soon as a top-level
//                                        window titled TITLE is mapped and holds the focus
//                                        (the moment it is focused, or 1 s after the map);
//                                        prints "sent MS" then, MS the time from the map
//   zarvi_e2e_x11 late-copy MS GAP TEXT  a copy that lands late, as a browser's does: Ctrl+C,
//                                        and C again GAP ms later (Ctrl held, through XTEST),
//                                        and only MS ms after the first C takes the CLIPBOARD
//                                        with TEXT; prints "owned" then, and serves the text
//                                        until another program takes the clipboard or its
//                                        standard input closes
//   zarvi_e2e_x11 click X Y              a click of the first button at X,Y on the screen,
//                                        through XTEST; prints "clicked BEFORE AFTER", the X
//                                        server's times just before the press and just after
//                                        the release
//   zarvi_e2e_x11 flap-clipboard         takes the CLIPBOARD and lets it go again at full speed,
//                                        as a program gone wrong might; prints "flapping" once
//                                        it has, and "flapped N" (the takings) when its standard
//                                        input closes, and ends
//   zarvi_e2e_x11 ping WINDOW-ID COUNT   sends the window's program COUNT pings (_NET_WM_PING),
//                                        one after the other, which a GTK program answers from
//                                        its UI thread; prints "ping MIN MEDIAN MAX" in
//                                        milliseconds, or "no answer" after 30 s without one
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

int close_window(Display* display, const char* id) {
    const Window window = std::strtoul(id, nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    return 0;
}

// The pauses are the X server's own (XTEST's delay argument), so the gaps between the events
// it stamps stay what the caller asked for on a busy machine, where this process may not run
// for a while between two steps.
int send_keys(Display* display, int count, char** steps) {
    unsigned long delay_ms = 0;
    for (int i = 0; i < count; ++i) {
        const std::string step = steps[i];
        if (step.size() > 1 && step[0] == '~') {
            char* end = nullptr;
            delay_ms += std::strtoul(step.c_str() + 1, &end, 10);
            if (*end != '\0') {
                std::fprintf(stderr, "not a pause: %s\n", step.c_str());
                return 2;
            }
            continue;
        }
        const KeySym sym = step.size() > 1 ? XStringToKeysym(step.c_str() + 1) : NoSymbol;
        const KeyCode code = sym != NoSymbol ? XKeysymToKeycode(display, sym) : 0;
        if ((step[0] != '+' && step[0] != '-') || code == 0) {
            std::fprintf(stderr, "not a key step: %s\n", step.c_str());
            return 2;
        }
        XTestFakeKeyEvent(display, code, step[0] == '+', delay_ms);
        delay_ms = 0;
        XSync(display, False);
    }
    return 0;
}

int grab_alt_space(Display* display) {
    const ::Window root = DefaultRootWindow(display);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    for (const unsigned int locks : {0U, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
        XGrabKey(display, space, Mod1Mask | locks, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) return 1;
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) return 0;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) {
                std::printf("pressed\n");
                std::fflush(stdout);
            }
        }
    }
}

bool titled(Display* display, ::Window window, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    return same;
}

// Without a window manager the window is mapped on the root; a window manager maps it
// inside its frame, which is mapped on the root: both are looked at.
bool mapped_window_titled(Display* display, ::Window window, const char* title) {
    if (titled(display, window, title)) return true;
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = titled(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

int keys_on_map(Display* display, const char* title, int count, char** steps) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("waiting\n");
    std::fflush(stdout);
    ::Window mapped = None;
    while (mapped == None) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && mapped_window_titled(display, event.xmap.window, title)) mapped = event.xmap.window;
    }
    const auto map_seen = std::chrono::steady_clock::now();
    // Keys reach a window only once it has the focus, which its program asks for after the
    // map: they are typed the moment it has it.
    const auto focused = [&] {
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        for (::Window w = focus; w != None && w != PointerRoot;) {
            if (w == mapped) return true;
            ::Window root = None;
            ::Window parent = None;
            ::Window* children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(display, w, &root, &parent, &children, &n) == 0) return false;
            if (children != nullptr) XFree(children);
            if (w == root) return false;
            w = parent;
        }
        return false;
    };
    while (!focused() && std::chrono::steady_clock::now() - map_seen < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto after_map = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - map_seen);
    const int result = send_keys(display, count, steps);
    std::printf("sent %lld\n", static_cast<long long>(after_map.count()));
    std::fflush(stdout);
    return result;
}

// Answers one request for the selection: its targets, or the text as UTF-8 or Latin-1 names it.
void answer_request(Display* display, const XSelectionRequestEvent& request, const std::string& text) {
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom plain = XInternAtom(display, "text/plain;charset=utf-8", False);
    const Atom text_atom = XInternAtom(display, "TEXT", False);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property != None ? request.property : request.target;
    if (request.target == targets) {
        const Atom offered[] = {targets, utf8, plain, text_atom, XA_STRING};
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 5);
    } else if (request.target == utf8 || request.target == plain || request.target == text_atom ||
               request.target == XA_STRING) {
        const Atom type = request.target == XA_STRING ? XA_STRING : utf8;
        XChangeProperty(display, request.requestor, reply.property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

int late_copy(Display* display, const char* delay_text, const char* gap_text, const std::string& text) {
    const auto delay = std::chrono::milliseconds(std::strtoul(delay_text, nullptr, 10));
    const unsigned long gap_ms = std::strtoul(gap_text, nullptr, 10);
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(display, XK_c);
    XTestFakeKeyEvent(display, ctrl, True, 0);
    XTestFakeKeyEvent(display, c, True, 0);
    XTestFakeKeyEvent(display, c, False, 0);
    XSync(display, False);
    const auto first_copy = std::chrono::steady_clock::now();
    // The server waits the gap itself, so the two presses lie that far apart as it stamps them.
    XTestFakeKeyEvent(display, c, True, gap_ms);
    XTestFakeKeyEvent(display, c, False, 0);
    XTestFakeKeyEvent(display, ctrl, False, 0);
    XSync(display, False);

    const ::Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    std::this_thread::sleep_until(first_copy + delay);
    XSetSelectionOwner(display, clipboard, owner, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != owner) {
        std::fprintf(stderr, "could not take the clipboard\n");
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionClear) return 0;
            if (event.type == SelectionRequest) answer_request(display, event.xselectionrequest, text);
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) return 1;
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) return 0;
        }
    }
}

// The server's time now: the time stamp of a change to a property of a window of our own.
Time server_time(Display* display, ::Window own) {
    const Atom stamp = XInternAtom(display, "ZARVI_E2E_TIME_STAMP", False);
    XChangeProperty(display, own, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    do XWindowEvent(display, own, PropertyChangeMask, &event);
    while (event.type != PropertyNotify || event.xproperty.atom != stamp);
    return event.xproperty.time;
}

int click(Display* display, const char* x, const char* y) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const ::Window own = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                                       InputOnly, CopyFromParent, CWEventMask, &attributes);
    XTestFakeMotionEvent(display, -1, std::atoi(x), std::atoi(y), CurrentTime);
    XSync(display, False);
    const Time before = server_time(display, own);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    const Time after = server_time(display, own);
    XDestroyWindow(display, own);
    std::printf("clicked %lu %lu\n", before, after);
    return 0;
}

int flap_clipboard(Display* display) {
    const ::Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, owner, CurrentTime);
    XSync(display, False);
    std::printf("flapping\n");
    std::fflush(stdout);
    unsigned long takings = 1;
    for (;;) {
        XSetSelectionOwner(display, clipboard, None, CurrentTime);
        XSetSelectionOwner(display, clipboard, owner, CurrentTime);
        ++takings;
        if (takings % 256 == 0) {
            // A round trip now and then keeps the requests from piling up in the connection.
            XSync(display, True);
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 0) > 0) {
                char byte = 0;
                if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
            }
        }
    }
    XSetSelectionOwner(display, clipboard, None, CurrentTime);
    std::printf("flapped %lu\n", takings);
    return 0;
}

int ping(Display* display, const char* id, const char* count_text) {
    const ::Window window = std::strtoul(id, nullptr, 0);
    const ::Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping_atom = XInternAtom(display, "_NET_WM_PING", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    const int count = std::max(1, std::atoi(count_text));
    std::vector<double> round_trips;
    for (int i = 1; i <= count; ++i) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping_atom);
        event.xclient.data.l[1] = i;  // the program sends the time stamp back: it tells the answers apart
        event.xclient.data.l[2] = static_cast<long>(window);
        const auto sent = std::chrono::steady_clock::now();
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        for (bool answered = false; !answered;) {
            while (!answered && XPending(display) > 0) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           static_cast<Atom>(reply.xclient.data.l[0]) == ping_atom && reply.xclient.data.l[1] == i;
            }
            if (answered) break;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            if (::poll(&fd, 1, 30000) <= 0) {
                std::printf("no answer\n");
                return 1;
            }
        }
        round_trips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    }
    std::sort(round_trips.begin(), round_trips.end());
    std::printf("ping %.2f %.2f %.2f\n", round_trips.front(), round_trips[round_trips.size() / 2], round_trips.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "close" && argc == 3) || (command == "keys" && argc > 2) || (command == "grab" && argc == 2) ||
          (command == "late-copy" && argc == 5) || (command == "keys-on-map" && argc > 3) || (command == "click" && argc == 4) ||
          (command == "flap-clipboard" && argc == 2) || (command == "ping" && argc == 4))) {
        std::fprintf(stderr, "usage: %s close WINDOW-ID | keys +KEYSYM -KEYSYM ~MS... | grab | keys-on-map TITLE STEPS... | late-copy MS GAP TEXT | click X Y | flap-clipboard | ping WINDOW-ID COUNT\n",
                     argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const int result = command == "close"       ? close_window(display, argv[2])
                       : command == "grab"      ? grab_alt_space(display)
                       : command == "late-copy" ? late_copy(display, argv[2], argv[3], argv[4])
                       : command == "keys-on-map" ? keys_on_map(display, argv[2], argc - 3, argv + 3)
                       : command == "click"     ? click(display, argv[2], argv[3])
                       : command == "flap-clipboard" ? flap_clipboard(display)
                       : command == "ping"      ? ping(display, argv[2], argv[3])
                                                : send_keys(display, argc - 2, argv + 2);
    XSync(display, False);
    XCloseDisplay(display);
    return result;
}
