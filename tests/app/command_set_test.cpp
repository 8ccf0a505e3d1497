#include <gtest/gtest.h>

#include "app/command_set.hpp"

namespace zarvi {
namespace {

TEST(CommandSet, EveryFrontEndCommandHasABody) {
    commands::CommandRegistry registry;
    register_application_commands(registry);
    for (const auto& spec : commands::command_table()) {
        EXPECT_TRUE(registry.is_registered(spec.name)) << spec.name;
    }
    EXPECT_EQ(commands::command_table().size(), 37u);
}

}  // namespace
}  // namespace zarvi
