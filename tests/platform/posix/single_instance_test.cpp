/*
 * Checks that one running instance per folder takes over the starts of later ones. claim_instance
 * either makes the caller the running instance, with a server that listens on instance.sock, or
 * hands its arguments and working directory to the instance already there. The tests play both
 * sides, mostly within one process, and cover the choice of a private folder, early and late
 * starts, release, timeouts and connections from another user.
 */
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace zarvi::platform::posix {
namespace {

using namespace std::chrono_literals;

// The listening socket of this process bound to `path`: found among the open descriptors,
// so that a test can see a connection waiting on it without accepting it. -1 when none.
int listening_socket_at(const std::filesystem::path& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The entry names are descriptor numbers. Files, pipes and the descriptor of this very
        // listing turn up too; getsockname fails on them and they are passed over.
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_un address{};
        socklen_t length = sizeof address;
        int accepting = 0;
        socklen_t flag_length = sizeof accepting;
        // A connection accepted from a listening socket reports the same bound path, so
        // SO_ACCEPTCONN is needed to tell the listener from it.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sun_family == AF_UNIX &&
            path == address.sun_path && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &flag_length) == 0 &&
            accepting != 0) {
            return fd;
        }
    }
    return -1;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // A null value unsets the variable. The environment belongs to the whole process, so no other
    // thread should read it while this changes.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied, because setenv may invalidate the pointer. An unset variable leaves old_ empty,
        // which the destructor keeps apart from one set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Just the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Collects the starts handed to a running instance.
struct StartInbox {
    // Guards starts, since the handler may run on another thread than the waiting test. A mutex
    // cannot be copied, which is why the tests pass the inbox with std::ref.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<InstanceStart> starts;

    void operator()(InstanceStart start) {
        std::lock_guard lock(mutex);
        starts.push_back(std::move(start));
        cv.notify_all();
    }
    // Returns at once if enough starts are already there, so one that arrived before the call is
    // not missed. False means the time ran out, which some tests expect.
    bool wait_for(std::size_t count, std::chrono::milliseconds patience = 5s) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, patience, [&] { return starts.size() >= count; });
    }
};

mode_t mode_of(const std::filesystem::path& path) {
    // lstat looks at a symlink itself and not at its target. The zeroed struct makes a missing
    // path yield mode 0.
    struct stat info{};
    ::lstat(path.c_str(), &info);
    // Drops the file type and keeps the permission bits along with setuid, setgid and sticky.
    return info.st_mode & 07777;
}

TEST(SingleInstance, FolderLivesInTheRuntimeDirectoryWhenThereIsOne) {
    testing::TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    auto directory = instance_directory("com.example.app");
    ASSERT_TRUE(directory) << directory.error();
    EXPECT_EQ(*directory, runtime.path() / "com.example.app");
    EXPECT_EQ(mode_of(*directory), 0700U);
}

TEST(SingleInstance, WithoutARuntimeDirectoryAPrivateTempFolderIsUsed) {
    testing::TempDir tmp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    auto directory = instance_directory("com.example.app");
    ASSERT_TRUE(directory) << directory.error();
    // The shared temp folder needs a name per user: for uid 1000 it is com.example.app-1000.
    EXPECT_EQ(*directory, tmp.path() / ("com.example.app-" + std::to_string(::getuid())));
    EXPECT_EQ(mode_of(*directory), 0700U);
}

TEST(SingleInstance, FoldersOthersCanEnterOrSymlinksAreRefused) {
    testing::TempDir tmp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    // Creates the folder in advance under the very name the function will choose. The mode is set
    // by chmod because the umask would alter the one given at creation.
    const auto expected = tmp.path() / ("com.example.open-" + std::to_string(::getuid()));
    std::filesystem::create_directory(expected);
    ::chmod(expected.c_str(), 0755);
    EXPECT_FALSE(instance_directory("com.example.open"));

    // The target is private, so the symlink alone can be the reason for the refusal.
    const auto target = tmp.path() / "elsewhere";
    std::filesystem::create_directory(target);
    ::chmod(target.c_str(), 0700);
    std::filesystem::create_directory_symlink(target, tmp.path() / ("com.example.link-" + std::to_string(::getuid())));
    EXPECT_FALSE(instance_directory("com.example.link"));
}

