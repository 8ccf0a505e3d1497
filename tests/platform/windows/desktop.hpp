#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace zarvi::windows_tests {

// The X screen that run-windows-tests.sh gives wine: its size, and the work area it
// announces (_NET_WORKAREA) as if a 40-pixel panel sat at the bottom.
inline constexpr std::uint32_t screen_width = 1280;
inline constexpr std::uint32_t screen_height = 1024;
inline constexpr std::uint32_t work_area_height = 984;

// The desktop's DPI (HKCU\Control Panel\Desktop\LogPixels) for processes started while
// this lives; the previous setting comes back afterwards.
class ScopedLogPixels {
public:
    explicit ScopedLogPixels(DWORD dpi) {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS) {
            previous_ = value;
        }
        set(dpi);
    }
    ~ScopedLogPixels() {
        if (previous_) set(*previous_);
        else ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
    }
    ScopedLogPixels(const ScopedLogPixels&) = delete;
    ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;

private:
    static void set(DWORD dpi) { ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &dpi, sizeof dpi); }
    static constexpr const wchar_t* key = L"Control Panel\\Desktop";
    static constexpr const wchar_t* name = L"LogPixels";
    std::optional<DWORD> previous_;
};

}  // namespace zarvi::windows_tests
