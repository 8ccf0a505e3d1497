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

// The global keyboard and mouse observer. `run` installs it on the calling thread and
// blocks there, delivering every event in order to the callback; it returns only when
// it could not be installed (a text naming what failed) or when the source ends.
class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    virtual std::expected<void, std::string> run(InputCallback callback) = 0;
};

}  // namespace zarvi::platform
