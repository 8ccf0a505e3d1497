#include "platform/update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/logger/logger.hpp"
#include "base/net/http_client.hpp"
#include "platform/update/minisign.hpp"
#include "platform/update/semver.hpp"
#include "platform/update/update_manifest.hpp"

namespace zarvi::update {
namespace {

constexpr std::size_t max_answer_bytes = 1024 * 1024;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string transport_message(std::string_view what, const http::Error& error) {
    switch (error.kind) {
        case http::ErrorKind::connect:
        case http::ErrorKind::tls: return std::string(what) + "：无法连接更新服务器（" + error.message + "）";
        case http::ErrorKind::timeout: return std::string(what) + "：更新服务器响应超时";
        default: return std::string(what) + "：" + error.message;
    }
}

std::string system_error_text(int code) { return std::strerror(code); }

// "15 分钟", "30 秒", or "1500 毫秒" for a time that is no whole number of seconds.
std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 60000 == 0) return std::to_string(duration.count() / 60000) + " 分钟";
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " 秒";
    return std::to_string(duration.count()) + " 毫秒";
}

// Checks the version that the release's trusted comment carries as its token
// "version:<semver>", beside any others (minisign's own "timestamp:" and "file:", for one):
// it must be the offered version and newer than the running one. The trusted comment is
// covered by the signature, the manifest is not: only this version says what the package
// is. Fails with the reason the package is refused.
std::expected<void, std::string> check_signed_version(std::string_view comment, std::string_view offered,
                                                     const SemVer& running, std::string_view running_text) {
    constexpr std::string_view prefix = "version:";
    std::optional<std::string_view> token;
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const auto word = comment.substr(0, comment.find_first_of(" \t"));
        comment.remove_prefix(word.size());
        if (!word.starts_with(prefix)) continue;
        if (token) return std::unexpected(std::string("更新包的签名中有不止一个版本号"));
        token = word.substr(prefix.size());
    }
    if (!token) return std::unexpected(std::string("更新包的签名中没有版本号"));
    const auto version = SemVer::parse(*token);
    if (!version) return std::unexpected("更新包签名中的版本号无效（" + std::string(*token) + "）");
    if (*token != offered) {
        return std::unexpected("更新包签名中的版本号 " + std::string(*token) + " 与更新服务器给出的版本号 " +
                               std::string(offered) + " 不符");
    }
    if (!(*version > running)) {
        return std::unexpected("更新包签名中的版本号 " + std::string(*token) + " 不比当前版本 " +
                               std::string(running_text) + " 新");
    }
    return {};
}

// The signature that the manifest carries, read before any package is fetched: the
// configured key made its trusted comment. A signature that does not read, is another key's,
// or whose comment changed after signing fails the check, with the reason.
std::expected<MinisignSignature, std::string> signed_offer(const MinisignPublicKey& key,
                                                           std::string_view signature_text) {
    auto signature = parse_signature(signature_text);
    if (!signature) return std::unexpected("检查更新失败：更新信息的签名无效（" + signature.error() + "）");
    if (auto vouched = verify_trusted_comment(key, *signature); !vouched) {
        return std::unexpected("检查更新失败：更新信息的签名无效（" + vouched.error() + "）");
    }
    return signature;
}

