#pragma once

namespace zarvi::platform::linux_shell {

// GTK follows the CLIPBOARD's owners on the UI thread's own X connection from the moment
// anything in the process first uses the clipboard (a copy in a page): the server tells it
// each new owner, and for each GDK looks the owner's window up with round trips to the
// server. A program that takes and drops the clipboard at full speed then keeps the UI
// thread busy with that alone, for as long as it goes on.
//
// So GTK's following is turned off again at its first notice, and the notices that were
// already on their way are dropped. What GTK keeps of them (its clipboard's cached list of
// targets) and WebKit too (its count of the clipboard's changes) is renewed each time one of
// the windows takes the focus: from then on the user can paste into it. A double copy
// follows the owners on a connection of its own (ClipboardWatch).
class ClipboardOwnerNotices {
public:
    ClipboardOwnerNotices() = default;
    ClipboardOwnerNotices(const ClipboardOwnerNotices&) = delete;
    ClipboardOwnerNotices& operator=(const ClipboardOwnerNotices&) = delete;
    ~ClipboardOwnerNotices();

    // UI thread, once the display is open.
    void start();

    struct State;

private:
    State* state_ = nullptr;
};

}  // namespace zarvi::platform::linux_shell
