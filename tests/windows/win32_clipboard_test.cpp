#include "platform/windows/win32_clipboard.hpp"

#include <gtest/gtest.h>

#include "windows/child_roles.hpp"
#include "windows/test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using namespace zarvi::windows_tests;

// wine bridges its clipboard with the X clipboard, where xclip reads and writes.
const char* const texts[] = {"plain text", "  译文\n第二行\t ", "emoji 🔑 and \"quotes\""};

TEST(DesktopClipboard, TextWrittenHereIsReadByXclip) {
    Win32Clipboard clipboard;
    for (const std::string text : texts) {
        ASSERT_TRUE(clipboard.write_clipboard_text(text));
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            seen = run_host({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).output;
            return seen == text;
        })) << testing::PrintToString(seen) << " vs " << testing::PrintToString(text);
        EXPECT_EQ(clipboard.read_clipboard_text(), text);
    }
}

TEST(DesktopClipboard, TextSetWithXclipIsReadHere) {
    Win32Clipboard clipboard;
    for (const std::string text : texts) {
        // xclip leaves a process behind that serves the selection until another program
        // owns it: the next text, or the write at the end.
        ASSERT_EQ(run_host({"/usr/bin/xclip", "-i", "-selection", "clipboard"}, text).exit_code, 0);
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            seen = clipboard.read_clipboard_text().value_or("");
            return seen == text;
        })) << seen;
    }
    ASSERT_TRUE(clipboard.write_clipboard_text("done"));  // the last xclip ends
}

}  // namespace
}  // namespace zarvi::platform::windows
