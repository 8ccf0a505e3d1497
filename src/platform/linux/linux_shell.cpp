#include "platform/linux/linux_shell.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <span>

#include <malloc.h>
#include <unistd.h>

#include "base/config/window_labels.hpp"
#include "base/logger/logger.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/clipboard_text_read.hpp"
#include "platform/linux/copy_guard.hpp"
#include "platform/linux/indicator_tray_icon.hpp"
#include "platform/linux/own_environment.hpp"
#include "platform/linux/page_colour.hpp"
#include "platform/linux/reshow_paint.hpp"
#include "platform/linux/ui_thread.hpp"
#include "platform/linux/view_headroom.hpp"
#include "platform/linux/web_context.hpp"
#include "platform/posix/spawn_environment.hpp"
#include "platform/program_path.hpp"
#include "platform/shell/bridge_messages.hpp"

namespace zarvi::platform::linux_shell {

struct LinuxShell::Slot {
    LinuxShell* shell = nullptr;
    std::size_t page = 0;  // the window's place in the context's table and the page host's
    std::shared_ptr<LinuxWindow> window;
    std::string page_url;  // the window's page in the front end
    PhysicalPosition last_position{INT_MIN, INT_MIN};
    bool transparent = false;  // drawn on a visual with alpha: the page paints its own corners
    GdkRGBA colour = first_page_colour;  // the page's colour (page_colour)
};

namespace {

std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    return slot->shell->close_requested(*slot) ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    if (!slot->shell->close_requested(*slot)) gtk_widget_destroy(GTK_WIDGET(slot->window->gtk_window()));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) slot->shell->page_committed(*slot);
    if (event == WEBKIT_LOAD_FINISHED) slot->shell->page_finished(*slot);
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<LinuxShell::Slot*>(data)->window->mark_destroyed(); }

