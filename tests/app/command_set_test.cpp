#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_set.hpp"

namespace zarvi {
namespace {

TEST(CommandSet, EveryFrontEndCommandHasABody) {
    commands::CommandRegistry registry;
    register_application_commands(registry);
    for (const auto& spec : commands::command_table()) {
        EXPECT_TRUE(registry.is_registered(spec.name)) << spec.name;
    }
    EXPECT_EQ(commands::command_table().size(), 40u);
}

// The front end's list of the commands it calls, and where each runs, is the contract:
// the back end registers exactly those, each where the list says.
TEST(CommandSet, MatchesTheFrontEndsCommandList) {
    std::ifstream file(ZARVI_FRONTEND_COMMANDS);
    ASSERT_TRUE(file) << ZARVI_FRONTEND_COMMANDS;
    const auto contract = nlohmann::json::parse(file);
    ASSERT_TRUE(contract.is_object());

    commands::CommandRegistry registry;
    register_application_commands(registry);
    for (const auto& [name, runs] : contract.items()) {
        const auto* declared = commands::find_command(name);
        ASSERT_NE(declared, nullptr) << name << " is called by the front end but not declared";
        EXPECT_EQ(runs, declared->runs == commands::RunsOn::ui ? "ui" : "task") << name;
        EXPECT_TRUE(registry.is_registered(name)) << name;
    }
    for (const auto& command : commands::command_table()) {
        EXPECT_TRUE(contract.contains(command.name)) << command.name << " is not in the front end's list";
    }
}

}  // namespace
}  // namespace zarvi
