/*
 * Carries out the provider profile edits. Each one saves or removes through the engine's settings
 * functions, which give back an id, and passes that result to `announce`, which broadcasts it and
 * settles the command's answer. Creating is an update with a check against the preset ids in
 * front.
 */
#include "commands/app.hpp"

#include <string>

#include "base/util/text.hpp"
#include "commands/app/change_events.hpp"
#include "engine/provider_rules/provider_registry.hpp"
#include "engine/settings/provider_profile_saving.hpp"

namespace zarvi::commands {
namespace {

// The save has released the write lock by the time the event goes out.
AppCommandResult announce(const platform::AppHandle& app, std::string_view event,
                          std::expected<std::string, CommandError> saved) {
    // A failed save ends here, so windows are not told of a change that did not happen.
    if (!saved) return std::unexpected(std::move(saved.error()));
    if (auto sent = emit_change_event(app, event, *saved); !sent) return std::unexpected(std::move(sent.error()));
    return nullptr;
}

}  // namespace

AppCommandResult update_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                         const ProviderUpdate& update) {
    // The save is an argument of the call, so it has finished, with its result in hand, before
    // `announce` begins.
    return announce(app, change_events::provider_config_changed,
                    save_provider_profile(*services.settings_service, update));
}

AppCommandResult create_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                         const ProviderUpdate& update) {
    // Trimmed before the lookup, so that a preset's id with blanks around it is still recognised
    // as the preset and refused.
    if (find_provider_preset(text::trim(update.id)) != nullptr) {
        return std::unexpected(invalid_provider_config("不能覆盖预置服务商"));
    }
    return update_provider_profile(app, services, update);
}

AppCommandResult update_speech_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                                const SpeechProviderUpdate& update) {
    return announce(app, change_events::speech_provider_config_changed,
                    save_speech_provider_profile(*services.settings_service, update));
}

AppCommandResult delete_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                         std::string_view id) {
    // A deletion goes out under the same event as an update, with the id as its payload, so the
    // event alone does not tell a listener which of the two took place.
    return announce(app, change_events::provider_config_changed,
                    remove_provider_profile(*services.settings_service, id));
}

}  // namespace zarvi::commands