void on_show(GtkWidget*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->shell->window_shown(*slot);
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->shell->focus_changed(*slot, true);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->shell->focus_changed(*slot, false);
    return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->window->keep_inside_work_area_after_show();
    slot->shell->window_configured(*slot);
    return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->shell->scale_changed(*slot);
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->shell->page_message(*slot, value, reply);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    return static_cast<LinuxShell*>(data)->navigation_requested(decision, type) ? TRUE : FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_hide(GtkWidget*, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->shell->window_hidden(*slot);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* slot = static_cast<LinuxShell::Slot*>(data);
    slot->shell->page_process_ended(*slot, reason);
}

// Page navigation has no place in an application window's context menu.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: webkit_context_menu_remove(menu, item); break;
            default: break;
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// The colour the X server fills the window with when it maps it, before the program draws
// anything: without one it shows whatever was on the screen's memory there (black).
void set_window_background(GtkWidget* widget, const GdkRGBA& colour) {
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window == nullptr) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk_window, &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Under the view, where it has not drawn yet (a view without its page's copy draws nothing),
// the window shows its page's colour, not the desktop theme's window colour.
gboolean on_draw_page_colour(GtkWidget*, cairo_t* cr, gpointer data) {
    const auto* slot = static_cast<const LinuxShell::Slot*>(data);
    cairo_save(cr);
    gdk_cairo_set_source_rgba(cr, &slot->colour);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<LinuxShell*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<LinuxShell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context().product_name.c_str());
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    std::sscanf(shell->context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

void set_default_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
}

}  // namespace

LinuxShell::LinuxShell(const AppContext& context, ShellHooks hooks, ShellStart start)
    : context_(context), hooks_(std::move(hooks)), start_(std::move(start)) {}

LinuxShell::~LinuxShell() {
    if (heap_trim_source_ != 0) g_source_remove(heap_trim_source_);
}

void LinuxShell::start() {
    // First: the hooks may emit from here on.
    std::vector<PageHost::Page> pages;
    for (const WindowDefinition& definition : context_.windows) pages.push_back({definition.label, definition.page_load});
    pages_ = std::make_unique<PageHost>(std::move(pages), static_cast<PageViews&>(*this), max_backlog_bytes);
    if (hooks_.on_created) hooks_.on_created(shared_from_this());
    router_ = std::make_unique<BridgeRouter>(context_, hooks_.dispatch, shared_from_this(), *this);
    clipboard_owner_notices_.start();
    web_context_ = create_web_context(context_, start_.automation);
    if (start_.automation) {
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    web_settings_ = webkit_settings_new();
    webkit_settings_set_enable_back_forward_navigation_gestures(web_settings_, FALSE);
    webkit_settings_set_enable_page_cache(web_settings_, FALSE);
    // Accelerated compositing costs the one web process about 100 MB more; the pages are
    // small forms that draw quickly without it.
    webkit_settings_set_hardware_acceleration_policy(web_settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Under test automation the pages' console lines go to standard output with the log.
    webkit_settings_set_enable_write_console_messages_to_stdout(web_settings_, start_.automation ? TRUE : FALSE);
    set_default_icon(context_.window_icon_png);

    WebKitWebView* first = nullptr;
    for (const WindowDefinition& definition : context_.windows) {
        create_window(definition, first);
        if (first == nullptr) first = slots_.back()->window->view();
        // The main page starts loading as soon as its window exists: the web process
        // starts up while the other windows are built and the start-up hook runs.
        pages_->created(definition.label);
    }

    auto self = shared_from_this();
    post_to_ui([self] {
        if (self->hooks_.setup) self->hooks_.setup(self);
        self->pages_->start_ended();
    });
    if (start_.instance) {
        start_.instance->listen([self](posix::InstanceStart later) {
            self->post_to_ui([self, later = std::move(later)] {
                self->note_user_action_now();
                if (self->hooks_.on_second_instance) self->hooks_.on_second_instance(self, later.args, later.cwd);
            });
        });
    }
}

void LinuxShell::create_window(const WindowDefinition& definition, WebKitWebView* related) {
    auto slot = std::make_unique<Slot>();
    slot->shell = this;
    slot->page = slots_.size();
    slot->page_url = app_url(definition.url);

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_keep_above(window, definition.always_on_top);

    bool transparent = false;
    if (definition.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(widget);
        GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        if (visual != nullptr && gdk_screen_is_composited(screen)) {
            gtk_widget_set_visual(widget, visual);
            gtk_widget_set_app_paintable(widget, TRUE);
            g_signal_connect(widget, "draw", G_CALLBACK(on_draw_clear), nullptr);
            transparent = true;
        }
    }

    // A content manager of its own per page: the channel a message arrives on tells
    // which window's page sent it, whatever the page claims.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::zarvi", G_CALLBACK(on_page_message), slot.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_channel, nullptr);
    const std::string script = bridge_script(definition.label);
    const std::string pattern = std::string(app_origin) + "*";
    const char* allowed[] = {pattern.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // Related views share the first view's web process, and its automation setting: no
    // page's first show waits for a process to start.
    GObject* object =
        related == nullptr
            ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                                 content, "settings", web_settings_, "is-controlled-by-automation",
                                                 start_.automation ? TRUE : FALSE, nullptr))
            : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                 content, "settings", web_settings_, nullptr));
    g_object_unref(content);
    WebKitWebView* view = WEBKIT_WEB_VIEW(object);
    slot->transparent = transparent;
    if (transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else {
        // Until its page paints, a window shows its page's colour: the one every page starts
        // with, then the one the page tells (page_colour).
        webkit_web_view_set_background_color(view, &first_page_colour);
        gtk_widget_set_app_paintable(widget, TRUE);
        g_signal_connect(widget, "draw", G_CALLBACK(on_draw_page_colour), slot.get());
    }
    GtkWidget* headroom = view_headroom_new();
    gtk_container_add(GTK_CONTAINER(headroom), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), headroom);
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_show(headroom);
    install_copy_guard(view, allowed);
    Slot* told = slot.get();
    follow_page_colour(view, allowed, [told](const GdkRGBA& colour) { told->shell->page_colour(*told, colour); });

    slot->window = std::make_shared<LinuxWindow>(definition, window, headroom, view, user_time_,
                                                 [this, label = definition.label] { pages_->shown(label); });
    slot->window->apply_inner_size(definition.width, definition.height);

    Slot* raw = slot.get();
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), raw);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), raw);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), raw);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor), raw);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), raw);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);

    gtk_widget_realize(widget);
    set_window_background(widget, first_page_colour);
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
        auto functions = static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE |
                                                    (definition.maximizable ? GDK_FUNC_MAXIMIZE : 0) |
                                                    (definition.minimizable ? GDK_FUNC_MINIMIZE : 0));
        gdk_window_set_functions(gdk_window, functions);
        if (definition.decorations) {
            auto decorations = static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                                            (definition.maximizable ? GDK_DECOR_MAXIMIZE : 0) |
                                                            (definition.minimizable ? GDK_DECOR_MINIMIZE : 0));
            gdk_window_set_decorations(gdk_window, decorations);
        }
    }
    g_signal_connect(widget, "show", G_CALLBACK(on_show), raw);
    g_signal_connect(widget, "hide", G_CALLBACK(on_hide), raw);
    // The main window's shows are the program's main road: it shows the page as it was at once.
    paint_stand_in_first(widget, view, definition.label == config::window_labels::main);
    slots_.push_back(std::move(slot));
}

