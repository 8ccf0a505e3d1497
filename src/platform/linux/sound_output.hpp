#pragma once

#include <chrono>
#include <string_view>

namespace zarvi::platform::linux_sound {

// Whether a PulseAudio server (PipeWire's stands in for one) takes a client within `wait`:
// the server named, or, when none is, the one libpulse finds itself (PULSE_SERVER, its
// client.conf, the user's runtime folder), as GStreamer's PulseAudio output would. A server
// that takes the connection and never answers counts as none.
bool sound_server_answers(std::chrono::milliseconds wait, const char* server = nullptr);

// Whether ALSA's list of PCM devices (the text of /proc/asound/pcm) has one that plays:
// a line such as "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1".
bool lists_a_playback_device(std::string_view pcm_list);

}  // namespace zarvi::platform::linux_sound
