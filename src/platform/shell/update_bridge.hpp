#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/app_events.hpp"
#include "platform/shell.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/update/updater.hpp"

namespace zarvi::platform {

// The progress event of a download: {"channel": the page's channel, "event": "started"
// with "contentLength" (null when unknown) | "progress" with "chunkLength" | "finished"}.
inline constexpr std::string_view update_download_event = "zarvi://update-download";

// The pages' updater: a check that remembers the update it found, and that update's
// download and installation. Each runs on a worker thread of its own, one at a time; the
// reply comes from there.
class UpdateBridge {
public:
    // `app` receives the progress events (none without it).
    UpdateBridge(std::shared_ptr<const update::Updater> updater, AppHandle app);
    ~UpdateBridge();
    UpdateBridge(const UpdateBridge&) = delete;
    UpdateBridge& operator=(const UpdateBridge&) = delete;

    // Answers null or {"version", "body"}.
    void check(std::function<void(CommandReply)> reply);
    // `args` may name a "channel" for the progress events. Answers null once installed.
    void download_and_install(const nlohmann::json& args, std::function<void(CommandReply)> reply);

private:
    // Runs the job on the worker and replies with its answer; refuses while one runs.
    void start(std::function<CommandReply()> job, std::function<void(CommandReply)> reply);

    std::shared_ptr<const update::Updater> updater_;
    AppHandle app_;
    std::mutex mutex_;
    bool busy_ = false;
    std::optional<update::UpdateOffer> pending_;
    std::thread worker_;
};

// The updater of the running program: the context's settings, this build's target and
// architecture, the executable the process was started from.
std::shared_ptr<const update::Updater> make_program_updater(const AppContext& context);

}  // namespace zarvi::platform
