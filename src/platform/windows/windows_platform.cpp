#include <windows.h>

#include <mmsystem.h>
#include <process.h>

#include "platform/platform.hpp"
#include "platform/windows/credential_secret_store.hpp"
#include "platform/windows/known_folder_data_dir.hpp"

namespace zarvi::platform {
namespace {

unsigned __stdcall run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

const DataDirProvider& data_dir_provider() {
    static const windows::KnownFolderDataDirProvider provider;
    return provider;
}

std::expected<SecretStoreHandle, std::string> open_system_secret_store() { return windows::open_credential_store(); }

bool run_on_large_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    // The size is the stack reserved, not only its first commit.
    const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_work,
                                       const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                       nullptr);
    if (handle == 0) return false;
    const auto thread = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

// Windows keeps a silent output of its own for a machine without one; a device the wave
// API lists is one that plays.
bool has_sound_output() { return waveOutGetNumDevs() > 0; }

}  // namespace zarvi::platform
