#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace zarvi::platform {

enum class Key { other, left_alt, right_alt, left_ctrl, right_ctrl, left_meta, right_meta, space, c };

enum class InputKind { key_press, key_release, mouse };

struct InputEvent {
    InputKind kind = InputKind::mouse;
    Key key = Key::other;
    // When the event happened, on the input source's own millisecond clock (the X
    // server's time stamp, the Windows hook's tick count): a 32-bit count that wraps.
    std::uint32_t time_ms = 0;
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// Answers the event to pass on, or nothing to consume it.
using InputCallback = std::function<std::optional<InputEvent>(const InputEvent&)>;

// Whether the hook keeps a consumed Alt+Space from every other program. On X11 another
// client (often the window manager, for its window menu) may hold the key combination
// first; the hook then only observes it, and takes it as soon as it is free again.
enum class AltSpaceGrab { ours, held_elsewhere };

// Told each change of the grab, on the hook's thread; it must return at once.
using GrabCallback = std::function<void(AltSpaceGrab)>;

// The global keyboard and mouse observer. `run` installs it on the calling thread and
// blocks there, delivering every event in order to the callback; it returns only when
// it could not be installed (a text naming what failed) or when the source ends. The
// grab starts as `ours`; a hook that cannot be refused never calls `on_grab`.
class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    virtual std::expected<void, std::string> run(InputCallback callback, GrabCallback on_grab) = 0;

    // After a consumed Alt+Space the X11 hook holds the keys typed next (the server
    // queues them) until one of this program's windows has the focus, so that they reach
    // the window the gesture brings up and not the one the user was in. A gesture task
    // that brings up no window lets them go at once with this. Hooks that hold nothing
    // ignore it.
    virtual void release_held_keys() {}
};

}  // namespace zarvi::platform
