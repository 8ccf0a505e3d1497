#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/gtk.hpp"
#include "platform/tray.hpp"

namespace zarvi::platform::linux_shell {

// A StatusNotifierItem through ayatana-appindicator. The icon image is written as a PNG
// into the user's private folder, where the indicator service can read it, and removed
// with the icon. Created and destroyed on the UI thread; set_menu may come from any thread.
class IndicatorTrayIcon : public TrayIcon {
public:
    static ShellResult<std::unique_ptr<IndicatorTrayIcon>> create(TrayIconSpec spec, const std::string& id,
                                                                   const std::filesystem::path& icon_folder);
    ~IndicatorTrayIcon() override;

    ShellResult<void> set_menu(Menu menu) override;

private:
    IndicatorTrayIcon() = default;
    void install_menu(const Menu& menu);

    AppIndicator* indicator_ = nullptr;
    std::filesystem::path icon_file_;
    std::shared_ptr<std::function<void(const std::string&)>> on_menu_event_;
};

}  // namespace zarvi::platform::linux_shell
