/*
 * Makes minisign key pairs and signatures through the command-line tool, and runs an HTTP server
 * on its own thread for a test to serve updates from. The test registers handlers with on() and
 * reads back the paths asked for, while the server looks up and records; one mutex guards both
 * collections. A path without a handler answers 404.
 */
#include "update_fixture.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zarvi::update::testing {
namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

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
    // Without -W the tool would ask for a password.
    run("minisign -G -f -W -p " + quoted(keys.public_file) + " -s " + quoted(keys.secret_file));
    return keys;
}

std::string MinisignKeys::public_file_base64() const {
    const std::string file = read_file(public_file);
    std::string text(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

// Each call writes the same package and package.minisig beside the secret key, so two signings in
// one folder must not overlap.
std::string MinisignKeys::sign(const std::string& content, const std::string& trusted_comment, bool legacy) const {
    const auto folder = secret_file.parent_path();
    const auto file = folder / "package";
    const auto signature = folder / "package.minisig";
    write_file(file, content);
    std::filesystem::remove(signature);
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(secret_file) + " -m " + quoted(file) +
        " -x " + quoted(signature) + " -t '" + trusted_comment + "'");
    return read_file(signature);
}

UpdateServer::UpdateServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no port on 127.0.0.1");
    // Runs before routing, so paths that end in 404 are recorded too; Unhandled lets the request
    // go on to the route below.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requested_.push_back(request.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::function<void(const httplib::Request&, httplib::Response&)> handler;
        {
            std::lock_guard lock(mutex_);
            // The handler is copied out and called after the lock is released, so it may itself
            // call on() or requested() without a deadlock.
            if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
        }
        if (handler) {
            handler(request, response);
        } else {
            response.status = 404;
        }
    });
    // The port is bound before this thread starts, and the wait that follows means url() can be
    // asked as soon as the constructor returns.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

UpdateServer::~UpdateServer() {
    // The thread uses the members, so it has to end before they are destroyed.
    server_.stop();
    thread_.join();
}

void UpdateServer::on(const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    std::lock_guard lock(mutex_);
    // A second handler for a path replaces the first; a request already in progress keeps its
    // copy.
    handlers_[path] = std::move(handler);
}

std::string UpdateServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> UpdateServer::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

}  // namespace zarvi::update::testing
