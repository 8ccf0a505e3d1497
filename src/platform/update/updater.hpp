#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zarvi::update {

// The updater's compiled-in settings; both empty in a build without an update server.
struct UpdaterSettings {
    // The check URL with the placeholders {{target}}, {{arch}} and {{current_version}}.
    std::string endpoint;
    // The standard Base64 text of the minisign public-key file that signs the packages.
    std::string pubkey;

    [[nodiscard]] bool configured() const { return !endpoint.empty() && !pubkey.empty(); }
};

struct UpdaterOptions {
    UpdaterSettings settings;
    std::string current_version;
    std::string target;  // "linux"
    std::string arch;    // "x86_64"
    // The installed executable that an update replaces.
    std::filesystem::path executable;
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
    std::chrono::milliseconds check_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds download_timeout = std::chrono::minutes(15);
    // A download that brings no byte for this long ends at once.
    std::chrono::milliseconds download_silence_timeout = std::chrono::seconds(30);
};

// What a check found: a version newer than the running one.
struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string url;
    std::string signature;  // the minisign signature file's text
};

// Progress of a download: `started` (with the length when the server declared one), one
// `chunk` per piece written (its length), `finished` once the whole package is in.
struct DownloadNotice {
    enum class Kind { started, chunk, finished };
    Kind kind = Kind::started;
    std::optional<std::uint64_t> length;
};

inline constexpr std::string_view not_configured_message = "此版本未配置更新服务器，无法检查更新";

// Checks the update server and installs signed packages over the executable. Every
// failure is a Chinese message for the user; a failed install leaves the executable as
// it was. Both operations block the calling thread.
class Updater {
public:
    explicit Updater(UpdaterOptions options);

    // The check URL with its placeholders filled in.
    [[nodiscard]] std::string check_url() const;

    // None when the server has nothing newer than the running version, or offers a version
    // that the signed trusted comment in its answer does not name (logged): the comment must
    // name the offered version, newer than the running one. A configured key that does not
    // read, and a signature that does not read, is another key's or whose trusted comment
    // changed after signing, fail the check.
    [[nodiscard]] std::expected<std::optional<UpdateOffer>, std::string> check() const;

    // Downloads the package beside the executable, verifies its signature with the
    // configured key, then the version that the signed trusted comment names (the token
    // "version:<semver>": the offer's version exactly, and newer than the running one),
    // and only then renames it over the executable, with its mode.
    [[nodiscard]] std::expected<void, std::string> download_and_install(
        const UpdateOffer& offer, const std::function<void(const DownloadNotice&)>& on_notice) const;

private:
    UpdaterOptions options_;
};

}  // namespace zarvi::update
