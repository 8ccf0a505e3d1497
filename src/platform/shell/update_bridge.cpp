/*
 * Runs the pages' update checks and installations on a worker thread and turns their results into
 * command replies. A check stores the offer it finds in pending_; an installation works on a copy
 * of that offer and is refused when there is none. Both pass through start, where busy_ admits one
 * job at a time. The mutex guards busy_, pending_ and the replacement of the worker, and is not
 * held while the updater checks or downloads.
 */
#include "platform/shell/update_bridge.hpp"

#include "base/logger/logger.hpp"
#include "platform/posix/program_path.hpp"
#include "platform/shell/app_context.hpp"

namespace zarvi::platform {
namespace {

// Progress is sent on in pieces of at least this size, so that a large package does not
// flood the pages with one event per network read.
constexpr std::uint64_t progress_step = 64 * 1024;

CommandReply update_failure(const std::string& text) { return CommandReply::failure(nlohmann::json(text)); }

}  // namespace

UpdateBridge::UpdateBridge(std::shared_ptr<const update::Updater> updater, AppHandle app)
    : updater_(std::move(updater)), app_(std::move(app)) {}

UpdateBridge::~UpdateBridge() {
    // The worker uses this object until its reply has returned, so destruction waits for a job
    // under way, a long download included. It must not happen on the worker itself, as a thread
    // cannot join itself.
    if (worker_.joinable()) worker_.join();
}

void UpdateBridge::start(std::function<CommandReply()> job, std::function<void(CommandReply)> reply) {
    std::lock_guard lock(mutex_);
    // The refusal is answered at once on the caller's thread, unlike the answer of an admitted
    // job.
    if (busy_) {
        reply(update_failure("另一项更新操作正在进行，请稍后再试"));
        return;
    }
    // Assigning over a std::thread that is still joinable would terminate the program.
    if (worker_.joinable()) worker_.join();  // the last job has ended, its thread is finishing
    busy_ = true;
    worker_ = std::thread([this, job = std::move(job), reply = std::move(reply)] {
        CommandReply answer = job();
        {
            // Free before the answer goes out, so that the page's next call is admitted.
            std::lock_guard done(mutex_);
            busy_ = false;
        }
        reply(std::move(answer));
    });
}

void UpdateBridge::check(std::function<void(CommandReply)> reply) {
    start(
        [this] {
            {
                std::lock_guard lock(mutex_);
                pending_.reset();  // a new check forgets what the last one found
            }
            auto found = updater_->check();
            if (!found) {
                log("ERROR", found.error());
                return update_failure(found.error());
            }
            // The outer result carries a failure, the inner one is empty when nothing newer
            // exists. The page sees an error for the first and a successful null for the second.
            if (!*found) {
                log("INFO", "检查更新：当前已是最新版本");
                return CommandReply::success(nullptr);
            }
            log("INFO", "检查更新：发现新版本 " + (*found)->version);
            nlohmann::ordered_json answer = {{"version", (*found)->version}, {"body", (*found)->notes}};
            {
                std::lock_guard lock(mutex_);
                // Stored before the job returns, and start replies after that, so a page that
                // installs as soon as it has the answer finds the offer here.
                pending_ = **found;
            }
            return CommandReply::success(std::move(answer));
        },
        std::move(reply));
}

void UpdateBridge::download_and_install(const nlohmann::json& args, std::function<void(CommandReply)> reply) {
    // A missing channel and an explicit null mean the same: the update runs without progress
    // events.
    nlohmann::json channel = nullptr;
    if (const auto it = args.find("channel"); it != args.end()) {
        // The channel goes back to the page unchanged in each progress event. Other kinds of
        // value, such as a fraction, a boolean or an object, are refused here before a job is
        // started.
        if (!it->is_null() && !it->is_number_integer() && !it->is_string()) {
            reply(update_failure("invalid args `channel` for command download_and_install: expected an integer or a string"));
            return;
        }
        channel = *it;
    }
    start(
        [this, channel] {
            std::optional<update::UpdateOffer> offer;
            {
                std::lock_guard lock(mutex_);
                // Copied so that the mutex is free again during the download.
                offer = pending_;
            }
            if (!offer) return update_failure("没有可安装的更新，请先检查更新");
            auto send = [&](nlohmann::json payload) {
                if (!app_ || channel.is_null()) return;
                payload["channel"] = channel;
                // A progress event that cannot be sent is logged and the download goes on.
                if (auto sent = app_->emit(update_download_event, payload); !sent) log("ERROR", sent.error());
            };
            // Bytes received but not yet reported. Two chunks of 40000 bytes make one event of
            // 80000, since the first stays below the 65536 of progress_step; a last chunk of 10000
            // waits for the finished notice.
            std::uint64_t unsent = 0;
            auto flush = [&] {
                if (unsent > 0) send({{"event", "progress"}, {"chunkLength", unsent}});
                unsent = 0;
            };
            log("INFO", "开始下载更新 " + offer->version);
            auto installed = updater_->download_and_install(*offer, [&](const update::DownloadNotice& notice) {
                switch (notice.kind) {
                    case update::DownloadNotice::Kind::started:
                        send({{"event", "started"},
                              {"contentLength", notice.length ? nlohmann::json(*notice.length) : nlohmann::json()}});
                        break;
                    case update::DownloadNotice::Kind::chunk:
                        unsent += notice.length.value_or(0);
                        if (unsent >= progress_step) flush();
                        break;
                    case update::DownloadNotice::Kind::finished:
                        // Sends the remainder first, so that the reported lengths add up to the
                        // whole before the page hears of the end.
                        flush();
                        send({{"event", "finished"}});
                        break;
                }
            });
            // A failed installation leaves pending_ as it is, so the page can try again without a
            // new check.
            if (!installed) {
                log("ERROR", installed.error());
                return update_failure(installed.error());
            }
            log("INFO", "更新 " + offer->version + " 已安装，重启后生效");
            {
                std::lock_guard lock(mutex_);
                pending_.reset();
            }
            return CommandReply::success(nullptr);
        },
        std::move(reply));
}

std::shared_ptr<const update::Updater> make_program_updater(const AppContext& context) {
    update::UpdaterOptions options;
    options.settings = context.updater;
    options.current_version = context.version;
    options.target = "linux";
    options.arch = context.updater.configured() ? std::string(build_architecture()) : std::string();
    options.executable = posix::launched_program();
    return std::make_shared<const update::Updater>(std::move(options));
}

}  // namespace zarvi::platform
