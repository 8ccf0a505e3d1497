// The bridge message router on one message from a page. The first byte picks the window
// the message comes from. Every message is answered exactly once, except a process exit
// or restart (the shell double returns, so those answer once too), and only the page's
// own window reaches the dispatcher. The updater's commands answer from the update worker
// thread, as the router's contract allows: the replies are counted atomically, and only once
// the router is gone, which joins that worker.
#include <atomic>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/bridge_router.hpp"
#include "support/label_only_window.hpp"

namespace {

using namespace zarvi::platform;

// Opens, drags, exits and restarts nothing: every operation returns.
class InertShell : public BridgeShellOperations {
public:
    ShellResult<void> start_dragging(Window&) override { return {}; }
    ShellResult<void> open_url(const std::string&) override { return {}; }
    void exit(int) override {}
    void restart() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const EmbeddedAssetTable no_assets{};
    static const AppContext context = build_app_context(no_assets, {});
    static InertShell shell;
    static constexpr std::array<std::string_view, 7> labels = {"main",  "settings",    "history", "logs",
                                                               "about", "permissions", "unknown"};
    if (size < 1) return 0;
    const auto window = std::make_shared<zarvi::testing::LabelOnlyWindow>(std::string(labels[data[0] % labels.size()]));
    const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

    std::atomic<int> replies = 0;
    {
        BridgeRouter router(
            context,
            [&](CommandMessage call) {
                if (call.window != window) std::abort();
                if (call.name == "unknown_to_the_app") return false;
                call.respond(CommandReply::success(nullptr));
                call.respond(CommandReply::failure("twice"));  // must not reach the page
                return true;
            },
            nullptr, shell);
        router.handle(window, message, [&](CommandReply) { ++replies; });
    }
    if (replies.load() != 1) std::abort();
    return 0;
}
