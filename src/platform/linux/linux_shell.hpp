#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_events.hpp"
#include "platform/linux/clipboard_owner_notices.hpp"
#include "platform/linux/clipboard_watch.hpp"
#include "platform/linux/gtk.hpp"
#include "platform/linux/linux_window.hpp"
#include "platform/linux/xrecord_keyboard_hook.hpp"
#include "platform/posix/single_instance.hpp"
#include "platform/shell.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/bridge_router.hpp"
#include "platform/shell/page_host.hpp"

namespace zarvi::platform::linux_shell {

struct ShellStart {
    std::vector<std::string> args;  // the command line after the program's name
    bool automation = false;        // WebDriver sessions may drive the pages
    std::unique_ptr<posix::InstanceServer> instance;
    std::filesystem::path private_folder;  // the user's own folder for the tray icon file
};

// The desktop shell on GTK 3 and WebKitGTK: the windows of the application context, each
// with one web view whose page loads when its window's definition says (the main page at
// start, the others hidden right after the start-up) and then stays, the page bridge, the tray icon, the
// clipboard and the global keyboard hook. Every view shares the main view's web process;
// the pages' policy (loading, events, answers) is the PageHost's, and this class makes the
// GTK and WebKit calls.
class LinuxShell final : public Shell,
                         public BridgeShellOperations,
                         private PageViews,
                         public std::enable_shared_from_this<LinuxShell> {
public:
    LinuxShell(const AppContext& context, ShellHooks hooks, ShellStart start);
    ~LinuxShell() override;

    // UI thread, before the event loop: creates every window hidden and queues the
    // setup hook.
    void start();

    std::shared_ptr<Window> window(std::string_view label) override;
    ShellResult<CursorPosition> cursor_position() override;
    ShellResult<std::vector<Monitor>> available_monitors() override;
    ShellResult<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    ShellResult<std::string> read_clipboard_text(std::chrono::steady_clock::time_point answer_by) override;
    ClipboardMark mark_clipboard(std::uint32_t input_time_ms,
                                 std::chrono::steady_clock::time_point watch_until) override {
        clipboard_watch_.watch_until(watch_until);
        return {input_time_ms, 0};
    }
    bool wait_clipboard_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) override {
        return clipboard_watch_.wait_taken_since(mark, deadline);
    }
    ShellResult<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconSpec spec) override;
    ShellResult<Menu> create_menu(std::vector<MenuItem> items) override;
    KeyboardHook& keyboard_hook() override { return keyboard_hook_; }
    void note_user_action(std::uint32_t time_ms) override { user_time_.note(time_ms); }
    void post_to_ui(std::function<void()> job) override;
    void exit(int code) override;
    void restart() override;

    ShellResult<void> start_dragging(Window& window) override;
    ShellResult<void> open_url(const std::string& url) override;

    // UI thread: signal handlers.
    struct Slot;
    bool close_requested(Slot& slot);  // true: the window stays
    void focus_changed(Slot& slot, bool focused);
    void window_shown(Slot& slot);
    void window_hidden(Slot& slot);
    void window_configured(Slot& slot);
    void scale_changed(Slot& slot);
    void page_committed(Slot& slot);  // the view's new document took over from the old one
    void page_finished(Slot& slot);   // the view's document has loaded (or failed to)
    void page_colour(Slot& slot, const GdkRGBA& colour);  // the page's colour changed
    void page_process_ended(Slot& slot, WebKitWebProcessTerminationReason reason);
    void page_message(Slot& slot, JSCValue* value, WebKitScriptMessageReply* reply);
    bool navigation_requested(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    WebKitWebView* automation_view();
    const AppContext& context() const { return context_; }

private:
    void create_window(const WindowDefinition& definition, WebKitWebView* related);
    // UI thread: the C heaps' free pages go back to the system once every window has stayed
    // hidden for heap_trim_delay.
    void schedule_heap_trim();
    // UI thread: a tray menu choice or a later launch is the user's action, though its event
    // reached another program (the panel, the launcher): the current event's time if GTK has
    // one, else the server's time now.
    void note_user_action_now();
    // PageViews.
    void load(std::size_t page) override;
    bool dispatch(std::size_t page, std::string entries) override;

    const AppContext& context_;
    ShellHooks hooks_;
    ShellStart start_;
    WebKitWebContext* web_context_ = nullptr;
    WebKitSettings* web_settings_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;  // fixed once start() has run
    std::unique_ptr<BridgeRouter> router_;
    std::unique_ptr<PageHost> pages_;
    XRecordKeyboardHook keyboard_hook_;
    ClipboardWatch clipboard_watch_;
    ClipboardOwnerNotices clipboard_owner_notices_;
    UserActionTime user_time_;
    // The events that may wait for one page (EventBacklog): at 500 chunks a second, a page
    // stuck for about forty seconds.
    static constexpr std::size_t max_backlog_bytes = std::size_t{4} << 20;
    static constexpr std::chrono::milliseconds heap_trim_delay{5000};
    static constexpr std::size_t large_clipboard_bytes = std::size_t{1} << 20;
    guint heap_trim_source_ = 0;  // the pending trim's timer, 0 for none
};

}  // namespace zarvi::platform::linux_shell