// The temporary package file beside the executable; removed unless it was installed.
class PackageFile {
public:
    static std::expected<PackageFile, std::string> create(const std::filesystem::path& executable) {
        const auto folder = executable.parent_path();
        std::string pattern = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            const int code = errno;
            return std::unexpected("无法写入程序所在的文件夹 " + folder.string() + "（" + system_error_text(code) +
                                   "），无法安装更新");
        }
        return PackageFile(fd, pattern);
    }

    PackageFile(PackageFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
        other.fd_ = -1;
        other.path_.clear();
    }
    PackageFile& operator=(PackageFile&&) = delete;
    ~PackageFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Gives the file the mode of the executable and renames it over it.
    std::expected<void, std::string> install_over(const std::filesystem::path& executable) {
        struct stat installed {};
        if (::stat(executable.c_str(), &installed) != 0) {
            return std::unexpected("无法读取程序文件的属性（" + system_error_text(errno) + "）");
        }
        if (::fchmod(fd_, installed.st_mode & 07777) != 0 || ::fsync(fd_) != 0) {
            return std::unexpected("无法准备新的程序文件（" + system_error_text(errno) + "）");
        }
        ::close(fd_);
        fd_ = -1;
        if (::rename(path_.c_str(), executable.c_str()) != 0) {
            return std::unexpected("无法替换程序文件 " + executable.string() + "（" + system_error_text(errno) + "）");
        }
        path_.clear();
        // The rename itself reaches the disk with the folder.
        if (const int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return {};
    }

private:
    PackageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::filesystem::path path_;
};

}  // namespace

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

