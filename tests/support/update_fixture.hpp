#pragma once

// What the updater suites share: key pairs and signatures made by the minisign tool.

#include <filesystem>
#include <string>

#include "platform/update/updater.hpp"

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

// The trusted comment of a release: its version token beside minisign's usual ones.
std::string release_comment(const std::string& version);

// An updater of version 1.4.1 on linux/x86_64 that asks `endpoint` (with the
// placeholders) for updates signed by `keys`, and replaces `executable`.
UpdaterOptions updater_options(const std::string& endpoint, const MinisignKeys& keys,
                               const std::filesystem::path& executable);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace zarvi::update::testing
