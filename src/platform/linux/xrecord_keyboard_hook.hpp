#pragma once

#include <atomic>
#include <cstdint>

#include "platform/keyboard_hook.hpp"

namespace zarvi::platform::linux_shell {

// The global keyboard and mouse observer on X11: the RECORD extension reports every
// key and button event of the server on the calling thread, fetched when XInput2's raw key
// events say that a key came, so that the hook sleeps while nobody types. RECORD only
// observes, so Space with any Alt modifier (left Alt, right Alt, AltGr) is also grabbed on
// the root window, synchronously: the press the callback consumes never reaches the
// focused application, and every other one is replayed to it. While another client holds the
// combination the hook only observes it, and tries the grab again every few seconds.
class XRecordKeyboardHook : public KeyboardHook {
public:
    std::expected<void, std::string> run(InputCallback callback, GrabCallback on_grab) override;
    void release_held_keys() override;

private:
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> releases_{0};
};

}  // namespace zarvi::platform::linux_shell
