// A first start-up: windows, tray, keyboard hook and bridge without the application's
// services. It shows the main window, hides windows instead of closing them, knows no
// command, and logs the keys the keyboard hook recognises.
#include "app/run.hpp"

#include <string>
#include <thread>
#include <vector>

#include "platform/app_context.hpp"
#include "platform/desktop_shell.hpp"
#include "services/logger/logger.hpp"

namespace zarvi {

namespace {

const char* key_name(platform::Key key) {
    switch (key) {
        case platform::Key::left_alt: return "left_alt";
        case platform::Key::right_alt: return "right_alt";
        case platform::Key::left_ctrl: return "left_ctrl";
        case platform::Key::right_ctrl: return "right_ctrl";
        case platform::Key::left_meta: return "left_meta";
        case platform::Key::right_meta: return "right_meta";
        case platform::Key::space: return "space";
        case platform::Key::c: return "c";
        case platform::Key::other: return "other";
    }
    return "other";
}

platform::RgbaImage tray_image() {
    platform::RgbaImage image{std::vector<std::uint8_t>(32 * 32 * 4), 32, 32};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 0x25, image.pixels[i + 1] = 0x63, image.pixels[i + 2] = 0xeb, image.pixels[i + 3] = 0xff;
    }
    return image;
}

void show_main(const platform::AppHandle& app) {
    if (auto main = app->window("main")) {
        (void)main->show();
        (void)main->set_focus();
    }
}

}  // namespace

int run(int argc, char** argv) {
    log("INFO", "应用启动中...");
    static const platform::AppContext context =
        platform::build_app_context(platform::frontend_assets(), platform::window_icon_png());

    platform::ShellHooks hooks;
    hooks.setup = [](const platform::AppHandle& app) {
        static std::unique_ptr<platform::TrayIcon> tray;
        auto menu = app->create_menu({{"show", "打开翻译窗口 (Alt+Space)"}, {"quit", "退出"}});
        if (menu) {
            auto icon = app->create_tray_icon({tray_image(), *menu,
                                               [app](const std::string& id) {
                                                   if (id == "quit") app->exit(0);
                                                   if (id == "show") show_main(app);
                                               },
                                               [] {}});
            if (icon) tray = std::move(*icon);
        }
        std::thread([app] {
            auto failed = app->keyboard_hook().run([](const platform::InputEvent& event) {
                if (event.kind != platform::InputKind::mouse && event.key != platform::Key::other) {
                    log("DEBUG", std::string(event.kind == platform::InputKind::key_press ? "key press: " : "key release: ") +
                                     key_name(event.key));
                }
                return std::optional<platform::InputEvent>(event);
            });
            if (!failed) log("ERROR", failed.error());
        }).detach();
        show_main(app);
    };
    hooks.on_window_event = [](platform::Window& window, platform::WindowEvent& event) {
        if (event.kind == platform::WindowEventKind::close_requested) {
            (void)window.hide();
            event.prevent_close = true;
        }
    };
    hooks.dispatch = [](platform::CommandMessage) { return false; };
    hooks.on_second_instance = [](const platform::AppHandle& app, std::vector<std::string>, std::string) {
        show_main(app);
    };
    return platform::run_desktop_shell(std::move(hooks), context, std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace zarvi