// Each page loads as its window's definition says (PageLoading) and stays: the main page
// at once, the others hidden, one after another, once the main page has loaded and the
// start-up has ended. Under automation too: WebDriver suites meet the pages as users do.
void LinuxShell::load(std::size_t page) {
    if (page >= slots_.size()) return;
    zarvi::log("DEBUG", "正在载入页面: " + slots_[page]->window->label());
    webkit_web_view_load_uri(slots_[page]->window->view(), slots_[page]->page_url.c_str());
}

void LinuxShell::window_shown(Slot& slot) { pages_->shown(slot.window->label()); }

void LinuxShell::window_hidden(Slot&) { schedule_heap_trim(); }

// Every view shares one web process: when it ends, every loaded page loads again (each
// view reports the end). A crash, the system's memory killer or a kill by id alike.
void LinuxShell::page_process_ended(Slot& slot, WebKitWebProcessTerminationReason reason) {
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "内存超限" : "意外退出";
    zarvi::log("ERROR", std::string("网页进程") + why + "，正在重新加载: " + slot.window->label());
    pages_->reload(slot.page);
}

// glibc gives freed memory back to the system only from the top of a heap: after 100
// translations (their requests, streams and history rows, mostly on the task pool's
// threads) about 3.5 MB of free pages stayed in the threads' heaps for good. Once every
// window has been hidden a moment, the free pages of every heap go back (a few
// milliseconds on the UI thread); a hide within that moment starts the wait again.
void LinuxShell::schedule_heap_trim() {
    if (heap_trim_source_ != 0) g_source_remove(heap_trim_source_);
    heap_trim_source_ = g_timeout_add_full(
        G_PRIORITY_LOW, static_cast<guint>(heap_trim_delay.count()),
        [](gpointer data) -> gboolean {
            auto* shell = static_cast<LinuxShell*>(data);
            shell->heap_trim_source_ = 0;
            const bool any_shown = std::ranges::any_of(shell->slots_, [](const auto& slot) {
                return !slot->window->destroyed() && gtk_widget_get_visible(GTK_WIDGET(slot->window->gtk_window()));
            });
            if (!any_shown) malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

std::shared_ptr<Window> LinuxShell::window(std::string_view label) {
    for (const auto& slot : slots_) {
        if (slot->window->label() == label && !slot->window->destroyed()) return slot->window;
    }
    return nullptr;
}

ShellResult<CursorPosition> LinuxShell::cursor_position() {
    return ui_thread::run([]() -> ShellResult<CursorPosition> {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return std::unexpected("no pointer device");
        double x = 0;
        double y = 0;
        gdk_device_get_position_double(pointer, nullptr, &x, &y);
        const int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
        return CursorPosition{x * scale, y * scale};
    });
}

ShellResult<std::vector<Monitor>> LinuxShell::available_monitors() {
    return ui_thread::run([]() -> ShellResult<std::vector<Monitor>> {
        std::vector<Monitor> monitors;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return std::unexpected("no display");
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            if (auto monitor = monitor_info(gdk_display_get_monitor(display, i))) monitors.push_back(*monitor);
        }
        return monitors;
    });
}

// A broadcast never waits for the UI thread: its entry joins the page host's queue, and
// one flush on the UI thread hands everything queued by then to the pages, in the order
// of the emit calls.
ShellResult<void> LinuxShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    const bool post = pages_->queue(event_entry(event, payload_text(payload)));
    if (ui_thread::is_current()) {
        pages_->flush();
    } else if (post) {
        ui_thread::post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->pages_->flush();
        });
    }
    return {};
}

