#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app_events.hpp"
#include "platform/linux/clipboard_watch.hpp"
#include "platform/linux/gtk.hpp"
#include "platform/linux/linux_window.hpp"
#include "platform/linux/xrecord_keyboard_hook.hpp"
#include "platform/posix/single_instance.hpp"
#include "platform/shell.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/bridge_router.hpp"
#include "platform/shell/event_backlog.hpp"
#include "platform/shell/page_loading.hpp"

namespace zarvi::platform::linux_shell {

struct ShellStart {
    std::vector<std::string> args;  // the command line after the program's name
    bool automation = false;        // WebDriver sessions may drive the pages
    std::unique_ptr<posix::InstanceServer> instance;
    std::filesystem::path private_folder;  // the user's own folder for the tray icon file
};

// The desktop shell on GTK 3 and WebKitGTK: the windows of the application context, each
// with one web view (each page loads when its window's definition says: the main page at
// start and for good, the others on their show and until they have stayed hidden a while),
// the page bridge, the tray icon, the clipboard and the global keyboard hook. The pages that
// stay share the main page's web process; a page that may be released has a process of its
// own, which ends with the release.
class LinuxShell final : public Shell, public BridgeShellOperations, public std::enable_shared_from_this<LinuxShell> {
public:
    LinuxShell(const AppContext& context, ShellHooks hooks, ShellStart start);
    ~LinuxShell() override;

    // UI thread, before the event loop: creates every window hidden and queues the
    // setup hook.
    void start();

    std::shared_ptr<Window> window(std::string_view label) override;
    void prepare_window(std::string_view label) override;
    ShellResult<CursorPosition> cursor_position() override;
    ShellResult<std::vector<Monitor>> available_monitors() override;
    ShellResult<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    ShellResult<std::string> read_clipboard_text() override;
    bool wait_clipboard_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) override {
        return clipboard_watch_.wait_taken_since(mark, deadline);
    }
    ShellResult<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconSpec spec) override;
    ShellResult<Menu> create_menu(std::vector<MenuItem> items) override;
    KeyboardHook& keyboard_hook() override { return keyboard_hook_; }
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
    void page_message(Slot& slot, JSCValue* value, WebKitScriptMessageReply* reply);
    bool navigation_requested(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    WebKitWebView* automation_view();
    const AppContext& context() const { return context_; }

private:
    void create_window(const WindowDefinition& definition, WebKitWebView* related);
    void start_page_loading();
    // Releases the window's page once it has stayed hidden from now on for the context's
    // page_release_delay.
    void release_after_delay(Slot& slot);
    void release_page(Slot& slot, unsigned hidden_generation);
    // UI thread: the C heaps' free pages go back to the system once every window has stayed
    // hidden for heap_trim_delay.
    void schedule_heap_trim();
    [[nodiscard]] bool page_releasable(const Slot& slot, unsigned hidden_generation) const;
    void end_page(Slot& slot, unsigned hidden_generation);
    [[nodiscard]] bool page_loaded(const Slot& slot) const;
    void emit_to(Slot& slot, std::string_view event, const nlohmann::ordered_json& payload,
                 EventBacklog::Urgency urgency = EventBacklog::Urgency::in_turn);
    // UI thread: hands the queued broadcasts to the pages.
    void flush_events();
    // UI thread: one list of events at a time per page, unless one must go at once
    // (EventBacklog).
    void deliver(Slot& slot, std::string_view entries,
                 EventBacklog::Urgency urgency = EventBacklog::Urgency::in_turn);
    void run_backlog(Slot& slot);

    const AppContext& context_;
    ShellHooks hooks_;
    ShellStart start_;
    WebKitWebContext* web_context_ = nullptr;
    WebKitSettings* web_settings_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;  // fixed once start() has run
    std::unique_ptr<BridgeRouter> router_;
    std::unique_ptr<PageLoading> pages_;
    XRecordKeyboardHook keyboard_hook_;
    ClipboardWatch clipboard_watch_;
    std::mutex queued_mutex_;
    std::string queued_events_;  // entries of broadcasts not yet flushed (event_entry)
    bool flush_posted_ = false;
    // The events that may wait for one page (EventBacklog): at 500 chunks a second, a page
    // stuck for about forty seconds.
    static constexpr std::size_t max_backlog_bytes = std::size_t{4} << 20;
    static constexpr std::chrono::milliseconds heap_trim_delay{5000};
    guint heap_trim_source_ = 0;  // the pending trim's timer, 0 for none
};

}  // namespace zarvi::platform::linux_shell
