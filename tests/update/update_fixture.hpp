#pragma once

// What the updater suites share: key pairs and signatures made by the minisign tool,
// and an update server on 127.0.0.1.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace zarvi::update::testing {

// A key pair written by `minisign -G -W` into `folder`.
struct MinisignKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;

    static MinisignKeys generate(const std::filesystem::path& folder);
    // The public-key file as the updater is configured with it: standard Base64 text.
    [[nodiscard]] std::string public_file_base64() const;
    // The text of the signature file that `minisign -S` writes for `content` (legacy:
    // the "Ed" form over the content itself).
    [[nodiscard]] std::string sign(const std::string& content, const std::string& trusted_comment,
                                   bool legacy = false) const;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// An HTTP server on 127.0.0.1 with one handler per path, set while it runs; it records
// the paths asked for.
class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();

    void on(const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> handler);
    [[nodiscard]] std::string url(const std::string& path) const;
    [[nodiscard]] std::vector<std::string> requested() const;

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requested_;
    std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> handlers_;
};

}  // namespace zarvi::update::testing
