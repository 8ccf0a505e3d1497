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
//   zarvi_e2e_x11 frames-on-map TITLE MS prints "waiting" once it watches the screen; from the
//                                        map of a top-level window titled TITLE it reads what
//                                        the screen shows where the window is (the root's
//                                        pixels over the window's area, as often as it can)
//                                        for MS ms (a window that does not map within 15 s
//                                        ends it with "no map"); prints "frame T COLOUR SHARE COLOURS" for
//                                        each capture that differs from the one before (T ms
//                                        after the map; the colour most of the capture has,
//                                        its share in percent, and how many colours there are,
//                                        at most 99), then "page COLOUR..." (the colours that
//                                        cover at least 2 % of the last capture, "none" when
//                                        it is one flat colour: no page has painted) and
//                                        "foreign N T": the captures whose main colour is none
//                                        of the page's, and the time of the first of them (-1:
//                                        none)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

// The title as the window manager shows it: _NET_WM_NAME (UTF-8), else WM_NAME.
bool titled(Display* display, ::Window window, const char* title) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const bool same = format == 8 && std::string(reinterpret_cast<char*>(data), count) == title;
        XFree(data);
        return same;
    }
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

// One reading of the screen over a window: its main colour (as 0xRRGGBB), that colour's
// share of the pixels, and how many colours it holds (counted up to 99).
struct Capture {
    std::uint32_t colour = 0;
    int share = 0;
    int colours = 0;
    std::vector<std::uint32_t> main;  // the colours of at least 2 % of the pixels
    bool operator==(const Capture&) const = default;
};

// The screen's pixels over the window, read with the server held only from the window's
// place to its pixels, so that a move between the two does not make the screen beside the
// window pass for the window.
XImage* image_over(Display* display, ::Window window) {
    XGrabServer(display);
    XImage* image = nullptr;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
        int x = 0;
        int y = 0;
        ::Window child = None;
        const ::Window root = DefaultRootWindow(display);
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        XWindowAttributes screen{};
        XGetWindowAttributes(display, root, &screen);
        // Within the screen: a window partly off it shows only its part on it.
        const int left = std::max(0, x);
        const int top = std::max(0, y);
        const int width = std::min(x + attributes.width, screen.width) - left;
        const int height = std::min(y + attributes.height, screen.height) - top;
        if (width > 0 && height > 0) {
            image = XGetImage(display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
        }
    }
    XUngrabServer(display);
    XFlush(display);
    return image;
}

std::optional<Capture> capture_over(Display* display, ::Window window) {
    XImage* image = image_over(display, window);
    if (image == nullptr) return std::nullopt;
    // Every other pixel of every other row, so that a capture takes a few milliseconds and a
    // frame of one refresh is not missed between two.
    std::unordered_map<std::uint32_t, int> counts;
    long long pixels = 0;
    for (int row = 0; row < image->height; row += 2) {
        for (int column = 0; column < image->width; column += 2) {
            ++counts[static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xffffff)];
            ++pixels;
        }
    }
    XDestroyImage(image);
    Capture taken;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            taken.colour = colour;
        }
        if (50LL * count >= pixels) taken.main.push_back(colour);
    }
    std::sort(taken.main.begin(), taken.main.end());
    taken.share = static_cast<int>(100LL * most / pixels);
    taken.colours = static_cast<int>(std::min<std::size_t>(counts.size(), 99));
    return taken;
}

int frames_on_map(Display* display, const char* title, const char* ms_text) {
    const auto span = std::chrono::milliseconds(std::strtoul(ms_text, nullptr, 10));
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("waiting\n");
    std::fflush(stdout);
    // A window that never maps ends the watch after a while, with a failure.
    ::Window mapped = None;
    const auto watch_until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (mapped == None) {
        if (XPending(display) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(watch_until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                std::printf("no map\n");
                return 1;
            }
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            ::poll(&connection, 1, static_cast<int>(left.count()));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && mapped_window_titled(display, event.xmap.window, title)) mapped = event.xmap.window;
    }
    const auto map_seen = std::chrono::steady_clock::now();
    std::vector<std::pair<double, Capture>> captures;
    while (std::chrono::steady_clock::now() - map_seen < span) {
        const auto taken = capture_over(display, mapped);
        if (!taken) continue;
        const double at = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - map_seen).count();
        captures.emplace_back(at, *taken);
    }
    if (captures.empty()) {
        std::printf("no capture\n");
        return 1;
    }
    const auto hex = [](std::uint32_t colour) {
        char text[8];
        std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(colour));
        return std::string(text);
    };
    // A page paints more than one colour (its text at least).
    const std::vector<std::uint32_t> page =
        captures.back().second.colours > 1 ? captures.back().second.main : std::vector<std::uint32_t>{};
    int foreign = 0;
    double first_foreign = -1;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        const auto& [at, taken] = captures[i];
        if (i == 0 || !(taken == captures[i - 1].second)) {
            std::printf("frame %.1f %s %d %d\n", at, hex(taken.colour).c_str(), taken.share, taken.colours);
        }
        if (std::find(page.begin(), page.end(), taken.colour) == page.end()) {
            if (foreign++ == 0) first_foreign = at;
        }
    }
    std::printf("page");
    for (const std::uint32_t colour : page) std::printf(" %s", hex(colour).c_str());
    if (page.empty()) std::printf(" none");
    std::printf("\nforeign %d %.1f\n", foreign, first_foreign);
    std::fflush(stdout);
    return 0;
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
          (command == "flap-clipboard" && argc == 2) || (command == "ping" && argc == 4) ||
          (command == "frames-on-map" && argc == 4))) {
        std::fprintf(stderr, "usage: %s close WINDOW-ID | keys +KEYSYM -KEYSYM ~MS... | grab | keys-on-map TITLE STEPS... | late-copy MS GAP TEXT | click X Y | flap-clipboard | ping WINDOW-ID COUNT | frames-on-map TITLE MS\n",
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
                       : command == "frames-on-map" ? frames_on_map(display, argv[2], argv[3])
                                                : send_keys(display, argc - 2, argv + 2);
    XSync(display, False);
    XCloseDisplay(display);
    return result;
}