bool LinuxShell::dispatch(std::size_t page, std::string entries) {
    if (page >= slots_.size() || slots_[page]->window->destroyed()) return false;
    Slot& slot = *slots_[page];
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "events", g_variant_new_string(event_list(entries).c_str()));
    // WebKit reads the arguments but never sinks their floating reference: unowned, every
    // call's arguments (the whole list of events) would stay allocated for good.
    GVariant* argument_dict = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        slot.window->view(), event_dispatch_body, -1, argument_dict, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value != nullptr) g_object_unref(value);
            if (error != nullptr) g_error_free(error);  // a page that went away; its listeners are gone too
            auto* owner = static_cast<Slot*>(data);
            owner->shell->pages_->taken(owner->page);
        },
        &slot);
    g_variant_unref(argument_dict);
    return true;
}

void LinuxShell::page_committed(Slot& slot) { pages_->committed(slot.page); }

void LinuxShell::page_finished(Slot& slot) { pages_->finished(slot.window->label()); }

// Every frame a window shows before its page's own is the page's colour: the X server's fill
// at the map, the window under its view, the view's background, and the stand-in frame of a
// show (reshow_paint). A window drawn with alpha keeps its view clear, so that the page's
// rounded corners show what lies beneath; only its X fill and stand-in frame are the page's
// colour throughout.
void LinuxShell::page_colour(Slot& slot, const GdkRGBA& colour) {
    if (slot.window->destroyed()) return;
    slot.colour = colour;
    if (!slot.transparent) webkit_web_view_set_background_color(slot.window->view(), &colour);
    set_window_background(GTK_WIDGET(slot.window->gtk_window()), colour);
    set_stand_in_colour(slot.window->view(), colour);
}

// The owner's answer comes to the UI thread; a reader there runs the loop until it comes.
ShellResult<std::string> LinuxShell::read_clipboard_text(std::chrono::steady_clock::time_point answer_by) {
    auto answer = std::make_shared<ClipboardAnswer>();
    if (ui_thread::is_current()) {
        request_clipboard_text(answer);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(answer_by - std::chrono::steady_clock::now());
        bool late = left.count() <= 0;
        const guint timer = late ? 0
                                 : g_timeout_add(static_cast<guint>(left.count()), [](gpointer data) {
                                       *static_cast<bool*>(data) = true;
                                       return G_SOURCE_REMOVE;
                                   }, &late);
        while (!late && !answer->given()) g_main_context_iteration(nullptr, TRUE);
        if (!late) g_source_remove(timer);
    } else {
        post_to_ui([answer] { request_clipboard_text(answer); });
    }
    auto text = answer->take_by(answer_by);
    if (!text) return std::unexpected(std::string(clipboard_failure::no_answer));
    // A text of megabytes passed through the C heap twice (GTK's buffer, then this copy),
    // which keeps the freed pages: they go back to the system once the reader is done with it.
    if (*text && text->value().size() > large_clipboard_bytes) {
        g_timeout_add_seconds_full(G_PRIORITY_LOW, 2, [](gpointer) {
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        }, nullptr, nullptr);
    }
    return std::move(*text);
}

