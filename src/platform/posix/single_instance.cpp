/*
 * Keeps one running instance per user by means of a file lock and a Unix socket in a private
 * folder. claim_instance tries the lock: the winner binds the socket and gets an InstanceServer,
 * while a loser sends its arguments and working directory as JSON and ends its claim on the reply
 * "ok\n". The lock decides who runs, and the socket only carries later starts, so the socket path
 * is touched by its owner only while the lock is held. The server's thread answers one client at a
 * time until release wakes it through an eventfd.
 */
#include "platform/posix/single_instance.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace zarvi::platform::posix {
namespace {

// The limit is 1,048,576 bytes; a message of exactly that size still passes, one byte more is
// refused.
constexpr std::size_t max_message_size = 1 << 20;
constexpr std::string_view ack = "ok\n";

// Reads errno when called, so no other system call may come between the failure and this.
std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Closes its descriptor on every early return; release gives up ownership and leaves -1, which the
// destructor skips.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// The size test uses >= because the terminating null must fit too: with a 108-byte sun_path the
// longest accepted path has 107 bytes. A longer one is an error, since cutting it would name
// another socket.
std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::unexpected("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

// The limit holds for each single recv or send, not for the whole exchange. 2500 ms becomes 2 s
// and 500000 µs; zero would mean waiting without limit.
void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may take only part of the data, so the loop drops what was sent and goes on.
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Everything up to the peer's end of stream; empty on a time-out or an oversized message.
std::optional<std::string> read_all(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > max_message_size) return std::nullopt;
    }
}

std::string encode(const InstanceStart& start) {
    // Arguments and paths on Linux may hold bytes that are not UTF-8. The replace handler
    // substitutes them, where the default one would throw.
    return nlohmann::json{{"args", start.args}, {"cwd", start.cwd}}.dump(-1, ' ', false,
                                                                       nlohmann::json::error_handler_t::replace);
}

std::optional<InstanceStart> decode(const std::string& text) {
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the same test as a wrong shape. One argument that is not a string rejects the whole
    // message.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object() || !value.contains("args") || !value["args"].is_array() || !value.contains("cwd") ||
        !value["cwd"].is_string()) {
        return std::nullopt;
    }
    InstanceStart start;
    for (const auto& arg : value["args"]) {
        if (!arg.is_string()) return std::nullopt;
        start.args.push_back(arg.get<std::string>());
    }
    start.cwd = value["cwd"].get<std::string>();
    return start;
}

// True when the running instance took the start; `not_listening` when it could not be
// reached yet (no socket, or nobody accepting).
std::expected<bool, std::string> hand_over(const std::filesystem::path& socket_path, const InstanceStart& self,
                                           bool& not_listening) {
    not_listening = false;
    auto address = socket_address(socket_path);
    if (!address) return std::unexpected(address.error());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return std::unexpected(errno_text("socket"));
    if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // ENOENT means that no socket file exists yet, ECONNREFUSED that one exists but nobody
        // listens on it, as between the owner's bind and its listen. Both may pass, so the caller
        // retries; other errors end the claim.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            not_listening = true;
            return false;
        }
        return std::unexpected(errno_text("connect to the running instance"));
    }
    if (!peer_is_this_user(fd.fd)) return std::unexpected("the instance socket belongs to another user");
    set_timeouts(fd.fd, std::chrono::seconds(5));
    // The shutdown that follows marks the end of the message: the server reads to the end of the
    // stream before it answers, so without it both sides would wait until a time-out.
    if (!write_all(fd.fd, encode(self))) return std::unexpected(errno_text("send to the running instance"));
    ::shutdown(fd.fd, SHUT_WR);
    const auto answer = read_all(fd.fd);
    // A time-out or any other reply gives false with `not_listening` still false, which
    // claim_instance reports as a refusal and does not retry.
    return answer && *answer == ack;
}

std::expected<int, std::string> open_lock(const std::filesystem::path& path) {
    // O_CLOEXEC matters for the lock itself: a flock belongs to the open file, so a started
    // program that inherited the descriptor would keep it locked after this process ended.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(errno_text("open " + path.string()));
    return fd;
}

// Call only with the lock held. A socket file left by an ended process would make bind fail, so it
// is unlinked first; without the lock that could remove a live instance's socket.
std::expected<int, std::string> bind_socket(const std::filesystem::path& path) {
    auto address = socket_address(path);
    if (!address) return std::unexpected(address.error());
    ::unlink(path.c_str());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return std::unexpected(errno_text("socket"));
    if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::unexpected(errno_text("bind " + path.string()));
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.fd, 8) != 0) return std::unexpected(errno_text("listen"));
    return fd.release();
}

}  // namespace