std::string Updater::check_url() const {
    std::string url = options_.settings.endpoint;
    replace_all(url, "{{target}}", options_.target);
    replace_all(url, "{{arch}}", options_.arch);
    replace_all(url, "{{current_version}}", options_.current_version);
    return url;
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check() const {
    if (!options_.settings.configured()) return std::unexpected(std::string(not_configured_message));
    const auto running = SemVer::parse(options_.current_version);
    if (!running) return std::unexpected("当前版本号无效：" + options_.current_version);
    // Before the server is asked: with a key that does not read, no answer could be trusted,
    // and "up to date" would hide that from whoever built the program.
    const auto key = parse_public_key_file_base64(options_.settings.pubkey);
    if (!key) return std::unexpected("检查更新失败：更新公钥无效（" + key.error() + "）");
    const std::string url = check_url();
    if (!is_allowed_update_url(url)) return std::unexpected("更新服务器地址必须使用 HTTPS：" + url);

    const http::Client client(http::ClientOptions{options_.check_timeout});
    auto response = client.send(http::Request{"GET", url, {{"Accept", "application/json"}}, {}});
    if (!response) return std::unexpected(transport_message("检查更新失败", response.error()));
    if (response->status() == 204) return std::nullopt;
    if (response->status() != 200) {
        return std::unexpected("检查更新失败：更新服务器返回了 HTTP " + std::to_string(response->status()));
    }
    auto body = response->read_all(max_answer_bytes);
    if (!body) {
        if (body.error().kind == http::ErrorKind::body_too_large) return std::unexpected("检查更新失败：更新服务器的回答过长");
        return std::unexpected(transport_message("检查更新失败", body.error()));
    }
    auto manifest = parse_update_manifest(*body);
    if (!manifest) return std::unexpected("检查更新失败：" + manifest.error());
    const auto offered = SemVer::parse(manifest->version);
    if (!offered) return std::unexpected("检查更新失败：更新服务器给出的版本号无效（" + manifest->version + "）");
    if (!is_allowed_update_url(manifest->url)) {
        return std::unexpected("检查更新失败：更新包的地址必须使用 HTTPS（" + manifest->url + "）");
    }
    if (!(*offered > *running)) return std::nullopt;
    const auto signature = signed_offer(*key, manifest->signature);
    if (!signature) return std::unexpected(signature.error());
    // The manifest is the server's word, the signed trusted comment the maker's: an offer the
    // maker's comment does not vouch for (an old package labelled as new, for one) is not
    // announced, since the install would refuse it after the download.
    if (auto vouched = check_signed_version(signature->trusted_comment, manifest->version, *running,
                                            options_.current_version);
        !vouched) {
        log("ERROR", "检查更新：不提供更新服务器给出的版本 " + manifest->version + "（" + vouched.error() + "）");
        return std::nullopt;
    }
    return UpdateOffer{manifest->version, manifest->notes, manifest->url, manifest->signature};
}

std::expected<void, std::string> Updater::download_and_install(
    const UpdateOffer& offer, const std::function<void(const DownloadNotice&)>& on_notice) const {
    auto fail = [](std::string why) { return std::unexpected("安装更新失败：" + std::move(why)); };
    if (!options_.settings.configured()) return std::unexpected(std::string(not_configured_message));
    const auto running = SemVer::parse(options_.current_version);
    if (!running) return fail("当前版本号无效：" + options_.current_version);
    const auto key = parse_public_key_file_base64(options_.settings.pubkey);
    if (!key) return fail("更新公钥无效（" + key.error() + "）");
    const auto signature = parse_signature(offer.signature);
    if (!signature) return fail(signature.error());
    if (signature->key_id != key->key_id) return fail("签名的密钥 ID 与配置的公钥不符");
    if (!is_allowed_update_url(offer.url)) return fail("更新包的地址必须使用 HTTPS（" + offer.url + "）");

    if (!options_.executable.is_absolute()) return fail("找不到正在运行的程序文件");
    // The package goes beside the executable, so that the final rename stays in one folder.
    auto package = PackageFile::create(options_.executable);
    if (!package) return fail(package.error());

    const http::Client client(http::ClientOptions{options_.download_timeout, options_.download_silence_timeout});
    // Either limit ends the download with a time-out; the time since the last byte tells
    // which one.
    auto last_byte = std::chrono::steady_clock::now();
    auto download_failure = [&](const http::Error& error) {
        if (error.kind != http::ErrorKind::timeout) return std::unexpected(transport_message("下载更新失败", error));
        if (std::chrono::steady_clock::now() - last_byte >= options_.download_silence_timeout) {
            return std::unexpected("下载更新失败：更新服务器已有 " + duration_text(options_.download_silence_timeout) +
                                   "没有发送数据，下载已中止");
        }
        return std::unexpected("下载更新失败：下载超过了 " + duration_text(options_.download_timeout) + "的时限");
    };
    auto response = client.send(http::Request{"GET", offer.url, {}, {}});
    if (!response) return download_failure(response.error());
    if (response->status() != 200) return std::unexpected("下载更新失败：服务器返回了 HTTP " + std::to_string(response->status()));
    const std::optional<std::uint64_t> declared = response->content_length();
    const std::string limit_text = std::to_string(options_.max_package_bytes);
    if (declared && *declared > options_.max_package_bytes) {
        return std::unexpected("下载更新失败：更新包过大（" + std::to_string(*declared) + " 字节，上限 " + limit_text + " 字节）");
    }

    on_notice({DownloadNotice::Kind::started, declared});
    std::uint64_t received = 0;
    for (;;) {
        auto chunk = response->next_chunk();
        if (!chunk) {
            if (declared && received < *declared && chunk.error().kind == http::ErrorKind::other) break;  // cut short
            return download_failure(chunk.error());
        }
        if (!*chunk) break;
        last_byte = std::chrono::steady_clock::now();
        received += (*chunk)->size();
        if (received > options_.max_package_bytes) {
            return std::unexpected("下载更新失败：更新包超过了 " + limit_text + " 字节的上限");
        }
        if (declared && received > *declared) return std::unexpected("下载更新失败：更新包比服务器声明的长度更长");
        if (!package->write(**chunk)) return fail("无法写入更新包（" + system_error_text(errno) + "）");
        on_notice({DownloadNotice::Kind::chunk, (*chunk)->size()});
    }
    if (declared && received != *declared) {
        return std::unexpected("下载更新失败：更新包不完整（收到 " + std::to_string(received) + " 字节，应为 " +
                               std::to_string(*declared) + " 字节）");
    }
    on_notice({DownloadNotice::Kind::finished, std::nullopt});

    if (auto verified = verify_file(*key, *signature, package->path()); !verified) {
        return fail("更新包签名校验失败（" + verified.error() + "），程序未作改动");
    }
    if (auto version = check_signed_version(signature->trusted_comment, offer.version, *running, options_.current_version);
        !version) {
        return fail(version.error() + "，程序未作改动");
    }
    if (auto installed = package->install_over(options_.executable); !installed) return fail(installed.error());
    return {};
}

}  // namespace zarvi::update