ShellResult<std::unique_ptr<TrayIcon>> LinuxShell::create_tray_icon(TrayIconSpec spec) {
    if (spec.on_menu_event) {
        spec.on_menu_event = [weak = weak_from_this(), chosen = std::move(spec.on_menu_event)](const std::string& id) {
            if (auto self = weak.lock()) self->note_user_action_now();
            chosen(id);
        };
    }
    return ui_thread::run([&]() -> ShellResult<std::unique_ptr<TrayIcon>> {
        auto icon = IndicatorTrayIcon::create(std::move(spec), context_.product_name, start_.private_folder);
        if (!icon) return std::unexpected(icon.error());
        return std::unique_ptr<TrayIcon>(std::move(*icon));
    });
}

void LinuxShell::note_user_action_now() {
    const guint32 event_time = gtk_get_current_event_time();
    if (event_time != GDK_CURRENT_TIME) {
        user_time_.note(event_time);
        return;
    }
    for (const auto& slot : slots_) {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(slot->window->gtk_window()));
        if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
            user_time_.note(gdk_x11_get_server_time(gdk_window));
            return;
        }
    }
}

ShellResult<Menu> LinuxShell::create_menu(std::vector<MenuItem> items) {
    for (const MenuItem& item : items) {
        if (item.id.empty()) return std::unexpected("a menu item needs an id");
    }
    return Menu{std::move(items)};
}

void LinuxShell::post_to_ui(std::function<void()> job) { ui_thread::post(std::move(job)); }

void LinuxShell::exit(int code) {
    // The web data (local storage) lives in WebKit's network process, which writes out
    // what it still holds when this process's connection to it closes.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

void LinuxShell::restart() {
    // The path started from, not the kernel's link: after an update that link names the
    // replaced file, and the new program is the one at the path.
    const std::filesystem::path& program = launched_program();
    if (program.empty()) {
        zarvi::log("ERROR", "无法重新启动: 找不到程序文件");
        return;
    }
    // The new process must find the instance lock free, or it would hand itself over to us.
    if (start_.instance) start_.instance->release();
    std::vector<std::string> command = {program.string()};
    command.insert(command.end(), start_.args.begin(), start_.args.end());
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    bool spawned = false;
    const RestartSpawn spawn = [&](std::span<const char* const> handed) {
        // The program's environment with what the new process alone is handed, made for this
        // one spawn; nothing is copied, so nothing is left to wipe.
        std::vector<const char*> environment = posix::environment_with(environ, handed);
        GError* spawn_error = nullptr;
        // Descriptors other than the standard ones are not inherited (the web processes'
        // connections must close with this process).
        spawned = g_spawn_async(nullptr, argv.data(), const_cast<char**>(environment.data()), G_SPAWN_DEFAULT,
                                nullptr, nullptr, nullptr, &spawn_error);
        if (!spawned) zarvi::log("ERROR", "无法重新启动: " + take_error(spawn_error));
    };
    if (hooks_.restart_handoff) hooks_.restart_handoff(spawn);
    else spawn({});
    exit(spawned ? 0 : 1);
}

ShellResult<void> LinuxShell::start_dragging(Window& target) {
    auto* window = dynamic_cast<LinuxWindow*>(&target);
    if (window == nullptr) return std::unexpected("not a window of this shell");
    return ui_thread::run([window]() -> ShellResult<void> {
        if (window->destroyed() || !gtk_widget_get_mapped(GTK_WIDGET(window->gtk_window()))) {
            return std::unexpected("the window is not shown");
        }
        GdkDisplay* display = gdk_display_get_default();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window->gtk_window(), 1, x, y, gtk_get_current_event_time());
        return {};
    });
}

