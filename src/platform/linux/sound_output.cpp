/*
 * Decides whether the machine can play sound. The cheap test comes first, a search of ALSA's
 * device list; only when that finds nothing is a sound server contacted, which can block for the
 * whole wait.
 */
#include "platform/linux/sound_output.hpp"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.hpp"

namespace zarvi::platform {
namespace linux_sound {

bool sound_server_answers(std::chrono::milliseconds wait, const char* server) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Zarvi Translator");
    bool ready = false;
    // No autospawn: a probe must not start a sound server of its own.
    if (context != nullptr && pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Fixed once, before the loop, so that all state changes of the connection share one wait
        // instead of each getting a new one.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            // The context has failed or was terminated, so it can no longer become ready.
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            // Rounded up, so that a remainder of 0.4 microseconds still counts as 1 and zero means
            // the deadline has passed. A negative timeout would make the poll wait without limit,
            // hence the check below.
            const auto left =
                std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0) {
                break;
            }
        }
        pa_context_disconnect(context);
    }
    // Released before the loop, whose API the context works through.
    if (context != nullptr) pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

bool lists_a_playback_device(std::string_view pcm_list) {
    while (!pcm_list.empty()) {
        const auto end = pcm_list.find('\n');
        const std::string_view line = pcm_list.substr(0, end);
        if (line.find(": playback ") != std::string_view::npos) return true;
        // The last line may lack a newline; it has been searched by now.
        if (end == std::string_view::npos) break;
        pcm_list.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace linux_sound

bool has_sound_output() {
    // If the file can't be opened the text is empty, and the sound server decides.
    std::ifstream pcm("/proc/asound/pcm");
    const std::string devices{std::istreambuf_iterator<char>(pcm), std::istreambuf_iterator<char>()};
    if (linux_sound::lists_a_playback_device(devices)) return true;
    return linux_sound::sound_server_answers(sound_server_wait);
}

}  // namespace zarvi::platform
