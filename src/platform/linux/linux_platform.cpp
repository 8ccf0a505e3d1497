/*
 * Supplies the Linux data folder provider and secret store behind the platform interface, and runs
 * a job on a thread whose stack size the caller picks.
 */
#include <pthread.h>

#include "platform/linux/system_secret_store.hpp"
#include "platform/platform.hpp"
#include "platform/posix/xdg_data_dir.hpp"

namespace zarvi::platform {
namespace {

void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

const DataDirProvider& data_dir_provider() {
    static const XdgDataDirProvider provider;
    return provider;
}

std::expected<SecretStoreHandle, std::string> open_system_secret_store() { return open_secret_store(); }

bool run_on_large_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    // A size the system refuses, such as one below its minimum, gives false and the work never
    // runs.
    const bool made = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                      pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    // The thread uses the caller's function object by address, so it must end before this returns.
    if (made) pthread_join(thread, nullptr);
    return made;
}

}  // namespace zarvi::platform
