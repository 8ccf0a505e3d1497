/*
 * Remembers which thread is the UI thread and hands jobs to the main loop from any thread. Until
 * adopt_current has run, is_current is false everywhere.
 */
#include "platform/linux/ui_thread.hpp"

#include <atomic>
#include <thread>

#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell::ui_thread {
namespace {

std::atomic<std::thread::id> ui_thread_id{};

gboolean run_job(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void adopt_current() { ui_thread_id = std::this_thread::get_id(); }

bool is_current() { return ui_thread_id.load() == std::this_thread::get_id(); }

void post(std::function<void()> job) {
    // Default priority puts jobs ahead of ordinary idle work; delete_job frees the job once its
    // source is removed.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), delete_job);
}

}  // namespace zarvi::platform::linux_shell::ui_thread