ShellResult<void> LinuxShell::open_url(const std::string& url) {
    return ui_thread::run([&]() -> ShellResult<void> {
        GError* error = nullptr;
        GAppLaunchContext* launch = launch_context_for_other_programs();
        const bool launched = g_app_info_launch_default_for_uri(url.c_str(), launch, &error);
        g_object_unref(launch);
        if (!launched) return std::unexpected("cannot open " + url + ": " + take_error(error));
        return {};
    });
}

bool LinuxShell::close_requested(Slot& slot) {
    WindowEvent event;
    event.kind = WindowEventKind::close_requested;
    if (hooks_.on_window_event) hooks_.on_window_event(shared_from_this(), *slot.window, event);
    return event.prevent_close;
}

void LinuxShell::focus_changed(Slot& slot, bool focused) {
    WindowEvent event;
    event.kind = WindowEventKind::focus_changed;
    event.focused = focused;
    if (hooks_.on_window_event) hooks_.on_window_event(shared_from_this(), *slot.window, event);
    // At once: the page focuses its text box on it, and the keys that follow a show come
    // straight after the focus.
    pages_->send(slot.page, event_entry(window_focus_event, payload_text(window_focus_payload(focused))),
                 PageHost::Urgency::at_once);
}

void LinuxShell::window_configured(Slot& slot) {
    auto position = slot.window->outer_position();
    if (!position || *position == slot.last_position) return;
    const bool first = slot.last_position.x == INT_MIN;
    slot.last_position = *position;
    if (!first) pages_->send(slot.page, event_entry(window_moved_event, payload_text(window_moved_payload(*position))));
}

void LinuxShell::scale_changed(Slot& slot) {
    auto scale = slot.window->scale_factor();
    if (!scale) return;
    const PhysicalSize size = slot.window->physical_inner_size();
    pages_->send(slot.page,
                 event_entry(window_scale_changed_event, payload_text(window_scale_changed_payload(*scale, size))));
}

void LinuxShell::page_message(Slot& slot, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!is_app_uri(webkit_web_view_get_uri(slot.window->view())) || !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "refused");
        return;
    }
    gchar* text = jsc_value_to_string(value);
    const std::string message(text);
    g_free(text);

    auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    router_->handle(slot.window, message, [self = weak_from_this(), page = slot.page, js, reply](CommandReply answer) {
        auto answer_text = std::make_shared<const std::string>(reply_text(std::move(answer)));
        ui_thread::post([self, page, js, reply, answer_text] {
            auto give = [js, reply, answer_text] {
                JSCValue* result = jsc_value_new_string(js, answer_text->c_str());
                webkit_script_message_reply_return_value(reply, result);
                g_object_unref(result);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            };
            // After the events sent before the answer (PageHost::answer).
            if (auto shell = self.lock()) {
                shell->pages_->answer(page, std::move(give));
            } else {
                give();
            }
        });
    });
}

bool LinuxShell::navigation_requested(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return false;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_uri(uri) || target == "about:blank")) {
        return false;  // the page's own navigation goes ahead
    }
    webkit_policy_decision_ignore(decision);
    // A link the user followed to the web, mail or phone opens in the system's handler.
    const bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                          webkit_navigation_action_is_user_gesture(action);
    if (followed && context_.url_in_scope(target)) {
        if (auto opened = open_url(target); !opened) zarvi::log("ERROR", opened.error());
    }
    return true;
}

WebKitWebView* LinuxShell::automation_view() {
    auto main = window(config::window_labels::main);
    return main ? static_cast<LinuxWindow&>(*main).view() : nullptr;
}

}  // namespace zarvi::platform::linux_shell
