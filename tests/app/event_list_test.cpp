// The front end's list of the events it is sent (frontend/src/lib/events.json) against what
// the back end sends: every event of the list is sent, with a payload of the listed shape.
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/main_window_gestures.hpp"
#include "commands/app/change_events.hpp"
#include "commands/system/window_commands.hpp"
#include "engine/translation/translation_events.hpp"
#include "platform/shell/bridge_messages.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::testing {
namespace {

// "string", "boolean", "number", or the object's member names in order.
nlohmann::json shape_of(const nlohmann::ordered_json& payload) {
    if (payload.is_string()) return "string";
    if (payload.is_boolean()) return "boolean";
    if (payload.is_number()) return "number";
    nlohmann::json members = nlohmann::json::array();
    for (const auto& [name, value] : payload.items()) members.push_back(name);
    return members;
}

TEST(EventList, EveryListedEventIsSentWithTheListedShape) {
    std::ifstream file(ZARVI_FRONTEND_EVENTS);
    ASSERT_TRUE(file) << ZARVI_FRONTEND_EVENTS;
    const auto contract = nlohmann::json::parse(file);
    ASSERT_TRUE(contract.is_object());

    auto shell = std::make_shared<platform::fake::FakeShell>();
    shell->add_standard_windows();
    TestAppState app;
    app.manage_in(*shell);
    using namespace translation;
    for (const TranslationEvent& event : std::vector<TranslationEvent>{
             TranslationStarted{"id", 0, "p", "m", "en", "zh-CN"}, TranslationChunk{"id", 1, "a"},
             TranslationCompleted{"id", 2, "a"}, TranslationFailed{"id", 1, CommandError{"C", "k", "m", false}},
             TranslationCancelled{"id"}}) {
        ASSERT_TRUE(emit_translation_event(shell, event));
    }
    ASSERT_TRUE(commands::emit_change_event(shell, commands::change_events::settings_changed, AppPreferences{}));
    ASSERT_TRUE(commands::emit_change_event(shell, commands::change_events::provider_config_changed, "openai"));
    ASSERT_TRUE(commands::emit_change_event(shell, commands::change_events::speech_provider_config_changed, "xiaomi"));
    ASSERT_TRUE(commands::enable_dev_mode(shell, *app.services, app.shell_state->window));
    app::show_main_with_text(*shell, "text");
    app::show_main_with_text(*shell, std::string(app::max_text_json_bytes, 'a'));
    // Sent when the keyboard hook finds Alt+Space taken elsewhere, and by the desktop shell
    // itself on a window's signals, which no fake can make happen here: their payloads
    // stand in.
    const std::vector<std::pair<std::string_view, nlohmann::ordered_json>> unreached_events = {
        {"hotkey-status-changed", commands::hotkey_status_json(true)},
        {platform::window_focus_event, platform::window_focus_payload(false)},
        {platform::window_moved_event, platform::window_moved_payload({-20, 40})},
        {platform::window_scale_changed_event, platform::window_scale_changed_payload(1.5, {900, 600})},
    };

    std::map<std::string, std::vector<nlohmann::json>> sent;
    for (const auto& broadcast : shell->broadcasts()) sent[broadcast.event].push_back(shape_of(broadcast.payload));
    for (const auto& [name, payload] : unreached_events) sent[std::string(name)].push_back(shape_of(payload));
    for (const auto& [name, shapes] : sent) {
        ASSERT_TRUE(contract.contains(name)) << name << " is sent but not in the front end's list";
        for (const auto& shape : shapes) EXPECT_EQ(shape, contract[name]) << name;
    }
    for (const auto& [name, shape] : contract.items()) {
        EXPECT_TRUE(sent.contains(name)) << name << " is listed but never sent";
    }
}

}  // namespace
}  // namespace zarvi::testing
