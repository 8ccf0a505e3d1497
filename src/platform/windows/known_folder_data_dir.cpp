/*
 * Asks the shell for the user's roaming folder, checks the answer and appends the application
 * identifier to it. The provider reaches the folder through the lookup it was constructed with, so
 * its checks apply to a substituted lookup as well. The path is only composed; no directory is
 * created here.
 */
#include "platform/windows/known_folder_data_dir.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "base/config/app_identity.hpp"
#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {

std::expected<std::filesystem::path, std::string> roaming_app_data_folder() {
    PWSTR raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is the caller's to free even when the call failed.
    std::filesystem::path folder = SUCCEEDED(result) && raw != nullptr ? std::filesystem::path(raw) : std::filesystem::path();
    ::CoTaskMemFree(raw);
    if (FAILED(result)) return std::unexpected("unknown path: " + describe_error(static_cast<unsigned long>(result)));
    return folder;
}

std::expected<std::filesystem::path, std::string> KnownFolderDataDirProvider::app_data_dir() const {
    auto base = lookup_();
    if (!base) return std::unexpected(base.error());
    // An empty base would leave a relative path of just the identifier, which would then depend on
    // the process's working directory.
    if (base->empty() || !base->is_absolute()) return std::unexpected(std::string("unknown path: no application data folder"));
    return *base / std::string(config::app_identifier);  // ASCII: no code page question
}

}  // namespace zarvi::platform::windows