TEST(SingleInstance, ASecondStartIsHandedToTheRunningInstance) {
    testing::TempDir dir;
    auto first = claim_instance(dir.path(), {{"--first"}, "/"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_FALSE(first->handed_over());
    StartInbox inbox;
    // Has to return and serve in the background: the second claim below runs on this same thread
    // and waits for the answer.
    first->server->listen(std::ref(inbox));

    auto second = claim_instance(dir.path(), {{"--flag", "файл.txt"}, "/home/someone"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->handed_over());
    // Stops the test here if nothing arrived, before starts[0] would index an empty vector.
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.starts[0].args, (std::vector<std::string>{"--flag", "файл.txt"}));
    EXPECT_EQ(inbox.starts[0].cwd, "/home/someone");
    EXPECT_EQ(mode_of(dir.path() / "instance.sock") & 0777, 0600U);
}

TEST(SingleInstance, AStartThatArrivesBeforeListeningIsServedOnceListeningBegins) {
    testing::TempDir dir;
    auto first = claim_instance(dir.path(), {{}, "/"});
    ASSERT_TRUE(first);
    std::optional<std::expected<InstanceClaim, std::string>> second;
    // Runs on its own thread because the claim waits for an answer that cannot come until listen()
    // is called.
    std::thread starter([&] { second = claim_instance(dir.path(), {{"late"}, "/"}); });
    // The start has arrived: its connection waits on the socket nobody accepts on yet.
    const int listening = listening_socket_at(dir.path() / "instance.sock");
    // EXPECT and not ASSERT: leaving the test while starter is still joinable would terminate the
    // process.
    EXPECT_GE(listening, 0);
    pollfd waiting{.fd = listening, .events = POLLIN, .revents = 0};
    // A listening socket becomes readable when a connection waits, and poll does not accept it.
    // For descriptor -1 poll would return 0 after the ten seconds.
    EXPECT_EQ(::poll(&waiting, 1, 10'000), 1);
    StartInbox inbox;
    first->server->listen(std::ref(inbox));
    // The thread writes second, so it must have ended before second is read.
    starter.join();
    ASSERT_TRUE(second && *second);
    EXPECT_TRUE((*second)->handed_over());
    ASSERT_TRUE(inbox.wait_for(1));
}

TEST(SingleInstance, AfterReleaseTheNextStartBecomesTheRunningInstance) {
    testing::TempDir dir;
    auto first = claim_instance(dir.path(), {{}, "/"});
    ASSERT_TRUE(first);
    first->server->listen([](InstanceStart) {});
    // Gives up the role while first still exists, so the next claim succeeds within the same
    // process.
    first->server->release();
    auto next = claim_instance(dir.path(), {{}, "/"});
    ASSERT_TRUE(next) << next.error();
    EXPECT_FALSE(next->handed_over());
}

TEST(SingleInstance, AnInstanceThatNeverAnswersIsReportedAfterThePatience) {
    testing::TempDir dir;
    auto first = claim_instance(dir.path(), {{}, "/"});
    ASSERT_TRUE(first);
    std::filesystem::remove(dir.path() / "instance.sock");  // holds the lock, cannot be reached
    const auto started = std::chrono::steady_clock::now();
    auto second = claim_instance(dir.path(), {{}, "/"}, 300ms);
    EXPECT_FALSE(second);
    // Checks a lower bound only; a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST(SingleInstance, ConnectionsFromAnotherUserAreIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    testing::TempDir dir;
    auto first = claim_instance(dir.path(), {{}, "/"});
    ASSERT_TRUE(first);
    StartInbox inbox;
    first->server->listen(std::ref(inbox));
    // Let the other user reach the socket, so that only the peer check stands in the way.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir.path() / "instance.sock").c_str(), 0777);

    // The child leaves through _exit, which skips the test framework's cleanup. Its codes tell the
    // outcomes apart: 2 for a failed user change, 3 for a failed connect, 4 for an answer, 0 for
    // none.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first; once the user is no longer root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir.path() / "instance.sock").string();
        // Copies the closing NUL as well. The path must fit into sun_path, which holds 108 bytes
        // on Linux.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        const std::string message = R"({"args":["intruder"],"cwd":"/"})";
        // The instance may already have hung up on us: no SIGPIPE for that.
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer[8] = {};
        // Both a closed connection (0) and a reset one (-1) count as no answer.
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        ::_exit(n > 0 ? 4 : 0);  // an answer means the instance took the start
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code has a meaning only if the child was not ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(inbox.wait_for(1, 300ms));
}

}  // namespace
}  // namespace zarvi::platform::posix
