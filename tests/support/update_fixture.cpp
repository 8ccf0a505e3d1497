/*
 * Drives the minisign command-line tool to make real key pairs and signatures, and fills in
 * updater options that use them. generate comes first, since sign and public_file_base64 read the
 * files it leaves in the folder. The tool works on files, so content and signatures pass through
 * write_file and read_file.
 */
#include "support/update_fixture.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zarvi::update::testing {
namespace {

void run(const std::string& command) {
    // The tool's output is discarded, so the command in the exception is what a failed run leaves
    // to go on.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

UpdaterOptions updater_options(const std::string& endpoint, const MinisignKeys& keys,
                               const std::filesystem::path& executable) {
    UpdaterOptions options;
    options.settings = {endpoint, keys.public_file_base64()};
    options.current_version = "1.4.1";
    options.target = "linux";
    options.arch = "x86_64";
    options.executable = executable;
    return options;
}

std::string release_comment(const std::string& version) {
    return "version:" + version + " timestamp:1 file:package";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

MinisignKeys MinisignKeys::generate(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    MinisignKeys keys{folder / "minisign.pub", folder / "minisign.key"};
    // -W leaves the secret key without a password, so neither this nor signing stops at a prompt,
    // and -f overwrites an existing pair.
    run("minisign -G -f -W -p " + quoted(keys.public_file) + " -s " + quoted(keys.secret_file));
    return keys;
}

std::string MinisignKeys::public_file_base64() const {
    const std::string file = read_file(public_file);
    // The encoded length counts the closing NUL: 3 bytes need 4 characters and so 5 here.
    std::string text(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::string MinisignKeys::sign(const std::string& content, const std::string& trusted_comment, bool legacy) const {
    const auto folder = secret_file.parent_path();
    const auto file = folder / "package";
    const auto signature = folder / "package.minisig";
    write_file(file, content);
    // An earlier signature goes first, so what is read below can only come from this run.
    std::filesystem::remove(signature);
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(secret_file) + " -m " + quoted(file) +
        " -x " + quoted(signature) + " -t '" + trusted_comment + "'");
    return read_file(signature);
}

}  // namespace zarvi::update::testing
