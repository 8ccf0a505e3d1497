/*
 * Tests the two questions asked about sound on Linux: whether a PCM list names a playback device,
 * and whether a sound server answers at a given address within a time limit. The server check
 * meets a missing socket, a socket that stays silent and a real PulseAudio process, each in a
 * temporary folder of its own, so the user's sound server is not involved.
 */
#include "platform/linux/sound_output.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

extern char** environ;

namespace zarvi::platform::linux_sound {
namespace {

using namespace std::chrono_literals;

// The lists have one device per line, and a playback entry on any of them is enough, even when the
// last line has no line break.
TEST(SoundOutput, APcmListNamesAPlaybackDevice) {
    struct Case {
        const char* name;
        const char* list;
        bool plays;
    };
    const Case cases[] = {
        {"none", "", false},
        {"a card that plays and records", "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n", true},
        {"a microphone only", "00-00: USB Audio : USB Audio : capture 1\n", false},
        {"a player on a later line", "00-00: USB Audio : USB Audio : capture 1\n01-03: HDMI 0 : HDMI 0 : playback 1",
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(lists_a_playback_device(c.list), c.plays) << c.name;
}

// A listening Unix socket that takes connections and never says a word.
class SilentServer {
public:
    explicit SilentServer(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most one byte less than the field is copied into a zeroed address, so the path stays
        // NUL-terminated.
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        // The steps stop at the first failure. No accept() is needed: the kernel completes waiting
        // connections from the listen queue, so a client connects and then hears nothing.
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 4) == 0;
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

TEST(SoundOutput, AServerThatIsNotThereOrSaysNothingIsNone) {
    const testing::TempDir dir;
    const auto nobody = "unix:" + (dir.path() / "nobody").string();
    EXPECT_FALSE(sound_server_answers(5s, nobody.c_str()));

    SilentServer silent(dir.path() / "silent");
    ASSERT_TRUE(silent.listening());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sound_server_answers(300ms, ("unix:" + (dir.path() / "silent").string()).c_str()));
    // The limit given is 300 ms; the 5 s here leaves room for a slow machine while still catching
    // an endless wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the wait is bounded";
}

// A PulseAudio server of the test's own, with a sink that plays into nothing.
TEST(SoundOutput, ARunningServerAnswers) {
    const testing::TempDir dir;
    const auto socket = dir.path() / "native";
    const std::string home = "HOME=" + dir.path().string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path().string();
    const std::string pulse_runtime = "PULSE_RUNTIME_PATH=" + dir.path().string();
    const std::string listen = "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string();
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--disable-shm=yes", "-L", listen, "-L", "module-null-sink"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The server gets only these three variables, all naming the temporary folder, which keeps it
    // off the user's own settings and runtime files.
    std::vector<char*> envp = {const_cast<char*>(home.c_str()), const_cast<char*>(runtime.c_str()),
                               const_cast<char*>(pulse_runtime.c_str()), nullptr};
    pid_t server = 0;
    ASSERT_EQ(::posix_spawnp(&server, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()), 0);
    bool answered = false;
    // Up to 200 rounds with 50 ms between them give the server about 10 s to start, plus the time
    // spent in the checks themselves.
    for (int i = 0; i < 200 && !answered; ++i) {
        // The socket file can exist before the server is ready to answer, so a failed check is
        // simply tried again.
        if (std::filesystem::exists(socket)) answered = sound_server_answers(5s, ("unix:" + socket.string()).c_str());
        if (!answered) std::this_thread::sleep_for(50ms);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    // Checked only after the server has been stopped and reaped, so a failure leaves no process
    // behind.
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace zarvi::platform::linux_sound