std::expected<std::filesystem::path, std::string> instance_directory(std::string_view app_id) {
    std::filesystem::path directory;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty value counts as unset.
    if (runtime != nullptr && runtime[0] == '/') {
        directory = std::filesystem::path(runtime) / std::string(app_id);
    } else {
        const char* tmp = std::getenv("TMPDIR");
        const std::filesystem::path base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
        directory = base / (std::string(app_id) + "-" + std::to_string(::getuid()));
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(errno_text("create " + directory.string()));
    }
    struct stat info{};
    // lstat does not follow a symbolic link, so a link at this path fails the directory test. The
    // mask 077 covers group and others: mode 0700 gives 0 and passes, 0750 gives 050 and is
    // refused. The check also covers a folder that already existed.
    if (::lstat(directory.c_str(), &info) != 0) return std::unexpected(errno_text("stat " + directory.string()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        return std::unexpected("refusing " + directory.string() + ": not a private folder of this user");
    }
    return directory;
}

std::expected<InstanceClaim, std::string> claim_instance(const std::filesystem::path& directory,
                                                         const InstanceStart& self,
                                                         std::chrono::milliseconds patience) {
    const auto lock_path = directory / "instance.lock";
    const auto socket_path = directory / "instance.sock";
    auto lock = open_lock(lock_path);
    if (!lock) return std::unexpected(lock.error());
    Fd lock_fd(*lock);

    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // The lock is tried again on each round, so if the holder ends while this process waits,
        // this one takes over.
        if (::flock(lock_fd.fd, LOCK_EX | LOCK_NB) == 0) {
            auto listen_fd = bind_socket(socket_path);
            if (!listen_fd) return std::unexpected(listen_fd.error());
            return InstanceClaim{std::make_unique<InstanceServer>(lock_fd.release(), *listen_fd, socket_path)};
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(errno_text("lock " + lock_path.string()));

        bool not_listening = false;
        auto handed = hand_over(socket_path, self, not_listening);
        if (!handed) return std::unexpected(handed.error());
        if (*handed) return InstanceClaim{};
        if (!not_listening) return std::unexpected("the running instance refused the start");
        // Checked after an attempt, so even a patience of zero makes one. With 5 s and pauses of
        // 50 ms there are at most about 100 rounds.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("the running instance does not answer on " + socket_path.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

InstanceServer::InstanceServer(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
}

InstanceServer::~InstanceServer() { release(); }

void InstanceServer::listen(std::function<void(InstanceStart)> on_start) {
    // A second call, or one after release, does nothing. Without the eventfd the thread could not
    // be woken from its endless poll, so it is not started.
    if (thread_.joinable() || listen_fd_ < 0 || wake_fd_ < 0) return;
    thread_ = std::thread([this, on_start = std::move(on_start)] { serve(on_start); });
}

// May be called repeatedly, since each descriptor becomes -1 once closed. It joins the serving
// thread, so `on_start`, which runs on that thread, must not call it.
void InstanceServer::release() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    // The thread has ended, so nothing polls these descriptors any more. The socket file goes
    // before the lock: in the other order a new process could bind its own socket in between and
    // lose it to this unlink.
    if (listen_fd_ >= 0) {
        ::close(std::exchange(listen_fd_, -1));
        ::unlink(socket_path_.c_str());
    }
    if (wake_fd_ >= 0) ::close(std::exchange(wake_fd_, -1));
    if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));  // closing drops the lock
}

void InstanceServer::serve(const std::function<void(InstanceStart)>& on_start) {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake-up is tested before the socket, so a release wins over connections still
        // waiting.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        Fd client(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.fd < 0) continue;
        if (!peer_is_this_user(client.fd)) continue;
        // Clients are served in turn, so one that connects and sends nothing would otherwise block
        // all later starts.
        set_timeouts(client.fd, std::chrono::seconds(2));
        const auto text = read_all(client.fd);
        if (!text) continue;
        auto start = decode(*text);
        if (!start) continue;
        // The reply goes out before the callback, so the starting process does not wait for
        // `on_start` to finish.
        write_all(client.fd, ack);
        on_start(std::move(*start));
    }
}

}  // namespace zarvi::platform::posix
