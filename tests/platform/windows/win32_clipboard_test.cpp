#include "platform/windows/win32_clipboard.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "child_roles.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using namespace zarvi::windows_tests;
using std::chrono::steady_clock;

steady_clock::time_point soon() { return steady_clock::now() + std::chrono::seconds(5); }

// wine bridges its clipboard with the X clipboard, where xclip reads and writes. Lines end
// in CR LF on Windows and in LF on X; wine converts between the two.
struct Text {
    std::string windows;
    std::string x;
};
const Text texts[] = {{"plain text", "plain text"},
                      {"  译文\r\n第二行\t ", "  译文\n第二行\t "},
                      {"emoji 🔑 and \"quotes\"", "emoji 🔑 and \"quotes\""}};

TEST(DesktopClipboard, TextWrittenHereIsReadByXclip) {
    Win32Clipboard clipboard;
    for (const Text& text : texts) {
        ASSERT_TRUE(clipboard.write_clipboard_text(text.windows));
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            seen = run_host({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).output;
            return seen == text.x;
        })) << testing::PrintToString(seen);
        EXPECT_EQ(clipboard.read_clipboard_text(soon()), text.windows);
    }
}

TEST(DesktopClipboard, TextSetWithXclipIsReadHere) {
    Win32Clipboard clipboard;
    for (const Text& text : texts) {
        // xclip leaves a process behind that serves the selection until another program
        // owns it. Taking the clipboard here first ends the one before, so that each text
        // arrives as a change of owner from wine to X (wine may miss one X owner replacing
        // another).
        ASSERT_TRUE(clipboard.write_clipboard_text("placeholder"));
        ASSERT_EQ(run_host({"/usr/bin/xclip", "-i", "-selection", "clipboard"}, text.x).exit_code, 0);
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            seen = clipboard.read_clipboard_text(soon()).value_or("");
            return seen == text.windows;
        })) << testing::PrintToString(seen);
    }
    ASSERT_TRUE(clipboard.write_clipboard_text("done"));  // the last xclip ends
}

// A double copy marks the clipboard at its first C and, after the second, waits for a program
// to take it since: this program or one on the X side, which wine hands over as new content.
TEST(DesktopClipboard, AWaitSeesTheClipboardTakenSinceTheMark) {
    Win32Clipboard clipboard;
    ASSERT_TRUE(clipboard.write_clipboard_text("before the mark"));

    ClipboardMark mark = clipboard.mark_clipboard(1234, soon());
    EXPECT_EQ(mark.input_time_ms, 1234u);
    EXPECT_FALSE(clipboard.wait_clipboard_taken_since(mark, steady_clock::now() + std::chrono::milliseconds(50)))
        << "nothing taken since the mark";

    ASSERT_TRUE(clipboard.write_clipboard_text("written here"));
    EXPECT_TRUE(clipboard.wait_clipboard_taken_since(mark, steady_clock::now()));

    mark = clipboard.mark_clipboard(1300, soon());
    std::thread later([] { ASSERT_EQ(run_host({"/usr/bin/xclip", "-i", "-selection", "clipboard"}, "set on X").exit_code, 0); });
    EXPECT_TRUE(clipboard.wait_clipboard_taken_since(mark, steady_clock::now() + std::chrono::seconds(20)));
    later.join();
    std::string seen;
    EXPECT_TRUE(eventually([&] {
        seen = clipboard.read_clipboard_text(soon()).value_or("");
        return seen == "set on X";
    })) << testing::PrintToString(seen);
    ASSERT_TRUE(clipboard.write_clipboard_text("done"));  // the xclip ends
}

// An owner that took the clipboard and hangs (here a stopped xclip, whose text wine fetches
// when it is asked for): the read gives up at its deadline, and a later copy is read.
TEST(DesktopClipboard, AReadGivesUpOnAnOwnerThatNeverAnswers) {
    Win32Clipboard clipboard;
    ASSERT_TRUE(clipboard.write_clipboard_text("before the hung owner"));
    const ClipboardMark mark = clipboard.mark_clipboard(1, soon());
    const auto started = run_host(
        {"/bin/sh", "-c", "printf 'held' | /usr/bin/xclip -i -selection clipboard -quiet >/dev/null 2>&1 & echo $!"});
    ASSERT_EQ(started.exit_code, 0);
    const std::string pid = started.output.substr(0, started.output.find('\n'));
    ASSERT_TRUE(clipboard.wait_clipboard_taken_since(mark, steady_clock::now() + std::chrono::seconds(20)));
    ASSERT_EQ(run_host({"/bin/kill", "-STOP", pid}).exit_code, 0);

    const auto text = clipboard.read_clipboard_text(steady_clock::now() + std::chrono::milliseconds(200));
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error(), clipboard_failure::no_answer);

    ASSERT_EQ(run_host({"/usr/bin/xclip", "-i", "-selection", "clipboard"}, "after the hung owner").exit_code, 0);
    std::string seen;
    EXPECT_TRUE(eventually([&] {
        seen = clipboard.read_clipboard_text(soon()).value_or("");
        return seen == "after the hung owner";
    }, std::chrono::seconds(20))) << testing::PrintToString(seen);
    run_host({"/bin/kill", "-KILL", pid});
    ASSERT_TRUE(clipboard.write_clipboard_text("done"));  // the last xclip ends
}

}  // namespace
}  // namespace zarvi::platform::windows
