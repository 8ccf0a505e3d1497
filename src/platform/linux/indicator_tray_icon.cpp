/*
 * Puts an icon with a menu into the desktop's tray and passes the id of a chosen entry to one
 * callback. Creation clears out old image files, writes the image as a PNG and only then makes the
 * indicator, which looks the picture up by folder and name. The callback sits behind a shared
 * pointer that each menu entry copies. Replacing the menu and tearing down go through
 * ui_thread::run, while creation calls GTK directly and so must already be on that thread.
 */
#include "platform/linux/indicator_tray_icon.hpp"

#include <atomic>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/ui_thread.hpp"

namespace zarvi::platform::linux_shell {
namespace {

// Belongs to one menu entry's signal connection; its share of the callback keeps that alive even
// if the icon object goes first.
struct ItemTarget {
    std::shared_ptr<std::function<void(const std::string&)>> on_menu_event;
    std::string id;
};

void on_item_activated(GtkMenuItem*, gpointer data) {
    const auto* target = static_cast<ItemTarget*>(data);
    // Calling an empty std::function throws, so without a callback the choice is ignored.
    if (*target->on_menu_event) (*target->on_menu_event)(target->id);
}

// GLib calls this when the connection's closure goes away, so a replaced menu's targets are freed
// with its entries.
void delete_target(gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }

constexpr std::string_view icon_prefix = "tray-icon-";

// Icon files that an earlier run of the program left behind when it ended abruptly.
void remove_stale_icons(const std::filesystem::path& folder) {
    // The closing dash keeps process ids apart: process 12 must not take "tray-icon-123-1.png" for
    // its own.
    const std::string own = std::string(icon_prefix) + std::to_string(::getpid()) + "-";
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(icon_prefix) && entry.path().extension() == ".png" && !name.starts_with(own)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

ShellResult<void> write_png(const RgbaImage& image, const std::filesystem::path& file) {
    // The pixbuf cannot check the buffer's length itself: 32 by 32 pixels need exactly 32 * 32 * 4
    // = 4096 bytes. Widening before multiplying avoids 32-bit overflow.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return std::unexpected("the tray icon image does not match its size");
    }
    // The pixbuf borrows the pixels without copying them, so the image must outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(image.width), static_cast<int>(image.height),
                                                 static_cast<int>(image.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    ::chmod(file.c_str(), 0600);
    if (!saved) {
        std::string text = std::string("cannot write the tray icon: ") + (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        return std::unexpected(text);
    }
    return {};
}

}  // namespace

ShellResult<std::unique_ptr<IndicatorTrayIcon>> IndicatorTrayIcon::create(TrayIconSpec spec, const std::string& id,
                                                                           const std::filesystem::path& icon_folder) {
    static std::atomic<int> counter{0};
    remove_stale_icons(icon_folder);
    // The first icon of process 4711 is "tray-icon-4711-1"; the counter keeps a second icon from
    // overwriting its file.
    const std::string icon_name =
        std::string(icon_prefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    std::unique_ptr<IndicatorTrayIcon> icon(new IndicatorTrayIcon());
    icon->icon_file_ = icon_folder / (icon_name + ".png");
    // On failure the half-built icon's destructor still removes the file.
    if (auto written = write_png(spec.icon, icon->icon_file_); !written) return std::unexpected(written.error());

    // Must be set before install_menu, whose entries copy this pointer.
    icon->on_menu_event_ =
        std::make_shared<std::function<void(const std::string&)>>(std::move(spec.on_menu_event));
    icon->indicator_ = app_indicator_new_with_path(id.c_str(), icon_name.c_str(),
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
    if (icon->indicator_ == nullptr) return std::unexpected("cannot create the tray icon");
    app_indicator_set_title(icon->indicator_, id.c_str());
    icon->install_menu(spec.menu);
    app_indicator_set_status(icon->indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return icon;
}

IndicatorTrayIcon::~IndicatorTrayIcon() {
    AppIndicator* indicator = indicator_;
    const std::filesystem::path file = icon_file_;
    ui_thread::run([indicator, file] {
        if (indicator != nullptr) {
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator);
        }
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
}

void IndicatorTrayIcon::install_menu(const Menu& menu) {
    GtkWidget* gtk_menu = gtk_menu_new();
    for (const MenuItem& item : menu.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_name(entry, item.id.c_str());
        g_signal_connect_data(entry, "activate", G_CALLBACK(on_item_activated),
                              new ItemTarget{on_menu_event_, item.id}, delete_target, GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), entry);
        gtk_widget_show(entry);
    }
    // The indicator takes over the menu; a previous one is released with it.
    app_indicator_set_menu(indicator_, GTK_MENU(gtk_menu));
}

ShellResult<void> IndicatorTrayIcon::set_menu(Menu menu) {
    // The job's result is returned from here, so the menu it refers to is still alive while it
    // runs.
    return ui_thread::run([this, &menu]() -> ShellResult<void> {
        install_menu(menu);
        return {};
    });
}

}  // namespace zarvi::platform::linux_shell
